// Checking a picture's evidence record: each outcome of the check order with the reason it
// gives, on pictures composed as the program composes them and records made with OpenSSL.
#include <gtest/gtest.h>

#include <zlib.h>

#include "evidence_fixture.h"
#include "verifier/ink_rendering.h"
#include "verifier/png_record.h"
#include "verifier/verify_record.h"

using namespace evidence_test;
using sigverify::ByteView;
using sigverify::Outcome;

namespace {

// Builds the PEM for TestKey(which), in PKCS#8 form when pkcs8 is true and the traditional RSA
// form otherwise, then loads it as the verifier would. A load failure is reported with the
// loader's error text.
std::unique_ptr<sigverify::PrivateKey> Key(int which, bool pkcs8 = true) {
    const std::string pem = PrivatePem(TestKey(which), pkcs8);
    std::string error;
    auto key = sigverify::LoadPrivateKey(ByteView(reinterpret_cast<const uint8_t*>(pem.data()), pem.size()), error);
    EXPECT_TRUE(key) << error;
    return key;
}

// Both pictures are composed once, on first use, and every test shares them. Variants 0 and 1 come
// from different sample signatures, which the binding and rendering tests rely on to tell them
// apart.
const SignedPicture& Picture(int variant = 0) {
    static SignedPicture pictures[2] = {ComposePicture(SampleSignature(0)),
                                        ComposePicture(SampleSignature(1))};
    return pictures[variant];
}

// Loads a fresh key on each call. The records here are made for TestKey(0), so keyIndex 1 gives a
// key that does not match.
sigverify::PictureVerdict Verify(const Bytes& png, int keyIndex = 0) {
    return sigverify::VerifyPicture(png, *Key(keyIndex));
}

}  // namespace

TEST(VerifyRecord, ASignedPictureVerifiesWithItsFigures) {
    // The same record is checked with its payload compressed and stored plain, so both the inflate
    // path and the direct path are covered.
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        RecordOptions o;
        o.compress = compress;
        const auto v = Verify(WithRecord(Picture(), TestKey(0), o));
        ASSERT_EQ(v.outcome, Outcome::Verified) << v.reason;
        EXPECT_EQ(v.record.padFamily, "CS06/CS03");
        EXPECT_EQ(v.record.padSerial, "SN-0042");
        EXPECT_EQ(v.record.documentTitle, "Contract & annex - Word");
        EXPECT_EQ(v.record.signedAt, "2026-12-16T08:30:12.345Z");
        const auto fig = sigverify::FiguresOf(v.record);
        const auto& samples = Picture().script.samples;
        EXPECT_EQ(fig.samples, samples.size());
        EXPECT_EQ(fig.strokes, 3u);
        EXPECT_EQ(fig.durationMs, samples.back().t - samples.front().t);
        // A spacing of 8 ms between samples gives 1000 / 8 = 125 samples per second.
        EXPECT_NEAR(fig.samplesPerSecond, 125.0, 0.01);  // one sample every 8 ms
        // inkml holds the decrypted record text; here only its XML declaration is checked.
        EXPECT_EQ(v.inkml.substr(0, 5), "<?xml");
    }
}

TEST(VerifyRecord, TheTraditionalRsaKeyFormReadsToo) {
    const auto v = sigverify::VerifyPicture(WithRecord(Picture(), TestKey(0)), *Key(0, false));
    EXPECT_EQ(v.outcome, Outcome::Verified) << v.reason;
}

TEST(VerifyRecord, ThePicturesInkCoversTheStrokesDrawnFromItsRecord) {
    const Bytes signedPng = WithRecord(Picture(), TestKey(0));
    const auto v = Verify(signedPng);
    ASSERT_EQ(v.outcome, Outcome::Verified) << v.reason;
    // Draws the record's strokes into a PNG in the test temp folder and compares its alpha channel
    // with the signed picture's. Both must have the same width and height.
    const std::string out = ::testing::TempDir() + "verify_record_render.png";
    std::string error;
    ASSERT_TRUE(sigverify::WritePng(sigverify::DrawingOf(v.record), out, error)) << error;
    int w1, h1, w2, h2;
    const auto picture = AlphaOf(signedPng, w1, h1);
    const auto drawn = AlphaOf(ReadFile(out), w2, h2);
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    // An ink overlap of at least 0.9 means the strokes drawn from the record reproduce the
    // picture's ink.
    EXPECT_GE(InkIou(picture, drawn, 64), 0.9);
    // Another signature's strokes do not cover it.
    const auto other = Verify(WithRecord(Picture(1), TestKey(0)));
    ASSERT_EQ(other.outcome, Outcome::Verified);
    ASSERT_TRUE(sigverify::WritePng(sigverify::DrawingOf(other.record), out, error));
    const auto otherDrawn = AlphaOf(ReadFile(out), w2, h2);
    // The second signature's drawing is only compared when its size matches, since the overlap
    // needs equal dimensions.
    if (w2 == w1 && h2 == h1) {
        EXPECT_LT(InkIou(picture, otherDrawn, 64), 0.5);
    }
}

TEST(VerifyRecord, APictureWithoutRecordHasNone) {
    const auto v = Verify(Picture().png);
    EXPECT_EQ(v.outcome, Outcome::NoRecord);
    EXPECT_EQ(v.reason, "the picture carries no evidence record");
}

// One pixel changed after signing: the picture is composed again with the record kept.
TEST(VerifyRecord, OneChangedPixelBreaksTheBinding) {
    const Bytes original = WithRecord(Picture(), TestKey(0));
    std::vector<uint8_t> straight = Picture().pixels;
    const int w = Picture().layout.pictureWidth, h = Picture().layout.pictureHeight;
    // Re-encoding the unchanged pixels must give the picture's exact bytes. That way the changed
    // file differs from the signed one only in the one pixel and the moved record.
    ASSERT_EQ(EncodePng(straight, w, h), Picture().png);  // encoding is repeatable
    // Index 3 is the first pixel's alpha at four bytes per pixel. Toggling between 255 and 254
    // changes the value whatever it started as.
    straight[3] = straight[3] == 255 ? 254 : 255;  // the top-left pixel's alpha
    Bytes changed = EncodePng(straight, w, h);
    // The original svEd chunk, CRC included, goes into the re-encoded picture before IEND.
    changed = InsertBeforeIend(changed, ChunkBytes(original, "svEd"));
    const auto v = Verify(changed);
    EXPECT_EQ(v.outcome, Outcome::BindingBroken);
    EXPECT_EQ(v.reason,
              "the picture does not match its record: it was changed after signing, or the "
              "record was moved here from another picture");
}

TEST(VerifyRecord, ARecordMovedIntoAnotherSignaturesPictureBreaksTheBinding) {
    const Bytes first = WithRecord(Picture(0), TestKey(0));
    // Picture 1's PNG gets picture 0's record. The record itself is intact, but the picture hash
    // it holds belongs to the other picture.
    const Bytes moved = InsertBeforeIend(Picture(1).png, ChunkBytes(first, "svEd"));
    EXPECT_EQ(Verify(moved).outcome, Outcome::BindingBroken);
}

TEST(VerifyRecord, TheWrongPrivateKeyCannotDecrypt) {
    // Key 1 loads fine, but the record was made for key 0, and the reason names the record's key
    // id.
    const auto v = Verify(WithRecord(Picture(), TestKey(0)), 1);
    EXPECT_EQ(v.outcome, Outcome::CannotDecrypt);
    EXPECT_NE(v.reason.find("the record is encrypted for another key (key id "), std::string::npos)
        << v.reason;
}

// Changes to the record's bytes with the chunk's CRC made right again: only the cryptography
// or the binding can tell.
TEST(VerifyRecord, AlteredRecordFieldsAreCaughtInOrder) {
    // The offsets follow the record layout: magic at 0–3, version at 4, flags at 5, picture hash
    // from 6, key id from 38, wrapped key length at 70–71 and wrapped key from 72. The test key
    // gives a 256-byte wrapped key, followed by a 12-byte nonce, a 4-byte ciphertext length, the
    // ciphertext and a 16-byte tag.
    const Bytes good = WithRecord(Picture(), TestKey(0));
    const size_t data = RecordDataOffset(good);
    ChunkPlace chunk;
    ASSERT_TRUE(FindChunk(good, "svEd", chunk));
    // The chunk ends in a 4-byte CRC, so the tag is the 16 bytes before it, and tagAt + 15 is the
    // tag's last byte.
    const size_t tagAt = chunk.offset + chunk.size - 4 - 16;
    // The expected outcomes show the order of checks. A changed picture hash gives BindingBroken,
    // not an authentication failure. A changed key id is refused before any unwrapping, and a
    // changed wrapped key fails to open. Any change from the nonce to the tag, or to bit 0 of the
    // flags, surfaces as an authentication failure rather than a parse error.
    struct Case {
        const char* name;
        size_t offset;
        Outcome outcome;
        const char* reason;
    } cases[] = {
        {"picture hash", data + 6, Outcome::BindingBroken, "the picture does not match its record"},
        {"key id", data + 38, Outcome::CannotDecrypt, "the record is encrypted for another key"},
        {"wrapped key", data + 72 + 5, Outcome::CannotDecrypt,
         "the record's wrapped key does not open with this private key"},
        {"nonce", data + 72 + 256, Outcome::CannotDecrypt, "the record fails its authentication"},
        {"ciphertext", data + 72 + 256 + 16 + 3, Outcome::CannotDecrypt,
         "the record fails its authentication"},
        {"tag", tagAt + 15, Outcome::CannotDecrypt, "the record fails its authentication"},
        {"flags (compression)", data + 5, Outcome::CannotDecrypt, "the record fails its authentication"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        // Only the lowest bit is flipped, and the CRC is recomputed, so the PNG layer accepts the
        // chunk and only the record checks can find the change.
        bad[c.offset] ^= 0x01;
        FixCrc(bad, "svEd");
        const auto v = Verify(bad);
        EXPECT_EQ(v.outcome, c.outcome);
        // rfind(reason, 0) returns 0 only when v.reason begins with the expected text, so each
        // case is a prefix match.
        EXPECT_EQ(v.reason.rfind(c.reason, 0), 0u) << v.reason;
    }
}

TEST(VerifyRecord, DamagedChunksAreMalformed) {
    const Bytes good = WithRecord(Picture(), TestKey(0));
    const size_t data = RecordDataOffset(good);
    ChunkPlace chunk;
    ASSERT_TRUE(FindChunk(good, "svEd", chunk));
    // edit alters a copy of the whole file and leaves the CRC stale. withData copies just the
    // record bytes, from the data offset up to the CRC, alters them and rebuilds the chunk with a
    // right CRC, so only the record parser can object.
    auto edit = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    auto withData = [&](auto change) {  // changes the data, rebuilds the chunk with a right CRC
        Bytes d(good.begin() + long(data), good.begin() + long(chunk.offset + chunk.size - 4));
        change(d);
        return InsertBeforeIend(WithoutChunk(good, "svEd"), MakeChunk("svEd", d));
    };
    // The wrapped key length is big-endian in bytes 70–71: 0,255 gives 255 and 4,1 gives 4 × 256 +
    // 1 = 1025, each just outside 256 to 1024. The ciphertext length is the four bytes after the
    // 12-byte nonce; zeroing them gives 0, and 0x7F in the first byte gives a length of at least
    // 2130706432. Dropping the last 12 bytes removes IEND, which has 4 length, 4 type and 4 CRC
    // bytes and no data.
    struct Case {
        const char* name;
        Bytes png;
        const char* reason;
    } cases[] = {
        {"cut inside the chunk", Bytes(good.begin(), good.begin() + long(data + 100)),
         "the svEd chunk is cut short"},
        {"a byte changed, CRC left", edit([&](Bytes& b) { b[data + 200] ^= 0x40; }),
         "the svEd chunk's CRC is wrong"},
        {"second chunk", InsertBeforeIend(good, ChunkBytes(good, "svEd")),
         "the PNG file holds a second svEd chunk"},
        {"wrong magic", withData([](Bytes& d) { d[0] = 'X'; }), "the record does not begin with SVEV"},
        {"version 2", withData([](Bytes& d) { d[4] = 2; }), "unknown record version 2"},
        {"unknown flag", withData([](Bytes& d) { d[5] |= 4; }), "unknown record flags"},
        {"wrapped key length 255", withData([](Bytes& d) { d[70] = 0; d[71] = 255; }),
         "wrapped key length 255 is outside 256 to 1024"},
        {"wrapped key length 1025", withData([](Bytes& d) { d[70] = 4; d[71] = 1; }),
         "wrapped key length 1025 is outside 256 to 1024"},
        {"ciphertext length 0", withData([](Bytes& d) { std::fill(d.begin() + 72 + 256 + 12, d.begin() + 72 + 256 + 16, 0); }),
         "ciphertext length 0 is outside"},
        {"huge ciphertext length", withData([](Bytes& d) { d[72 + 256 + 12] = 0x7F; }),
         "ciphertext length"},
        {"bytes after the tag", withData([](Bytes& d) { d.push_back(0); }),
         "1 bytes follow the record's tag"},
        {"tag cut off", withData([](Bytes& d) { d.resize(d.size() - 1); }),
         "the record is cut short in its ciphertext or tag"},
        {"only the head", withData([](Bytes& d) { d.resize(40); }), "the record is cut short (40 bytes)"},
        {"no IEND", Bytes(good.begin(), good.end() - 12), "the PNG file is cut short before IEND"},
        {"not a PNG", Bytes{'G', 'I', 'F', '8'}, "not a PNG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = Verify(c.png);
        EXPECT_EQ(v.outcome, Outcome::Malformed);
        EXPECT_EQ(v.reason.rfind(c.reason, 0), 0u) << v.reason;
    }
}

TEST(VerifyRecord, ARecordAnywhereBeforeIendIsFound) {
    // An editor that keeps safe-to-copy chunks may move it up, e.g. before IDAT.
    const Bytes good = WithRecord(Picture(), TestKey(0));
    // The chunk moves as whole bytes (length, type, data and CRC) to start where IDAT began.
    const Bytes chunk = ChunkBytes(good, "svEd");
    Bytes moved = WithoutChunk(good, "svEd");
    ChunkPlace idat;
    ASSERT_TRUE(FindChunk(moved, "IDAT", idat));
    moved.insert(moved.begin() + long(idat.offset), chunk.begin(), chunk.end());
    EXPECT_EQ(Verify(moved).outcome, Outcome::Verified);
}

// Records that decrypt but whose content is not the record's InkML.
TEST(VerifyRecord, PayloadsThatAreNotTheRecordsInkmlAreMalformed) {
    // Returns a generator that takes the hash string, builds the picture's proper InkML and
    // replaces the first occurrence of from. A missing pattern throws rather than leaving the
    // InkML unchanged, which would make the case test nothing.
    auto replace = [](std::string from, std::string to) {
        return [from, to](const std::string& hash) {
            std::string x = InkmlFor(Picture(), hash);
            const size_t at = x.find(from);
            if (at == std::string::npos) throw std::runtime_error("no " + from);
            return x.replace(at, from.size(), to);
        };
    };
    // Nested entities each expand to ten of the previous one, so the ten &g; references would
    // reach 10^8 characters. Both this document and the external one are refused at the document
    // type declaration itself, before any expansion or file access.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE ink [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
        "<ink xmlns=\"http://www.w3.org/2003/InkML\">&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;</ink>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE ink [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<ink xmlns=\"http://www.w3.org/2003/InkML\">&x;</ink>";
    // Inserting after the first ", " adds a point with the given values. The fourth value is the T
    // channel, so 99999 there makes the following point go back in time. Prefixing "1" to the
    // width or the recorded count makes each disagree with the PNG header or the actual count.
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> inkml;
        const char* reason;
    } cases[] = {
        {"not XML", [](const std::string&) { return std::string("ink, not XML"); },
         "the InkML is not well-formed: line 1:"},
        {"billion laughs", [&](const std::string&) { return laughs; },
         "the InkML is not well-formed: a document type declaration is not allowed"},
        {"external entity", [&](const std::string&) { return external; },
         "the InkML is not well-formed: a document type declaration is not allowed"},
        {"undeclared entity", replace("Contract &amp; annex", "Contract &x; annex"),
         "the InkML is not well-formed: line 9: Entity 'x' not defined"},
        {"not InkML", [](const std::string&) { return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"); },
         "the InkML is not a signature record: the document is not InkML (<ink>)"},
        {"another picture's hash",
         [](const std::string&) { return InkmlFor(Picture(), std::string(64, 'a')); },
         "the InkML names another picture than its record"},
        {"upper-case hash", [](const std::string& h) {
             std::string u = h;
             for (char& c : u) c = char(std::toupper(c));
             return InkmlFor(Picture(), u);
         }, "the InkML is not a signature record: <pictureSha256> is not 64 lower-case"},
        {"channels out of order", replace("<channel name=\"T\"", "<channel name=\"Q\""),
         "the InkML is not a signature record: channel 4 is not T"},
        {"five values", replace(", ", ",1 2 3 4 5, "),
         "the InkML is not a signature record: trace 1 has a point with 5 values instead of six"},
        {"seven values", replace(", ", ",1 2 3 4 5 6 7, "),
         "the InkML is not a signature record: trace 1 has a point with more than six values"},
        {"a word for a number", replace(", ", ",1 2 x 4 5 6, "),
         "the InkML is not a signature record: trace 1 has a value that is not a number"},
        {"time going back", replace(", ", ",1 2 3 99999 5 6, "),
         "the InkML is not a signature record: trace 1 goes back in time"},
        {"unknown pad family", replace("family=\"CS06/CS03\"", "family=\"Wacom\""),
         "the InkML is not a signature record: unknown pad family \"Wacom\""},
        {"no pen", replace("<sv:pen ", "<sv:nib "),
         "the InkML is not a signature record: <evidence> lacks its <pen> element"},
        {"picture size", replace("<sv:picture width=\"", "<sv:picture width=\"1"),
         "the InkML gives the picture another size than its PNG header"},
        {"trace type", replace("type=\"penUp\"", "type=\"hover\""),
         "the InkML is not a signature record: trace 2 is neither penDown nor penUp"},
        {"counts that do not add up", replace("<sv:samples recorded=\"", "<sv:samples recorded=\"1"),
         "the InkML is not a signature record: <samples> says 1"},
        {"foreign context", replace("contextRef=\"#ctx\"", "contextRef=\"#other\""),
         "the InkML is not a signature record: trace 1 does not refer to the context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordOptions o;
        // The replaced InkML is what gets sealed into the record, so authentication passes and
        // only the content checks are left to reject it.
        o.inkml = c.inkml;
        const auto v = Verify(WithRecord(Picture(), TestKey(0), o));
        EXPECT_EQ(v.outcome, Outcome::Malformed);
        EXPECT_EQ(v.reason.rfind(c.reason, 0), 0u) << v.reason;
    }
}

TEST(VerifyRecord, PayloadsThatDoNotInflateAreMalformed) {
    // 65 MiB of blanks compress to a few kilobytes: the limit stops them.
    const Bytes bomb = [] {
        const std::string big(65u * 1024 * 1024, ' ');
        uLongf size = compressBound(uLong(big.size()));
        Bytes z(size);
        compress2(z.data(), &size, reinterpret_cast<const Bytef*>(big.data()), uLong(big.size()), 9);
        z.resize(size);
        return z;
    }();
    // The other cases start from the proper compressed payload z: half of it, five bytes that are
    // no zlib stream, or one extra byte after the stream's end.
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes&)> payload;
        const char* reason;
    } cases[] = {
        {"bomb", [&](const Bytes&) { return bomb; }, "the payload inflates to more than 67108864 bytes"},
        {"cut short", [](const Bytes& z) { return Bytes(z.begin(), z.begin() + long(z.size() / 2)); },
         "the compressed payload is cut short"},
        {"not zlib", [](const Bytes&) { return Bytes{'n', 'o', 't', ' ', 'z'}; },
         "the compressed payload is damaged"},
        {"bytes after the stream", [](const Bytes& z) { Bytes b = z; b.push_back(0); return b; },
         "bytes follow the compressed payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordOptions o;
        // The payload option replaces the bytes that get sealed, so each of these passes
        // authentication and fails only at the inflate step.
        o.payload = c.payload;
        const auto v = Verify(WithRecord(Picture(), TestKey(0), o));
        EXPECT_EQ(v.outcome, Outcome::Malformed);
        EXPECT_EQ(v.reason.rfind(c.reason, 0), 0u) << v.reason;
    }
}

TEST(VerifyRecord, KeysThatCannotServeAreRefusedWithTheirReason) {
    // The keys are an encrypted PEM, an elliptic-curve key, a 1024-bit RSA key below the 2048-bit
    // minimum, and text with no PEM at all, including the empty string.
    struct Case {
        const char* name;
        std::string pem;
        const char* reason;
    } cases[] = {
        {"encrypted", EncryptedPrivatePem(TestKey(0), "secret"), "the private key is encrypted"},
        {"elliptic curve", PrivatePem(EcKey(), true), "the private key is not an RSA key"},
        {"1024 bits", PrivatePem(SmallRsaKey(), true),
         "the RSA key has 1024 bits; records use 2048 or more"},
        {"not PEM", "just text", "no RSA private key in PEM form"},
        {"empty", "", "no RSA private key in PEM form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto key = sigverify::LoadPrivateKey(
            ByteView(reinterpret_cast<const uint8_t*>(c.pem.data()), c.pem.size()), error);
        // A refused key comes back empty, with its reason left in error.
        EXPECT_FALSE(key);
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    }
}
