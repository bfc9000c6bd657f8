/*
 * Builds the evidence record's PNG chunk from bytes handed in by the caller. FindPngIend walks an
 * existing PNG to find where IEND starts and refuses one that already holds an svEd chunk.
 * EvidenceChunkHeader lays out the fixed fields that come before the ciphertext. CompressPayload
 * turns the record text into a zlib stream. InsertChunk splices a framed chunk in at the IEND
 * offset that FindPngIend found. All of these helpers keep PNG lengths and CRCs big-endian.
 */
#include "signing/evidence/evidence_chunk.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kMagic[4] = {'S', 'V', 'E', 'V'};

// Reads four bytes as a big-endian unsigned value, the byte order PNG uses for chunk lengths and
// CRCs.
uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void AppendBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

bool FindPngIend(const uint8_t* png, size_t size, size_t* iendOffset, std::string* reason) {
    auto fail = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    if (png == nullptr || size < sizeof kPngSignature ||
        std::memcmp(png, kPngSignature, sizeof kPngSignature) != 0)
        return fail("not a PNG file");
    size_t at = sizeof kPngSignature;
    for (;;) {
        // Each chunk needs at least 12 bytes (length, type, CRC), so fewer than 12 left means the
        // file is truncated; `at` never exceeds `size` here, so the subtraction cannot wrap.
        if (size - at < 12) return fail("the PNG file ends inside a chunk");
        const uint32_t length = ReadBe32(png + at);
        // PNG lengths are capped at 2^31-1. The second test compares against the room left after
        // the 12 framing bytes rather than adding to `at`, so it cannot overflow.
        if (length > 0x7FFFFFFFu || length > size - at - 12)
            return fail("a PNG chunk runs past the end of the file");
        const uint8_t* type = png + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0) {
            // IEND must be empty and must be the last 12 bytes. Trailing bytes after it are
            // refused, so the offset handed back is where the file's final chunk starts.
            if (length != 0 || at + 12 != size) return fail("the PNG file does not end with IEND");
            *iendOffset = at;
            return true;
        }
        if (std::memcmp(type, kEvidenceChunkType, 4) == 0)
            return fail("the PNG file already carries an evidence record");
        // Skips framing plus data; e.g. a 13-byte IHDR at offset 8 moves `at` to 8+12+13 = 33.
        at += 12 + static_cast<size_t>(length);
    }
}

bool EvidenceChunkHeader(const uint8_t (&pictureHash)[kEvidenceHashSize],
                         const uint8_t (&keyId)[kEvidenceHashSize],
                         const std::vector<uint8_t>& wrappedKey,
                         const uint8_t (&nonce)[kEvidenceNonceSize], size_t ciphertextLength,
                         bool compressed, std::vector<uint8_t>* header) {
    if (wrappedKey.size() < kEvidenceMinWrappedKey || wrappedKey.size() > kEvidenceMaxWrappedKey ||
        ciphertextLength < 1 || ciphertextLength > kEvidenceMaxCiphertext)
        return false;
    std::vector<uint8_t>& h = *header;
    h.clear();
    // Fixed fields total 88 bytes: magic 4, version 1, flags 1, picture hash 32, key id 32,
    // wrapped-key length 2, nonce 12, ciphertext length 4.
    h.reserve(88 + wrappedKey.size());
    h.insert(h.end(), kMagic, kMagic + 4);
    h.push_back(kEvidenceVersion);
    h.push_back(compressed ? kEvidenceFlagZlib : 0);
    h.insert(h.end(), pictureHash, pictureHash + kEvidenceHashSize);
    h.insert(h.end(), keyId, keyId + kEvidenceHashSize);
    // The wrapped-key length is two bytes, big-endian; the 1024-byte cap checked above fits
    // easily.
    h.push_back(static_cast<uint8_t>(wrappedKey.size() >> 8));
    h.push_back(static_cast<uint8_t>(wrappedKey.size()));
    h.insert(h.end(), wrappedKey.begin(), wrappedKey.end());
    h.insert(h.end(), nonce, nonce + kEvidenceNonceSize);
    AppendBe32(h, static_cast<uint32_t>(ciphertextLength));
    return true;
}

bool CompressPayload(const std::string& text, std::vector<uint8_t>* out) {
    // Huffman coding alone: a record is mostly decimal digits with few repeated strings, so
    // this gives about the size of the default level (under half the text) in a fifteenth of
    // its time, at confirmation. Any zlib inflater reads it.
    z_stream z = {};
    // Window bits 15 give the zlib header and Adler-32 trailer around the deflate data.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY) != Z_OK) return false;
    // deflateBound sizes the buffer so that a single Z_FINISH call can emit the whole stream.
    out->resize(deflateBound(&z, static_cast<uLong>(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    const int result = deflate(&z, Z_FINISH);
    // total_out is read before deflateEnd, which releases the stream's state.
    const uLong length = z.total_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END) {
        out->clear();
        return false;
    }
    out->resize(length);
    return true;
}

std::vector<uint8_t> InsertChunk(const uint8_t* png, size_t size, size_t iendOffset,
                                 const char (&type)[5], const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    out.reserve(size + data.size() + 12);
    out.insert(out.end(), png, png + iendOffset);
    AppendBe32(out, static_cast<uint32_t>(data.size()));
    // Remembers where the type begins, because the chunk CRC covers type and data but not the
    // length field.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    AppendBe32(out, static_cast<uint32_t>(crc));
    // The untouched IEND chunk follows, so the result is the original plus exactly data.size() +
    // 12 bytes.
    out.insert(out.end(), png + iendOffset, png + size);
    return out;
}

std::string HexLower(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    // Each byte becomes two characters, high nibble first; e.g. 0xA5 gives "a5".
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}
