/*
 * Speaks the scanner protocols over the drive pass-through bus. OpenDevices walks the drive
 * letters, keeps each handle whose probe answers and selects family 2; ReadSensorImage and
 * ReadIdentification then dispatch on kind_ to the per-family routines. Family 2 puts its command
 * in the CDB and collects the answer as a status block plus a data block. Families 0 and 1
 * exchange checksummed framed packets, and family 4 writes a checked command packet and reads its
 * answer after a pause. Every exchange goes through Pass, and description text gets the shared GBK
 * suffix before it is written to the work buffer as UTF-16LE.
 */
#include "livescan/transport.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "livescan/gbk.h"
#include "livescan/image.h"

namespace ridgeon {

// ",岚曜身份证指纹采集器,KT_9900" in code page 936.
const char kDescriptionSuffixGbk[] =
    ",\xE1\xB0\xEA\xD7\xC9\xED\xB7\xDD\xD6\xA4\xD6\xB8\xCE\xC6\xB2\xC9\xBC\xAF\xC6\xF7,KT_9900";

namespace {

constexpr uint32_t kFamily2Timeout = 1000;
// Size of the family-2 status block. Byte 1 is the device's error flag, and bytes 8 to 11 hold the
// little-endian length of the data that follows.
constexpr int kStatusBytes = 12;

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// Every family-2 exchange uses a 10-byte CDB, which the caller fills, and kFamily2Timeout as its
// timeoutSeconds.
ScsiRequest Family2Request(bool dataIn, uint8_t* data, uint32_t length) {
    ScsiRequest r;
    r.cdbLength = 10;
    r.dataIn = dataIn;
    r.data = data;
    r.length = length;
    r.timeoutSeconds = kFamily2Timeout;
    return r;
}

}  // namespace

void Transport::Pause(int milliseconds) {
    if (sleep_) {
        sleep_(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

DriveHandle Transport::Handle(int channel) const {
    if (channel < 0 || channel >= channelCount_ || channel >= kMaxChannels) return nullptr;
    return handles_[channel];
}

// Both result fields are cleared first, so values left in a reused request cannot pass as this
// exchange's. A nonzero SCSI status, such as the check condition for an unknown command, counts as
// failure.
bool Transport::Pass(DriveHandle h, ScsiRequest& request) {
    if (!h) return false;
    request.scsiStatus = 0;
    request.transferred = 0;
    if (!bus_.Exchange(h, request) || request.scsiStatus != 0) return false;
    // A transfer length beyond what was asked for cannot have landed in the buffer.
    if (request.transferred > request.length) request.transferred = request.length;
    return true;
}

// Always resets kind_ to family 2, discarding any earlier SetKind, and fills handles_ from index 0
// in drive-letter order. Only removable and CD-ROM letters are opened, a handle whose probe fails
// is closed at once, and scanning stops at kMaxChannels.
int Transport::OpenDevices() {
    kind_ = 2;
    channelCount_ = 0;
    for (char letter = 'C'; letter <= 'Z' && channelCount_ < kMaxChannels; ++letter) {
        DriveKind kind = bus_.KindOf(letter);
        if (kind != DriveKind::Removable && kind != DriveKind::CdRom) continue;
        DriveHandle h = bus_.Open(letter);
        if (!h) continue;
        if (Probe(h)) {
            handles_[channelCount_++] = h;
        } else {
            bus_.Close(h);
        }
    }
    return channelCount_ > 0 ? kOk : kNoDevice;
}

// Walks every slot, not only the first channelCount_, and nulls each one, so a later call such as
// the destructor's closes nothing twice.
int Transport::CloseDevices() {
    // Drive handles are closed whichever family is selected.
    for (int i = 0; i < kMaxChannels; ++i) {
        if (handles_[i]) bus_.Close(handles_[i]);
        handles_[i] = nullptr;
    }
    channelCount_ = 0;
    return kOk;
}

// A two-byte read with CDB C0. A scanner answers 5A A5, which Le16 reads as 0xA55A.
bool Transport::Probe(DriveHandle h) {
    uint8_t answer[2] = {};
    ScsiRequest r = Family2Request(true, answer, sizeof answer);
    r.cdb[0] = 0xC0;
    return Pass(h, r) && Le16(answer) == 0xA55A;
}

// Only the first 10 bytes of the block reach the CDB: EF 01, the code, 0, first and second
// little-endian, then the low half of a zero length. No data phase follows.
bool Transport::SendCommand(DriveHandle h, uint8_t code, uint16_t first, uint16_t second) {
    ScsiRequest r = Family2Request(false, nullptr, 0);
    uint8_t block[12] = {0xEF, 0x01, code, 0};
    PutLe16(block + 4, first);
    PutLe16(block + 6, second);
    PutLe32(block + 8, 0);  // no data goes with any command used
    std::memcpy(r.cdb, block, 10);
    return Pass(h, r);
}

ResponseStatus Transport::ReadResponse(DriveHandle h, uint8_t* into, uint32_t capacity,
                                       uint32_t* stored) {
    *stored = 0;
    uint8_t status[kStatusBytes] = {};
    ScsiRequest r = Family2Request(true, status, kStatusBytes);
    r.cdb[0] = 0xEF;
    r.cdb[1] = 0x02;
    if (!Pass(h, r)) return ResponseStatus::kExchangeFailed;
    if (status[1] != 0) return ResponseStatus::kDeviceError;
    // Bytes 8 to 11 announce the data length. When nothing is announced, or into is null, the call
    // ends here with kOk and stored 0, and no data read is made.
    uint32_t announced = Le32(status + 8);
    if (announced == 0 || !into) return ResponseStatus::kOk;
    // The device's figure is not trusted with the buffer: never ask for more than fits.
    uint32_t ask = announced < capacity ? announced : capacity;
    // ask is 0 only when capacity is 0. Otherwise, with announced 70000 and capacity 65536 for
    // example, the EF 03 data read asks for 65536.
    if (ask == 0) return ResponseStatus::kOk;
    ScsiRequest d = Family2Request(true, into, ask);
    d.cdb[0] = 0xEF;
    d.cdb[1] = 0x03;
    if (!Pass(h, d)) return ResponseStatus::kExchangeFailed;
    *stored = d.transferred;
    return ResponseStatus::kOk;
}

// Makes passes over parts 0 to 3. Each part gets command 7 once, then command 1 for halves 0 and
// 1, and each answer is appended at raw + got with only the remaining room as capacity, so the
// frame cannot overrun. Returns true as soon as kSensorBytes have arrived, keeps passing while
// passes add bytes, and fails on any exchange or device error.
bool Transport::ReadImageFamily2(DriveHandle h, uint8_t* raw) {
    uint32_t got = 0;
    for (;;) {
        const uint32_t atPassStart = got;
        for (uint16_t part = 0; part < 4; ++part) {
            for (uint16_t half = 0; half < 2; ++half) {
                if (half == 0 && !SendCommand(h, 7, part, 0)) return false;
                if (!SendCommand(h, 1, part, half)) return false;
                uint32_t n = 0;
                if (ReadResponse(h, raw + got, kSensorBytes - got, &n) != ResponseStatus::kOk)
                    return false;
                got += n;
                if (got >= static_cast<uint32_t>(kSensorBytes)) return true;
            }
        }
        if (got == atPassStart) return false;  // a whole pass brought nothing: give up
    }
}

void WriteDescriptionText(const uint8_t* text, uint32_t length, uint8_t* work, int maxUnits) {
    if (maxUnits <= 0) return;
    // The text ends at its first zero byte; its first byte is not part of the description.
    uint32_t end = 0;
    while (end < length && text[end] != 0) ++end;
    char16_t units[kDescriptionBytes / 2];
    // One unit is kept for the terminator, and the count is capped at the local array. For
    // example, maxUnits 4 allows 3 units at work[1..6] with the zero at work[7..8]; an empty text
    // writes only the zero at work[1..2].
    size_t limit = static_cast<size_t>(maxUnits) - 1;
    if (limit > sizeof units / sizeof units[0]) limit = sizeof units / sizeof units[0];
    size_t n = 0;
    if (end > 1)
        n = GbkToUtf16(reinterpret_cast<const char*>(text) + 1, end - 1, units, limit);
    for (size_t i = 0; i < n; ++i) PutLe16(work + 1 + 2 * i, units[i]);
    PutLe16(work + 1 + 2 * n, 0);
}

// Command 8 with first 20 asks for the description. A device error flag maps to kProtocolError,
// and a failed exchange maps to kExchangeFailed.
int Transport::IdentifyFamily2(DriveHandle h, uint8_t* work) {
    if (!SendCommand(h, 8, 20, 0)) return kExchangeFailed;
    uint8_t text[kDescriptionBytes] = {};
    const uint32_t suffix = sizeof kDescriptionSuffixGbk - 1;
    uint32_t n = 0;
    // Room is kept for the suffix and a terminating zero.
    switch (ReadResponse(h, text, kDescriptionBytes - suffix - 1, &n)) {
        case ResponseStatus::kOk: break;
        case ResponseStatus::kExchangeFailed: return kExchangeFailed;
        case ResponseStatus::kDeviceError: return kProtocolError;
    }
    // Pass clamps n to the capacity asked for, so this index stays inside text. len then stops at
    // any embedded zero, and the suffix is copied there together with its terminator.
    text[n] = 0;
    uint32_t len = 0;
    while (len < n && text[len] != 0) ++len;
    std::memcpy(text + len, kDescriptionSuffixGbk, suffix + 1);
    // From byte 1 on, two bytes per unit, ending inside the 1024-byte work buffer.
    WriteDescriptionText(text, len + suffix, work, (kDescriptionBytes - 1) / 2);
    return kOk;
}

// --- Families 0 and 1 --------------------------------------------------------------------

bool Transport::SendPacket(DriveHandle h, const uint8_t* payload, uint16_t payloadLength) {
    // Frame layout: EF 01, address FF FF FF FF, type 1, the big-endian length of payload plus the
    // two sum bytes, the payload, then the big-endian sum of type, length and payload. Payload 30
    // 02 gives length 00 04 and sum 1 + 0 + 4 + 0x30 + 2, sent as 00 37. At most 53 payload bytes
    // fit.
    uint8_t packet[64] = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    if (payloadLength > sizeof packet - 11) return false;
    const uint32_t length = payloadLength + 2u;
    packet[7] = static_cast<uint8_t>(length >> 8);
    packet[8] = static_cast<uint8_t>(length);
    uint32_t sum = packet[6] + packet[7] + packet[8];
    for (uint16_t i = 0; i < payloadLength; ++i) {
        packet[9 + i] = payload[i];
        sum += payload[i];
    }
    packet[9 + payloadLength] = static_cast<uint8_t>(sum >> 8);
    packet[10 + payloadLength] = static_cast<uint8_t>(sum);
    ScsiRequest r;
    r.cdb[0] = 0x86;
    r.cdbLength = 10;
    r.data = packet;
    r.length = 11u + payloadLength;
    r.timeoutSeconds = 2;
    return Pass(h, r);
}

bool Transport::ReadBytes(DriveHandle h, uint8_t* into, uint32_t length, uint32_t* stored) {
    *stored = 0;
    uint8_t pair[2] = {};
    ScsiRequest r;
    r.cdb[0] = 0x85;
    r.cdbLength = 10;
    r.dataIn = true;
    r.timeoutSeconds = 2;
    // The device cannot send a single byte: a one-byte read goes through a two-byte buffer.
    r.data = length == 1 ? pair : into;
    r.length = length == 1 ? 2 : length;
    if (!Pass(h, r)) return false;
    if (length == 1) {
        into[0] = pair[0];
        *stored = r.transferred > 0 ? 1 : 0;
    } else {
        *stored = r.transferred;
    }
    return true;
}

namespace {
// An acknowledgement: the frame start and type 7; its result byte follows the length.
bool IsAcknowledgement(const uint8_t* a, uint32_t stored) {
    return stored >= 10 && a[0] == 0xEF && a[1] == 0x01 && a[6] == 0x07;
}
}  // namespace

// Command 30 with the channel must be acknowledged with result byte 0 before command 3F makes the
// device stream the frame. The frame is taken as two reads of half the sensor size, and a short
// half fails the whole read.
bool Transport::ReadImagePacketFamily(DriveHandle h, int channel, uint8_t* raw) {
    const uint8_t prepare[2] = {0x30, static_cast<uint8_t>(channel)};
    if (!SendPacket(h, prepare, sizeof prepare)) return false;
    uint8_t ack[64] = {};
    uint32_t stored = 0;
    if (!ReadBytes(h, ack, sizeof ack, &stored) || !IsAcknowledgement(ack, stored) || ack[9] != 0)
        return false;
    const uint8_t upload[2] = {0x3F, static_cast<uint8_t>(channel)};
    if (!SendPacket(h, upload, sizeof upload)) return false;
    const uint32_t half = kSensorBytes / 2;
    for (int i = 0; i < 2; ++i) {
        if (!ReadBytes(h, raw + i * half, half, &stored) || stored < half) return false;
    }
    return true;
}

// Command 44 01 asks for the identification. work always receives 256 bytes, even after a failure,
// and answer is zero-filled first so bytes that never arrived copy as zeros. A nonzero result byte
// still returns kOk.
int Transport::IdentifyPacketFamily(DriveHandle h, uint8_t* work) {
    const uint8_t ask[2] = {0x44, 0x01};
    uint8_t answer[512] = {};
    uint32_t stored = 0;
    bool ok = SendPacket(h, ask, sizeof ask) && ReadBytes(h, answer, sizeof answer, &stored) &&
              IsAcknowledgement(answer, stored);
    // 256 bytes from after the result byte, or from the result byte itself when the
    // device reported a failure.
    const uint8_t* from = (ok && answer[9] == 0) ? answer + 10 : answer + 9;
    std::memcpy(work, from, 256);
    return ok ? kOk : kExchangeFailed;
}

// --- Family 4 ----------------------------------------------------------------------------

namespace {
constexpr int kPacket4Bytes = 26;

constexpr int kPauseBeforeRead = 80;

// CDB EF op carries the transfer length in bytes 4 and 5, so one request moves at most 65535
// bytes. Reads use timeoutSeconds 3000 and writes use 5.
ScsiRequest Family4Request(uint8_t op, bool dataIn, uint8_t* data, uint32_t length) {
    ScsiRequest r;
    r.cdb[0] = 0xEF;
    r.cdb[1] = op;
    r.cdb[4] = static_cast<uint8_t>(length);
    r.cdb[5] = static_cast<uint8_t>(length >> 8);
    r.cdbLength = 6;
    r.dataIn = dataIn;
    r.data = data;
    r.length = length;
    r.timeoutSeconds = dataIn ? 3000 : 5;
    return r;
}

// An answer is valid when bytes 4 and 5 echo the command code and bytes 24 and 25 equal the sum of
// bytes 0 to 23 modulo 65536.
bool AnswerValid(const uint8_t* a, uint8_t code) {
    uint32_t sum = 0;
    for (int i = 0; i < kPacket4Bytes - 2; ++i) sum += a[i];
    return Le16(a + 4) == code && Le16(a + kPacket4Bytes - 2) == (sum & 0xFFFF);
}
}  // namespace

// Writes 55 AA 00 00, the code, 0, the little-endian parameter and the sum with op 11, then reads
// the answer with op 12. Code 20 with parameter 0 sums to 0x11F, sent as 1F 01. With
// retryBadAnswer, a short or invalid answer is read a second time without resending the command.
int Transport::Command4(DriveHandle h, uint8_t code, uint16_t parameter, uint8_t* answer,
                        bool retryBadAnswer) {
    uint8_t packet[kPacket4Bytes] = {0x55, 0xAA, 0, 0};
    packet[4] = code;
    PutLe16(packet + 6, parameter);
    uint32_t sum = 0;
    for (int i = 0; i < kPacket4Bytes - 2; ++i) sum += packet[i];
    PutLe16(packet + kPacket4Bytes - 2, sum);
    ScsiRequest w = Family4Request(0x11, false, packet, kPacket4Bytes);
    if (!Pass(h, w)) return kExchangeFailed;
    for (int attempt = 0; attempt < (retryBadAnswer ? 2 : 1); ++attempt) {
        std::memset(answer, 0, kPacket4Bytes);
        Pause(kPauseBeforeRead);
        ScsiRequest r = Family4Request(0x12, true, answer, kPacket4Bytes);
        if (!Pass(h, r)) return kExchangeFailed;
        if (r.transferred == kPacket4Bytes && AnswerValid(answer, code)) return kOk;
    }
    return kProtocolError;
}

// Command 20, retried, must report result 0 or 40. Command 22 with parameter 1 must then report 0,
// and its two 16-bit figures at bytes 10 and 12 multiply to the byte count, capped at
// kSensorBytes. Zero due bytes give false.
bool Transport::ReadImageFamily4(DriveHandle h, uint8_t* raw) {
    uint8_t answer[kPacket4Bytes];
    if (Command4(h, 0x20, 0, answer, true) != kOk) return false;
    uint32_t result = Le16(answer + 8);
    if (result != 0 && result != 40) return false;
    if (Command4(h, 0x22, 1, answer, false) != kOk || Le16(answer + 8) != 0) return false;
    uint32_t due = Le16(answer + 10) * Le16(answer + 12);
    if (due > static_cast<uint32_t>(kSensorBytes)) due = kSensorBytes;
    // A count above the 16-bit CDB length field is read in pieces of 60000, so 70000 bytes arrive
    // as 60000 then 10000. A read that brings nothing fails the loop.
    const uint32_t piece = due > 65535 ? 60000 : due;
    uint32_t got = 0;
    while (got < due) {
        uint32_t ask = due - got < piece ? due - got : piece;
        Pause(kPauseBeforeRead);
        ScsiRequest r = Family4Request(0x16, true, raw + got, ask);
        if (!Pass(h, r) || r.transferred == 0) return false;
        got += r.transferred;
    }
    return due > 0;
}

// Command 09 must check out. Op 15 then reads an 8-byte header whose bytes 6 and 7 give the length
// of the rest, capped at 512. Op 14 reads that rest, which must echo code 09 at bytes 4 and 5 and
// end in its own sum.
int Transport::IdentifyFamily4(DriveHandle h, uint8_t* work) {
    uint8_t answer[kPacket4Bytes];
    int rc = Command4(h, 0x09, 0, answer, false);
    if (rc != kOk) return rc == kProtocolError ? kProtocolError : kExchangeFailed;
    // An 8-byte header announces the rest, which is then read whole.
    uint8_t header[8] = {};
    Pause(kPauseBeforeRead);
    ScsiRequest hr = Family4Request(0x15, true, header, sizeof header);
    if (!Pass(h, hr) || hr.transferred < sizeof header) return kExchangeFailed;
    uint8_t rest[512] = {};
    uint32_t restLength = Le16(header + 6);
    if (restLength > sizeof rest) restLength = sizeof rest;
    if (restLength < 12) return kExchangeFailed;  // command, result and sum at the least
    Pause(kPauseBeforeRead);
    ScsiRequest rr = Family4Request(0x14, true, rest, restLength);
    if (!Pass(h, rr) || rr.transferred < restLength) return kExchangeFailed;
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 2 < restLength; ++i) sum += rest[i];
    if (Le16(rest + 4) != 0x09 || Le16(rest + restLength - 2) != (sum & 0xFFFF))
        return kProtocolError;
    // "531806472", the device's own text (the data part after the result), the suffix.
    uint8_t text[kDescriptionBytes] = {};
    const char prefix[] = "531806472";
    uint32_t len = sizeof prefix - 1;
    std::memcpy(text, prefix, len);
    const uint32_t suffix = sizeof kDescriptionSuffixGbk - 1;
    // Copies from byte 10 up to the checksum. Copying stops at a zero, or when only room for the
    // suffix and its terminator is left in text.
    for (uint32_t i = 10; i + 2 < restLength && rest[i] != 0 && len + suffix + 1 < sizeof text; ++i)
        text[len++] = rest[i];
    std::memcpy(text + len, kDescriptionSuffixGbk, suffix + 1);
    WriteDescriptionText(text, len + suffix, work, (kDescriptionBytes - 1) / 2);
    return kOk;
}

// --- Dispatch by family ------------------------------------------------------------------

bool Transport::ReadSensorImage(int channel, uint8_t* raw) {
    DriveHandle h = Handle(channel);
    if (!h) return false;
    // kind_ is 2 after OpenDevices unless SetKind has changed it since. Any kind other than 0, 1,
    // 2 and 4 fails.
    switch (kind_) {
        case 2: return ReadImageFamily2(h, raw);
        case 0: return ReadImagePacketFamily(h, channel, raw);
        case 1: {
            // The frame arrives with rows of 257 bytes and is straightened in place.
            if (!ReadImagePacketFamily(h, channel, raw)) return false;
            KeystoneCorrection(raw);
            return true;
        }
        case 4: return ReadImageFamily4(h, raw);
        default: return false;  // family 3 speaks over driver pipes this library never opened
    }
}

int Transport::ReadIdentification(int channel, uint8_t* work) {
    DriveHandle h = Handle(channel);
    if (!h) return kExchangeFailed;
    switch (kind_) {
        case 2: return IdentifyFamily2(h, work);
        case 0:
        case 1: return IdentifyPacketFamily(h, work);
        case 4: return IdentifyFamily4(h, work);
        default: return kExchangeFailed;
    }
}

}  // namespace ridgeon
