// The platform-neutral part of the UG1040 pen display: recognising the pad (its device
// instance id and libSign's product and serial), mapping pen positions onto the desktop
// rectangle of the pad's screen, the zone tracker that turns pen reports into canvas
// samples and zone presses, and the bounded event queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "devices/adapters.h"
#include "devices/libsign/libsign_api.h"
#include "devices/pen_event.h"

namespace velqorn {

// Present devices whose instance id, upper-cased, starts with this are UG1040 pads.
constexpr wchar_t kUg1040InstancePrefix[] = L"USB\\VID_28BD&PID_000A\\1040";
constexpr size_t kUg1040InstanceIdMinLength = 26;
// Instance ids longer than this are not read.
constexpr size_t kUg1040InstanceIdMaxLength = 512;

bool IsUg1040InstanceId(const std::wstring& instanceId);

// A libSign text field: up to its NUL or `size` bytes, trailing white space removed.
std::string TrimmedField(const char* field, size_t size);

// The product names a UG1040 ("UG1040", "UG-1040"), or names the family ("UG-10X0") with
// a serial that begins with "1040".
bool IsUg1040Model(const LibSignDeviceInfo& info);

// The pad for the evidence record: its product and serial, and its ranges from 0 (the
// position relative to the device's minimum). No ranges while the record is empty or invalid.
PadDescription DescribeUg1040(const LibSignDeviceInfo& info);

// Screens wider or taller than this are refused by the mapping: real desktops are far
// smaller, and the bound keeps every product below within 64 bits.
constexpr int64_t kUg1040MaxScreenSpan = int64_t(1) << 20;

// Left and top included, right and bottom excluded.
inline bool RectContains(const PadRect& r, int64_t x, int64_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Maps a pen position (device units, clamped into the device's range) onto the desktop
// rectangle `screen`, rounding to the nearest pixel. False when the device range or the
// screen is empty, or the screen exceeds kUg1040MaxScreenSpan.
bool MapPenToDesktop(const LibSignDeviceInfo& info, const PadRect& screen, int32_t x, int32_t y,
                     int64_t& px, int64_t& py);

// The zones the signing window hands over and the state of the stroke in progress. Not
// locked: the adapter guards it with its zone lock.
class Ug1040Zones {
public:
    static constexpr int kMaxZones = 8;
    // The most events one pen report produces.
    static constexpr int kMaxEventsPerReport = 2;

    // `fallbackOwner` (the signing window) owns the zones when `owner` is null.
    void Set(bool enable, const PadRect& canvas, const PadRect* zones, int count,
             WindowHandle owner, WindowHandle fallbackOwner);
    bool Enabled() const { return enabled_; }
    int ZoneCount() const { return zoneCount_; }
    WindowHandle Owner() const { return owner_; }

    // The events (without generation) one pen report gives; returns their number.
    int OnPen(const LibSignDeviceInfo& info, const PadRect& screen, const LibSignData& data,
              PenEvent (&out)[kMaxEventsPerReport]);

private:
    PenEvent CanvasSample(int64_t px, int64_t py, float pressure, const DevicePoint& device) const;
    PenEvent LastSample() const;

    bool enabled_ = false;
    PadRect canvas_;
    PadRect zones_[kMaxZones];
    int zoneCount_ = 0;
    WindowHandle owner_ = nullptr;
    int32_t currentZone_ = 0;
    bool strokeActive_ = false;
    float lastX_ = 0.0f;
    float lastY_ = 0.0f;
    DevicePoint lastDevice_;  // of the last canvas sample, pressure 0
};

// A locked queue of generation-stamped events holding at most `limit`; the oldest goes
// when a new one arrives at a full queue.
class BoundedPenQueue {
public:
    static constexpr size_t kDefaultLimit = 4096;
    explicit BoundedPenQueue(size_t limit = kDefaultLimit) : limit_(limit == 0 ? 1 : limit) {}

    void Push(const PenEvent& event) {
        std::lock_guard<std::mutex> lock(lock_);
        AppendLocked(event);
    }
    // Appends only when `gate()` answers true under the queue lock; true when appended.
    template <typename Gate>
    bool PushIf(const PenEvent& event, const Gate& gate) {
        std::lock_guard<std::mutex> lock(lock_);
        if (!gate()) return false;
        AppendLocked(event);
        return true;
    }
    // The oldest event of `generation`, throwing away older ones of other generations.
    // An empty queue answers false with an all-zero event.
    bool Pop(uint64_t generation, PenEvent& out);
    void Clear();
    size_t Size();
    uint64_t Dropped();

private:
    void AppendLocked(const PenEvent& event);

    const size_t limit_;
    std::mutex lock_;
    std::deque<PenEvent> events_;
    uint64_t dropped_ = 0;
};

}  // namespace velqorn
