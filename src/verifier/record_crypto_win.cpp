// The verifier's cryptography with Windows' own: crypt32 decodes the PEM and the key's ASN.1,
// CNG (bcrypt) does SHA-256, RSA-OAEP and AES-GCM.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "verifier/record_crypto.h"
#include "verifier/win_text.h"

namespace sigverify {
namespace {

bool Ok(NTSTATUS status) { return status >= 0; }

class Algorithm {
public:
    explicit Algorithm(const wchar_t* id) {
        if (!Ok(BCryptOpenAlgorithmProvider(&handle_, id, nullptr, 0))) handle_ = nullptr;
    }
    ~Algorithm() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

// The body of the first PEM block with this label, or empty.
std::string PemBody(const std::string& pem, const std::string& label) {
    const std::string begin = "-----BEGIN " + label + "-----";
    const std::string end = "-----END " + label + "-----";
    const size_t a = pem.find(begin);
    if (a == std::string::npos) return std::string();
    const size_t b = pem.find(end, a + begin.size());
    if (b == std::string::npos) return std::string();
    return pem.substr(a + begin.size(), b - a - begin.size());
}

bool Base64Decode(const std::string& body, Bytes& der) {
    DWORD size = 0;
    if (body.empty() || body.size() > 1024 * 1024 ||
        !CryptStringToBinaryA(body.data(), DWORD(body.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return false;
    der.resize(size);
    return CryptStringToBinaryA(body.data(), DWORD(body.size()), CRYPT_STRING_BASE64, der.data(),
                                &size, nullptr, nullptr) &&
           (der.resize(size), true);
}

// Little-endian bytes of the legacy key blob as big-endian, as CNG's blobs want them.
void AppendReversed(Bytes& out, const BYTE* p, size_t n) {
    for (size_t i = n; i > 0; --i) out.push_back(p[i - 1]);
}

class CngKey : public PrivateKey {
public:
    CngKey(BCRYPT_KEY_HANDLE key, int bits, Bytes spki) : key_(key), bits_(bits), spki_(std::move(spki)) {
        // Some CNG implementations (Wine's, for one) lack OAEP; a trial encryption tells a
        // system that cannot unwrap from a key that does not fit.
        BCRYPT_OAEP_PADDING_INFO oaep{BCRYPT_SHA256_ALGORITHM, nullptr, 0};
        UCHAR probe[kAesKeySize] = {};
        Bytes out(size_t(bits_ / 8));
        ULONG got = 0;
        oaepStatus_ = BCryptEncrypt(key_, probe, sizeof probe, &oaep, nullptr, 0, out.data(),
                                    ULONG(out.size()), &got, BCRYPT_PAD_OAEP);
    }
    ~CngKey() override { BCryptDestroyKey(key_); }
    int Bits() const override { return bits_; }
    Bytes PublicKeyId() const override { return Sha256({ByteView(spki_)}); }

    bool UnwrapKey(ByteView wrapped, Bytes& aesKey, std::string& reason) const override {
        if (!Ok(oaepStatus_)) {
            reason = "this system's cryptography cannot undo RSA-OAEP (CNG status " +
                     StatusText(oaepStatus_) +
                     "); check the record on Windows or with the Linux build";
            return false;
        }
        reason = "the record's wrapped key does not open with this private key";
        BCRYPT_OAEP_PADDING_INFO oaep{BCRYPT_SHA256_ALGORITHM, nullptr, 0};
        Bytes out(wrapped.size);
        ULONG got = 0;
        if (wrapped.size == 0 ||
            !Ok(BCryptDecrypt(key_, const_cast<PUCHAR>(wrapped.data), ULONG(wrapped.size), &oaep,
                              nullptr, 0, out.data(), ULONG(out.size()), &got, BCRYPT_PAD_OAEP)) ||
            got != kAesKeySize)
            return false;
        out.resize(got);
        aesKey = std::move(out);
        return true;
    }

private:
    BCRYPT_KEY_HANDLE key_;
    int bits_;
    Bytes spki_;  // the public half as DER SubjectPublicKeyInfo
    NTSTATUS oaepStatus_ = 0;
};

}  // namespace

Bytes Sha256(std::initializer_list<ByteView> parts) {
    static Algorithm sha256(BCRYPT_SHA256_ALGORITHM);
    BCRYPT_HASH_HANDLE hash = nullptr;
    Bytes digest(kSha256Size);
    bool ok = sha256.get() && Ok(BCryptCreateHash(sha256.get(), &hash, nullptr, 0, nullptr, 0, 0));
    for (const ByteView& part : parts) {
        size_t done = 0;
        while (ok && done < part.size) {
            const ULONG n = ULONG(std::min<size_t>(part.size - done, 1u << 30));
            ok = Ok(BCryptHashData(hash, const_cast<PUCHAR>(part.data + done), n, 0));
            done += n;
        }
    }
    ok = ok && Ok(BCryptFinishHash(hash, digest.data(), ULONG(digest.size()), 0));
    if (hash) BCryptDestroyHash(hash);
    if (!ok) abort();  // SHA-256 cannot fail on a working system
    return digest;
}

std::unique_ptr<PrivateKey> LoadPrivateKey(ByteView pem, std::string& error) {
    const std::string text(reinterpret_cast<const char*>(pem.data), pem.size);
    const char* const noKey = "no RSA private key in PEM form (PKCS#8 or traditional RSA)";
    if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
        (text.find("-----BEGIN RSA PRIVATE KEY-----") != std::string::npos &&
         text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos)) {
        error = "the private key is encrypted; decrypt it first (openssl pkey -in KEY -out PLAIN)";
        return nullptr;
    }
    Bytes der, pkcs1;
    const DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    std::string body = PemBody(text, "PRIVATE KEY");
    if (!body.empty()) {
        if (!Base64Decode(body, der)) {
            error = std::string(noKey) + ": the PEM's Base64 is damaged";
            return nullptr;
        }
        CRYPT_PRIVATE_KEY_INFO* info = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(encoding, PKCS_PRIVATE_KEY_INFO, der.data(), DWORD(der.size()),
                                 CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size)) {
            error = std::string(noKey) + ": the PKCS#8 structure cannot be read";
            return nullptr;
        }
        std::unique_ptr<void, LocalFreer> hold(info);
        if (!info->Algorithm.pszObjId || std::strcmp(info->Algorithm.pszObjId, szOID_RSA_RSA) != 0) {
            error = "the private key is not an RSA key";
            return nullptr;
        }
        pkcs1.assign(info->PrivateKey.pbData, info->PrivateKey.pbData + info->PrivateKey.cbData);
    } else if (!(body = PemBody(text, "RSA PRIVATE KEY")).empty()) {
        if (!Base64Decode(body, pkcs1)) {
            error = std::string(noKey) + ": the PEM's Base64 is damaged";
            return nullptr;
        }
    } else if (text.find("-----BEGIN EC PRIVATE KEY-----") != std::string::npos) {
        error = "the private key is not an RSA key";
        return nullptr;
    } else {
        error = noKey;
        return nullptr;
    }

    // PKCS#1 RSAPrivateKey to the legacy blob: BLOBHEADER, RSAPUBKEY, then modulus, prime1,
    // prime2, exponent1, exponent2, coefficient, private exponent, little-endian.
    BYTE* legacy = nullptr;
    DWORD legacySize = 0;
    if (!CryptDecodeObjectEx(encoding, PKCS_RSA_PRIVATE_KEY, pkcs1.data(), DWORD(pkcs1.size()),
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &legacy, &legacySize)) {
        error = std::string(noKey) + ": the RSA key structure cannot be read";
        return nullptr;
    }
    std::unique_ptr<void, LocalFreer> holdLegacy(legacy);
    if (legacySize < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)) {
        error = std::string(noKey) + ": the RSA key structure is too short";
        return nullptr;
    }
    RSAPUBKEY rsa;
    std::memcpy(&rsa, legacy + sizeof(BLOBHEADER), sizeof rsa);
    const size_t modulus = rsa.bitlen / 8, half = (rsa.bitlen + 15) / 16;
    const BYTE* numbers = legacy + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
    if (rsa.bitlen % 8 != 0 || legacySize < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + modulus + 2 * half) {
        error = std::string(noKey) + ": the RSA key structure is inconsistent";
        return nullptr;
    }
    if (rsa.bitlen < 2048) {
        error = "the RSA key has " + std::to_string(rsa.bitlen) + " bits; records use 2048 or more";
        return nullptr;
    }

    Bytes exponent;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!exponent.empty() || (rsa.pubexp >> shift) & 0xFF) exponent.push_back(BYTE(rsa.pubexp >> shift));

    BCRYPT_RSAKEY_BLOB head{};
    head.Magic = BCRYPT_RSAPRIVATE_MAGIC;
    head.BitLength = rsa.bitlen;
    head.cbPublicExp = ULONG(exponent.size());
    head.cbModulus = ULONG(modulus);
    head.cbPrime1 = head.cbPrime2 = ULONG(half);
    Bytes blob(reinterpret_cast<const BYTE*>(&head), reinterpret_cast<const BYTE*>(&head) + sizeof head);
    blob.insert(blob.end(), exponent.begin(), exponent.end());
    AppendReversed(blob, numbers, modulus);
    AppendReversed(blob, numbers + modulus, half);
    AppendReversed(blob, numbers + modulus + half, half);

    static Algorithm rsaAlgorithm(BCRYPT_RSA_ALGORITHM);
    BCRYPT_KEY_HANDLE key = nullptr;
    const NTSTATUS imported = rsaAlgorithm.get()
        ? BCryptImportKeyPair(rsaAlgorithm.get(), nullptr, BCRYPT_RSAPRIVATE_BLOB, &key, blob.data(),
                              ULONG(blob.size()), BCRYPT_NO_KEY_VALIDATION)
        : NTSTATUS(-1);
    SecureZeroMemory(blob.data(), blob.size());
    // The public half is kept; the private numbers are wiped.
    Bytes publicBlob(legacy, legacy + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + modulus);
    SecureZeroMemory(legacy, legacySize);
    if (!Ok(imported)) {
        error = "the RSA key cannot be imported (status " + StatusText(imported) + ")";
        return nullptr;
    }

    // The public half as SubjectPublicKeyInfo: RSAPublicKey inside, algorithm rsaEncryption
    // with NULL parameters, exactly as the program hashes it for the key id.
    BLOBHEADER* bh = reinterpret_cast<BLOBHEADER*>(publicBlob.data());
    bh->bType = PUBLICKEYBLOB;
    RSAPUBKEY pub = rsa;
    pub.magic = 0x31415352;  // "RSA1"
    std::memcpy(publicBlob.data() + sizeof(BLOBHEADER), &pub, sizeof pub);
    BYTE* rsaPublic = nullptr;
    DWORD rsaPublicSize = 0;
    BYTE* spki = nullptr;
    DWORD spkiSize = 0;
    static BYTE nullParameters[] = {0x05, 0x00};
    bool encoded = CryptEncodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, publicBlob.data(),
                                       CRYPT_ENCODE_ALLOC_FLAG, nullptr, &rsaPublic, &rsaPublicSize);
    if (encoded) {
        CERT_PUBLIC_KEY_INFO info{};
        info.Algorithm.pszObjId = const_cast<char*>(szOID_RSA_RSA);
        info.Algorithm.Parameters.cbData = sizeof nullParameters;
        info.Algorithm.Parameters.pbData = nullParameters;
        info.PublicKey.cbData = rsaPublicSize;
        info.PublicKey.pbData = rsaPublic;
        encoded = CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &info,
                                      CRYPT_ENCODE_ALLOC_FLAG, nullptr, &spki, &spkiSize);
    }
    Bytes spkiBytes = encoded ? Bytes(spki, spki + spkiSize) : Bytes();
    if (rsaPublic) LocalFree(rsaPublic);
    if (spki) LocalFree(spki);
    if (!encoded) {
        BCryptDestroyKey(key);
        error = "the public half of the key cannot be encoded";
        return nullptr;
    }
    return std::make_unique<CngKey>(key, int(rsa.bitlen), std::move(spkiBytes));
}

bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
                Bytes& plain) {
    if (key.size != kAesKeySize || nonce.size != 12 || tag.size != 16 || ciphertext.size > 0x7FFFFFFF ||
        aad.size > 0x7FFFFFFF)
        return false;
    static Algorithm aes(BCRYPT_AES_ALGORITHM);
    static const bool gcm =
        aes.get() && Ok(BCryptSetProperty(aes.get(), BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                          sizeof(BCRYPT_CHAIN_MODE_GCM), 0));
    if (!gcm) return false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!Ok(BCryptGenerateSymmetricKey(aes.get(), &handle, nullptr, 0, const_cast<PUCHAR>(key.data),
                                       ULONG(key.size), 0)))
        return false;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce.data);
    info.cbNonce = ULONG(nonce.size);
    info.pbAuthData = const_cast<PUCHAR>(aad.data);
    info.cbAuthData = ULONG(aad.size);
    info.pbTag = const_cast<PUCHAR>(tag.data);
    info.cbTag = ULONG(tag.size);
    Bytes out(ciphertext.size);
    ULONG got = 0;
    const NTSTATUS status =
        BCryptDecrypt(handle, const_cast<PUCHAR>(ciphertext.data), ULONG(ciphertext.size), &info,
                      nullptr, 0, out.data(), ULONG(out.size()), &got, 0);
    BCryptDestroyKey(handle);
    if (!Ok(status) || got != ciphertext.size) return false;
    plain = std::move(out);
    return true;
}

}  // namespace sigverify
