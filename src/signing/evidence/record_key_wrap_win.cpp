// The program wraps the record's key with the system's own RSA-OAEP.
#include "signing/evidence/evidence_win.h"

bool WrapRecordKey(const EvidenceKey& key, const uint8_t (&aesKey)[32],
                   std::vector<uint8_t>* wrapped, std::wstring* reason) {
    return CngWrapRecordKey(key, aesKey, wrapped, reason);
}
