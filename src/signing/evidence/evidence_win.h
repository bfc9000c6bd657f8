// The evidence record on Windows: the examiner's public key, and sealing the pen's record into
// the signature picture (SHA-256, AES-256-GCM and RSA-OAEP through CNG).
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signing/evidence/inkml_writer.h"
#include "signing/evidence/pen_record.h"

// An RSA public key from a PEM ("-----BEGIN PUBLIC KEY-----") or DER SubjectPublicKeyInfo
// file, 2048 to 8192 bits.
class EvidenceKey {
public:
    // Null, with a reason for the log, when the file cannot be read or holds no usable key.
    static std::unique_ptr<EvidenceKey> Load(const std::wstring& path, std::wstring* reason);
    ~EvidenceKey();
    EvidenceKey(const EvidenceKey&) = delete;
    EvidenceKey& operator=(const EvidenceKey&) = delete;

    BCRYPT_KEY_HANDLE Handle() const { return key_; }
    // SHA-256 of the key's DER SubjectPublicKeyInfo (re-encoded, so canonical).
    const uint8_t (&KeyId() const)[32] { return keyId_; }
    unsigned Bits() const { return bits_; }

private:
    EvidenceKey() = default;
    BCRYPT_ALG_HANDLE rsa_ = nullptr;
    BCRYPT_KEY_HANDLE key_ = nullptr;
    uint8_t keyId_[32] = {};
    unsigned bits_ = 0;
};

// The path the setting names: a relative path is taken from the cfg folder.
std::wstring EvidenceKeyPath(const std::wstring& setting, const std::wstring& cfgFolder);

// The key the setting names, read once for the program's life: null without a setting; a key
// that cannot be used is reported with one "[Evidence] ..." line through `log` and treated as
// none (the signatures are then delivered without a record); a usable one is announced.
std::unique_ptr<EvidenceKey> LoadConfiguredEvidenceKey(
    const std::wstring& setting, const std::wstring& cfgFolder,
    const std::function<void(const std::wstring& line)>& log);

// Wraps the record's AES key for the examiner: RSA-OAEP with SHA-256, MGF1 with SHA-256, no
// label. In a file of its own, so that builds running where the system lacks OAEP can link
// their own; the program's calls CngWrapRecordKey.
bool WrapRecordKey(const EvidenceKey& key, const uint8_t (&aesKey)[32],
                   std::vector<uint8_t>* wrapped, std::wstring* reason);
// CNG's RSA-OAEP (BCryptEncrypt with BCRYPT_PAD_OAEP).
bool CngWrapRecordKey(const EvidenceKey& key, const uint8_t (&aesKey)[32],
                      std::vector<uint8_t>* wrapped, std::wstring* reason);

// Where the time of one sealing goes, in milliseconds.
struct EvidenceTimings {
    double serialise = 0;  // InkML
    double compress = 0;
    double encrypt = 0;    // fresh key and nonce, wrap, AES-GCM
    double wrap = 0;       // of which the RSA-OAEP wrap of the key
    double embed = 0;      // hash of the picture, the chunk into it
    double write = 0;      // the file written and put in place (AttachEvidence only)
    size_t inkmlBytes = 0;
    size_t chunkBytes = 0;  // the whole chunk: length, type, data, CRC
};

// Seals `record` into the PNG bytes `png`: hashes them, writes the InkML with the hash and
// the signing time (now, UTC), compresses, encrypts for `key` and inserts the chunk before
// IEND. False with a reason; `out` is then empty.
bool SealEvidence(const std::vector<uint8_t>& png, const EvidenceKey& key, const PenRecord& record,
                  EvidenceCircumstances circumstances, std::vector<uint8_t>* out,
                  std::wstring* reason, EvidenceTimings* timings = nullptr);

// The same for the picture file at `path`, replaced by the sealed file only once that has
// been written completely. False with a reason; the file is then as it was.
bool AttachEvidence(const std::wstring& path, const EvidenceKey& key, const PenRecord& record,
                    const EvidenceCircumstances& circumstances, std::wstring* reason,
                    EvidenceTimings* timings = nullptr);
