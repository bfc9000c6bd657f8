// Signature pictures with evidence records for the verifier's tests, made the way the program
// makes them: samples drawn on the ink canvas, the picture composed from it, the InkML written
// by the record format, encrypted for a test key with OpenSSL and put into an svEd chunk.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signing/ink/composition.h"

namespace evidence_test {

using Bytes = std::vector<uint8_t>;

// Two RSA keys made once per test program; 2048 bits unless asked otherwise.
EVP_PKEY* TestKey(int which);
EVP_PKEY* SmallRsaKey();  // 1024 bits
EVP_PKEY* EcKey();
std::string PrivatePem(EVP_PKEY* key, bool pkcs8);
std::string EncryptedPrivatePem(EVP_PKEY* key, const char* passphrase);

struct PadSample {
    float x, y, pressure;  // 0..1 of the pad's area and pressure range
    int t;                 // ms from the first sample
};

// A signature as a pad delivers it: runs of samples; pressure 0 marks the pen up.
struct SignatureScript {
    std::vector<PadSample> samples;
    int canvasWidth = 1036, canvasHeight = 560;
    float penWidth = 11;       // canvas pixels at full pressure
    uint32_t colorref = 0xFF0000;  // blue, as COLORREF
    int padMaxX = 4095, padMaxY = 2047, padMaxF = 1023;
    int dropped = 0;  // samples that reached the canvas but not the record
};

// The demo's handwriting in small: two strokes and a dot, with lifts between.
SignatureScript SampleSignature(int variant = 0);

struct SignedPicture {
    Bytes png;          // the picture as composed, without a record
    std::vector<uint8_t> pixels;  // its pixels: blue, green, red, alpha (not premultiplied)
    PictureLayout layout;
    SignatureScript script;
};

SignedPicture ComposePicture(const SignatureScript& script);

// The InkML for the picture whose hash is given; `edit` may change the text before it is
// returned (the tests of malformed documents).
std::string InkmlFor(const SignedPicture& picture, const std::string& hashHex);

struct RecordOptions {
    bool compress = true;
    int keyIdOf = -1;  // take the key id of another test key (-1: the recipient's)
    std::function<std::string(const std::string& hashHex)> inkml;  // default: InkmlFor
    std::function<Bytes(const Bytes&)> payload;  // replaces the (compressed) payload
};

// The picture with its record, encrypted for `recipient`.
Bytes WithRecord(const SignedPicture& picture, EVP_PKEY* recipient, const RecordOptions& options = {});

// Chunk surgery.
struct ChunkPlace {
    size_t offset = 0, size = 0;  // the whole chunk (length, type, data, CRC)
};
bool FindChunk(const Bytes& png, const char* type, ChunkPlace& place);
Bytes ChunkBytes(const Bytes& png, const char* type);           // the whole chunk
Bytes WithoutChunk(const Bytes& png, const char* type);
Bytes InsertBeforeIend(const Bytes& png, const Bytes& wholeChunk);
Bytes MakeChunk(const char* type, const Bytes& data);           // with its CRC
void FixCrc(Bytes& png, const char* type);
// Offset of the svEd chunk's data in the file.
size_t RecordDataOffset(const Bytes& png);

std::string Sha256Hex(const Bytes& bytes);

// A premultiplied ARGB32 picture, as cairo keeps it, encoded as PNG.
Bytes EncodePng(const std::vector<uint8_t>& bgraStraight, int width, int height);
// The alpha of every pixel of a PNG file (empty when it cannot be decoded).
std::vector<uint8_t> AlphaOf(const Bytes& png, int& width, int& height);
// Intersection over union of the pixels whose alpha is at least `threshold`.
double InkIou(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint8_t threshold);

// A Word document (the smallest OOXML package Word reads) holding the pictures as
// word/media/imageN.png, or with parts of the caller's choosing.
Bytes MakeDocx(const std::vector<Bytes>& pictures);
Bytes MakeZip(const std::vector<std::pair<std::string, Bytes>>& parts);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace evidence_test
