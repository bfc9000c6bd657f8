/*
 * Each index change is made under lock_, so the reader's Commit and the dispatcher's Take and
 * SetReadIndex never interleave. The reader fills WriteSlot without the lock. Take hands out slot
 * read only when write - read is at least 2, so slot read+1 has been committed too.
 */
#include "report_ring.h"

#include <cstring>

namespace sign {

void ReportRing::Reset()
{
    os::LockGuard guard(lock_);
    std::memset(slots_, 0, sizeof slots_);
    writeIndex_.store(1, std::memory_order_relaxed);
    readIndex_.store(0, std::memory_order_relaxed);
}

void ReportRing::Commit()
{
    os::LockGuard guard(lock_);
    writeIndex_.store(writeIndex_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void ReportRing::SetReadIndex(uint32_t index)
{
    os::LockGuard guard(lock_);
    readIndex_.store(index, std::memory_order_relaxed);
}

bool ReportRing::Take(uint8_t out[kReportSize])
{
    os::LockGuard guard(lock_);
    uint32_t write = writeIndex_.load(std::memory_order_relaxed);
    uint32_t read = readIndex_.load(std::memory_order_relaxed);
    uint32_t behind = write - read;
    // For example, write 450 and read 200 give behind 250: 51 reports are counted as skipped, read
    // becomes 251, and slot 51 is copied.
    if (behind > kMaxBehind) {
        skipped_.fetch_add(behind - kMaxBehind, std::memory_order_relaxed);
        read = write - kMaxBehind;
        behind = kMaxBehind;
    }
    // With nothing complete to hand out, read is parked at write - 1. For example, write 5 and
    // read 3 copy slot 3, and the next Take finds behind 1 and answers false.
    if (behind < 2) {
        readIndex_.store(write - 1, std::memory_order_relaxed);
        return false;
    }
    std::memcpy(out, slots_[read % kSlots], kReportSize);
    readIndex_.store(read + 1, std::memory_order_relaxed);
    return true;
}

}  // namespace sign
