// The cryptography the verifier needs, behind one interface: SHA-256, the examiner's RSA
// private key, RSA-OAEP (SHA-256, MGF1 with SHA-256, empty label) and AES-256-GCM.
// record_crypto_openssl.cpp implements it with OpenSSL, record_crypto_win.cpp with CNG.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "verifier/evidence_bytes.h"

namespace sigverify {

constexpr size_t kAesKeySize = 32;
constexpr size_t kSha256Size = 32;

// SHA-256 of the views, one after the other.
Bytes Sha256(std::initializer_list<ByteView> parts);

class PrivateKey {
public:
    virtual ~PrivateKey() = default;
    virtual int Bits() const = 0;
    // SHA-256 of the public half as DER SubjectPublicKeyInfo.
    virtual Bytes PublicKeyId() const = 0;
    // RSA-OAEP decryption of the wrapped AES key; false with the reason when it does not open
    // or is not exactly 32 bytes.
    virtual bool UnwrapKey(ByteView wrapped, Bytes& aesKey, std::string& reason) const = 0;
};

// Reads an RSA private key from PEM text: PKCS#8 ("BEGIN PRIVATE KEY") or the traditional
// RSA form ("BEGIN RSA PRIVATE KEY"). Encrypted keys and other key types are refused.
std::unique_ptr<PrivateKey> LoadPrivateKey(ByteView pem, std::string& error);

// AES-256-GCM decryption with a 12-byte nonce and a 16-byte tag; false when the tag does not
// verify (nothing is returned then).
bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
                Bytes& plain);

}  // namespace sigverify
