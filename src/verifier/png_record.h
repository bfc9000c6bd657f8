// Finding the evidence record in a PNG file and reading its container: the project's own
// small parsers over outside input, bounded by the file's size. Platform-neutral.
//
// The record travels in one ancillary chunk of type "svEd"; its data holds the picture's
// hash, the recipient key's id, the wrapped AES key, the GCM nonce, the ciphertext and the
// tag (docs/evidence-record.md has the layout).
#pragma once

#include <string>

#include "verifier/evidence_bytes.h"

namespace sigverify {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr char kRecordChunkType[5] = "svEd";
constexpr size_t kWrappedKeyMin = 256;
constexpr size_t kWrappedKeyMax = 1024;
constexpr size_t kCiphertextMax = 64u * 1024 * 1024;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

bool LooksLikePng(ByteView file);

// The fields of one record, as views into the chunk's data.
struct RecordContainer {
    bool compressed = false;  // the payload is a zlib stream of the InkML text
    ByteView pictureHash;     // 32 bytes
    ByteView keyId;           // 32 bytes
    ByteView wrappedKey;      // N bytes
    ByteView nonce;           // 12 bytes
    ByteView ciphertext;      // C bytes
    ByteView tag;             // 16 bytes
    ByteView authenticated;   // the data from offset 0 up to the ciphertext: the GCM's AAD
};

// Reads the chunk's data; false with the reason when it does not follow the layout.
bool ParseRecordContainer(ByteView chunkData, RecordContainer& record, std::string& error);

enum class PngScanResult {
    NoRecord,   // a whole PNG without an svEd chunk
    Found,      // exactly one well-formed svEd chunk
    Malformed,  // not a whole PNG, or an svEd chunk that is cut short, damaged or doubled
};

struct PngScan {
    PngScanResult result = PngScanResult::Malformed;
    std::string error;        // for Malformed
    size_t chunkOffset = 0;   // where the svEd chunk begins (its length field) when Found
    size_t chunkSize = 0;     // the whole chunk: length, type, data and CRC
    RecordContainer record;   // when Found
    uint32_t width = 0;       // from IHDR
    uint32_t height = 0;
};

// Walks the chunks from the signature to IEND. The CRC of the svEd chunk is checked; the
// other chunks are covered by the picture hash.
PngScan ScanPng(ByteView file);

}  // namespace sigverify
