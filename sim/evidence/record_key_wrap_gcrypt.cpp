// Test and demo builds run under Wine, whose bcrypt has no RSA-OAEP: Wine 8 answers
// STATUS_NOT_IMPLEMENTED, Wine 10 STATUS_INVALID_PARAMETER unless its GnuTLS has
// gnutls_x509_spki_set_rsa_oaep_params (3.8.4 and later; Debian 12 has 3.7.9). These builds
// wrap the record's key with CNG where the system can, and otherwise with libgcrypt's
// RSA-OAEP (SHA-256, MGF1 with SHA-256, empty label): the same bytes for the same format.
// Linked in place of the program's record_key_wrap_win.cpp; never part of the release.
#include <gcrypt.h>

#include <cstring>
#include <mutex>

#include "signing/evidence/evidence_win.h"

#ifndef NT_SUCCESS
#define NT_SUCCESS(status) ((status) >= 0)
#endif

namespace {

void InitialiseGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

bool GcryptWrap(const EvidenceKey& key, const uint8_t (&aesKey)[32], std::vector<uint8_t>* wrapped,
                std::wstring* reason) {
    // The public key's modulus and exponent, as CNG holds them (big-endian).
    ULONG size = 0;
    if (!NT_SUCCESS(BCryptExportKey(key.Handle(), nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &size,
                                    0))) {
        *reason = L"BCryptExportKey failed";
        return false;
    }
    std::vector<uint8_t> blob(size);
    if (!NT_SUCCESS(BCryptExportKey(key.Handle(), nullptr, BCRYPT_RSAPUBLIC_BLOB, blob.data(), size,
                                    &size, 0))) {
        *reason = L"BCryptExportKey failed";
        return false;
    }
    const auto* header = reinterpret_cast<const BCRYPT_RSAKEY_BLOB*>(blob.data());
    const uint8_t* e = blob.data() + sizeof(BCRYPT_RSAKEY_BLOB);
    const uint8_t* n = e + header->cbPublicExp;
    // OAEP's seed from the system's generator, as CNG takes it: libgcrypt's own generator
    // would first gather entropy by polling the system, which takes milliseconds under Wine.
    uint8_t seed[32];
    if (!NT_SUCCESS(BCryptGenRandom(nullptr, seed, sizeof seed, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        *reason = L"BCryptGenRandom failed";
        return false;
    }
    InitialiseGcrypt();
    gcry_sexp_t publicKey = nullptr, data = nullptr, result = nullptr;
    bool ok = gcry_sexp_build(&publicKey, nullptr, "(public-key (rsa (n %b) (e %b)))",
                              static_cast<int>(header->cbModulus), n,
                              static_cast<int>(header->cbPublicExp), e) == 0 &&
              gcry_sexp_build(&data, nullptr,
                              "(data (flags oaep) (hash-algo sha256) (value %b) "
                              "(random-override %b))",
                              32, aesKey, static_cast<int>(sizeof seed), seed) == 0 &&
              gcry_pk_encrypt(&result, data, publicKey) == 0;
    SecureZeroMemory(seed, sizeof seed);
    if (ok) {
        gcry_sexp_t a = gcry_sexp_find_token(result, "a", 0);
        size_t length = 0;
        const char* bytes = a ? gcry_sexp_nth_data(a, 1, &length) : nullptr;
        ok = bytes != nullptr && length <= header->cbModulus;
        if (ok) {
            // Left-padded to the modulus's length, as RSAES-OAEP's output is.
            wrapped->assign(header->cbModulus - length, 0);
            wrapped->insert(wrapped->end(), bytes, bytes + length);
        }
        gcry_sexp_release(a);
    }
    gcry_sexp_release(result);
    gcry_sexp_release(data);
    gcry_sexp_release(publicKey);
    if (!ok) *reason = L"libgcrypt's RSA-OAEP failed";
    return ok;
}

}  // namespace

bool WrapRecordKey(const EvidenceKey& key, const uint8_t (&aesKey)[32],
                   std::vector<uint8_t>* wrapped, std::wstring* reason) {
    if (CngWrapRecordKey(key, aesKey, wrapped, reason)) return true;
    return GcryptWrap(key, aesKey, wrapped, reason);
}
