/*
 * Simulates scanners on a drive-letter bus. Each attached letter holds a SimDrive configuration
 * plus runtime state, and opened handles are counter ids mapped back to their letters. Exchange
 * finds the letter, runs the optional onExchange hook outside the lock, then answers under the
 * lock: first the probe for any scanner, then by protocol, with the family-2 command, status and
 * data triple, framed packets for protocol 0, or checked packets for protocol 4. Answers are
 * staged in pending, header or stream and handed out by later reads. Counters of opens, bad
 * closes, exchanges, data reads and bad packets can be read through the getters.
 */
#include "livescan/transport_sim.h"

#include <cmath>
#include <cstring>

#include "livescan/codes.h"

namespace ridgeon {

// Draws concentric rings around column 128, row 180, squeezed vertically by 0.8. Inside radius 120
// the grey is 120 + 100·cos(0.75·d), and outside it is 225; the centre pixel, for example, is 220.
std::vector<uint8_t> FingerFrame() {
    std::vector<uint8_t> f(kSensorBytes);
    for (int r = 0; r < kSensorHeight; ++r) {
        for (int c = 0; c < kSensorWidth; ++c) {
            const double dx = c - 128.0, dy = (r - 180.0) * 0.8;
            const double d = std::sqrt(dx * dx + dy * dy);
            uint8_t v = 225;
            if (d < 120.0) v = static_cast<uint8_t>(120.0 + 100.0 * std::cos(d * 0.75));  // ridges
            f[static_cast<size_t>(r) * kSensorWidth + c] = v;
        }
    }
    return f;
}

std::vector<uint8_t> EmptyFrame(uint8_t grey) { return std::vector<uint8_t>(kSensorBytes, grey); }

// Replaces the letter's whole runtime state, so re-attaching starts a fresh frame with empty
// answer queues. The returned reference lets the caller adjust the config afterwards.
SimDrive& SimBus::Attach(char letter, SimDrive drive) {
    std::lock_guard<std::mutex> lock(mutex_);
    DriveState& d = drives_[letter];
    d = DriveState{};
    d.config = std::move(drive);
    return d.config;
}

// Keeps the entry and any open handles. Afterwards KindOf reports NoRootDir, Open fails, and
// exchanges on old handles return false.
void SimBus::Detach(char letter) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = drives_.find(letter);
    if (it != drives_.end()) it->second.present = false;
}

SimDrive* SimBus::Drive(char letter) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = drives_.find(letter);
    return it == drives_.end() ? nullptr : &it->second.config;
}

DriveKind SimBus::KindOf(char letter) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = drives_.find(letter);
    if (it == drives_.end() || !it->second.present) return DriveKind::NoRootDir;
    return it->second.config.kind;
}

// Handles are ids from a counter, cast to pointers and mapped back to their letter. The drive must
// be present and configured to open.
DriveHandle SimBus::Open(char letter) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = drives_.find(letter);
    if (it == drives_.end() || !it->second.present || !it->second.config.opens) return nullptr;
    DriveState& d = it->second;
    d.cursor = 0;  // a fresh handle starts a fresh frame
    d.pending.clear();
    ++opens_;
    uintptr_t id = nextHandle_++;
    handles_[id] = letter;
    return reinterpret_cast<DriveHandle>(id);
}

// Closing an unknown or already closed handle only counts a bad close.
void SimBus::Close(DriveHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handles_.erase(reinterpret_cast<uintptr_t>(handle)) == 0) ++badCloses_;
}

bool SimBus::Exchange(DriveHandle handle, ScsiRequest& request) {
    char letter = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto h = handles_.find(reinterpret_cast<uintptr_t>(handle));
        if (h == handles_.end()) return false;  // not a handle of ours, or closed
        letter = h->second;
    }
    // The hook runs without the lock, so a hook that sleeps or waits on a file holds up only this
    // call. The drive is looked up again afterwards, and its presence and dead flag are checked
    // then.
    if (onExchange) onExchange(letter, request);
    std::lock_guard<std::mutex> lock(mutex_);
    ++exchanges_;
    DriveState& d = drives_[letter];
    if (!d.present || d.config.dead) return false;
    return ExchangeLocked(d, request);
}

namespace {
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

bool SimBus::ExchangeLocked(DriveState& d, ScsiRequest& r) {
    const SimDrive& c = d.config;
    const uint8_t* cdb = r.cdb;
    r.transferred = 0;
    r.scsiStatus = 0;
    // Any scanner answers the probe with 5A A5, whatever its protocol. Other devices get check
    // condition, which Pass on the host treats as failure.
    if (cdb[0] == 0xC0) {  // probe
        if (!c.scanner || !r.dataIn || r.length < 2) {
            r.scsiStatus = 2;  // check condition: not a command this device knows
            return true;
        }
        r.data[0] = 0x5A;
        r.data[1] = 0xA5;
        r.transferred = 2;
        return true;
    }
    if (c.scanner && c.protocol == 0) return PacketExchange(d, r);
    if (c.scanner && c.protocol == 4) return Family4Exchange(d, r);
    if (!c.scanner || cdb[0] != 0xEF) {
        r.scsiStatus = 2;
        return true;
    }
    switch (cdb[1]) {
        case 0x01: {  // command
            const uint8_t code = cdb[2];
            d.pending.clear();
            d.pendingFrameBytes = 0;
            d.imageAnswer = false;
            // Command 1 stages the next answerBytes of the frame from cursor. Once cursor has
            // reached the end, it wraps to 0 and takes the next queued frame, if there is one. A
            // 1000-byte frame with answerBytes 400 is served as 400, 400 and 200, then starts
            // over. Codes other than 1 and 8 stage nothing, so the status block announces 0.
            if (code == 1) {
                if (d.cursor >= d.config.frame.size()) {
                    d.cursor = 0;
                    if (!d.config.nextFrames.empty()) {
                        d.config.frame = std::move(d.config.nextFrames.front());
                        d.config.nextFrames.pop_front();
                    }
                }
                uint32_t left = static_cast<uint32_t>(c.frame.size()) - d.cursor;
                uint32_t n = c.answerBytes < left ? c.answerBytes : left;
                d.pending.assign(c.frame.begin() + d.cursor, c.frame.begin() + d.cursor + n);
                d.pendingFrameBytes = n;
                d.imageAnswer = true;
            } else if (code == 8) {
                d.pending.assign(c.identification.begin(), c.identification.end());
                d.pendingFrameBytes = static_cast<uint32_t>(d.pending.size());
            }
            // overlong pads the real answer with 'X' bytes, so the announced length exceeds it.
            // The padding is never counted as frame bytes.
            if (!d.pending.empty() || code == 8) d.pending.resize(d.pending.size() + c.overlong, 'X');
            return true;
        }
        case 0x02: {  // status block
            if (!r.dataIn || r.length < 12) {
                r.scsiStatus = 2;
                return true;
            }
            std::memset(r.data, 0, 12);
            // With failImageStatus, the error byte is set only after an image command. silent
            // announces no data, whatever is pending.
            const bool failing = c.statusByte != 0 && (!c.failImageStatus || d.imageAnswer);
            r.data[1] = failing ? c.statusByte : 0;
            PutLe32(r.data + 8, c.silent ? 0 : static_cast<uint32_t>(d.pending.size()));
            r.transferred = 12;
            return true;
        }
        case 0x03: {  // data block: as much of the answer as the host asked for
            ++dataReads_;
            uint32_t n = static_cast<uint32_t>(d.pending.size());
            if (n > r.length) n = r.length;
            if (n) std::memcpy(r.data, d.pending.data(), n);
            r.transferred = n;
            // cursor moves only by the frame bytes actually delivered, so after a short host read
            // the rest of that chunk comes again on the next command 1. pending is dropped either
            // way.
            if (d.imageAnswer) {
                uint32_t frameBytes = n < d.pendingFrameBytes ? n : d.pendingFrameBytes;
                d.cursor += frameBytes;
            }
            d.pending.clear();
            return true;
        }
        default:
            r.scsiStatus = 2;
            return true;
    }
}

namespace {

// A framed packet: EF 01, address FFFFFFFF, type, big-endian length of payload and sum,
// payload, big-endian sum of type, length and payload.
std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, type};
    const uint32_t length = static_cast<uint32_t>(payload.size()) + 2;
    p.push_back(static_cast<uint8_t>(length >> 8));
    p.push_back(static_cast<uint8_t>(length));
    uint32_t sum = type + (length >> 8) + (length & 0xFF);
    for (uint8_t b : payload) {
        p.push_back(b);
        sum += b;
    }
    p.push_back(static_cast<uint8_t>(sum >> 8));
    p.push_back(static_cast<uint8_t>(sum));
    return p;
}

}  // namespace

// A write with CDB 86 must be a whole type-1 frame whose length field equals n − 9 and whose sum
// checks out; anything else counts as a bad packet. A valid command replaces the stream: 30 gives
// a type-7 frame with packetResult padded to 64 bytes, 3F gives the frame itself, and 44 gives
// packetResult, the identification and a zero, padded to 512.
bool SimBus::PacketExchange(DriveState& d, ScsiRequest& r) {
    const SimDrive& c = d.config;
    if (r.cdb[0] == 0x86 && !r.dataIn) {  // a command packet
        const uint8_t* p = r.data;
        const uint32_t n = r.length;
        bool valid = n >= 12 && p[0] == 0xEF && p[1] == 0x01 && p[2] == 0xFF && p[3] == 0xFF &&
                     p[4] == 0xFF && p[5] == 0xFF && p[6] == 0x01;
        uint32_t length = valid ? (p[7] << 8 | p[8]) : 0;
        valid = valid && length >= 3 && 9 + length == n;
        if (valid) {
            uint32_t sum = p[6] + p[7] + p[8];
            for (uint32_t i = 9; i + 2 < n; ++i) sum += p[i];
            valid = static_cast<uint32_t>((p[n - 2] << 8) | p[n - 1]) == (sum & 0xFFFF);
        }
        if (!valid) {
            ++badPackets_;
            r.scsiStatus = 2;
            return true;
        }
        d.stream.clear();
        d.streamPos = 0;
        switch (p[9]) {
            case 0x30: {
                d.stream = Frame(0x07, {c.packetResult});
                d.stream.resize(64, 0);
                break;
            }
            case 0x3F: d.stream = c.frame; break;
            case 0x44: {
                std::vector<uint8_t> payload = {c.packetResult};
                payload.insert(payload.end(), c.identification.begin(), c.identification.end());
                payload.push_back(0);
                d.stream = Frame(0x07, payload);
                d.stream.resize(512, 0);
                break;
            }
            default: break;
        }
        r.transferred = n;
        return true;
    }
    // Reads with CDB 85 continue from streamPos, so successive reads take consecutive parts, as
    // the host's two half-frame reads do.
    if (r.cdb[0] == 0x85 && r.dataIn) {
        size_t left = d.stream.size() - d.streamPos;
        size_t n = left < r.length ? left : r.length;
        if (n) std::memcpy(r.data, d.stream.data() + d.streamPos, n);
        d.streamPos += n;
        r.transferred = static_cast<uint32_t>(n);
        return true;
    }
    r.scsiStatus = 2;
    return true;
}

namespace {
// Builds an answer that the host's AnswerValid accepts: the code at byte 4, the result at 8 and
// the two figures at 10 and 12, all little-endian, with the sum of bytes 0 to 23 at 24.
std::vector<uint8_t> Answer4(uint8_t code, uint16_t result, uint16_t a, uint16_t b) {
    std::vector<uint8_t> p(26, 0);
    p[0] = 0x55;
    p[1] = 0xAA;
    p[4] = code;
    p[8] = static_cast<uint8_t>(result);
    p[9] = static_cast<uint8_t>(result >> 8);
    p[10] = static_cast<uint8_t>(a);
    p[11] = static_cast<uint8_t>(a >> 8);
    p[12] = static_cast<uint8_t>(b);
    p[13] = static_cast<uint8_t>(b >> 8);
    uint32_t sum = 0;
    for (int i = 0; i < 24; ++i) sum += p[i];
    p[24] = static_cast<uint8_t>(sum);
    p[25] = static_cast<uint8_t>(sum >> 8);
    return p;
}
}  // namespace

bool SimBus::Family4Exchange(DriveState& d, ScsiRequest& r) {
    const SimDrive& c = d.config;
    if (r.cdb[0] != 0xEF || r.cdbLength != 6) {
        r.scsiStatus = 2;
        return true;
    }
    // Copies as much of bytes, starting at from, as the request holds. Past the end it transfers
    // 0.
    auto deliver = [&](const std::vector<uint8_t>& bytes, size_t from) {
        size_t left = bytes.size() > from ? bytes.size() - from : 0;
        size_t n = left < r.length ? left : r.length;
        if (n) std::memcpy(r.data, bytes.data() + from, n);
        r.transferred = static_cast<uint32_t>(n);
        return n;
    };
    switch (r.cdb[1]) {
        case 0x11: {  // command packet
            const uint8_t* p = r.data;
            uint32_t sum = 0;
            for (int i = 0; i < 24; ++i) sum += p[i];
            if (r.length != 26 || p[0] != 0x55 || p[1] != 0xAA ||
                static_cast<uint32_t>(p[24] | (p[25] << 8)) != (sum & 0xFFFF)) {
                ++badPackets_;
                r.scsiStatus = 2;
                return true;
            }
            d.pending.clear();
            d.header.clear();
            d.stream.clear();
            d.streamPos = 0;
            const uint8_t code = p[4];
            // Command 22 answers with the sensor width and height and stages the frame as the
            // stream. Command 09 answers and stages an identification block made of the first 10
            // bytes of a result-0 answer, the text, a zero and its sum. An 8-byte header announces
            // that block with its length in bytes 6 and 7.
            if (code == 0x22) {
                d.pending = Answer4(code, c.packetResult, kSensorWidth, kSensorHeight);
                d.stream = c.frame;
            } else if (code == 0x09) {
                d.pending = Answer4(code, c.packetResult, 0, 0);
                std::vector<uint8_t> rest = Answer4(code, 0, 0, 0);
                rest.resize(10);
                rest.insert(rest.end(), c.identification.begin(), c.identification.end());
                rest.push_back(0);
                rest.resize(rest.size() + 2);
                uint32_t s = 0;
                for (size_t i = 0; i + 2 < rest.size(); ++i) s += rest[i];
                rest[rest.size() - 2] = static_cast<uint8_t>(s);
                rest[rest.size() - 1] = static_cast<uint8_t>(s >> 8);
                d.header.assign(8, 0);
                d.header[0] = 0x5A;
                d.header[1] = 0xA5;
                d.header[6] = static_cast<uint8_t>(rest.size());
                d.header[7] = static_cast<uint8_t>(rest.size() >> 8);
                d.stream = rest;
            } else {
                d.pending = Answer4(code, c.packetResult, 0, 0);
            }
            r.transferred = 26;
            return true;
        }
        // Op 12 always starts at the beginning, so a repeated answer read gets the same packet.
        // Ops 14 and 16 share the stream and its position.
        case 0x12: deliver(d.pending, 0); return true;
        case 0x15: deliver(d.header, 0); return true;
        case 0x14:
        case 0x16: d.streamPos += deliver(d.stream, d.streamPos); return true;
        default: r.scsiStatus = 2; return true;
    }
}

// Each getter takes the same mutex as the exchanges, so it reads a value that no exchange is
// changing at that moment.
int SimBus::BadPackets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return badPackets_;
}

int SimBus::OpenHandles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(handles_.size());
}
int SimBus::Opens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}
int SimBus::BadCloses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return badCloses_;
}
int SimBus::DataReads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataReads_;
}
int SimBus::Exchanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exchanges_;
}
std::string SimBus::OpenLetters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string letters;
    for (const auto& h : handles_) letters += h.second;  // ids grow with each opening
    return letters;
}

}  // namespace ridgeon
