// The 200-slot ring between the reader (which reads straight into the slot at writeIndex)
// and the dispatcher. A committed report is handed out only once its successor has been
// committed; a dispatcher more than 199 reports behind skips the oldest.
#pragma once

#include "os.h"

#include <atomic>
#include <cstdint>

namespace sign {

constexpr uint32_t kReportSize = 12;

class ReportRing {
public:
    static constexpr uint32_t kSlots = 200;
    static constexpr uint32_t kMaxBehind = kSlots - 1;

    ReportRing() { Reset(); }

    // Empties the ring: writeIndex 1, readIndex 0, every slot zero.
    void Reset();
    // The reader's next slot; written without the lock, never handed out before Commit.
    uint8_t* WriteSlot() { return slots_[writeIndex_.load(std::memory_order_relaxed) % kSlots]; }
    void Commit();
    // Copies the next report to decode into out and answers true, or answers false when
    // nothing can be decoded yet.
    bool Take(uint8_t out[kReportSize]);
    // Sets readIndex, as the dispatcher does when it starts.
    void SetReadIndex(uint32_t index);

    uint32_t WriteIndex() const { return writeIndex_.load(std::memory_order_relaxed); }
    uint32_t ReadIndex() const { return readIndex_.load(std::memory_order_relaxed); }
    // Reports passed over because the dispatcher fell more than 199 behind.
    uint64_t Skipped() const { return skipped_.load(std::memory_order_relaxed); }

private:
    os::Lock lock_;
    uint8_t slots_[kSlots][kReportSize];
    std::atomic<uint32_t> writeIndex_{1};
    std::atomic<uint32_t> readIndex_{0};
    std::atomic<uint64_t> skipped_{0};
};

}  // namespace sign
