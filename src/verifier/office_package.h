// The pictures inside a Word, Excel or PowerPoint file (an Office Open XML package: a zip
// container). office_package_libzip.cpp reads it with libzip, office_package_win.cpp with
// Windows' packaging API.
#pragma once

#include <string>
#include <vector>

#include "verifier/evidence_bytes.h"

namespace sigverify {

constexpr uint8_t kZipSignature[4] = {'P', 'K', 3, 4};
constexpr size_t kPackagePartsMax = 20000;
constexpr size_t kPackagePictureMax = 128u * 1024 * 1024;  // one PNG with its record

struct PackagePicture {
    std::string name;  // the part's name in the package, e.g. "word/media/image1.png"
    Bytes bytes;
};

bool LooksLikeZip(ByteView file);

// Every part whose name ends in ".png" (any case), in the package's order; false with the
// reason when the container cannot be read or a part is larger than kPackagePictureMax.
bool ReadPackagePictures(ByteView file, std::vector<PackagePicture>& pictures, std::string& error);

}  // namespace sigverify
