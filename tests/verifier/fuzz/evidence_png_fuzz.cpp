// libFuzzer target: a PNG file from anywhere through the chunk walk and the record's
// container, and whatever payload it holds through the bounded inflate. Input that is not a
// PNG goes to the container's reader directly, as the data of an svEd chunk (whose CRC the
// fuzzer would rarely get right).
#include <cstddef>
#include <cstdint>

#include "verifier/png_record.h"
#include "verifier/verify_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sigverify;
    const ByteView file(data, size);
    if (!LooksLikePng(file)) {
        RecordContainer r;
        std::string error;
        if (ParseRecordContainer(file, r, error)) {
            if (r.tag.data + r.tag.size != data + size) __builtin_trap();
            Bytes text;
            InflateBounded(r.ciphertext, 1 << 20, text, error);
        }
        return 0;
    }
    const PngScan scan = ScanPng(file);
    if (scan.result == PngScanResult::Found) {
        // The container's views must lie inside the file.
        const RecordContainer& r = scan.record;
        if (r.tag.data + r.tag.size > data + size || r.wrappedKey.size < kWrappedKeyMin) __builtin_trap();
        Bytes text;
        std::string error;
        InflateBounded(r.ciphertext, 1 << 20, text, error);
    }
    return 0;
}
