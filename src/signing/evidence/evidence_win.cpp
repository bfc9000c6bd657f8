/*
 * Seals a pen record into a PNG signature picture using Windows CNG. EvidenceKey::Load reads an
 * RSA public key from PEM or DER, checks its size, and derives a key id from the re-encoded
 * SubjectPublicKeyInfo. It keeps the CNG provider and key handles until the object is destroyed.
 * SealEvidence hashes the picture, writes and compresses the InkML, draws a fresh AES key and
 * nonce, and wraps that key for the examiner. It then builds the chunk header, uses that header as
 * the GCM additional data, and inserts the finished chunk before IEND. AttachEvidence runs the
 * same steps on a file and puts the result in the file's place.
 */
#include "signing/evidence/evidence_win.h"

#include <shlwapi.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>

#include "signing/evidence/evidence_chunk.h"
#include "signing/picture.h"

#ifndef NT_SUCCESS
// Any non-negative NTSTATUS counts as success, informational codes included.
#define NT_SUCCESS(status) ((status) >= 0)
#endif

#ifndef SIGVANE_VERSION
// The version string recorded in the InkML as programVersion when the build supplies none.
#define SIGVANE_VERSION "0"
#endif

namespace {

constexpr size_t kMaxKeyFile = 64 * 1024;  // a public key file is a few hundred bytes
constexpr unsigned kMinBits = 2048;
// The bit range maps onto the format's wrapped-key range: 2048 bits gives a 256-byte RSA
// ciphertext (kEvidenceMinWrappedKey), and 8192 bits gives 1024 bytes (kEvidenceMaxWrappedKey).
constexpr unsigned kMaxBits = 8192;  // the wrapped key holds at most 1024 bytes

// swprintf truncates to 127 characters, so a long step name shortens the message rather than
// overrunning the buffer.
std::wstring Status(const wchar_t* step, NTSTATUS status) {
    wchar_t text[128];
    std::swprintf(text, 128, L"%ls failed (status=0x%08lX)", step, static_cast<unsigned long>(status));
    return text;
}

std::wstring Win32(const wchar_t* step, DWORD error) {
    wchar_t text[128];
    std::swprintf(text, 128, L"%ls failed (Win32 error=%lu)", step, static_cast<unsigned long>(error));
    return text;
}

// Windows 7 has neither BCryptHash nor the algorithm pseudo-handles: the classic sequence.
bool Sha256(const uint8_t* data, size_t size, uint8_t (&digest)[32], std::wstring* reason) {
    // Each CNG step runs only while the previous one succeeded. Both handles are released on every
    // path, and `reason` is written only when the caller supplied one.
    BCRYPT_ALG_HANDLE sha = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (NT_SUCCESS(status)) status = BCryptCreateHash(sha, &hash, nullptr, 0, nullptr, 0, 0);
    if (NT_SUCCESS(status))
        status = BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0);
    if (NT_SUCCESS(status)) status = BCryptFinishHash(hash, digest, sizeof digest, 0);
    if (hash) BCryptDestroyHash(hash);
    if (sha) BCryptCloseAlgorithmProvider(sha, 0);
    if (!NT_SUCCESS(status)) {
        if (reason) *reason = Status(L"SHA-256", status);
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::wstring& path, size_t limit, std::vector<uint8_t>* out,
                   std::wstring* reason) {
    // FILE_SHARE_READ lets others read the file while it is open but not write to it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = Win32(L"opening the file", GetLastError());
        return false;
    }
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) != FALSE;
    if (!ok) {
        *reason = Win32(L"reading the file's size", GetLastError());
    } else if (size.QuadPart > static_cast<LONGLONG>(limit)) {
        *reason = L"the file is too large";
        ok = false;
    } else {
        out->resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        // An empty file succeeds without calling ReadFile. Otherwise one ReadFile must deliver
        // every byte; a short read counts as failure.
        ok = out->empty() ||
             (ReadFile(file, out->data(), static_cast<DWORD>(out->size()), &got, nullptr) &&
              got == out->size());
        if (!ok) *reason = Win32(L"reading the file", GetLastError());
    }
    CloseHandle(file);
    return ok;
}

double Ms(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    // The counter frequency is queried once, on the first call, and reused after that.
    static const double perMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    return static_cast<double>(to.QuadPart - from.QuadPart) / perMs;
}

LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

std::string SignedAtNow() {
    SYSTEMTIME t;
    // GetSystemTime gives UTC, so the signing time carries no local offset.
    GetSystemTime(&t);
    return Iso8601Utc(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// AES-256-GCM of `plain` with `aad`; ciphertext and tag appended to `out`.
bool GcmSeal(const uint8_t (&key)[32], const uint8_t (&nonce)[12], const std::vector<uint8_t>& aad,
             const std::vector<uint8_t>& plain, std::vector<uint8_t>* out, std::wstring* reason) {
    // The AES provider is closed on every path. A key handle exists only if both the GCM property
    // and key generation succeeded; without one, `ok` stays false and `reason` already holds the
    // failing step.
    BCRYPT_ALG_HANDLE aes = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        *reason = Status(L"BCryptOpenAlgorithmProvider(AES)", status);
        return false;
    }
    BCRYPT_KEY_HANDLE handle = nullptr;
    // The size passed includes the wide string's terminating null.
    status = BCryptSetProperty(aes, BCRYPT_CHAINING_MODE,
                               reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                               sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    if (!NT_SUCCESS(status)) {
        *reason = Status(L"BCryptSetProperty(GCM)", status);
    } else {
        status = BCryptGenerateSymmetricKey(aes, &handle, nullptr, 0, const_cast<PUCHAR>(key),
                                            sizeof key, 0);
        if (!NT_SUCCESS(status)) *reason = Status(L"BCryptGenerateSymmetricKey", status);
    }
    bool ok = false;
    if (handle) {
        uint8_t tag[kEvidenceTagSize];
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
        BCRYPT_INIT_AUTH_MODE_INFO(info);
        info.pbNonce = const_cast<PUCHAR>(nonce);
        info.cbNonce = sizeof nonce;
        info.pbAuthData = const_cast<PUCHAR>(aad.data());
        info.cbAuthData = static_cast<ULONG>(aad.size());
        info.pbTag = tag;
        info.cbTag = sizeof tag;
        // Ciphertext is appended after whatever `out` already holds, here the chunk header, and
        // the tag follows it. On failure `out` is cut back to its earlier length.
        const size_t at = out->size();
        out->resize(at + plain.size());
        ULONG written = 0;
        status = BCryptEncrypt(handle, const_cast<PUCHAR>(plain.data()),
                               static_cast<ULONG>(plain.size()), &info, nullptr, 0,
                               out->data() + at, static_cast<ULONG>(plain.size()), &written, 0);
        ok = NT_SUCCESS(status) && written == plain.size();
        if (ok) {
            out->insert(out->end(), tag, tag + sizeof tag);
        } else {
            out->resize(at);
            *reason = Status(L"BCryptEncrypt(AES-GCM)", status);
        }
        BCryptDestroyKey(handle);
    }
    BCryptCloseAlgorithmProvider(aes, 0);
    return ok;
}

}  // namespace

EvidenceKey::~EvidenceKey() {
    // The key handle is destroyed before the provider that created it is closed.
    if (key_) BCryptDestroyKey(key_);
    if (rsa_) BCryptCloseAlgorithmProvider(rsa_, 0);
}

std::unique_ptr<EvidenceKey> EvidenceKey::Load(const std::wstring& path, std::wstring* reason) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, kMaxKeyFile, &file, reason)) return nullptr;

    // PEM: exactly the SubjectPublicKeyInfo armour; anything else is taken as DER.
    static const char kArmour[] = "-----BEGIN PUBLIC KEY-----";
    std::vector<uint8_t> der;
    const std::string text(file.begin(), file.end());
    if (text.find(kArmour) != std::string::npos) {
        DWORD size = 0;
        // Decoding starts at the armour line, so text before it is ignored. The first
        // CryptStringToBinaryA call only reports the size; the second fills the buffer, and the
        // final resize keeps the count it reports.
        const char* begin = text.c_str() + text.find(kArmour);
        const DWORD length = static_cast<DWORD>(text.size() - (begin - text.c_str()));
        if (!CryptStringToBinaryA(begin, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                  nullptr) ||
            size == 0) {
            *reason = L"the PEM text cannot be decoded";
            return nullptr;
        }
        der.resize(size);
        if (!CryptStringToBinaryA(begin, length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                  nullptr, nullptr)) {
            *reason = L"the PEM text cannot be decoded";
            return nullptr;
        }
        der.resize(size);
    } else if (text.find("-----BEGIN") != std::string::npos) {
        *reason = L"the PEM file holds no \"PUBLIC KEY\" (a SubjectPublicKeyInfo)";
        return nullptr;
    } else {
        der = std::move(file);
    }

    // With CRYPT_DECODE_ALLOC_FLAG the decoder allocates `info` and `blob` with LocalAlloc, so
    // both are freed with LocalFree below.
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD infoSize = 0;
    if (der.empty() ||
        !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(),
                             static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &info, &infoSize)) {
        *reason = L"not a DER SubjectPublicKeyInfo";
        return nullptr;
    }
    std::unique_ptr<EvidenceKey> key;
    BYTE* canonical = nullptr;
    DWORD canonicalSize = 0;
    BYTE* blob = nullptr;
    DWORD blobSize = 0;
    // Each check breaks out to the shared cleanup. `key` is non-null afterwards only when every
    // step succeeded, because each failure after its creation resets it.
    do {
        if (!info->Algorithm.pszObjId || std::strcmp(info->Algorithm.pszObjId, szOID_RSA_RSA) != 0) {
            *reason = L"not an RSA key";
            break;
        }
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, CNG_RSA_PUBLIC_KEY_BLOB, info->PublicKey.pbData,
                                 info->PublicKey.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob,
                                 &blobSize) ||
            blobSize < sizeof(BCRYPT_RSAKEY_BLOB)) {
            *reason = L"the RSA key cannot be decoded";
            break;
        }
        const unsigned bits = reinterpret_cast<const BCRYPT_RSAKEY_BLOB*>(blob)->BitLength;
        if (bits < kMinBits || bits > kMaxBits) {
            wchar_t text[96];
            std::swprintf(text, 96, L"%u bits; 2048 to 8192 are needed", bits);
            *reason = text;
            break;
        }
        // Hashing the re-encoded structure instead of the file bytes gives the same key id whether
        // the key arrived as PEM or DER.
        if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, info,
                                 CRYPT_ENCODE_ALLOC_FLAG, nullptr, &canonical, &canonicalSize)) {
            *reason = Win32(L"CryptEncodeObjectEx", GetLastError());
            break;
        }
        key.reset(new EvidenceKey());
        key->bits_ = bits;
        if (!Sha256(canonical, canonicalSize, key->keyId_, reason)) {
            key.reset();
            break;
        }
        // The handles live in the object, so key.reset() on a later failure releases whatever was
        // opened.
        NTSTATUS status = BCryptOpenAlgorithmProvider(&key->rsa_, BCRYPT_RSA_ALGORITHM, nullptr, 0);
        if (NT_SUCCESS(status))
            status = BCryptImportKeyPair(key->rsa_, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key->key_, blob,
                                         blobSize, 0);
        if (!NT_SUCCESS(status)) {
            *reason = Status(L"BCryptImportKeyPair", status);
            key.reset();
        }
    } while (false);
    if (blob) LocalFree(blob);
    if (canonical) LocalFree(canonical);
    LocalFree(info);
    return key;
}

std::wstring EvidenceKeyPath(const std::wstring& setting, const std::wstring& cfgFolder) {
    // Empty and absolute settings pass through unchanged. A relative one is appended to the folder
    // with a backslash added if needed; e.g. "keys\ex.pem" with "C:\cfg" becomes
    // "C:\cfg\keys\ex.pem".
    if (setting.empty() || !PathIsRelativeW(setting.c_str())) return setting;
    std::wstring folder = cfgFolder;
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + setting;
}

std::unique_ptr<EvidenceKey> LoadConfiguredEvidenceKey(
    const std::wstring& setting, const std::wstring& cfgFolder,
    const std::function<void(const std::wstring& line)>& log) {
    if (setting.empty()) return nullptr;  // no key: no record, the picture as it always was
    const std::wstring path = EvidenceKeyPath(setting, cfgFolder);
    std::wstring reason;
    std::unique_ptr<EvidenceKey> key = EvidenceKey::Load(path, &reason);
    if (key) {
        log(L"[Evidence] Signatures carry an evidence record encrypted for " + path + L" (RSA, " +
            std::to_wstring(key->Bits()) + L" bits).\r\n");
    } else {
        log(L"[Evidence] The examiner's key " + path + L" cannot be used (" + reason +
            L"); signatures are delivered without an evidence record.\r\n");
    }
    return key;
}

bool CngWrapRecordKey(const EvidenceKey& key, const uint8_t (&aesKey)[32],
                      std::vector<uint8_t>* wrapped, std::wstring* reason) {
    BCRYPT_OAEP_PADDING_INFO oaep = {BCRYPT_SHA256_ALGORITHM, nullptr, 0};
    // The buffer is the modulus size in bytes; e.g. 3072 bits gives (3072+7)/8 = 384. Anything
    // shorter written by BCryptEncrypt counts as failure.
    wrapped->assign((key.Bits() + 7) / 8, 0);
    ULONG written = 0;
    const NTSTATUS status =
        BCryptEncrypt(key.Handle(), const_cast<PUCHAR>(aesKey), sizeof aesKey, &oaep, nullptr, 0,
                      wrapped->data(), static_cast<ULONG>(wrapped->size()), &written,
                      BCRYPT_PAD_OAEP);
    if (!NT_SUCCESS(status) || written != wrapped->size()) {
        wrapped->clear();
        *reason = Status(L"BCryptEncrypt(RSA-OAEP SHA-256)", status);
        return false;
    }
    return true;
}

bool SealEvidence(const std::vector<uint8_t>& png, const EvidenceKey& key, const PenRecord& record,
                  EvidenceCircumstances circumstances, std::vector<uint8_t>* out,
                  std::wstring* reason, EvidenceTimings* timings) {
    // `out` is cleared first, so it stays empty on every failure path below. `circumstances` is a
    // by-value copy, so the fields filled in here never reach the caller.
    out->clear();
    EvidenceTimings t;
    std::string why;
    size_t iend = 0;
    // The PNG structure is checked before any work, which also refuses a picture that already
    // carries a record.
    if (!FindPngIend(png.data(), png.size(), &iend, &why)) {
        *reason = std::wstring(why.begin(), why.end());
        return false;
    }
    if (record.Empty()) {
        *reason = L"no pen samples were recorded";
        return false;
    }
    LARGE_INTEGER t0 = Now();
    uint8_t pictureHash[32];
    // The hash covers the picture exactly as given, before the chunk is added.
    if (!Sha256(png.data(), png.size(), pictureHash, reason)) return false;
    LARGE_INTEGER t1 = Now();
    circumstances.pictureSha256Hex = HexLower(pictureHash, sizeof pictureHash);
    circumstances.signedAt = SignedAtNow();
    circumstances.programVersion = SIGVANE_VERSION;
    const std::string inkml = WriteInkml(record, circumstances);
    LARGE_INTEGER t2 = Now();
    std::vector<uint8_t> payload;
    if (!CompressPayload(inkml, &payload) || payload.size() > kEvidenceMaxCiphertext) {
        *reason = L"the record cannot be compressed within the format's limit";
        return false;
    }
    LARGE_INTEGER t3 = Now();

    // A fresh key and nonce for every signature; the key never leaves this function unwrapped.
    uint8_t aesKey[32];
    uint8_t nonce[kEvidenceNonceSize];
    // The AES key is zeroed on every path once it may hold random bytes: here on a random-number
    // failure, and below after sealing whether or not it succeeded.
    NTSTATUS status = BCryptGenRandom(nullptr, aesKey, sizeof aesKey, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (NT_SUCCESS(status))
        status = BCryptGenRandom(nullptr, nonce, sizeof nonce, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!NT_SUCCESS(status)) {
        SecureZeroMemory(aesKey, sizeof aesKey);
        *reason = Status(L"BCryptGenRandom", status);
        return false;
    }
    std::vector<uint8_t> wrapped;
    std::vector<uint8_t> data;
    const LARGE_INTEGER w0 = Now();
    bool ok = WrapRecordKey(key, aesKey, &wrapped, reason);
    const LARGE_INTEGER w1 = Now();
    // The flag is always set because the payload is always compressed. GCM ciphertext is as long
    // as the plaintext, so payload.size() is the ciphertext length; the 16-byte tag follows and is
    // not counted in it.
    if (ok && !EvidenceChunkHeader(pictureHash, key.KeyId(), wrapped, nonce, payload.size(), true,
                                   &data)) {
        *reason = L"the wrapped key's or the record's length is out of the format's range";
        ok = false;
    }
    if (ok) {
        // The header is copied because GcmSeal appends to `data`, which may reallocate the buffer
        // the additional data would otherwise point into.
        const std::vector<uint8_t> aad = data;
        ok = GcmSeal(aesKey, nonce, aad, payload, &data, reason);
    }
    SecureZeroMemory(aesKey, sizeof aesKey);
    if (!ok) return false;
    LARGE_INTEGER t4 = Now();
    *out = InsertChunk(png.data(), png.size(), iend, kEvidenceChunkType, data);
    LARGE_INTEGER t5 = Now();
    if (timings) {
        t.serialise = Ms(t1, t2);
        t.compress = Ms(t2, t3);
        // `encrypt` spans random generation, wrapping and GCM, so it includes the `wrap` interval.
        t.encrypt = Ms(t3, t4);
        t.wrap = Ms(w0, w1);
        // `embed` adds the picture hash to the chunk insertion, two separate intervals.
        t.embed = Ms(t0, t1) + Ms(t4, t5);
        t.inkmlBytes = inkml.size();
        t.chunkBytes = data.size() + 12;
        *timings = t;
    }
    return true;
}

bool AttachEvidence(const std::wstring& path, const EvidenceKey& key, const PenRecord& record,
                    const EvidenceCircumstances& circumstances, std::wstring* reason,
                    EvidenceTimings* timings) {
    std::vector<uint8_t> png;
    // A picture over 256 MiB is refused before anything is sealed.
    if (!ReadWholeFile(path, 256u * 1024u * 1024u, &png, reason)) return false;
    std::vector<uint8_t> sealed;
    if (!SealEvidence(png, key, record, circumstances, &sealed, reason, timings)) return false;

    LARGE_INTEGER t0 = Now();
    // Put in the picture's place only when written completely: a failure leaves the picture as
    // it was. What is written is the encrypted record only.
    std::wstring why;
    if (!ReplaceFileWith(path, sealed, &why)) {
        *reason = L"the sealed picture: " + why;
        return false;
    }
    // The write time is recorded only when the replacement succeeded.
    if (timings) timings->write = Ms(t0, Now());
    return true;
}
