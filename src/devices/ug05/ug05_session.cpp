/*
 * Turns the pad's HID reports into pen, clear and cancel events and tracks the state of one
 * signing session. The reader thread feeds ParseReport, and the SDK's picture callback reaches
 * OnPicture through DeliverUg05Picture and the single registered owner. Both push events into a
 * mutex-guarded queue, each tagged with the current generation, and call notify after every push.
 * Arm starts a session by raising the generation, so PopEvent discards anything queued earlier.
 * The session ends through a compare-exchange from active, so only the first ending takes effect.
 */
#include "devices/ug05/ug05_session.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace velqorn {

namespace {

// An empty range (size 0) counts as all zero.
bool AllZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// A cancel or clear report must match its fixed prefix and be zero in every remaining byte. A
// matching prefix followed by any nonzero byte is classified by the first byte alone.
Ug05ReportType ClassifyUg05Report(const uint8_t (&report)[kUg05ReportSize]) {
    static const uint8_t kCancel[] = {0x02, 0x80, 'C', 'N', 'C', 'L'};
    static const uint8_t kClear[] = {0x02, 0x80, 'C', 'L'};
    if (std::memcmp(report, kCancel, sizeof(kCancel)) == 0 &&
        AllZero(report + sizeof(kCancel), kUg05ReportSize - sizeof(kCancel)))
        return Ug05ReportType::Cancel;
    if (std::memcmp(report, kClear, sizeof(kClear)) == 0 &&
        AllZero(report + sizeof(kClear), kUg05ReportSize - sizeof(kClear)))
        return Ug05ReportType::Clear;
    return report[0] == 2 ? Ug05ReportType::Pen : Ug05ReportType::Other;
}

Ug05PenReport DecodeUg05Pen(const uint8_t (&report)[kUg05ReportSize]) {
    Ug05PenReport pen;
    // Only bit 0 of byte 1 is read as the tip; x, y and pressure follow as 16-bit values from
    // offset 2.
    pen.tip = (report[1] & 0x01) != 0;
    pen.x = Le16(report + 2);
    pen.y = Le16(report + 4);
    pen.pressure = Le16(report + 6);
    return pen;
}

// Each axis is clamped to its maximum, scaled to an integer grid and then divided into 0..1, so
// the result is quantized. For example, pen.x == kUg05MaxX / 2 gives x == kUg05AreaWidth / 2 with
// integer division, which is about 0.5.
PenSample Ug05Sample(const Ug05PenReport& pen, bool down) {
    const uint32_t x = std::min<uint32_t>(pen.x, kUg05MaxX) * kUg05AreaWidth / kUg05MaxX;
    const uint32_t y = std::min<uint32_t>(pen.y, kUg05MaxY) * kUg05AreaHeight / kUg05MaxY;
    const uint32_t p =
        std::min<uint32_t>(pen.pressure, kUg05MaxPressure) * kUg05PressureLevels / kUg05MaxPressure;
    PenSample sample;
    sample.state = kSampleDraw;
    sample.x = static_cast<float>(x) / static_cast<float>(kUg05AreaWidth);
    sample.y = static_cast<float>(y) / static_cast<float>(kUg05AreaHeight);
    // A lifted pen yields pressure 0, which marks the end of the stroke.
    sample.pressure = down ? static_cast<float>(p) / static_cast<float>(kUg05PressureLevels) : 0.0f;
    return sample;
}

// The UTF-8 code page gets the invalid-character flag; every other code page gets the no-best-fit
// flag.
Ug05PathConversion Ug05PathConversionFor(uint32_t codePage) {
    if (codePage == kCodePageUtf8) return Ug05PathConversion{kWcErrInvalidChars, false};
    return Ug05PathConversion{kWcNoBestFitChars, true};
}

// Unlike Ug05Sample, this keeps the raw device units and only clamps them to the pad's maxima.
DevicePoint Ug05DevicePoint(const Ug05PenReport& pen, bool down, int64_t arrivalUs) {
    DevicePoint point;
    point.valid = true;
    point.x = std::min<int32_t>(pen.x, kUg05MaxX);
    point.y = std::min<int32_t>(pen.y, kUg05MaxY);
    point.pressure = down ? std::min<int32_t>(pen.pressure, kUg05MaxPressure) : 0;
    point.arrivalUs = arrivalUs;
    return point;
}

PadDescription DescribeUg05(const std::string& product, const std::string& serial) {
    PadDescription pad;
    pad.family = "UG05";
    pad.manufacturer = "UGEE";
    pad.model = product;
    pad.serial = serial;
    pad.hasRanges = true;
    pad.xMax = kUg05MaxX;
    pad.yMax = kUg05MaxY;
    pad.pressureMax = kUg05MaxPressure;
    return pad;
}

bool HasPngSignature(const uint8_t* bytes, size_t size) {
    static const uint8_t kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes != nullptr && size >= sizeof(kPng) && std::memcmp(bytes, kPng, sizeof(kPng)) == 0;
}

// Any record with the vendor and product IDs marks the pad present. Only a record whose path
// contains mi_01&col02 (compared case-insensitively for ASCII letters) supplies the path, and a
// later such record overwrites an earlier one. Empty product or serial strings keep the earlier
// values.
Ug05Presence FindUg05(const std::vector<HidDeviceRecord>& devices) {
    Ug05Presence result;
    for (const HidDeviceRecord& device : devices) {
        if (device.vendorId != kUgeeVendorId || device.productId != kUg05ProductId) continue;
        result.present = true;
        std::wstring lower(device.path);
        for (auto& c : lower)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (lower.find(L"mi_01&col02") == std::wstring::npos) continue;
        result.devicePath = device.path;
        if (!device.product.empty()) result.product = device.product;
        if (!device.serial.empty()) result.serial = device.serial;
    }
    return result;
}

Ug05Session::Ug05Session(Notify notify, Log log, size_t maxPictureText)
    : notify_(std::move(notify)), log_(std::move(log)), maxPictureText_(maxPictureText) {}

// The generation is raised first and the state is set active last, so a concurrent ParseReport
// never sees an active session with the previous session's pen flags.
void Ug05Session::Arm() {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    penDown_.store(false);
    awaitingPenUp_.store(true);
    armed_.store(true);
    state_.store(kUg05Active);
}

void Ug05Session::Disarm() {
    armed_.store(false);
    state_.store(kUg05Idle);
}

// Returns false when the session is no longer active, so a second ending such as a cancel racing a
// picture queues nothing.
bool Ug05Session::EndSession(int32_t kind, const wchar_t* text) {
    const uint64_t generation = generation_.load();
    int32_t expected = kUg05Active;
    const int32_t end = kind == kUg05Picture ? kUg05Completed : kUg05Ended;
    if (!state_.compare_exchange_strong(expected, end)) return false;
    armed_.store(false);
    if (text != nullptr && log_) log_(text);
    PenEvent event;
    event.kind = kind;
    Queue(std::move(event), generation);
    return true;
}

// The generation is read on entry. If Arm runs mid-parse, the event carries the old generation and
// PopEvent drops it.
bool Ug05Session::ParseReport(const uint8_t (&report)[kUg05ReportSize]) {
    const uint64_t generation = generation_.load();
    if (state_.load() != kUg05Active) return false;
    switch (ClassifyUg05Report(report)) {
        case Ug05ReportType::Cancel:
            EndSession(kUg05Cancel, L"The UG05 physical cancel key ended the signature session.");
            return false;
        case Ug05ReportType::Clear: {
            penDown_.store(false);
            PenEvent event;
            event.kind = kUg05Clear;
            Queue(std::move(event), generation);
            return true;
        }
        case Ug05ReportType::Other:
            return true;
        case Ug05ReportType::Pen:
            break;
    }
    const Ug05PenReport pen = DecodeUg05Pen(report);
    // Re-checked because another thread may have ended the session after the first check.
    if (state_.load() != kUg05Active) return true;
    const bool down = pen.down();
    if (awaitingPenUp_.load()) {
        // A contact that began before this session (the pen still resting after the
        // previous signature) would leave a dot on the fresh canvas.
        if (down) return true;
        awaitingPenUp_.store(false);
    }
    // Down after up starts a stroke; up after down queues one zero-pressure sample that ends the
    // stroke.
    const bool wasDown = penDown_.exchange(down);
    if (!down && !wasDown) return true;  // hovering is not reported
    PenEvent event;
    event.kind = kUg05Pen;
    event.sample = Ug05Sample(pen, down);
    event.device = Ug05DevicePoint(pen, down, MonotonicMicros());
    Queue(std::move(event), generation);
    return true;
}

// Accepted only while armed and still active; the compare-exchange keeps a picture from following
// a cancel.
void Ug05Session::OnPicture(const char* base64Text) {
    const uint64_t generation = generation_.load();
    if (!armed_.load()) return;
    int32_t expected = kUg05Active;
    if (!state_.compare_exchange_strong(expected, kUg05Completed)) return;
    armed_.store(false);
    try {
        PenEvent event;
        event.kind = kUg05Picture;
        if (base64Text != nullptr) {
            // Bounded scan: a text without an end within the limit is refused unread.
            size_t length = 0;
            while (length <= maxPictureText_ && base64Text[length] != '\0') ++length;
            if (length > maxPictureText_) throw std::length_error("picture text too long");
            event.base64Png.assign(base64Text, length);
        }
        event.picturePath = picturePath_;
        Queue(std::move(event), generation);
        return;
    } catch (...) {
    }
    // The picture could not be taken over: the session ends without it.
    state_.store(kUg05Ended);
    try {
        if (log_) log_(L"Copying the UG05 Base64 callback failed; the signature was cancelled.");
        PenEvent lost;
        lost.kind = kUg05PictureLost;
        Queue(std::move(lost), generation);
    } catch (...) {
        // Out of memory even for the notice: the queue stays as it is.
    }
}

// notify runs after the lock is released, so a handler that calls PopEvent at once does not block
// on queueLock_.
void Ug05Session::Queue(PenEvent&& event, uint64_t generation) {
    event.generation = generation;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        queue_.push_back(std::move(event));
    }
    if (notify_) notify_();
}

// Events from other generations are removed for good. Returns false once none of the current
// generation remain.
bool Ug05Session::PopEvent(PenEvent& out) {
    const uint64_t current = generation_.load();
    std::lock_guard<std::mutex> lock(queueLock_);
    while (!queue_.empty()) {
        PenEvent event = std::move(queue_.front());
        queue_.pop_front();
        if (event.generation == current) {
            out = std::move(event);
            return true;
        }
    }
    return false;
}

void Ug05Session::ClearQueue() {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.clear();
}

size_t Ug05Session::QueuedCount() {
    std::lock_guard<std::mutex> lock(queueLock_);
    return queue_.size();
}

namespace {

std::mutex& OwnerLock() {
    static std::mutex lock;
    return lock;
}
// Read and written only under OwnerLock.
Ug05Session* g_owner = nullptr;

}  // namespace

// The same session may claim again; a different session is refused until the owner releases.
bool ClaimUg05Callback(Ug05Session* session) {
    std::lock_guard<std::mutex> lock(OwnerLock());
    if (g_owner != nullptr && g_owner != session) return false;
    g_owner = session;
    return true;
}

void ReleaseUg05Callback(Ug05Session* session) {
    std::lock_guard<std::mutex> lock(OwnerLock());
    if (g_owner == session) g_owner = nullptr;
}

// OnPicture runs while OwnerLock is held, so ReleaseUg05Callback waits for a callback that is in
// progress before the owner is cleared.
void DeliverUg05Picture(const char* base64Text) {
    try {
        std::lock_guard<std::mutex> lock(OwnerLock());
        if (g_owner != nullptr) g_owner->OnPicture(base64Text);
    } catch (...) {
        // Nothing may leave the SDK's callback.
    }
}

}  // namespace velqorn
