// The evidence record's PNG chunk (docs/evidence-record.md): finding where it goes in a PNG
// file, its fixed header (which is also the encryption's additional authenticated data), the
// compressed payload and the chunk itself. The cryptography is the caller's. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kEvidenceChunkType[] = "svEd";
constexpr uint8_t kEvidenceVersion = 1;
constexpr uint8_t kEvidenceFlagZlib = 0x01;
constexpr size_t kEvidenceHashSize = 32;
constexpr size_t kEvidenceNonceSize = 12;
constexpr size_t kEvidenceTagSize = 16;
constexpr size_t kEvidenceMinWrappedKey = 256;
constexpr size_t kEvidenceMaxWrappedKey = 1024;
constexpr size_t kEvidenceMaxCiphertext = 64u * 1024u * 1024u;

// Walks the chunks of a PNG file: the signature, then length, type, data and CRC of each up
// to IEND, which must end the file. Answers IEND's offset; false with a reason when the bytes
// are no such file or already hold an svEd chunk (CRCs are not checked).
bool FindPngIend(const uint8_t* png, size_t size, size_t* iendOffset, std::string* reason);

// The chunk's data from its start to the ciphertext (88 + wrappedKey bytes). False when a
// length is out of the format's range.
bool EvidenceChunkHeader(const uint8_t (&pictureHash)[kEvidenceHashSize],
                         const uint8_t (&keyId)[kEvidenceHashSize],
                         const std::vector<uint8_t>& wrappedKey,
                         const uint8_t (&nonce)[kEvidenceNonceSize], size_t ciphertextLength,
                         bool compressed, std::vector<uint8_t>* header);

// The InkML text as a zlib stream (RFC 1950), as the payload with kEvidenceFlagZlib.
bool CompressPayload(const std::string& text, std::vector<uint8_t>* out);

// A copy of the PNG with one chunk (length, type, data, CRC-32 over type and data) inserted
// at `iendOffset`, before IEND.
std::vector<uint8_t> InsertChunk(const uint8_t* png, size_t size, size_t iendOffset,
                                 const char (&type)[5], const std::vector<uint8_t>& data);

// Lower-case hex of `size` bytes.
std::string HexLower(const uint8_t* bytes, size_t size);
