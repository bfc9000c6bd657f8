/*
 * Checks the evidence record embedded in a PNG, one stage after another, and stops at the first
 * stage that fails. VerifyPicture scans the PNG and checks that the record is bound to the picture
 * by a hash. It then checks the key id, unwraps the AES key and opens the AES-GCM payload. If the
 * record is compressed, InflateBounded expands it within kPayloadMax. Last, the InkML is parsed
 * and compared with the PNG header and the record. Fields are filled in as each stage passes
 * (size, key id, InkML text), so a failing verdict still carries whatever was learned before the
 * failure.
 */
#include "verifier/verify_record.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "verifier/png_record.h"
#include "verifier/xml_tree.h"

namespace sigverify {

// Each enumerator has a name; "?" is returned only for a value outside the enumeration, such as an
// integer cast to Outcome.
const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Verified: return "verified";
        case Outcome::NoRecord: return "no record";
        case Outcome::BindingBroken: return "binding broken";
        case Outcome::CannotDecrypt: return "cannot decrypt";
        case Outcome::Malformed: return "malformed";
        case Outcome::InputError: return "input error";
    }
    return "?";
}

// Input is fed in slices, because avail_in is a uInt. Output is taken in 64 KiB steps, and the
// limit is checked before each step is appended, so out never grows past limit. Example: with
// limit 100, 60 bytes already kept and a step producing 50, the total 110 fails.
bool InflateBounded(ByteView stream, size_t limit, Bytes& out, std::string& error) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "the decompressor could not start";
        return false;
    }
    out.clear();
    size_t fed = 0;
    uint8_t buffer[64 * 1024];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0 && fed < stream.size) {
            // A slice is capped at UINT_MAX / 2, which fits in uInt even when stream.size exceeds
            // 4 GiB.
            const size_t n = std::min<size_t>(stream.size - fed, UINT_MAX / 2);
            z.next_in = const_cast<Bytef*>(stream.data + fed);
            z.avail_in = uInt(n);
            fed += n;
        }
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof buffer - z.avail_out;
        if (status != Z_OK && status != Z_STREAM_END) {
            // Z_BUF_ERROR means no progress was possible; with every input byte already consumed,
            // that can only be a stream that ends early.
            if (status == Z_BUF_ERROR && z.avail_in == 0 && fed == stream.size)
                error = "the compressed payload is cut short";
            else
                error = std::string("the compressed payload is damaged: ") +
                        (z.msg ? z.msg : "zlib error " + std::to_string(status));
            inflateEnd(&z);
            return false;
        }
        if (out.size() + produced > limit) {
            error = "the payload inflates to more than " + std::to_string(limit) + " bytes";
            inflateEnd(&z);
            return false;
        }
        out.insert(out.end(), buffer, buffer + produced);
    }
    // After Z_STREAM_END, any input still held in avail_in, or never fed at all, is extra data and
    // rejects the whole stream.
    const bool trailing = z.avail_in != 0 || fed != stream.size;
    inflateEnd(&z);
    if (trailing) {
        error = "bytes follow the compressed payload";
        return false;
    }
    return true;
}

namespace {

// v is taken by value, so the width, height, key id and InkML already set stay in the returned
// verdict.
PictureVerdict Verdict(PictureVerdict v, Outcome outcome, std::string reason) {
    v.outcome = outcome;
    v.reason = std::move(reason);
    return v;
}

}  // namespace

PictureVerdict VerifyPicture(ByteView png, const PrivateKey& key) {
    PictureVerdict v;
    const PngScan scan = ScanPng(png);
    v.pictureWidth = scan.width;
    v.pictureHeight = scan.height;
    if (scan.result == PngScanResult::NoRecord)
        return Verdict(std::move(v), Outcome::NoRecord, "the picture carries no evidence record");
    if (scan.result == PngScanResult::Malformed) return Verdict(std::move(v), Outcome::Malformed, scan.error);

    const RecordContainer& rec = scan.record;
    v.keyId = HexOf(rec.keyId);
    const size_t chunkEnd = scan.chunkOffset + scan.chunkSize;
    // The hash covers the whole file except the record chunk, so embedding the record does not
    // change the hash it stores. Example: for a 1000-byte file with a 50-byte chunk at offset 200,
    // bytes 0–199 and 250–999 are hashed.
    const Bytes hash = Sha256({png.Sub(0, scan.chunkOffset), png.Sub(chunkEnd, png.size - chunkEnd)});
    if (!std::equal(hash.begin(), hash.end(), rec.pictureHash.data))
        return Verdict(std::move(v), Outcome::BindingBroken,
                       "the picture does not match its record: it was changed after signing, "
                       "or the record was moved here from another picture");

    // The key ids are compared before any unwrapping is tried, so a record meant for another key
    // is reported with its own key id rather than as a failed decryption.
    const Bytes keyId = key.PublicKeyId();
    if (keyId.size() != kSha256Size || !std::equal(keyId.begin(), keyId.end(), rec.keyId.data))
        return Verdict(std::move(v), Outcome::CannotDecrypt,
                       "the record is encrypted for another key (key id " + v.keyId + ")");
    Bytes aesKey;
    std::string why;
    if (!key.UnwrapKey(rec.wrappedKey, aesKey, why))
        return Verdict(std::move(v), Outcome::CannotDecrypt, why);
    Bytes payload;
    // The GCM tag covers both the ciphertext and rec.authenticated, so a change to either one
    // fails here.
    if (!AesGcmOpen(aesKey, rec.nonce, rec.authenticated, rec.ciphertext, rec.tag, payload))
        return Verdict(std::move(v), Outcome::CannotDecrypt,
                       "the record fails its authentication: it was altered");

    if (rec.compressed) {
        Bytes text;
        std::string error;
        if (!InflateBounded(payload, kPayloadMax, text, error))
            return Verdict(std::move(v), Outcome::Malformed, error);
        payload.swap(text);
    }
    // The text is kept in the verdict even when the parsing below rejects it.
    v.inkml.assign(payload.begin(), payload.end());

    XmlElement root;
    std::string error;
    if (!ParseXml(v.inkml, XmlLimits(), root, error))
        return Verdict(std::move(v), Outcome::Malformed, "the InkML is not well-formed: " + error);
    if (!ReadInkml(root, v.record, error))
        return Verdict(std::move(v), Outcome::Malformed, "the InkML is not a signature record: " + error);
    // The widths are compared as int64_t, so a negative value in the InkML can never match a
    // uint32_t header value.
    if (v.record.pictureWidth != int64_t(scan.width) || v.record.pictureHeight != int64_t(scan.height))
        return Verdict(std::move(v), Outcome::Malformed,
                       "the InkML gives the picture another size than its PNG header");
    // This compares strings exactly, so the InkML's hash must be written just as HexOf writes it,
    // letter case included.
    if (v.record.pictureSha256 != HexOf(rec.pictureHash))
        return Verdict(std::move(v), Outcome::Malformed,
                       "the InkML names another picture than its record");
    v.outcome = Outcome::Verified;
    return v;
}

}  // namespace sigverify
