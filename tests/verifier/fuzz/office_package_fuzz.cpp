// libFuzzer target: a Word, Excel or PowerPoint file from anywhere through the zip reader, and
// each PNG picture found in it through the chunk walk.
#include <cstddef>
#include <cstdint>

#include "verifier/office_package.h"
#include "verifier/png_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sigverify;
    std::vector<PackagePicture> pictures;
    std::string error;
    if (!LooksLikeZip(ByteView(data, size))) return 0;
    ReadPackagePictures(ByteView(data, size), pictures, error);
    for (const PackagePicture& p : pictures) ScanPng(p.bytes);
    return 0;
}
