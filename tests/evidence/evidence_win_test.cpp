// The evidence record through CNG under Wine: the examiner's key as the setting names it, the
// record sealed into a picture, and opened again here with the private key (libgcrypt for the
// RSA-OAEP, CNG for AES-GCM, zlib), as the verifier will.
#include <windows.h>
#include <bcrypt.h>
#include <gcrypt.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "signing/evidence/evidence_chunk.h"
#include "signing/evidence/evidence_win.h"

namespace {

// Wine's bcrypt has no RSA-OAEP: there the program's own wrap is expected to say so.
bool OnWine() {
    // Only Wine's ntdll exports wine_get_version, so finding it tells the two systems apart.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

using Bytes = std::vector<uint8_t>;

// SIGVANE_TEST_KEYS is the folder holding the test keys. Names are joined to it with a forward
// slash.
std::wstring Key(const wchar_t* name) { return std::wstring(SIGVANE_TEST_KEYS) + L"/" + name; }

// A file that cannot be opened reads as an empty vector rather than throwing.
Bytes ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is truncated, so the result holds exactly these bytes.
void WriteFile(const std::wstring& path, const Bytes& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Hashes with CNG's SHA-256 rather than OpenSSL, giving a 32-byte digest of the whole buffer.
Bytes Sha256(const Bytes& data) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    Bytes digest(32);
    BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
    BCryptHashData(hash, const_cast<PUCHAR>(data.data()), static_cast<ULONG>(data.size()), 0);
    BCryptFinishHash(hash, digest.data(), 32, 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    return digest;
}

// A tiny, well-formed PNG: signature, IHDR, IDAT, IEND with their CRCs.
Bytes SmallPng() {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Each chunk is framed as length, type, data and a CRC over type plus data, both numbers
    // big-endian.
    auto chunk = [&](const char* type, const Bytes& data) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(data.size() >> s));
        const size_t at = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        const uint32_t crc = crc32(0, png.data() + at, static_cast<uInt>(4 + data.size()));
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(crc >> s));
    };
    chunk("IHDR", Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    chunk("IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01});
    chunk("IEND", Bytes{});
    return png;
}

// Builds a record of `samples` points moving left to right. Every 50th point (i % 50 == 49) has
// zero pressure, which breaks the line into several strokes. Timestamps start at 1000 and rise by
// 5000 per point.
PenRecord Signature(int samples) {
    PadDescription pad;
    pad.family = "CS06/CS03";
    pad.manufacturer = "UGEE";
    pad.model = "CS06";
    pad.serial = "T-1";
    pad.hasRanges = true;
    pad.xMax = 32000;
    pad.yMax = 20000;
    pad.pressureMax = 8191;
    PenRecord record;
    record.Begin(6, pad);
    for (int i = 0; i < samples; ++i) {
        const float t = static_cast<float>(i) / samples;
        const float p = i % 50 == 49 ? 0.0f : 0.5f;
        record.Add(6, t, 0.5f, p,
                   DevicePoint{true, static_cast<int32_t>(t * 32000), 10000,
                               static_cast<int32_t>(p * 8191), 1000 + 5000LL * i},
                   1036, 560, 0);
    }
    return record;
}

EvidenceCircumstances Circumstances() {
    EvidenceCircumstances c;
    // The title contains double quotes so that the test can check they come out escaped in the
    // InkML.
    c.application = "Word";
    c.documentTitle = "Report \"Q3\" - Word";
    // These dimensions match the 1036 by 560 passed with each sample in Signature.
    c.canvasWidth = 1036;
    c.canvasHeight = 560;
    return c;
}

// The parts of a sealed picture's chunk, as the format lays them out.
struct Opened {
    // found stays false when no svEd chunk exists, or when its lengths do not add up.
    bool found = false;
    Bytes withoutChunk;
    Bytes header;  // the AAD: everything before the ciphertext
    Bytes pictureHash, keyId, wrapped, nonce, ciphertext, tag;
};

// Walks the chunks from offset 8, past the signature; each takes 12 + length bytes. It parses the
// first svEd chunk using the same offsets as the header layout.
Opened Find(const Bytes& file) {
    Opened o;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = Be32(file.data() + at);
        if (std::memcmp(file.data() + at + 4, "svEd", 4) == 0) {
            const uint8_t* d = file.data() + at + 8;
            const size_t n = (size_t(d[70]) << 8) | d[71];
            const size_t c = Be32(d + 84 + n);
            // The declared header, ciphertext and tag sizes must fill the chunk exactly; otherwise
            // nothing is reported as found.
            if (88 + n + c + 16 != length) return o;
            o.found = true;
            o.withoutChunk.assign(file.begin(), file.begin() + at);
            // The whole chunk, including its 12 framing bytes, is cut out. This is what the
            // verifier hashes.
            o.withoutChunk.insert(o.withoutChunk.end(), file.begin() + at + 12 + length, file.end());
            o.header.assign(d, d + 88 + n);
            o.pictureHash.assign(d + 6, d + 38);
            o.keyId.assign(d + 38, d + 70);
            o.wrapped.assign(d + 72, d + 72 + n);
            o.nonce.assign(d + 72 + n, d + 84 + n);
            o.ciphertext.assign(d + 88 + n, d + 88 + n + c);
            o.tag.assign(d + 88 + n + c, d + 104 + n + c);
            return o;
        }
        at += 12 + length;
    }
    return o;
}

// RSA-OAEP (SHA-256) with the test's private key, through libgcrypt.
Bytes Unwrap(const Bytes& wrapped) {
    // The private key is read as a libgcrypt S-expression. The data is marked for OAEP with
    // SHA-256, to match the program's wrap.
    gcry_check_version(nullptr);
    const Bytes text = ReadFile(Key(L"examiner-2048-private.sexp"));
    gcry_sexp_t key = nullptr, data = nullptr, plain = nullptr;
    Bytes out;
    if (gcry_sexp_new(&key, text.data(), text.size(), 1) == 0 &&
        gcry_sexp_build(&data, nullptr, "(enc-val (flags oaep) (hash-algo sha256) (rsa (a %b)))",
                        static_cast<int>(wrapped.size()), wrapped.data()) == 0 &&
        gcry_pk_decrypt(&plain, data, key) == 0) {
        size_t length = 0;
        const char* bytes = gcry_sexp_nth_data(plain, 1, &length);
        // The decrypted value is the second element of the result list, or the first when the
        // result is a bare value.
        if (!bytes) bytes = gcry_sexp_nth_data(plain, 0, &length);
        if (bytes) out.assign(bytes, bytes + length);
    }
    // An empty result means any step failed; callers catch that through the 32-byte size check.
    gcry_sexp_release(plain);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return out;
}

// AES-256-GCM through CNG; false when the tag does not verify.
bool GcmOpen(const Bytes& key, const Opened& o, Bytes* plain) {
    BCRYPT_ALG_HANDLE aes = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0);
    BCryptSetProperty(aes, BCRYPT_CHAINING_MODE,
                      reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                      sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    BCryptGenerateSymmetricKey(aes, &handle, nullptr, 0, const_cast<PUCHAR>(key.data()),
                               static_cast<ULONG>(key.size()), 0);
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    // Copies are made because CNG's info structure takes non-const pointers, while `o` is const.
    Bytes nonce = o.nonce, header = o.header, tag = o.tag;
    info.pbNonce = nonce.data();
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbAuthData = header.data();
    info.cbAuthData = static_cast<ULONG>(header.size());
    info.pbTag = tag.data();
    info.cbTag = static_cast<ULONG>(tag.size());
    plain->assign(o.ciphertext.size(), 0);
    ULONG got = 0;
    const NTSTATUS status = BCryptDecrypt(
        handle, const_cast<PUCHAR>(o.ciphertext.data()), static_cast<ULONG>(o.ciphertext.size()),
        &info, nullptr, 0, plain->data(), static_cast<ULONG>(plain->size()), &got, 0);
    BCryptDestroyKey(handle);
    BCryptCloseAlgorithmProvider(aes, 0);
    // A non-negative NTSTATUS means success. A tag that does not verify yields a negative status
    // and so false.
    return status >= 0;
}

std::string Inflate(const Bytes& z) {
    // Output is capped at 16 MiB. Anything larger, or any zlib error, returns an empty string.
    uLongf size = 16 * 1024 * 1024;
    std::string out(size, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &size, z.data(), z.size()) != Z_OK) return "";
    out.resize(size);
    return out;
}

TEST(EvidenceKey, UsableKeysAreReadAndOthersRefusedWithAReason) {
    struct Case {
        const wchar_t* file;
        bool usable;
        const wchar_t* reason;  // a part of it
    } cases[] = {
        {L"examiner-2048.pem", true, L""},
        {L"examiner-2048.der", true, L""},
        {L"short-1024.pem", false, L"1024 bits"},
        {L"ec-p256.pem", false, L"not an RSA key"},
        {L"rsa-pkcs1.pem", false, L"no \"PUBLIC KEY\""},
        {L"corrupt.pem", false, L""},
        {L"README.md", false, L"not a DER SubjectPublicKeyInfo"},
        {L"missing.pem", false, L"Win32 error=2"},
    };
    // The expected key id is the SHA-256 of the DER file, so the PEM and DER forms must give the
    // same id.
    const Bytes expectedId = Sha256(ReadFile(Key(L"examiner-2048.der")));
    for (const Case& c : cases) {
        std::wstring reason;
        std::unique_ptr<EvidenceKey> key = EvidenceKey::Load(Key(c.file), &reason);
        EXPECT_EQ(key != nullptr, c.usable) << c.file;
        if (key) {
            EXPECT_EQ(key->Bits(), 2048u);
            EXPECT_EQ(Bytes(key->KeyId(), key->KeyId() + 32), expectedId) << c.file;
        } else {
            EXPECT_FALSE(reason.empty()) << c.file;
            // An empty expected fragment matches any reason. For corrupt.pem, only the non-empty
            // check is meaningful.
            EXPECT_NE(reason.find(c.reason), std::wstring::npos) << c.file << ": " << reason;
        }
    }
}

// A relative path is joined to the folder with one backslash, even when the folder already ends in
// one. Drive and UNC paths pass through unchanged, and an empty setting stays empty.
TEST(EvidenceKey, ARelativePathIsTakenFromTheCfgFolder) {
    EXPECT_EQ(EvidenceKeyPath(L"examiner.pem", L"C:\\app\\cfg"), L"C:\\app\\cfg\\examiner.pem");
    EXPECT_EQ(EvidenceKeyPath(L"keys\\e.der", L"C:\\app\\cfg\\"), L"C:\\app\\cfg\\keys\\e.der");
    EXPECT_EQ(EvidenceKeyPath(L"D:\\keys\\e.pem", L"C:\\app\\cfg"), L"D:\\keys\\e.pem");
    EXPECT_EQ(EvidenceKeyPath(L"\\\\server\\keys\\e.pem", L"C:\\app\\cfg"),
              L"\\\\server\\keys\\e.pem");
    EXPECT_EQ(EvidenceKeyPath(L"", L"C:\\app\\cfg"), L"");
}

TEST(SealEvidence, TheSealedPictureOpensWithThePrivateKeyAndIsBoundToThePicture) {
    std::wstring reason;
    auto key = EvidenceKey::Load(Key(L"examiner-2048.pem"), &reason);
    ASSERT_TRUE(key) << reason;
    const Bytes png = SmallPng();
    const PenRecord record = Signature(2000);
    Bytes sealed;
    EvidenceTimings timings;
    ASSERT_TRUE(SealEvidence(png, *key, record, Circumstances(), &sealed, &reason, &timings))
        << reason;

    const Opened o = Find(sealed);
    ASSERT_TRUE(o.found);
    // Removing the chunk must give back the exact input picture, and IEND must still be last.
    EXPECT_EQ(o.withoutChunk, png);  // the chunk is the only change
    EXPECT_EQ(std::memcmp(sealed.data() + sealed.size() - 8, "IEND", 4), 0);
    EXPECT_EQ(o.pictureHash, Sha256(png));
    EXPECT_EQ(o.keyId, Bytes(key->KeyId(), key->KeyId() + 32));
    EXPECT_EQ(o.header[4], 1);  // version
    EXPECT_EQ(o.header[5], 1);  // zlib
    // A 2048-bit key always wraps to 256 bytes.
    ASSERT_EQ(o.wrapped.size(), 256u);

    const Bytes aesKey = Unwrap(o.wrapped);
    ASSERT_EQ(aesKey.size(), 32u);
    Bytes payload;
    ASSERT_TRUE(GcmOpen(aesKey, o, &payload));
    const std::string inkml = Inflate(payload);
    // The timings report the size of the uncompressed InkML, which the inflated text must match.
    EXPECT_EQ(inkml.size(), timings.inkmlBytes);
    EXPECT_NE(inkml.find("<sv:pictureSha256>" + HexLower(o.pictureHash.data(), 32) +
                         "</sv:pictureSha256>"),
              std::string::npos);
    EXPECT_NE(inkml.find("title=\"Report &quot;Q3&quot; - Word\""), std::string::npos);
    EXPECT_NE(inkml.find("<sv:samples recorded=\"2000\" dropped=\"0\"/>"), std::string::npos);
    EXPECT_NE(inkml.find("<sv:program name=\"Sigvane\" version=\"" SIGVANE_TEST_VERSION "\"/>"),
              std::string::npos);

    // The header is authenticated: a changed picture hash no longer decrypts.
    Opened changed = o;
    // Flipping one bit of the picture hash, the first header byte after magic, version and flag,
    // must make the tag check fail.
    changed.header[6] ^= 1;
    EXPECT_FALSE(GcmOpen(aesKey, changed, &payload));
}

TEST(SealEvidence, EverySignatureHasAFreshKeyAndNonce) {
    std::wstring reason;
    auto key = EvidenceKey::Load(Key(L"examiner-2048.der"), &reason);
    ASSERT_TRUE(key) << reason;
    const PenRecord record = Signature(10);
    Bytes a, b;
    ASSERT_TRUE(SealEvidence(SmallPng(), *key, record, Circumstances(), &a, &reason)) << reason;
    ASSERT_TRUE(SealEvidence(SmallPng(), *key, record, Circumstances(), &b, &reason)) << reason;
    const Opened oa = Find(a), ob = Find(b);
    ASSERT_TRUE(oa.found && ob.found);
    // Two seals of the same record must differ in both the nonce and the unwrapped AES key.
    EXPECT_NE(oa.nonce, ob.nonce);
    EXPECT_NE(Unwrap(oa.wrapped), Unwrap(ob.wrapped));
}

TEST(SealEvidence, WhatCannotBeSealedIsRefusedWithAReason) {
    std::wstring reason;
    auto key = EvidenceKey::Load(Key(L"examiner-2048.pem"), &reason);
    ASSERT_TRUE(key) << reason;
    Bytes out;
    // An empty record is refused before the picture is examined. After a refusal the output stays
    // empty.
    EXPECT_FALSE(SealEvidence(SmallPng(), *key, PenRecord(), Circumstances(), &out, &reason));
    EXPECT_EQ(reason, L"no pen samples were recorded");
    Bytes notPng = SmallPng();
    notPng[0] = 0;
    EXPECT_FALSE(SealEvidence(notPng, *key, Signature(5), Circumstances(), &out, &reason));
    EXPECT_EQ(reason, L"not a PNG file");
    EXPECT_TRUE(out.empty());
}

TEST(AttachEvidence, TheFileIsReplacedWhenSealedAndLeftAsItWasOtherwise) {
    std::wstring reason;
    auto key = EvidenceKey::Load(Key(L"examiner-2048.pem"), &reason);
    ASSERT_TRUE(key) << reason;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"sigvane_evidence_sign.png";
    WriteFile(path, SmallPng());
    ASSERT_TRUE(AttachEvidence(path, *key, Signature(20), Circumstances(), &reason)) << reason;
    const Opened o = Find(ReadFile(path));
    ASSERT_TRUE(o.found);
    EXPECT_EQ(o.withoutChunk, SmallPng());
    // After success, no file named the path plus ".sealing" is left beside the picture.
    EXPECT_EQ(GetFileAttributesW((path + L".sealing").c_str()), INVALID_FILE_ATTRIBUTES);

    // A second record is refused and the picture keeps its first one.
    const Bytes before = ReadFile(path);
    // The refusal must leave the file byte-for-byte unchanged.
    EXPECT_FALSE(AttachEvidence(path, *key, Signature(20), Circumstances(), &reason));
    EXPECT_EQ(reason, L"the PNG file already carries an evidence record");
    EXPECT_EQ(ReadFile(path), before);
    DeleteFileW(path.c_str());
    // Once the file is deleted, the reason carries Win32 error 2, the system's file-not-found
    // code.
    EXPECT_FALSE(AttachEvidence(path, *key, Signature(20), Circumstances(), &reason));
    EXPECT_NE(reason.find(L"Win32 error=2"), std::wstring::npos) << reason;
}

// The program's own wrapping is CNG's RSA-OAEP. Where the system has it, its output opens with
// the private key; this Wine's bcrypt lacks it (see sim/evidence), which is said, not hidden.
TEST(CngWrapRecordKey, WrapsWithTheSystemsRsaOaepWhereItHasIt) {
    std::wstring reason;
    auto key = EvidenceKey::Load(Key(L"examiner-2048.pem"), &reason);
    ASSERT_TRUE(key) << reason;
    uint8_t aesKey[32];
    for (int i = 0; i < 32; ++i) aesKey[i] = static_cast<uint8_t>(i * 3 + 1);
    Bytes wrapped;
    // Failure is accepted only under Wine, and then only with an empty output and the named
    // BCryptEncrypt reason.
    if (!CngWrapRecordKey(*key, aesKey, &wrapped, &reason)) {
        EXPECT_TRUE(wrapped.empty());
        EXPECT_NE(reason.find(L"BCryptEncrypt(RSA-OAEP SHA-256) failed"), std::wstring::npos);
        // Only Wine's bcrypt is known to lack it; on Windows this is a failure.
        EXPECT_TRUE(OnWine()) << std::string(reason.begin(), reason.end());
        return;
    }
    ASSERT_EQ(wrapped.size(), 256u);
    // Whatever CNG produced must unwrap with the private key to the same 32 bytes.
    EXPECT_EQ(Unwrap(wrapped), Bytes(aesKey, aesKey + 32));
}

}  // namespace

namespace {

// The program reads the key once, at initialisation: an unusable one gives one log line and no
// key (the signatures are then delivered as they are), a usable one is announced, none is quiet.
TEST(LoadConfiguredEvidenceKey, OneLineForAnUnusableKeyNoneWithoutASetting) {
    struct Case {
        const wchar_t* setting;
        bool usable;
        const wchar_t* line;  // the start of the one line, or null for none
    } cases[] = {
        {L"", false, nullptr},
        {L"examiner-2048.pem", true, L"[Evidence] Signatures carry an evidence record"},
        {L"short-1024.pem", false, L"[Evidence] The examiner's key "},
        {L"missing.pem", false, L"[Evidence] The examiner's key "},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> lines;
        std::unique_ptr<EvidenceKey> key = LoadConfiguredEvidenceKey(
            c.setting, SIGVANE_TEST_KEYS, [&](const std::wstring& l) { lines.push_back(l); });
        EXPECT_EQ(key != nullptr, c.usable);
        if (!c.line) {
            // An empty setting must load no key and write no line at all.
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 succeeds only when the line starts with the expected prefix.
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u);
        EXPECT_NE(lines[0].find(c.setting), std::wstring::npos);  // the path is named
        // Each line ends in CRLF. An unusable key's line also says that signatures go out without
        // a record.
        EXPECT_EQ(lines[0].substr(lines[0].size() - 2), L"\r\n");
        if (!c.usable)
            EXPECT_NE(lines[0].find(L"delivered without an evidence record"), std::wstring::npos);
    }
}

}  // namespace
