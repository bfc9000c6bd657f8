/*
 * Builds test inputs for a signature-evidence verifier. A scripted pen signature is drawn through
 * the ink canvas and picture layout into a PNG, described as InkML, and then sealed into an
 * encrypted "svEd" chunk placed before IEND. WithRecord joins these steps: it hashes the plain
 * PNG, wraps a fresh AES-256 key to an RSA recipient with OAEP, and encrypts the InkML with
 * AES-GCM, using the whole record header as associated data. The chunk helpers find, copy, remove,
 * insert and re-checksum PNG chunks, so tests can alter a record and still keep the file well
 * formed. Further helpers cache RSA and EC keys, export them as PEM, compare decoded alpha masks,
 * and pack pictures into an in-memory DOCX archive.
 */
#include "evidence_fixture.h"

#include <cairo.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zip.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "signing/ink/ink_canvas.h"
#include "signing/ink/resample.h"

namespace evidence_test {
namespace {

// Every failed step in the fixture goes through here, so a broken setup surfaces as a
// std::runtime_error whose message starts with "evidence fixture: " and names the step.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("evidence fixture: ") + what);
}

// Appends v most significant byte first, as PNG lengths and CRCs require; 0x0000010A becomes 00 00
// 01 0A.
void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Reads four bytes as a big-endian value, the inverse of Put32; the caller must ensure four bytes
// are readable at p.
uint32_t Get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Copies the memory BIO's contents into a string and frees the BIO, so the caller's BIO pointer
// must not be used afterwards.
std::string Pem(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, size_t(n));
    BIO_free(bio);
    return text;
}

// Hashes all of a except the range [skipFrom, skipFrom + skipSize). With 100 bytes, skipFrom 10
// and skipSize 5, bytes 0 to 9 and 15 to 99 are hashed. A skipSize of 0 hashes the whole buffer,
// whatever skipFrom is.
Bytes Sha256(const Bytes& a, size_t skipFrom = 0, size_t skipSize = 0) {
    Bytes out(32);
    unsigned int n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    if (skipSize) {
        EVP_DigestUpdate(ctx, a.data(), skipFrom);
        EVP_DigestUpdate(ctx, a.data() + skipFrom + skipSize, a.size() - skipFrom - skipSize);
    } else {
        EVP_DigestUpdate(ctx, a.data(), a.size());
    }
    EVP_DigestFinal_ex(ctx, out.data(), &n);
    EVP_MD_CTX_free(ctx);
    return out;
}

// Produces lower-case hex, two characters per byte; the three-byte buffer leaves room for
// snprintf's terminating NUL.
std::string Hex(const Bytes& b) {
    std::string s;
    char two[3];
    for (uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

// Cairo write callback: every piece cairo emits is appended to the Bytes passed as closure, which
// builds the PNG in memory.
cairo_status_t AppendToBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Holds the position of the next unread byte in a Bytes buffer; ReadFromBytes advances it as cairo
// pulls the PNG.
struct ReadCursor {
    const Bytes* bytes;
    size_t at;
};

cairo_status_t ReadFromBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* c = static_cast<ReadCursor*>(closure);
    // A request that reaches past the end fails the whole read instead of returning a partial
    // piece, so a truncated PNG makes cairo's decode fail.
    if (c->bytes->size() - c->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, c->bytes->data() + c->at, length);
    c->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Keeps two distinct 2048-bit keys, each generated on first use and kept for the rest of the
// process. Callers that pick the same index share one key, and key generation happens at most
// twice.
EVP_PKEY* TestKey(int which) {
    static EVP_PKEY* keys[2] = {nullptr, nullptr};
    Check(which == 0 || which == 1, "test key 0 or 1");
    if (!keys[which]) keys[which] = EVP_RSA_gen(2048);
    Check(keys[which] != nullptr, "RSA key generation");
    return keys[which];
}

// Generated once by the static initialiser on the first call and shared afterwards.
EVP_PKEY* SmallRsaKey() {
    static EVP_PKEY* key = EVP_RSA_gen(1024);
    return key;
}

EVP_PKEY* EcKey() {
    static EVP_PKEY* key = EVP_EC_gen("P-256");
    return key;
}

// With pkcs8 the key is written unencrypted as "BEGIN PRIVATE KEY". The null cipher and callback
// mean no passphrase is used in either branch.
std::string PrivatePem(EVP_PKEY* key, bool pkcs8) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (pkcs8) {
        Check(PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) > 0,
              "PKCS#8 PEM");
    } else {
        // The traditional form: "BEGIN RSA PRIVATE KEY", PKCS#1.
        Check(PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr) > 0,
              "traditional PEM");
    }
    return Pem(bio);
}

// With a null callback OpenSSL takes the last argument as the passphrase string, so the PKCS#8
// output is encrypted with AES-256-CBC under passphrase. The const_cast only matches the API's
// non-const parameter.
std::string EncryptedPrivatePem(EVP_PKEY* key, const char* passphrase) {
    BIO* bio = BIO_new(BIO_s_mem());
    Check(PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                        const_cast<char*>(passphrase)) > 0,
          "encrypted PEM");
    return Pem(bio);
}

// Samples are normalised coordinates with pressure, stamped 8 ms apart from 0. The script has 61 +
// 2 + 81 + 3 = 147 samples, the last at t = 1168.
SignatureScript SampleSignature(int variant) {
    SignatureScript script;
    int t = 0;
    // t is captured by reference, so each add stamps the current time and then advances it.
    auto add = [&](float x, float y, float p) { script.samples.push_back({x, y, p, t}); t += 8; };
    // Each variant moves the loop and flourish right by 0.07 (variant 2 shifts them by 0.14). It
    // also changes how many half-waves the flourish makes, so different variants give different
    // ink.
    const float shift = variant * 0.07f;
    // A loop, a long flourish and a dot, with hovering between them.
    for (int i = 0; i <= 60; ++i) {
        // One full turn over 61 points. The pressure term stays above zero across this range, so
        // the whole loop is pen-down.
        const float a = float(i) / 60 * 6.2832f;
        add(0.25f + shift + 0.08f * std::cos(a) + i * 0.002f, 0.45f + 0.18f * std::sin(a),
            0.35f + 0.5f * std::sin(a / 2.2f + 0.3f));
    }
    // Zero pressure marks hover samples; InkmlFor puts them into penUp traces.
    add(0.40f + shift, 0.50f, 0);
    add(0.42f + shift, 0.52f, 0);
    for (int i = 0; i <= 80; ++i) {
        const float u = float(i) / 80;
        // Pressure peaks mid-stroke: at u = 0.5 it is 0.25 + 0.7 * 0.25 * 3.6 = 0.88. It never
        // falls below 0.25, so the flourish is one pen-down stroke.
        add(0.40f + shift + 0.35f * u, 0.55f - 0.2f * std::sin(u * 3.1416f * (1 + variant)),
            0.25f + 0.7f * u * (1 - u) * 4 * 0.9f);
    }
    // Hover to the dot, one pressed sample, then lift; these three samples give three one-point
    // traces.
    add(0.78f, 0.40f, 0);
    add(0.80f, 0.30f, 0.8f);
    add(0.80f, 0.30f, 0);
    return script;
}

// Follows the same path as a signing: samples are drawn on the ink canvas, the inked bounds are
// widened and laid out, and the canvas is composited into a transparent picture buffer of the
// layout's size before PNG encoding.
SignedPicture ComposePicture(const SignatureScript& script) {
    SignedPicture out;
    out.script = script;
    InkCanvas canvas;
    Check(canvas.Create(script.canvasWidth, script.canvasHeight), "canvas");
    const InkPen pen{script.colorref, script.penWidth};
    for (const PadSample& s : script.samples) canvas.DrawSample({s.x, s.y, s.pressure}, pen);
    PictureRequest request;
    request.withInk = true;
    request.inkBounds = WidenInkBox(canvas.bounds(), script.canvasWidth, script.canvasHeight);
    request.canvasWidth = script.canvasWidth;
    request.canvasHeight = script.canvasHeight;
    request.activeDevice = kInkDeviceCs06;
    out.layout = LayOutPicture(request);
    // Any other layout case throws here, so callers only get pictures that have ink source and
    // target rectangles.
    Check(out.layout.kind == PictureCase::Signature, "a signature picture");
    const int w = out.layout.pictureWidth, h = out.layout.pictureHeight;
    // Four bytes per pixel, zero-filled so every pixel outside the ink target stays fully
    // transparent; a 300 by 100 picture takes 120000 bytes.
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    const InkImage source{canvas.pixels(), canvas.width(), canvas.height(), canvas.stride()};
    const InkSurface target{pixels.data(), w, h, w * 4};
    DrawImageOver(source, out.layout.inkSource, target, out.layout.inkTarget,
                  ResampleQuality::HighQualityBilinear);
    // EncodePng reads this buffer as straight-alpha bytes in blue, green, red, alpha order.
    out.png = EncodePng(pixels, w, h);
    out.pixels = std::move(pixels);
    return out;
}

// Renders the evidence InkML for a picture. It writes an annotation with the given picture hash,
// the canvas, picture and ink-map geometry, the pen and the sample counts. Then come the trace
// definitions and one trace per run of samples with the same pen state.
std::string InkmlFor(const SignedPicture& picture, const std::string& hashHex) {
    const SignatureScript& s = picture.script;
    const PictureLayout& l = picture.layout;
    char buf[1024];
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ink xmlns=\"http://www.w3.org/2003/InkML\" xmlns:sv=\"urn:sigvane:evidence:1\">\n"
        "  <annotationXML type=\"sigvane-evidence\">\n"
        "    <sv:evidence version=\"1\">\n"
        "      <sv:pictureSha256>" + hashHex + "</sv:pictureSha256>\n"
        "      <sv:signedAt>2026-12-16T08:30:12.345Z</sv:signedAt>\n"
        "      <sv:program name=\"Sigvane\" version=\"1.0.0\"/>\n"
        "      <sv:pad family=\"CS06/CS03\" model=\"CS06\" serialNo=\"SN-0042\"/>\n"
        "      <sv:document application=\"Word\" title=\"Contract &amp; annex - Word\"/>\n"
        "      <sv:signature type=\"0\" fingerprint=\"false\"/>\n";
    // The pen width is scaled from canvas to picture pixels: pen width 2 with a 400-wide ink
    // source and a 200-wide target gives 1.0000. The colour takes colorref's low byte as the first
    // hex pair, so 0x000000FF prints #FF0000.
    std::snprintf(buf, sizeof buf,
                  "      <sv:canvas width=\"%d\" height=\"%d\" inkScale=\"1.4\"/>\n"
                  "      <sv:picture width=\"%d\" height=\"%d\"/>\n"
                  "      <sv:inkMap canvasLeft=\"%d\" canvasTop=\"%d\" canvasRight=\"%d\" "
                  "canvasBottom=\"%d\" pictureLeft=\"%d\" pictureTop=\"%d\" pictureRight=\"%d\" "
                  "pictureBottom=\"%d\"/>\n"
                  "      <sv:pen width=\"%.4f\" color=\"#%02X%02X%02X\"/>\n",
                  s.canvasWidth, s.canvasHeight, l.pictureWidth, l.pictureHeight, l.inkSource.x,
                  l.inkSource.y, l.inkSource.x + l.inkSource.width,
                  l.inkSource.y + l.inkSource.height, l.inkTarget.x, l.inkTarget.y,
                  l.inkTarget.x + l.inkTarget.width, l.inkTarget.y + l.inkTarget.height,
                  s.penWidth * l.inkTarget.width / l.inkSource.width, s.colorref & 0xFF,
                  (s.colorref >> 8) & 0xFF, (s.colorref >> 16) & 0xFF);
    x += buf;
    // recorded counts the samples written as trace points below; dropped is copied from the
    // script.
    std::snprintf(buf, sizeof buf, "      <sv:samples recorded=\"%zu\" dropped=\"%d\"/>\n",
                  s.samples.size(), s.dropped);
    x += buf;
    std::snprintf(buf, sizeof buf,
                  "    </sv:evidence>\n  </annotationXML>\n  <definitions>\n"
                  "    <context xml:id=\"ctx\">\n"
                  "      <inkSource xml:id=\"pad\" manufacturer=\"UGEE\" model=\"CS06\">\n"
                  "        <traceFormat>\n"
                  "          <channel name=\"X\" type=\"integer\" min=\"0\" max=\"%d\" units=\"dev\"/>\n"
                  "          <channel name=\"Y\" type=\"integer\" min=\"0\" max=\"%d\" units=\"dev\"/>\n"
                  "          <channel name=\"F\" type=\"integer\" min=\"0\" max=\"%d\" units=\"dev\"/>\n"
                  "        </traceFormat>\n      </inkSource>\n"
                  "      <traceFormat xml:id=\"fmt\">\n"
                  "        <channel name=\"X\" type=\"integer\" min=\"0\" max=\"%d\" units=\"dev\"/>\n"
                  "        <channel name=\"Y\" type=\"integer\" min=\"0\" max=\"%d\" units=\"dev\"/>\n"
                  "        <channel name=\"F\" type=\"integer\" min=\"0\" max=\"%d\" units=\"dev\"/>\n"
                  "        <channel name=\"T\" type=\"integer\" min=\"0\" units=\"ms\"/>\n"
                  "        <channel name=\"CX\" type=\"decimal\" units=\"px\"/>\n"
                  "        <channel name=\"CY\" type=\"decimal\" units=\"px\"/>\n"
                  "      </traceFormat>\n    </context>\n  </definitions>\n",
                  s.padMaxX, s.padMaxY, s.padMaxF, s.padMaxX, s.padMaxY, s.padMaxF);
    x += buf;
    // open says a trace element has been started and not yet closed; down is the pen state of that
    // trace.
    bool open = false, down = false;
    for (const PadSample& p : s.samples) {
        const bool pressed = p.pressure > 0;
        // A new trace begins on the first sample and whenever pressure crosses zero. The sample
        // script therefore gives penDown, penUp, penDown, penUp, penDown, penUp.
        if (!open || pressed != down) {
            if (open) x += "</trace>\n";
            x += std::string("  <trace contextRef=\"#ctx\" type=\"") + (pressed ? "penDown" : "penUp") + "\">";
            open = true;
            down = pressed;
        } else {
            x += ", ";
        }
        // Each point lists device X, Y and force rounded to integers, the time in ms, then canvas
        // pixels. For example, x = 0.5 with padMaxX 1000 gives 500, and with canvasWidth 640 gives
        // 320.00.
        std::snprintf(buf, sizeof buf, "%ld %ld %ld %d %.2f %.2f", std::lround(p.x * s.padMaxX),
                      std::lround(p.y * s.padMaxY), std::lround(p.pressure * s.padMaxF), p.t,
                      double(p.x * s.canvasWidth), double(p.y * s.canvasHeight));
        x += buf;
    }
    // Closes the last trace; with no samples, no trace element is written at all.
    if (open) x += "</trace>\n";
    x += "</ink>\n";
    return x;
}

// Record layout: "SVEV", version 1, a compression flag, the 32-byte PNG hash, the 32-byte key id,
// a 2-byte big-endian wrapped-key length, the wrapped key, a 12-byte nonce, a 4-byte payload
// length, then the ciphertext and the 16-byte GCM tag. Everything before the ciphertext is
// authenticated as associated data.
Bytes WithRecord(const SignedPicture& picture, EVP_PKEY* recipient, const RecordOptions& o) {
    // The hash covers the PNG without the record chunk, since the chunk is only inserted at the
    // end.
    const Bytes hash = Sha256(picture.png);
    // o.inkml lets a caller supply its own document for the computed hash; otherwise the regular
    // InkML is used.
    const std::string inkml = o.inkml ? o.inkml(Hex(hash)) : InkmlFor(picture, Hex(hash));
    Bytes payload(inkml.begin(), inkml.end());
    // Uses the zlib format at level 9. compressBound makes the buffer large enough, and resize
    // trims it to the real output size.
    if (o.compress) {
        uLongf size = compressBound(uLong(payload.size()));
        Bytes z(size);
        Check(compress2(z.data(), &size, payload.data(), uLong(payload.size()), 9) == Z_OK, "zlib");
        z.resize(size);
        payload = z;
    }
    // o.payload runs after compression, so the bytes can be swapped while the flag byte still
    // reports o.compress. The length field and the encryption use whatever it returns.
    if (o.payload) payload = o.payload(payload);

    // Key id: SHA-256 of the DER SubjectPublicKeyInfo.
    EVP_PKEY* idKey = o.keyIdOf >= 0 ? TestKey(o.keyIdOf) : recipient;
    unsigned char* der = nullptr;
    const int derSize = i2d_PUBKEY(idKey, &der);
    Check(derSize > 0, "public key DER");
    const Bytes keyId = Sha256(Bytes(der, der + derSize));
    OPENSSL_free(der);

    uint8_t aesKey[32], nonce[12];
    // A fresh key and nonce on every call, so two records from the same picture differ.
    Check(RAND_bytes(aesKey, 32) == 1 && RAND_bytes(nonce, 12) == 1, "random");
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(recipient, nullptr);
    size_t wrappedSize = 0;
    // OAEP uses SHA-256 for both the digest and MGF1. The first encrypt call, with a null output,
    // only reports the wrapped size: 256 bytes for a 2048-bit key.
    Check(EVP_PKEY_encrypt_init(pctx) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(pctx, EVP_sha256()) > 0 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) > 0 &&
              EVP_PKEY_encrypt(pctx, nullptr, &wrappedSize, aesKey, 32) > 0,
          "OAEP set-up");
    Bytes wrapped(wrappedSize);
    Check(EVP_PKEY_encrypt(pctx, wrapped.data(), &wrappedSize, aesKey, 32) > 0, "OAEP");
    wrapped.resize(wrappedSize);
    EVP_PKEY_CTX_free(pctx);

    Bytes data = {'S', 'V', 'E', 'V', 1, uint8_t(o.compress ? 1 : 0)};
    data.insert(data.end(), hash.begin(), hash.end());
    data.insert(data.end(), keyId.begin(), keyId.end());
    // The wrapped length takes two big-endian bytes; 256 becomes 01 00.
    data.push_back(uint8_t(wrapped.size() >> 8));
    data.push_back(uint8_t(wrapped.size()));
    data.insert(data.end(), wrapped.begin(), wrapped.end());
    data.insert(data.end(), nonce, nonce + 12);
    Put32(data, uint32_t(payload.size()));
    // This header copy is the GCM associated data. For a 2048-bit recipient it is 6 + 32 + 32 + 2
    // + 256 + 12 + 4 = 344 bytes, and changing any of them makes tag verification fail.
    const Bytes aad = data;

    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    Bytes ct(payload.size() + 16);
    int n = 0, last = 0;
    Bytes tag(16);
    // The first update, with a null output, feeds the associated data only; the tag is read after
    // Final, as GCM requires.
    Check(EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, aesKey, nonce) > 0 &&
              EVP_EncryptUpdate(c, nullptr, &n, aad.data(), int(aad.size())) > 0 &&
              EVP_EncryptUpdate(c, ct.data(), &n, payload.data(), int(payload.size())) > 0 &&
              EVP_EncryptFinal_ex(c, ct.data() + n, &last) > 0 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) > 0,
          "AES-GCM");
    EVP_CIPHER_CTX_free(c);
    // GCM produces as many bytes as it takes in, so this trims ct back to n + last.
    ct.resize(size_t(n + last));
    data.insert(data.end(), ct.begin(), ct.end());
    data.insert(data.end(), tag.begin(), tag.end());
    // The finished record becomes a chunk placed right before IEND, so the chunk's data begins
    // with "SVEV".
    return InsertBeforeIend(picture.png, MakeChunk("svEd", data));
}

// Walks the chunks from byte 8, past the PNG signature. Each chunk takes its length plus 12 bytes
// for the length, type and CRC fields. It reports the first chunk of the given type; a length that
// runs past the buffer, or reaching the end without a match, gives false.
bool FindChunk(const Bytes& png, const char* type, ChunkPlace& place) {
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const size_t length = Get32(png.data() + at);
        // Written as a subtraction, which the loop condition keeps from going below zero, so a
        // huge length cannot wrap around.
        if (length > png.size() - at - 12) return false;
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) {
            place = {at, length + 12};
            return true;
        }
        at += length + 12;
    }
    return false;
}

// Copies the whole chunk, including length, type and CRC; throws if the type is absent.
Bytes ChunkBytes(const Bytes& png, const char* type) {
    ChunkPlace p;
    Check(FindChunk(png, type, p), "chunk present");
    return Bytes(png.begin() + long(p.offset), png.begin() + long(p.offset + p.size));
}

// Removes only the first chunk of that type, working on a copy; throws if there is none.
Bytes WithoutChunk(const Bytes& png, const char* type) {
    ChunkPlace p;
    Check(FindChunk(png, type, p), "chunk present");
    Bytes out = png;
    out.erase(out.begin() + long(p.offset), out.begin() + long(p.offset + p.size));
    return out;
}

// whole must already be a complete chunk, such as MakeChunk output; it is placed before the first
// IEND in a copy.
Bytes InsertBeforeIend(const Bytes& png, const Bytes& whole) {
    ChunkPlace iend;
    Check(FindChunk(png, "IEND", iend), "IEND present");
    Bytes out = png;
    out.insert(out.begin() + long(iend.offset), whole.begin(), whole.end());
    return out;
}

// The CRC covers the type and data but not the length, as PNG defines; 3 data bytes give a 15-byte
// chunk.
Bytes MakeChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    Put32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    Put32(chunk, uint32_t(crc32(0, chunk.data() + 4, uInt(data.size() + 4))));
    return chunk;
}

// Recomputes, in place, the CRC of the first chunk of that type, so chunk bytes can be changed and
// still pass PNG CRC checks. p.size - 8 leaves out the length field and the CRC itself.
void FixCrc(Bytes& png, const char* type) {
    ChunkPlace p;
    Check(FindChunk(png, type, p), "chunk present");
    const uint32_t crc = uint32_t(crc32(0, png.data() + p.offset + 4, uInt(p.size - 8)));
    for (int i = 0; i < 4; ++i) png[p.offset + p.size - 4 + i] = uint8_t(crc >> (24 - 8 * i));
}

// Returns the offset of the first byte of record data, just past the chunk's length and type
// fields.
size_t RecordDataOffset(const Bytes& png) {
    ChunkPlace p;
    Check(FindChunk(png, "svEd", p), "svEd present");
    return p.offset + 8;
}

std::string Sha256Hex(const Bytes& bytes) { return Hex(Sha256(bytes)); }

// straight holds unpremultiplied pixels in blue, green, red, alpha byte order. Cairo's ARGB32
// wants premultiplied native-endian words, so each colour is scaled by alpha: blue 0, green 0, red
// 255, alpha 128 becomes 0x80800000.
Bytes EncodePng(const std::vector<uint8_t>& straight, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Flushes before writing the pixel data directly and marks it dirty afterwards, as cairo
    // requires around direct pixel access.
    cairo_surface_flush(s);
    uint8_t* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &straight[(size_t(y) * width + x) * 4];
            uint32_t a = p[3];
            const uint32_t px = (a << 24) | ((p[2] * a / 255) << 16) | ((p[1] * a / 255) << 8) |
                                (p[0] * a / 255);
            std::memcpy(dst + size_t(y) * stride + x * 4, &px, 4);
        }
    cairo_surface_mark_dirty(s);
    Bytes out;
    Check(cairo_surface_write_to_png_stream(s, AppendToBytes, &out) == CAIRO_STATUS_SUCCESS, "PNG");
    cairo_surface_destroy(s);
    return out;
}

// Decodes a PNG through cairo and returns one alpha byte per pixel, row by row. If decoding fails,
// width and height are 0 and the result is empty. Images that cairo decodes without alpha count as
// fully opaque.
std::vector<uint8_t> AlphaOf(const Bytes& png, int& width, int& height) {
    ReadCursor cursor{&png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadFromBytes, &cursor);
    std::vector<uint8_t> alpha;
    width = height = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        width = cairo_image_surface_get_width(s);
        height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const uint8_t* data = cairo_image_surface_get_data(s);
        const bool hasAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t px;
                std::memcpy(&px, data + size_t(y) * stride + x * 4, 4);
                // Alpha is the top byte of the native word; premultiplication does not change it.
                alpha.push_back(hasAlpha ? uint8_t(px >> 24) : 255);
            }
    }
    cairo_surface_destroy(s);
    return alpha;
}

// Computes intersection over union of the pixels at or above threshold. With a = {0, 200, 200}, b
// = {200, 200, 0} and threshold 128, one pixel is in both and three are in either, giving 1/3.
// Different sizes, empty input or no ink in either gives 0.
double InkIou(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint8_t threshold) {
    if (a.size() != b.size() || a.empty()) return 0;
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const bool ia = a[i] >= threshold, ib = b[i] >= threshold;
        both += ia && ib;
        either += ia || ib;
    }
    return either ? double(both) / double(either) : 0;
}

// Builds a zip archive in memory: an entry is added for each part, the archive is written into the
// buffer source on close, and the result is read back out.
Bytes MakeZip(const std::vector<std::pair<std::string, Bytes>>& parts) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    Check(z != nullptr, "zip in memory");
    // Without this extra reference, zip_close would free the buffer source together with the
    // archive and lose the written bytes.
    zip_source_keep(buffer);
    for (const auto& [name, bytes] : parts) {
        // With freep 0 the part's bytes are referenced rather than owned, and they are read during
        // zip_close, so parts must stay alive until then.
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = s ? zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        Check(index >= 0, "zip part");
        // Pictures stored as they are, as Office often keeps them (and as the tests find them).
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            Check(zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0, "stored");
    }
    Check(zip_close(z) == 0, "zip close");
    Bytes out;
    zip_stat_t st;
    // After zip_close the buffer source holds the finished archive, and this stat gives its size.
    zip_source_stat(buffer, &st);
    Check(zip_source_open(buffer) == 0, "zip reopen");
    out.resize(st.size);
    Check(zip_source_read(buffer, out.data(), st.size) == zip_int64_t(st.size), "zip read");
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

// Builds a minimal package: content types, the root relationship to word/document.xml, one
// paragraph per picture and one image relationship per picture. Pictures are reached through
// relationships only and are not drawn in the body. Two pictures give rId1 and rId2, pointing at
// media/image1.png and media/image2.png.
Bytes MakeDocx(const std::vector<Bytes>& pictures) {
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    std::string rels, body;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                "Target=\"media/image" + n + ".png\"/>";
        body += "<w:p><w:r><w:t>picture " + n + "</w:t></w:r></w:p>";
    }
    std::vector<std::pair<std::string, Bytes>> parts = {
        {"[Content_Types].xml",
         text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Default Extension=\"png\" ContentType=\"image/png\"/>"
              "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>")},
        {"_rels/.rels",
         text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
              "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>")},
        {"word/document.xml",
         text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
              "<w:body>" + body + "</w:body></w:document>")},
        {"word/_rels/document.xml.rels",
         text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
              rels + "</Relationships>")},
    };
    // Picture parts are appended after the XML parts, with names that match the relationship
    // targets; MakeZip stores them uncompressed because they end in .png.
    for (size_t i = 0; i < pictures.size(); ++i)
        parts.push_back({"word/media/image" + std::to_string(i + 1) + ".png", pictures[i]});
    return MakeZip(parts);
}

// A missing or unreadable file yields empty bytes rather than an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates any existing file and throws if opening or writing failed.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Check(bool(out), "file written");
}

// Writes the string's bytes as they are; the binary stream does no newline conversion.
void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

}  // namespace evidence_test
