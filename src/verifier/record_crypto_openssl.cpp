// The verifier's cryptography with OpenSSL (Linux).
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "verifier/record_crypto.h"

namespace sigverify {
namespace {

// Deleters that let unique_ptr free each OpenSSL object on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Takes the earliest queued error, clears the rest so they do not reach a later call, and falls
// back to the code's number when OpenSSL has no text for it.
std::string OpenSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no details";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "error " + std::to_string(code);
}

// Keys come from files an examiner names; a passphrase prompt on the terminal would stall a
// scripted run, so encrypted keys are refused with a clear message instead.
int RefusePassphrase(char*, int, int, void* refused) {
    *static_cast<bool*>(refused) = true;
    // Returning -1 makes the PEM read fail instead of decrypting, and the flag lets LoadPrivateKey
    // give the encrypted-key message.
    return -1;
}

// Owns one EVP_PKEY, which is freed with the object.
class OpenSslKey : public PrivateKey {
public:
    explicit OpenSslKey(EVP_PKEY* key) : key_(key) {}
    int Bits() const override { return EVP_PKEY_get_bits(key_.get()); }

    Bytes PublicKeyId() const override {
        unsigned char* der = nullptr;
        // With der null, i2d_PUBKEY allocates the DER buffer itself; a failure gives an empty id.
        const int length = i2d_PUBKEY(key_.get(), &der);
        if (length <= 0) return {};
        Bytes id = Sha256({ByteView(der, size_t(length))});
        OPENSSL_free(der);
        return id;
    }

    bool UnwrapKey(ByteView wrapped, Bytes& aesKey, std::string& reason) const override {
        // The reason is set first, so every false return below carries the same message.
        reason = "the record's wrapped key does not open with this private key";
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0) {
            // Errors are cleared on each failure so they do not surface in a later OpenSslReason.
            ERR_clear_error();
            return false;
        }
        // The first decrypt, with no output buffer, gives the largest size the result can have;
        // the second decrypts and replaces size with the real length, which must be 32.
        size_t size = 0;
        if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, wrapped.data, wrapped.size) <= 0) {
            ERR_clear_error();
            return false;
        }
        Bytes out(size);
        if (EVP_PKEY_decrypt(ctx.get(), out.data(), &size, wrapped.data, wrapped.size) <= 0 ||
            size != kAesKeySize) {
            ERR_clear_error();
            return false;
        }
        out.resize(size);
        aesKey = std::move(out);
        return true;
    }

private:
    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

}  // namespace

// Feeds the parts in order, so Sha256({a, b}) equals the hash of a followed by b.
Bytes Sha256(std::initializer_list<ByteView> parts) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    Bytes digest(kSha256Size);
    unsigned int size = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) > 0;
    for (const ByteView& part : parts)
        ok = ok && EVP_DigestUpdate(ctx.get(), part.data, part.size) > 0;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) > 0 && size == kSha256Size;
    if (!ok) abort();  // SHA-256 cannot fail with a working library
    return digest;
}

std::unique_ptr<PrivateKey> LoadPrivateKey(ByteView pem, std::string& error) {
    // BIO_new_mem_buf takes an int length.
    if (pem.size > INT_MAX) {
        error = "the key file is too large";
        return nullptr;
    }
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data, int(pem.size)));
    bool passphraseAsked = false;
    // Reads either PEM form and, for an encrypted key, calls RefusePassphrase instead of
    // prompting.
    EVP_PKEY* raw = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassphrase,
                                                  &passphraseAsked)
                        : nullptr;
    if (!raw) {
        const std::string reason = OpenSslReason();
        error = passphraseAsked
                    ? "the private key is encrypted; decrypt it first (openssl pkey -in KEY -out PLAIN)"
                    : "no RSA private key in PEM form (PKCS#8 or traditional RSA): " + reason;
        return nullptr;
    }
    // Wrapping raw before the checks frees it on the refusals below.
    auto key = std::make_unique<OpenSslKey>(raw);
    if (EVP_PKEY_get_base_id(raw) != EVP_PKEY_RSA) {
        error = "the private key is not an RSA key";
        return nullptr;
    }
    // Keys of 1024 bits, for example, are refused here.
    if (key->Bits() < 2048) {
        error = "the RSA key has " + std::to_string(key->Bits()) + " bits; records use 2048 or more";
        return nullptr;
    }
    return key;
}

bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
                Bytes& plain) {
    // The lengths are checked first because OpenSSL takes them as int; a wrong key, nonce or tag
    // size returns false without touching plain.
    if (key.size != kAesKeySize || nonce.size != 12 || tag.size != 16 || aad.size > INT_MAX ||
        ciphertext.size > INT_MAX)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    Bytes out(ciphertext.size + 16);
    int length = 0, last = 0;
    // Order matters: the IV length is set before the key and nonce, the AAD goes in with a null
    // output buffer, and the tag must be set before the final call, which is where it is checked.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) > 0 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size), nullptr) > 0 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data, nonce.data) > 0 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.data, int(aad.size)) > 0 &&
        EVP_DecryptUpdate(ctx.get(), out.data(), &length, ciphertext.data,
                          int(ciphertext.size)) > 0 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size),
                            const_cast<uint8_t*>(tag.data)) > 0 &&
        EVP_DecryptFinal_ex(ctx.get(), out.data() + length, &last) > 0;
    // Errors are cleared on both outcomes; on failure plain keeps its earlier content.
    ERR_clear_error();
    if (!ok) return false;
    // The buffer is trimmed to the bytes the update and final calls wrote.
    out.resize(size_t(length) + size_t(last));
    plain = std::move(out);
    return true;
}

}  // namespace sigverify
