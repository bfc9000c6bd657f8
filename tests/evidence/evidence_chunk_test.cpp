// The evidence chunk in a PNG file: where it goes, its CRC, the hash over the file without it,
// and its header as the encryption's additional data, sealed and opened here with OpenSSL the
// way the format describes.
#include "signing/evidence/evidence_chunk.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v as four bytes, most significant first, the byte order PNG uses for chunk lengths and
// CRCs; for example, 70000 (0x00011170) becomes 00 01 11 70.
void Be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
// Reads four bytes as a big-endian unsigned value, the inverse of Be32.
uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Appends one PNG chunk: its length, type, data and CRC. The CRC covers only the type and the
// data, so it starts at `at`, which is recorded after the length has been written.
void Chunk(Bytes& png, const char* type, const Bytes& data) {
    Be32(png, static_cast<uint32_t>(data.size()));
    const size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Be32(png, static_cast<uint32_t>(crc32(0, png.data() + at, static_cast<uInt>(4 + data.size()))));
}

// A small, well-formed PNG (its pixels do not matter here).
Bytes SmallPng() {
    // The fixed eight-byte PNG signature comes first; every chunk follows it.
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Chunk(png, "IHDR", Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    Chunk(png, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01});
    Chunk(png, "IEND", Bytes{});
    return png;
}

Bytes Sha256(const uint8_t* p, size_t n) {
    Bytes d(32);
    SHA256(p, n, d.data());
    return d;
}

// Checks that the search returns where IEND starts, and that each malformed input yields its own
// exact reason.
TEST(FindPngIend, FindsTheEndOrSaysWhyNot) {
    const Bytes good = SmallPng();
    size_t at = 0;
    std::string why;
    ASSERT_TRUE(FindPngIend(good.data(), good.size(), &at, &why)) << why;
    // An IEND chunk has no data, so it takes 12 bytes (length, type and CRC). It therefore starts
    // 12 bytes before the end of the file.
    EXPECT_EQ(at, good.size() - 12);

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    Bytes notPng = good;
    notPng[1] = 'X';
    // Dropping the last 5 bytes leaves the final chunk incomplete.
    Bytes cut(good.begin(), good.end() - 5);
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes huge = good;
    // Byte 8 is the high byte of IHDR's length, right after the signature. Setting it declares a
    // length of about 2 GB, far beyond the file.
    huge[8] = 0x7F;  // IHDR's length far past the end
    Bytes withRecord = good;
    {
        // Builds a file that already holds an evidence chunk: the 12-byte IEND is set aside, an
        // svEd chunk is appended, and IEND is put back at the end.
        Bytes tail(withRecord.end() - 12, withRecord.end());
        withRecord.resize(withRecord.size() - 12);
        Chunk(withRecord, "svEd", Bytes{1, 2, 3});
        withRecord.insert(withRecord.end(), tail.begin(), tail.end());
    }
    const Case cases[] = {
        {"not a PNG", notPng, "not a PNG file"},
        {"cut short", cut, "the PNG file ends inside a chunk"},
        {"bytes after IEND", trailing, "the PNG file does not end with IEND"},
        {"a length past the end", huge, "a PNG chunk runs past the end of the file"},
        {"a record already", withRecord, "the PNG file already carries an evidence record"},
        {"empty", Bytes{}, "not a PNG file"},
    };
    // Each reason must match exactly, not just be non-empty. An empty buffer fails the same way as
    // a wrong signature.
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(FindPngIend(c.bytes.data(), c.bytes.size(), &at, &reason)) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST(InsertChunk, TheChunkSitsBeforeIendWithItsCrcAndLeavingItOutGivesTheFileBack) {
    const Bytes png = SmallPng();
    size_t iend = 0;
    ASSERT_TRUE(FindPngIend(png.data(), png.size(), &iend, nullptr));
    const Bytes data = {'S', 'V', 'E', 'V', 9, 8, 7};
    const Bytes out = InsertChunk(png.data(), png.size(), iend, kEvidenceChunkType, data);

    // Inserting the chunk adds 12 bytes of framing (length, type and CRC) plus the data. Nothing
    // else in the file changes size.
    ASSERT_EQ(out.size(), png.size() + 12 + data.size());
    EXPECT_EQ(ReadBe32(out.data() + iend), data.size());
    EXPECT_EQ(std::memcmp(out.data() + iend + 4, "svEd", 4), 0);
    EXPECT_EQ(Bytes(out.begin() + iend + 8, out.begin() + iend + 8 + data.size()), data);
    const uint32_t crc = ReadBe32(out.data() + iend + 8 + data.size());
    EXPECT_EQ(crc, crc32(0, out.data() + iend + 4, static_cast<uInt>(4 + data.size())));
    EXPECT_EQ(std::memcmp(out.data() + out.size() - 8, "IEND", 4), 0);

    // The verifier's binding: the file with the whole chunk left out hashes as the original.
    Bytes without(out.begin(), out.begin() + iend);
    // Removing the chunk means skipping its 12 framing bytes and its data at the IEND offset. What
    // is left must equal the original byte for byte.
    without.insert(without.end(), out.begin() + iend + 12 + data.size(), out.end());
    EXPECT_EQ(without, png);
    EXPECT_EQ(Sha256(without.data(), without.size()), Sha256(png.data(), png.size()));
    // A second record is refused.
    std::string why;
    // The search that found IEND now fails, because the output already carries an evidence record.
    EXPECT_FALSE(FindPngIend(out.data(), out.size(), &iend, &why));
}

TEST(EvidenceChunkHeader, LaysOutTheFieldsAndRefusesLengthsOutOfRange) {
    uint8_t hash[32], keyId[32], nonce[12];
    // Distinct fill values for each field let each slice of the header be told apart from its
    // neighbours.
    for (int i = 0; i < 32; ++i) hash[i] = static_cast<uint8_t>(i), keyId[i] = static_cast<uint8_t>(100 + i);
    for (int i = 0; i < 12; ++i) nonce[i] = static_cast<uint8_t>(200 + i);
    const Bytes wrapped(256, 0xAB);
    Bytes h;
    ASSERT_TRUE(EvidenceChunkHeader(hash, keyId, wrapped, nonce, 70000, true, &h));
    // The header has 88 fixed bytes plus the wrapped key. With a 256-byte wrapped key the payload
    // length field sits at 340 and the nonce at 328.
    ASSERT_EQ(h.size(), 88u + 256u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "SVEV");
    // Byte 4 holds 1, and byte 5 holds 1 when the payload is flagged as compressed; the second
    // call shows it becomes 0 for false.
    EXPECT_EQ(h[4], 1);
    EXPECT_EQ(h[5], 1);
    EXPECT_EQ(Bytes(h.begin() + 6, h.begin() + 38), Bytes(hash, hash + 32));
    EXPECT_EQ(Bytes(h.begin() + 38, h.begin() + 70), Bytes(keyId, keyId + 32));
    // The wrapped-key length is stored as two big-endian bytes at 70..71: 256 is 0x0100, so it
    // reads 1 then 0. The wrapped key itself starts at 72.
    EXPECT_EQ(h[70], 1);
    EXPECT_EQ(h[71], 0);
    EXPECT_EQ(h[72], 0xAB);
    EXPECT_EQ(Bytes(h.begin() + 328, h.begin() + 340), Bytes(nonce, nonce + 12));
    EXPECT_EQ(ReadBe32(h.data() + 340), 70000u);
    ASSERT_TRUE(EvidenceChunkHeader(hash, keyId, wrapped, nonce, 5, false, &h));
    EXPECT_EQ(h[5], 0);

    // Accepted wrapped-key lengths run from 256 to 1024 inclusive. Accepted payload lengths run
    // from 1 to 64 MiB inclusive; both ends are probed one step outside.
    EXPECT_FALSE(EvidenceChunkHeader(hash, keyId, Bytes(255), nonce, 5, true, &h));
    EXPECT_FALSE(EvidenceChunkHeader(hash, keyId, Bytes(1025), nonce, 5, true, &h));
    EXPECT_TRUE(EvidenceChunkHeader(hash, keyId, Bytes(1024), nonce, 5, true, &h));
    EXPECT_FALSE(EvidenceChunkHeader(hash, keyId, wrapped, nonce, 0, true, &h));
    EXPECT_FALSE(EvidenceChunkHeader(hash, keyId, wrapped, nonce, 64u * 1024 * 1024 + 1, true, &h));
}

// The whole record as the program seals it, with OpenSSL in place of CNG: header as AAD,
// AES-256-GCM, the key wrapped with RSA-OAEP (SHA-256); then opened as the verifier would.
TEST(EvidenceChunk, SealedAsDescribedItOpensWithThePrivateKey) {
    // A fresh 2048-bit RSA key, whose OAEP output is 256 bytes, the smallest wrapped length the
    // header accepts.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> gen(
        EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_init(gen.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(gen.get(), 2048), 1);
    ASSERT_EQ(EVP_PKEY_keygen(gen.get(), &raw), 1);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);

    const std::string inkml = "<?xml version=\"1.0\"?><ink xmlns=\"http://www.w3.org/2003/InkML\"/>";
    Bytes payload;
    ASSERT_TRUE(CompressPayload(inkml, &payload));

    uint8_t aes[32], nonce[12], hash[32], keyId[32] = {7};
    for (int i = 0; i < 32; ++i) aes[i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < 12; ++i) nonce[i] = static_cast<uint8_t>(i);
    const Bytes png = SmallPng();
    SHA256(png.data(), png.size(), hash);

    // Encrypting and decrypting must agree on OAEP with SHA-256 for both the label digest and
    // MGF1. A mismatch on either makes decryption fail.
    auto oaep = [&](EVP_PKEY_CTX* c) {
        return EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_OAEP_PADDING) == 1 &&
               EVP_PKEY_CTX_set_rsa_oaep_md(c, EVP_sha256()) == 1 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(c, EVP_sha256()) == 1;
    };
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> enc(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_encrypt_init(enc.get()), 1);
    ASSERT_TRUE(oaep(enc.get()));
    // 512 is only the buffer's capacity. The encrypt call overwrites wrappedSize with the real
    // output length, and the vector is trimmed to it.
    size_t wrappedSize = 512;
    Bytes wrapped(wrappedSize);
    ASSERT_EQ(EVP_PKEY_encrypt(enc.get(), wrapped.data(), &wrappedSize, aes, 32), 1);
    wrapped.resize(wrappedSize);

    Bytes header;
    // The header is built before encryption because it is the AAD. The length it records is the
    // payload size, which GCM keeps unchanged in the ciphertext.
    ASSERT_TRUE(EvidenceChunkHeader(hash, keyId, wrapped, nonce, payload.size(), true, &header));
    Bytes ciphertext(payload.size());
    uint8_t tag[16];
    {
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free);
        int n = 0;
        ASSERT_EQ(EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, aes, nonce), 1);
        // A null output pointer makes this update authenticate the header as additional data
        // without encrypting it. It must come before the payload.
        ASSERT_EQ(EVP_EncryptUpdate(c.get(), nullptr, &n, header.data(), static_cast<int>(header.size())), 1);
        ASSERT_EQ(EVP_EncryptUpdate(c.get(), ciphertext.data(), &n, payload.data(), static_cast<int>(payload.size())), 1);
        // GCM's final step writes no bytes here. The 16-byte tag can only be read after it.
        ASSERT_EQ(EVP_EncryptFinal_ex(c.get(), nullptr, &n), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, 16, tag), 1);
    }
    // The chunk's data is header, then ciphertext, then tag, in that order.
    Bytes data = header;
    data.insert(data.end(), ciphertext.begin(), ciphertext.end());
    data.insert(data.end(), tag, tag + 16);
    size_t iend = 0;
    ASSERT_TRUE(FindPngIend(png.data(), png.size(), &iend, nullptr));
    const Bytes file = InsertChunk(png.data(), png.size(), iend, kEvidenceChunkType, data);

    // Open it: find the chunk, read N and C, unwrap, decrypt with the header as AAD, inflate.
    const uint8_t* d = file.data() + iend + 8;
    const size_t length = ReadBe32(file.data() + iend);
    // The wrapped-key length n is read first, because every later field's offset depends on it.
    const size_t n = (size_t(d[70]) << 8) | d[71];
    const size_t cLen = ReadBe32(d + 84 + n);
    // The chunk length must equal the header (88 + n), the ciphertext and the 16-byte tag, with
    // nothing left over.
    ASSERT_EQ(length, 88 + n + cLen + 16);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> dec(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_decrypt_init(dec.get()), 1);
    ASSERT_TRUE(oaep(dec.get()));
    uint8_t unwrapped[512];
    size_t unwrappedSize = sizeof unwrapped;
    ASSERT_EQ(EVP_PKEY_decrypt(dec.get(), unwrapped, &unwrappedSize, d + 72, n), 1);
    ASSERT_EQ(unwrappedSize, 32u);
    Bytes plain(cLen);
    {
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free);
        int k = 0;
        // The nonce follows the wrapped key, at 72 + n.
        ASSERT_EQ(EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, unwrapped, d + 72 + n), 1);
        // The AAD is the entire header, the first 88 + n bytes, exactly as it was sealed.
        ASSERT_EQ(EVP_DecryptUpdate(c.get(), nullptr, &k, d, static_cast<int>(88 + n)), 1);
        ASSERT_EQ(EVP_DecryptUpdate(c.get(), plain.data(), &k, d + 88 + n, static_cast<int>(cLen)), 1);
        // The expected tag must be set before the final call. It is that call that fails when the
        // header, ciphertext or tag has changed.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, 16,
                                      const_cast<uint8_t*>(d + 88 + n + cLen)), 1);
        ASSERT_EQ(EVP_DecryptFinal_ex(c.get(), nullptr, &k), 1);
    }
    // 4096 bytes is only a capacity. uncompress takes zlib-framed input and replaces inflatedSize
    // with the true length.
    uLongf inflatedSize = 4096;
    Bytes inflated(inflatedSize);
    ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, plain.data(), plain.size()), Z_OK);
    EXPECT_EQ(std::string(inflated.begin(), inflated.begin() + inflatedSize), inkml);
    // The hash in the header is of the picture before the chunk was added.
    EXPECT_EQ(Bytes(d + 6, d + 38), Bytes(hash, hash + 32));
}

TEST(HexLower, TwoDigitsPerByteHighNibbleFirst) {
    const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    // Each byte becomes two lowercase digits, high nibble first, with leading zeros kept: 0x0f
    // gives "0f".
    EXPECT_EQ(HexLower(bytes, 4), "000fa5ff");
}

}  // namespace
