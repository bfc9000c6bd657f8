// The pictures inside a Word, Excel or PowerPoint file (an Office Open XML package: a zip
// container). office_package_libzip.cpp reads it with libzip, office_package_win.cpp with
// Windows' packaging API.
#pragma once

#include <cstring>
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

inline bool LooksLikeZip(ByteView file) {
    return file.size >= 4 && std::memcmp(file.data, kZipSignature, 4) == 0;
}

// A part holding a picture this reader looks into: its name ends in ".png", in any case.
inline bool IsPngPart(const char* name, size_t length) {
    if (length < 4) return false;
    const char* e = name + length - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'p' && (e[2] | 0x20) == 'n' && (e[3] | 0x20) == 'g';
}

// Every part whose name ends in ".png" (any case), in the package's order; false with the
// reason when the container cannot be read or a part is larger than kPackagePictureMax.
bool ReadPackagePictures(ByteView file, std::vector<PackagePicture>& pictures, std::string& error);

}  // namespace sigverify
