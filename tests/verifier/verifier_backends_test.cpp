// The system libraries behind the verifier, the same expectations on both builds: OpenSSL,
// libxml2, libzip and cairo on Linux; CNG with crypt32, XmlLite, the packaging API and GDI+
// on Windows (under Wine here). Records come from fixtures/ (make_verifier_fixtures).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "verifier/ink_rendering.h"
#include "verifier/office_package.h"
#include "verifier/record_crypto.h"
#include "verifier/verify_record.h"
#include "verifier/xml_tree.h"

#ifdef _WIN32
#include <windows.h>
#include <gdiplus.h>
#else
#include <cairo.h>
#endif

using namespace sigverify;

namespace {

Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(SIGVANE_VERIFIER_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// Wine's CNG has no RSA-OAEP, its crypt32 no PKCS#8, its packaging API no reading.
bool OnWine() {
#ifdef _WIN32
    // Wine's ntdll exports wine_get_version and Windows' own does not, so its presence tells the
    // two apart while the test runs.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Loads the named fixture as a private key. The loader's reason is copied to `error` only when the
// caller asks for it, and an empty pointer means the key was refused.
std::unique_ptr<PrivateKey> Key(const char* name, std::string* error = nullptr) {
    std::string e;
    auto key = LoadPrivateKey(Fixture(name), e);
    if (error) *error = e;
    return key;
}

// The alpha of each pixel of a PNG file.
std::vector<uint8_t> AlphaOfFile(const std::string& path, int& w, int& h) {
    std::vector<uint8_t> alpha;
    // When the file cannot be decoded, width and height stay 0 and the vector stays empty; the
    // callers' ASSERT_GT on the width catches this.
    w = h = 0;
#ifdef _WIN32
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // GDI+ has to be started before any Bitmap exists. The Bitmap lives in the inner block so that
    // it is destroyed before GdiplusShutdown.
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        // Each char is widened to one wchar_t, so only paths written in ASCII come through
        // unchanged.
        const std::wstring wide(path.begin(), path.end());
        Gdiplus::Bitmap bitmap(wide.c_str());
        if (bitmap.GetLastStatus() == Gdiplus::Ok) {
            w = int(bitmap.GetWidth());
            h = int(bitmap.GetHeight());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Gdiplus::Color c;
                    bitmap.GetPixel(x, y, &c);
                    alpha.push_back(c.GetA());
                }
        }
    }
    Gdiplus::GdiplusShutdown(token);
#else
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        w = cairo_image_surface_get_width(s);
        h = cairo_image_surface_get_height(s);
        // cairo keeps each pixel as one native 32-bit ARGB word, and rows may be padded past width
        // * 4, so rows are addressed by stride. Premultiplication leaves the alpha byte itself
        // unchanged.
        const int stride = cairo_image_surface_get_stride(s);
        const uint8_t* d = cairo_image_surface_get_data(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) alpha.push_back(d[size_t(y) * stride + x * 4 + 3]);  // little-endian ARGB32
    }
    cairo_surface_destroy(s);
#endif
    return alpha;
}

}  // namespace

TEST(VerifierBackends, Sha256OfKnownText) {
    const std::string abc = "abc";
    // Sha256 takes a list of views and hashes them as one continuous stream.
    EXPECT_EQ(HexOf(Sha256({ByteView(reinterpret_cast<const uint8_t*>(abc.data()), 3)})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // In two parts, as the picture is hashed around its record.
    EXPECT_EQ(Sha256({ByteView(reinterpret_cast<const uint8_t*>(abc.data()), 1),
                      ByteView(reinterpret_cast<const uint8_t*>(abc.data()) + 1, 2)}),
              Sha256({ByteView(reinterpret_cast<const uint8_t*>(abc.data()), 3)}));
}

// The GCM specification's test case 16: AES-256, 96-bit nonce, additional data.
TEST(VerifierBackends, AesGcmOpensAKnownCiphertextAndRefusesAChangedTag) {
    const Bytes key = FromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const Bytes nonce = FromHex("cafebabefacedbaddecaf888");
    const Bytes aad = FromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const Bytes ct = FromHex(
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
        "56828838c5f61e6393ba7a0abcc9f662");
    Bytes tag = FromHex("76fc6ece0f4e1768cddf8853bb2d551b");
    Bytes plain;
    ASSERT_TRUE(AesGcmOpen(key, nonce, aad, ct, tag, plain));
    EXPECT_EQ(HexOf(plain),
              "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf"
              "0e2449a6b525b16aedf5aa0de657ba637b39");
    // With one bit of the tag flipped, opening must fail and must leave `plain` empty, so no
    // unauthenticated plaintext reaches the caller.
    tag[0] ^= 1;
    plain.clear();
    EXPECT_FALSE(AesGcmOpen(key, nonce, aad, ct, tag, plain));
    EXPECT_TRUE(plain.empty());
}

TEST(VerifierBackends, TheKeysPublicHalfGivesTheRecordsKeyId) {
    std::string error;
    auto key = Key("key-rsa.pem", &error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(key->Bits(), 2048);
    // make_verifier_fixtures writes key-id.txt as the SHA-256 hex of the key's DER
    // SubjectPublicKeyInfo (i2d_PUBKEY), so PublicKeyId must hash that same encoding.
    EXPECT_EQ(HexOf(key->PublicKeyId()), Text(Fixture("key-id.txt")));
    auto other = Key("other-key-rsa.pem");
    ASSERT_TRUE(other);
    // The second test key must give a different id; otherwise a record for the wrong key could not
    // be told apart.
    EXPECT_NE(HexOf(other->PublicKeyId()), Text(Fixture("key-id.txt")));
}

TEST(VerifierBackends, APkcs8KeyGivesTheSameKeyId) {
    std::string error;
    // key.pem holds TestKey(0) as PKCS#8 and key-rsa.pem holds the same key in the other form, so
    // both must give the one key id.
    auto key = Key("key.pem", &error);
    if (OnWine()) {
        // Wine's crypt32 cannot decode PKCS#8 (PKCS_PRIVATE_KEY_INFO): the key is refused with
        // a reason, not misread.
        EXPECT_FALSE(key);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(HexOf(key->PublicKeyId()), Text(Fixture("key-id.txt")));
}

TEST(VerifierBackends, TheSignedPictureVerifiesOrTheSystemSaysItCannotUnwrap) {
    auto key = Key("key-rsa.pem");
    ASSERT_TRUE(key);
    const PictureVerdict v = VerifyPicture(Fixture("signed.png"), *key);
    if (OnWine()) {
        EXPECT_EQ(v.outcome, Outcome::CannotDecrypt);
        // rfind(prefix, 0) == 0 is a prefix test: the reason must start with this text, and
        // whatever follows it is free.
        EXPECT_EQ(v.reason.rfind("this system's cryptography cannot undo RSA-OAEP", 0), 0u) << v.reason;
        return;
    }
    ASSERT_EQ(v.outcome, Outcome::Verified) << v.reason;
    // record.inkml is InkmlFor(first, Sha256Hex(first.png)), so a verified picture must give back,
    // byte for byte, the text that was encrypted.
    EXPECT_EQ(v.inkml, Text(Fixture("record.inkml")));
}

TEST(VerifierBackends, FindingsBeforeTheDecryptionAreTheSameOnEverySystem) {
    auto key = Key("key-rsa.pem");
    auto other = Key("other-key-rsa.pem");
    ASSERT_TRUE(key && other);
    const Bytes signedPng = Fixture("signed.png");
    Bytes moved = Fixture("second.png");
    // The record moved into another signature's picture: cut out and put before IEND.
    const uint8_t type[] = {'s', 'v', 'E', 'd'};
    // A chunk's 4-byte length sits just before its type. If the type is absent, search returns
    // end() and `at` becomes end() - 4, and the next assert fails, because a whole chunk needs at
    // least 12 bytes.
    const auto at = std::search(signedPng.begin(), signedPng.end(), type, type + 4) - 4;
    ASSERT_LT(at, signedPng.end() - 12);
    const size_t length = size_t(ReadBigEndian32(&*at));
    // The whole chunk is length + 12 bytes (length field, type, CRC). It goes in at end() - 12,
    // just before the 12-byte empty IEND, with its CRC intact, so only its binding to these pixels
    // is wrong.
    moved.insert(moved.end() - 12, at, at + long(length + 12));
    EXPECT_EQ(VerifyPicture(moved, *key).outcome, Outcome::BindingBroken);
    EXPECT_EQ(VerifyPicture(Fixture("plain.png"), *key).outcome, Outcome::NoRecord);
    const PictureVerdict wrong = VerifyPicture(signedPng, *other);
    // This is expected on every system, Wine included, where RSA-OAEP cannot be undone, so this
    // finding cannot depend on unwrapping the key.
    EXPECT_EQ(wrong.outcome, Outcome::CannotDecrypt);
    EXPECT_EQ(wrong.reason.rfind("the record is encrypted for another key", 0), 0u) << wrong.reason;
}

TEST(VerifierBackends, XmlWithADocumentTypeIsRefused) {
    // An internal entity expansion, an external entity and an external DTD must each be refused
    // because of the declaration alone, with the same message, so nothing is expanded or fetched.
    const char* hostile[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE ink [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><ink>&b;&b;&b;</ink>",
        "<?xml version=\"1.0\"?><!DOCTYPE ink [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><ink>&x;</ink>",
        "<!DOCTYPE ink SYSTEM \"http://127.0.0.1:9/ink.dtd\"><ink/>",
    };
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        XmlElement root;
        std::string error;
        EXPECT_FALSE(ParseXml(text, XmlLimits(), root, error));
        EXPECT_EQ(error, "a document type declaration is not allowed");
    }
}

TEST(VerifierBackends, XmlIsReadIntoTheSameTree) {
    XmlElement root;
    std::string error;
    ASSERT_TRUE(ParseXml("<a xmlns='urn:x' xmlns:p='urn:p' p:k='1 &amp; 2' xml:id='i'>t<![CDATA[<c>]]>"
                         "<b/>&#x4E2D;<p:c/></a>",
                         XmlLimits(), root, error))
        << error;
    EXPECT_EQ(root.ns, "urn:x");
    EXPECT_EQ(root.local, "a");
    // The xmlns declarations are excluded, which leaves only p:k and xml:id.
    ASSERT_EQ(root.attributes.size(), 2u);  // namespace declarations are not attributes
    EXPECT_EQ(*root.Attribute("urn:p", "k"), "1 & 2");
    EXPECT_EQ(*root.Attribute(kXmlNamespace, "id"), "i");
    // Element text joins plain text, CDATA and character references, even across the child
    // elements between them. &#x4E2D; arrives as its three UTF-8 bytes.
    EXPECT_EQ(root.text, "t<c>\xE4\xB8\xAD");
    // Only element children are counted here: b and p:c.
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1].ns, "urn:p");
    XmlLimits tight;
    // With maxDepth 2, the third level, <c/>, goes past the limit and the parse fails.
    tight.maxDepth = 2;
    EXPECT_FALSE(ParseXml("<a><b><c/></b></a>", tight, root, error));
    EXPECT_FALSE(ParseXml("<a><b></a>", XmlLimits(), root, error));
    // The mismatched end tag's message must begin with the line where the parser stopped.
    EXPECT_EQ(error.rfind("line 1", 0), 0u) << error;
}

TEST(VerifierBackends, TheRecordsInkmlReads) {
    XmlElement root;
    std::string error;
    ASSERT_TRUE(ParseXml(Text(Fixture("record.inkml")), XmlLimits(), root, error)) << error;
    InkRecord record;
    ASSERT_TRUE(ReadInkml(root, record, error)) << error;
    // The title is escaped as &amp; in the record's XML, and the reader gives it back unescaped.
    EXPECT_EQ(record.documentTitle, "Contract & annex - Word");
    EXPECT_EQ(FiguresOf(record).strokes, 3u);
}

TEST(VerifierBackends, TheStrokesRenderedAsPngCoverThePicturesInk) {
    XmlElement root;
    std::string error;
    InkRecord record;
    ASSERT_TRUE(ParseXml(Text(Fixture("record.inkml")), XmlLimits(), root, error) &&
                ReadInkml(root, record, error))
        << error;
    const std::string out = ::testing::TempDir() + "verifier_backends_render.png";
    ASSERT_TRUE(WritePng(DrawingOf(record), out, error)) << error;
    int w1, h1, w2, h2;
    const auto picture = AlphaOfFile(std::string(SIGVANE_VERIFIER_FIXTURES) + "/plain.png", w1, h1);
    const auto drawn = AlphaOfFile(out, w2, h2);
    ASSERT_GT(w1, 0);
    // The sizes must match so that index i is the same pixel in both. A pixel counts as ink when
    // its alpha is 64 or more, and intersection over union must reach 0.9.
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    size_t both = 0, either = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        both += picture[i] >= 64 && drawn[i] >= 64;
        either += picture[i] >= 64 || drawn[i] >= 64;
    }
    EXPECT_GE(double(both) / double(either), 0.9);
}

TEST(VerifierBackends, TheDocumentsPicturesAreFound) {
    std::vector<PackagePicture> pictures;
    std::string error;
    const bool read = ReadPackagePictures(Fixture("signed.docx"), pictures, error);
    if (OnWine()) {  // no reading in Wine's packaging API (or none registered at all)
        EXPECT_FALSE(read);
        EXPECT_EQ(error.rfind("this system", 0), 0u) << error;
        return;
    }
    ASSERT_TRUE(read) << error;
    // MakeDocx stored first.png and then the signed picture as image1 and image2, so the second
    // must come back byte-identical to signed.png.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].name, "word/media/image1.png");
    EXPECT_EQ(pictures[1].bytes, Fixture("signed.png"));
}
