#include "livescan/transport_sim.h"

#include <cmath>
#include <cstring>

#include "livescan/codes.h"

namespace ridgeon {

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

SimDrive& SimBus::Attach(char letter, SimDrive drive) {
    std::lock_guard<std::mutex> lock(mutex_);
    DriveState& d = drives_[letter];
    d = DriveState{};
    d.config = std::move(drive);
    return d.config;
}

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
            if (!d.pending.empty() || code == 8) d.pending.resize(d.pending.size() + c.overlong, 'X');
            return true;
        }
        case 0x02: {  // status block
            if (!r.dataIn || r.length < 12) {
                r.scsiStatus = 2;
                return true;
            }
            std::memset(r.data, 0, 12);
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
