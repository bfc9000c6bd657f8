/*
 * Locates and unpacks the evidence record in a PNG file. ScanPng walks the chunks from just after
 * the signature to IEND, requires IHDR first and keeps its width and height, and once the single
 * svEd chunk's CRC matches, hands that chunk's data to ParseRecordContainer. The parser checks the
 * fixed head, then each variable field against the bytes left, and returns views into the scanned
 * bytes, so the file must outlive the scan.
 */
#include "verifier/png_record.h"

#include <zlib.h>

#include <cstring>

namespace sigverify {

// Each byte becomes two lowercase digits, high nibble first: 0xA5 gives "a5"; an empty view gives
// an empty string.
std::string HexOf(ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size * 2);
    for (size_t i = 0; i < bytes.size; ++i) {
        text.push_back(digits[bytes.data[i] >> 4]);
        text.push_back(digits[bytes.data[i] & 15]);
    }
    return text;
}

bool LooksLikePng(ByteView file) {
    return file.size >= sizeof kPngSignature &&
           std::memcmp(file.data, kPngSignature, sizeof kPngSignature) == 0;
}

bool ParseRecordContainer(ByteView chunk, RecordContainer& record, std::string& error) {
    // Fixed head: magic 4, version 1, flags 1, picture hash 32, key id 32, N 2.
    constexpr size_t kHead = 72;
    if (chunk.size < kHead) {
        error = "the record is cut short (" + std::to_string(chunk.size) + " bytes)";
        return false;
    }
    const uint8_t* p = chunk.data;
    if (std::memcmp(p, "SVEV", 4) != 0) {
        error = "the record does not begin with SVEV";
        return false;
    }
    if (p[4] != 1) {
        error = "unknown record version " + std::to_string(p[4]);
        return false;
    }
    // Only bit 0, the compression flag, may be set: flags 0x03 are refused.
    if ((p[5] & ~1u) != 0) {
        error = "unknown record flags " + std::to_string(p[5]);
        return false;
    }
    // N is the big-endian 16-bit field at offset 70, the last two bytes of the head.
    const size_t n = ReadBigEndian16(p + 70);
    if (n < kWrappedKeyMin || n > kWrappedKeyMax) {
        error = "wrapped key length " + std::to_string(n) + " is outside 256 to 1024";
        return false;
    }
    // From here on every size is checked against what is left before it is used.
    size_t at = kHead;
    size_t left = chunk.size - at;
    // The extra 4 is the ciphertext's length field; n is at most 1024, so the sum cannot wrap.
    if (left < n + kNonceSize + 4) {
        error = "the record is cut short in its wrapped key or nonce";
        return false;
    }
    // These views are stored before the later checks, so after a false return record may already
    // hold some fields.
    record.wrappedKey = chunk.Sub(at, n);
    at += n;
    record.nonce = chunk.Sub(at, kNonceSize);
    at += kNonceSize;
    const size_t c = ReadBigEndian32(p + at);
    at += 4;
    if (c < 1 || c > kCiphertextMax) {
        error = "ciphertext length " + std::to_string(c) + " is outside 1 to 67108864";
        return false;
    }
    left = chunk.size - at;
    if (left < c + kTagSize) {
        error = "the record is cut short in its ciphertext or tag";
        return false;
    }
    // The chunk must end exactly at the tag. Example: N 256 and C 100 need 72+256+12+4+100+16 =
    // 460 bytes, with the ciphertext starting at 344.
    if (left > c + kTagSize) {
        error = std::to_string(left - c - kTagSize) + " bytes follow the record's tag";
        return false;
    }
    record.compressed = (p[5] & 1) != 0;
    record.pictureHash = chunk.Sub(6, 32);
    record.keyId = chunk.Sub(38, 32);
    // The AAD runs from the magic through the ciphertext length field: the first 344 bytes in the
    // example above.
    record.authenticated = chunk.Sub(0, at);
    record.ciphertext = chunk.Sub(at, c);
    record.tag = chunk.Sub(at + c, kTagSize);
    return true;
}

namespace {

bool IsChunkTypeLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

PngScan Malformed(std::string why) {
    PngScan scan;
    scan.result = PngScanResult::Malformed;
    scan.error = std::move(why);
    return scan;
}

}  // namespace

PngScan ScanPng(ByteView file) {
    if (!LooksLikePng(file)) return Malformed("not a PNG file");
    PngScan scan;
    bool found = false;
    bool sawHeader = false;
    size_t at = sizeof kPngSignature;
    for (;;) {
        // Each chunk needs at least 12 bytes: length, type and CRC. at never passes file.size,
        // because the loop only advances over a chunk that was found to fit, so this subtraction
        // and the one below cannot wrap.
        if (file.size - at < 12) return Malformed("the PNG file is cut short before IEND");
        const size_t length = ReadBigEndian32(file.data + at);
        const uint8_t* type = file.data + at + 4;
        // PNG limits chunk lengths to 2^31-1, which also keeps length + 12 from wrapping below.
        if (length > 0x7FFFFFFFu)
            return Malformed("a chunk length exceeds 2^31-1 at offset " + std::to_string(at));
        if (!IsChunkTypeLetter(type[0]) || !IsChunkTypeLetter(type[1]) ||
            !IsChunkTypeLetter(type[2]) || !IsChunkTypeLetter(type[3]))
            return Malformed("a chunk type is not four letters at offset " + std::to_string(at));
        if (file.size - at - 12 < length) {
            if (std::memcmp(type, kRecordChunkType, 4) == 0)
                return Malformed("the svEd chunk is cut short");
            return Malformed("the PNG file is cut short in a " + std::string(type, type + 4) +
                             " chunk");
        }
        const size_t whole = length + 12;
        if (!sawHeader) {
            // The first chunk must be a 13-byte IHDR; width and height are its first two
            // big-endian words.
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return Malformed("the PNG file does not begin with its IHDR chunk");
            scan.width = ReadBigEndian32(file.data + at + 8);
            scan.height = ReadBigEndian32(file.data + at + 12);
            sawHeader = true;
        }
        if (std::memcmp(type, kRecordChunkType, 4) == 0) {
            if (found) return Malformed("the PNG file holds a second svEd chunk");
            // The stored CRC follows the data and covers type and data, so 4 + length bytes
            // starting at the type are hashed.
            const uint32_t stored = ReadBigEndian32(file.data + at + 8 + length);
            const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(4 + length));
            if (stored != static_cast<uint32_t>(crc)) return Malformed("the svEd chunk's CRC is wrong");
            std::string error;
            if (!ParseRecordContainer(file.Sub(at + 8, length), scan.record, error))
                return Malformed(error);
            found = true;
            scan.chunkOffset = at;
            scan.chunkSize = whole;
        }
        // The step comes before the IEND test, so the loop stops right after IEND and any bytes
        // after it are not looked at.
        at += whole;
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    scan.result = found ? PngScanResult::Found : PngScanResult::NoRecord;
    return scan;
}

}  // namespace sigverify
