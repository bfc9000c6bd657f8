/*
 * Decides which HID record is the UG-6005E, throttles connection attempts, and turns the SDK's
 * record batches into pen events for the signing window. The worker thread calls ProcessRecords
 * for each batch. Each event it produces is stamped with the current generation and pushed under
 * queueLock_, with one wake-up posted until the window drains the queue. The window thread's
 * PopEvent drops any event whose generation is older, so BeginRebuild and BeginShutdown keep
 * anything queued before them from reaching the window.
 */
#include "devices/ug6005e/ug6005e_core.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <utility>

namespace velqorn {

namespace {

bool NamesCsPad(const std::wstring& text) {
    std::wstring upper(text);
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    return upper.find(L"CS06") != std::wstring::npos || upper.find(L"CS03") != std::wstring::npos;
}

uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace

// Any matching record that names a CS06 or CS03 pad makes the whole answer absent, even after
// earlier matches. Otherwise the first non-empty product and the first match's serial, empty or
// not, are kept: products "" and "Pad" with serials "A" and "B" give "Pad" and "A".
Ug6005ePresence ClassifyUg6005e(const std::vector<HidDeviceRecord>& devices) {
    Ug6005ePresence found;
    bool haveSerial = false;
    for (const HidDeviceRecord& d : devices) {
        if (d.vendorId != kUgeeVendorId || d.productId != kUg6005eProductId) continue;
        if (NamesCsPad(d.product) || NamesCsPad(d.description)) return Ug6005ePresence();
        found.present = true;
        if (found.product.empty()) found.product = d.product;
        if (!haveSerial) {
            found.serial = d.serial;
            haveSerial = true;
        }
    }
    if (found.present && found.product.empty()) found.product = L"UG-6005E";
    return found;
}

bool Ug6005eConnectGate::TryBegin(uint64_t nowMs, bool detachedWorkerAlive) {
    // While a detached worker runs, no attempt is made and no time is recorded; the notice flags
    // are reset only once it has ended, so TakeDetachedNotice answers true once per wait.
    if (detachedWorkerAlive) {
        detachedWaiting_ = true;
        return false;
    }
    detachedWaiting_ = false;
    detachedNoticed_ = false;
    // A clock that went backwards counts as too early.
    if (lastAttempt_ != 0 && (nowMs < lastAttempt_ || nowMs - lastAttempt_ < kUg6005eReconnectMs))
        return false;
    // With the last attempt at 10000, a call at 12000 is refused (2000 < 3000) and one at 13000 is
    // accepted and recorded.
    lastAttempt_ = nowMs;
    return true;
}

bool Ug6005eConnectGate::TakeDetachedNotice() {
    if (!detachedWaiting_ || detachedNoticed_) return false;
    detachedNoticed_ = true;
    return true;
}

Ug6005eBatchCheck CheckBatch(const void* address, uintptr_t count) {
    if (address == nullptr || count == 0) return Ug6005eBatchCheck::kNothing;
    if (count > kUg6005eMaxBatch) return Ug6005eBatchCheck::kTooLong;
    return Ug6005eBatchCheck::kProcess;
}

Ug6005eSession::Ug6005eSession(Hooks hooks) : hooks_(std::move(hooks)) {}

void Ug6005eSession::Log(const std::wstring& text) {
    if (hooks_.log) hooks_.log(text);
}

void Ug6005eSession::IncrementGeneration() {
    generation.fetch_add(1, std::memory_order_acq_rel);
}

void Ug6005eSession::ClearQueue() {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.clear();
    messagePosted_ = false;
}

void Ug6005eSession::BeginRebuild() {
    accepting = false;
    // The new generation makes PopEvent discard anything still queued under the old one;
    // ClearQueue also resets messagePosted_ so the next event posts a fresh wake-up.
    IncrementGeneration();
    ended_ = false;
    penDown_ = false;
    lastX_ = lastY_ = 0;
    ClearQueue();
}

void Ug6005eSession::BeginShutdown() {
    accepting = false;
    IncrementGeneration();
    ClearQueue();
}

void Ug6005eSession::FailSession() {
    accepting = false;
    workerState = kUgWorkerEnded;
    Queue(kUgEventFailed, PenSample());
}

void Ug6005eSession::ProcessRecords(const uint8_t* records, size_t count, size_t recordSize,
                                    uint64_t nowMs) {
    // The state is read once per batch, so a change made during the batch applies from the next
    // one; batchUs_ gives every event of the batch the same arrival time.
    const int32_t state = workerState.load();
    batchUs_ = MonotonicMicros();
    for (size_t i = 0; i < count; ++i) {
        ZcRecord r;
        // Only the 16-byte head is copied from each recordSize stride, so the extra bytes of
        // 20-byte records are skipped and the buffer is never read through an aligned pointer.
        std::memcpy(&r, records + i * recordSize, sizeof r);
        if (state == kUgWorkerStandby) {
            // In standby only the end records 1, 2 and 5 matter, and they merely ask for a
            // throttled refresh.
            if (r.type == 1 || r.type == 2 || r.type == 5) RequestRefresh(nowMs);
        } else if (state == kUgWorkerActive && accepting && !ended_) {
            bool stop = false;
            HandleRecord(r, stop);
            // An end record stops the batch: the records after it are dropped, and ended_ keeps
            // later batches out until BeginRebuild.
            if (stop) return;
        }
    }
}

void Ug6005eSession::HandleRecord(const ZcRecord& r, bool& stop) {
    switch (r.type) {
        case 0: {
            penDown_ = true;
            // Coordinates are clamped into the pad area and shifted to start at 0: x 100 gives 0,
            // x 1400 gives 1200 (fraction 0.5), x 3000 gives 2400.
            lastX_ =
                Clamp(r.x, kUg6005eXOffset, kUg6005eXOffset + kUg6005eXRange) - kUg6005eXOffset;
            lastY_ =
                Clamp(r.y, kUg6005eYOffset, kUg6005eYOffset + kUg6005eYRange) - kUg6005eYOffset;
            // Pressure is at least 1 while the pen is down, so 0 marks only a lift: a raw 0
            // becomes 1, or 1/4096.
            const uint32_t p = Clamp(r.pressure, 1, kUg6005ePressureMax);
            PenSample s;
            s.state = kSampleDraw;
            s.x = static_cast<float>(lastX_) / static_cast<float>(kUg6005eXRange);
            s.y = static_cast<float>(lastY_) / static_cast<float>(kUg6005eYRange);
            s.pressure = static_cast<float>(p) / static_cast<float>(kUg6005ePressureMax);
            Queue(kUgEventPen, s,
                  DevicePoint{true, static_cast<int32_t>(lastX_), static_cast<int32_t>(lastY_),
                              static_cast<int32_t>(p), batchUs_});
            break;
        }
        case 3:
            LiftPen();
            break;
        case 1:
        case 2:
        case 5:
            // Lifting first puts a pen-up event ahead of the end event when the pen was down.
            LiftPen();
            accepting = false;
            ended_ = true;
            workerState = kUgWorkerEnded;
            Queue(r.type == 1   ? kUgEventEndType1
                  : r.type == 2 ? kUgEventConfirm
                                : kUgEventFailed,
                  PenSample());
            stop = true;
            break;
        default:
            Log(L"Ignoring unknown SDK record type " + std::to_wstring(r.type) + L".");
            break;
    }
}

void Ug6005eSession::RequestRefresh(uint64_t nowMs) {
    // refreshPending stays set until it is cleared outside this file, so at most one refresh is
    // outstanding; beyond that, requests come at least 500 ms apart and a clock that went
    // backwards counts as too early.
    if (refreshPending) return;
    if (lastRefreshTick_ != 0 &&
        (nowMs < lastRefreshTick_ || nowMs - lastRefreshTick_ < kUg6005eRefreshMs))
        return;
    lastRefreshTick_ = nowMs;
    refreshPending = true;
    if (hooks_.postRefresh) hooks_.postRefresh();
}

void Ug6005eSession::LiftPen() {
    // The lift repeats the last position with pressure 0 and is emitted once per pen-down.
    if (!penDown_) return;
    penDown_ = false;
    PenSample s;
    s.state = kSampleDraw;
    s.x = static_cast<float>(lastX_) / static_cast<float>(kUg6005eXRange);
    s.y = static_cast<float>(lastY_) / static_cast<float>(kUg6005eYRange);
    s.pressure = 0.0f;
    Queue(kUgEventPen, s,
          DevicePoint{true, static_cast<int32_t>(lastX_), static_cast<int32_t>(lastY_), 0,
                      batchUs_});
}

void Ug6005eSession::Queue(int32_t kind, const PenSample& sample, const DevicePoint& device) {
    const WindowHandle target = notifyWindow.load();
    // Events are dropped, not queued, when no window is set, the isWindow hook is missing, or it
    // rejects the window.
    if (target == nullptr || !hooks_.isWindow || !hooks_.isWindow(target)) return;
    PenEvent e;
    e.kind = kind;
    e.sample = sample;
    e.device = device;
    e.generation = generation.load();
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        queue_.push_back(std::move(e));
        // Only the first event after the flag was cleared posts a wake-up; later ones wait for the
        // window to drain them, and the post itself runs outside the lock.
        if (!messagePosted_) messagePosted_ = post = true;
    }
    if (post && !(hooks_.postWake && hooks_.postWake(target))) {
        // A failed post leaves the event queued and clears the flag, so the next Queue call posts
        // again.
        std::lock_guard<std::mutex> lock(queueLock_);
        messagePosted_ = false;
    }
}

PadDescription DescribeUg6005e(const std::string& product, const std::string& serial) {
    PadDescription pad;
    pad.family = "UG-6005E";
    pad.manufacturer = "UGEE";
    pad.model = product;
    pad.serial = serial;
    // The ranges are constants, reported whether or not the pad is connected.
    pad.hasRanges = true;
    pad.xMax = kUg6005eXRange;
    pad.yMax = kUg6005eYRange;
    pad.pressureMax = kUg6005ePressureMax;
    return pad;
}

bool Ug6005eSession::PopEvent(PenEvent& out) {
    // out is reset first, so a false return leaves a default event.
    out = PenEvent();
    for (;;) {
        PenEvent e;
        {
            std::lock_guard<std::mutex> lock(queueLock_);
            if (queue_.empty()) {
                // Clearing the flag on an empty queue lets the next Queue post a new wake-up.
                messagePosted_ = false;
                return false;
            }
            e = std::move(queue_.front());
            queue_.pop_front();
        }
        // Events of an older generation are discarded and the loop takes the next one.
        if (e.generation == generation.load()) {
            out = std::move(e);
            return true;
        }
    }
}

size_t Ug6005eSession::QueuedCount() {
    std::lock_guard<std::mutex> lock(queueLock_);
    return queue_.size();
}

bool Ug6005eSession::MessagePosted() {
    std::lock_guard<std::mutex> lock(queueLock_);
    return messagePosted_;
}

}  // namespace velqorn
