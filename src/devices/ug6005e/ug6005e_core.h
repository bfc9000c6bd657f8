// The UG-6005E pad's portable logic: which HID device is the pad, when a connection may be
// attempted, how the SDK's record batches become pen events, the event queue shared by the
// SDK worker thread and the signing window's thread, and the worker command's reference
// count. No Windows API here; the adapter supplies the window checks and the wake-up post.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devices/hid_probe.h"
#include "devices/pen_event.h"

namespace velqorn {

constexpr uint16_t kUg6005eProductId = 0x6005;
constexpr uint32_t kUg6005eWaitMs = 5000;       // start-up, command and shutdown waits
constexpr uint64_t kUg6005eReconnectMs = 3000;  // between connection attempts
constexpr uint64_t kUg6005eRefreshMs = 500;     // between standby refresh requests
constexpr uint32_t kUg6005eMaxBatch = 4096;     // records per batch
constexpr uint32_t kUg6005eXOffset = 200;
constexpr uint32_t kUg6005eXRange = 2400;
constexpr uint32_t kUg6005eYOffset = 149;
constexpr uint32_t kUg6005eYRange = 1480;
constexpr uint32_t kUg6005ePressureMax = 4096;
// Window messages by which the SDK posts record batches: wParam the first record, lParam
// the count.
constexpr uint32_t kZcBatch16 = 0x464;  // 16-byte records
constexpr uint32_t kZcBatch20 = 0x465;  // 20-byte records

// The worker's state.
enum Ug6005eWorkerState : int32_t {
    kUgWorkerStopped = 0,
    kUgWorkerStandby = 1,
    kUgWorkerActive = 2,
    kUgWorkerEnded = 3,
    kUgWorkerFailed = 4,
};

// The first four fields of every SDK record; 20-byte records carry four more bytes we do
// not read.
struct ZcRecord {
    uint32_t type;
    uint32_t x;
    uint32_t y;
    uint32_t pressure;
};
static_assert(sizeof(ZcRecord) == 16, "SDK record head is four 32-bit values");
static_assert(offsetof(ZcRecord, pressure) == 12, "SDK record pressure at byte 12");

// Event kinds handed to the signing window.
enum Ug6005eEventKind : int32_t {
    kUgEventPen = 1,
    kUgEventEndType1 = 2,
    kUgEventConfirm = 3,  // ended by record type 2
    kUgEventFailed = 5,   // record type 5 or a failed batch
};

struct Ug6005ePresence {
    bool present = false;
    std::wstring product;  // "UG-6005E" when the pad gives none
    std::wstring serial;
};

// A UG-6005E among the devices; a pad that names itself CS06 or CS03 (product string or
// description) belongs to the CS06/CS03 backend and makes the answer absent.
Ug6005ePresence ClassifyUg6005e(const std::vector<HidDeviceRecord>& devices);

// Connection attempts: at most one every 3000 ms while the pad is present, and none while a
// detached worker (one that did not answer in time) is still running.
class Ug6005eConnectGate {
public:
    // The pad went away: the next attempt may come at once.
    void Absent() { lastAttempt_ = 0; }
    // True when an attempt is due now; records it as made.
    bool TryBegin(uint64_t nowMs, bool detachedWorkerAlive);
    // True once per detached worker's wait (the caller logs then).
    bool TakeDetachedNotice();

private:
    uint64_t lastAttempt_ = 0;
    bool detachedWaiting_ = false;
    bool detachedNoticed_ = false;
};

// Whether a batch is handled at all.
enum class Ug6005eBatchCheck { kNothing, kTooLong, kProcess };
Ug6005eBatchCheck CheckBatch(const void* address, uintptr_t count);

// The state both threads share: everything the worker changes while it turns records into
// events, and the queue the signing window drains.
// The pad for the evidence record: its product and serial (UTF-8), and the pad area's ranges
// after the offsets (x 0..2400, y 0..1480, pressure 0..4096 with 0 for the lift).
PadDescription DescribeUg6005e(const std::string& product, const std::string& serial);

class Ug6005eSession {
public:
    struct Hooks {
        // The receiver of wake-ups; null drops events. Both run on the worker thread.
        std::function<bool(WindowHandle)> isWindow;
        std::function<bool(WindowHandle)> postWake;
        // Asks the worker to rebuild its standby state (worker thread).
        std::function<void()> postRefresh;
        std::function<void(const std::wstring&)> log;
    };
    explicit Ug6005eSession(Hooks hooks);
    // Before any other thread uses the session.
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    std::atomic<WindowHandle> notifyWindow{nullptr};
    std::atomic<int32_t> workerState{kUgWorkerStopped};
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> accepting{false};
    std::atomic<bool> refreshPending{false};

    // Worker thread. Processes records already copied out of the SDK's memory; `records`
    // holds count × recordSize bytes.
    void ProcessRecords(const uint8_t* records, size_t count, size_t recordSize, uint64_t nowMs);
    // A batch failed while being processed: the session ends with kind 5.
    void FailSession();
    // Step one of a rebuild: stop accepting, a new generation, a clean pen, an empty queue.
    void BeginRebuild();
    // Shutdown: stop accepting, a new generation, an empty queue.
    void BeginShutdown();
    void IncrementGeneration();

    // Signing window's thread: the oldest event of the current generation.
    bool PopEvent(PenEvent& out);

    // For tests and diagnostics.
    size_t QueuedCount();
    bool MessagePosted();

private:
    void HandleRecord(const ZcRecord& r, bool& stop);
    void RequestRefresh(uint64_t nowMs);
    void LiftPen();
    void Queue(int32_t kind, const PenSample& sample, const DevicePoint& device = DevicePoint());
    void ClearQueue();
    void Log(const std::wstring& text);

    Hooks hooks_;
    // Worker thread only.
    bool ended_ = false;
    bool penDown_ = false;
    uint32_t lastX_ = 0;
    uint32_t lastY_ = 0;
    int64_t batchUs_ = 0;  // when the batch being processed arrived
    uint64_t lastRefreshTick_ = 0;

    std::mutex queueLock_;
    std::deque<PenEvent> queue_;
    bool messagePosted_ = false;
};

// The reference count of a command posted to the worker: the sender and the worker each
// hold one; whoever releases last frees the command.
class Ug6005eCommandRefs {
public:
    // True when this release was the last.
    bool Release() { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

private:
    std::atomic<int32_t> refs_{2};
};

}  // namespace velqorn
