// Checking one picture's evidence record, in the order the record format fixes: the chunk,
// the binding to the picture, the decryption, the InkML. Platform-neutral (the cryptography
// and the XML parser are behind record_crypto.h and xml_tree.h).
#pragma once

#include <string>

#include "verifier/evidence_bytes.h"
#include "verifier/inkml_record.h"
#include "verifier/record_crypto.h"

namespace sigverify {

// The results, in rising order of gravity; the verifier's exit codes are these values.
enum class Outcome {
    Verified = 0,
    NoRecord = 1,
    BindingBroken = 2,
    CannotDecrypt = 3,
    Malformed = 4,
    InputError = 5,  // a file that cannot be read or written, or an unusable key
};
constexpr int kUsageError = 6;

const char* OutcomeName(Outcome outcome);

constexpr size_t kPayloadMax = 64u * 1024 * 1024;

struct PictureVerdict {
    Outcome outcome = Outcome::Malformed;
    std::string reason;   // what went wrong, for every outcome but Verified
    uint32_t pictureWidth = 0, pictureHeight = 0;  // from the PNG header
    std::string keyId;    // of the record, hexadecimal, once the chunk was read
    std::string inkml;    // the decrypted InkML text, once decrypted
    InkRecord record;     // when Verified
};

// Checks the PNG file's record with the key.
PictureVerdict VerifyPicture(ByteView png, const PrivateKey& key);

// Inflates a zlib stream (RFC 1950) of at most `limit` bytes; false with the reason.
bool InflateBounded(ByteView stream, size_t limit, Bytes& out, std::string& error);

}  // namespace sigverify
