/*
 * Pure rules for the UG1040, free of the SDK and window calls. They recognize its USB instance id
 * and model strings, describe it, map SDK pen coordinates onto desktop pixels, and turn pen
 * reports into canvas samples or button-zone presses. Ug1040Zones keeps stroke state between
 * reports (the zone touched, whether a stroke is drawing, the last sample), so OnPen must get
 * reports in arrival order, and Set resets all of it. BoundedPenQueue drops its oldest event when
 * full, and Pop skips events of other generations.
 */
#include "devices/ug1040/ug1040_logic.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>

#include "devices/utf8.h"

namespace velqorn {

bool IsUg1040InstanceId(const std::wstring& instanceId) {
    // The array's length minus its terminating null.
    const size_t prefixLength = sizeof(kUg1040InstancePrefix) / sizeof(wchar_t) - 1;
    if (instanceId.size() < kUg1040InstanceIdMinLength || instanceId.size() < prefixLength)
        return false;
    for (size_t i = 0; i < prefixLength; ++i) {
        // Only the id's characters are uppercased, so the prefix must be stored in upper case.
        if (static_cast<wchar_t>(std::towupper(instanceId[i])) != kUg1040InstancePrefix[i])
            return false;
    }
    return true;
}

std::string TrimmedField(const char* field, size_t size) {
    // Only trailing whitespace is removed; leading spaces stay.
    std::string text = FieldText(field, size);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

namespace {
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

bool IsUg1040Model(const LibSignDeviceInfo& info) {
    const std::string product = Upper(TrimmedField(info.product, sizeof(info.product)));
    const std::string serial = Upper(TrimmedField(info.serial, sizeof(info.serial)));
    if (product.find("UG1040") != std::string::npos || product.find("UG-1040") != std::string::npos)
        return true;
    // A product reading "ug-10x0 " with serial "1040A7" matches after trimming and uppercasing;
    // the same product with serial "1060A7" does not.
    return product.find("UG-10X0") != std::string::npos && serial.compare(0, 4, "1040") == 0;
}

PadDescription DescribeUg1040(const LibSignDeviceInfo& info) {
    PadDescription pad;
    pad.family = "UG1040";
    pad.manufacturer = "UGEE";
    pad.model = TrimmedField(info.product, sizeof(info.product));
    pad.serial = TrimmedField(info.serial, sizeof(info.serial));
    const int64_t xSpan = int64_t(info.xMax) - int64_t(info.xMin);
    const int64_t ySpan = int64_t(info.yMax) - int64_t(info.yMin);
    // A maximum below 2 is taken as 1, so a range is never 0.
    const int64_t p = info.pressureMax < 2 ? 1 : int64_t(info.pressureMax);
    pad.SetRanges(xSpan, ySpan, p);
    return pad;
}

bool MapPenToDesktop(const LibSignDeviceInfo& info, const PadRect& screen, int32_t x, int32_t y,
                     int64_t& px, int64_t& py) {
    const int64_t xSpan = int64_t(info.xMax) - int64_t(info.xMin);
    const int64_t ySpan = int64_t(info.yMax) - int64_t(info.yMin);
    const int64_t w = int64_t(screen.right) - int64_t(screen.left);
    const int64_t h = int64_t(screen.bottom) - int64_t(screen.top);
    // Empty or inverted ranges and screens refuse the mapping, and OnPen then emits nothing.
    if (xSpan <= 0 || ySpan <= 0 || w <= 0 || h <= 0) return false;
    if (w > kUg1040MaxScreenSpan || h > kUg1040MaxScreenSpan) return false;
    // Spans are below 2^32 and the screen below 2^20, so the products stay below 2^52.
    const int64_t dx = std::clamp<int64_t>(int64_t(x) - int64_t(info.xMin), 0, xSpan);
    const int64_t dy = std::clamp<int64_t>(int64_t(y) - int64_t(info.yMin), 0, ySpan);
    // Maps 0..xSpan onto 0..w-1 with rounding half up. With xSpan 1000, w 1920 and dx 500 it gives
    // (1919*500+500)/1000 = 960; dx 1000 gives 1919, the last pixel.
    px = screen.left + ((w - 1) * dx + xSpan / 2) / xSpan;
    py = screen.top + ((h - 1) * dy + ySpan / 2) / ySpan;
    return true;
}

void Ug1040Zones::Set(bool enable, const PadRect& canvas, const PadRect* zones, int count,
                      WindowHandle owner, WindowHandle fallbackOwner) {
    // A null array or a negative count gives no zones; more than kMaxZones are cut to kMaxZones.
    const int n = zones == nullptr ? 0 : std::clamp(count, 0, kMaxZones);
    // Enabled only when asked for and there is a valid canvas or at least one zone.
    enabled_ = enable && (IsValidRect(canvas) || n > 0);
    canvas_ = canvas;
    zoneCount_ = n;
    owner_ = !enabled_ ? nullptr : (owner != nullptr ? owner : fallbackOwner);
    // Unused slots are emptied, so no earlier zone can match.
    for (int i = 0; i < kMaxZones; ++i) zones_[i] = i < n ? zones[i] : PadRect();
    currentZone_ = 0;
    strokeActive_ = false;
    lastX_ = 0.0f;
    lastY_ = 0.0f;
    lastDevice_ = DevicePoint();
}

PenEvent Ug1040Zones::CanvasSample(int64_t px, int64_t py, float pressure,
                                   const DevicePoint& device) const {
    // At least 1, so an empty canvas never divides by zero.
    const int64_t w = std::max<int64_t>(int64_t(canvas_.right) - canvas_.left, 1);
    const int64_t h = std::max<int64_t>(int64_t(canvas_.bottom) - canvas_.top, 1);
    PenEvent e;
    e.kind = 1;
    e.sample.state = kSampleDraw;
    e.sample.x =
        std::clamp(static_cast<float>(static_cast<double>(px - canvas_.left) / w), 0.0f, 1.0f);
    e.sample.y =
        std::clamp(static_cast<float>(static_cast<double>(py - canvas_.top) / h), 0.0f, 1.0f);
    e.sample.pressure = pressure;
    e.device = device;
    // No normalized pressure also means no device pressure.
    if (!(pressure > 0.0f)) e.device.pressure = 0;
    return e;
}

// Repeats the last drawn point at zero pressure, so a stroke ends where it was last seen.
PenEvent Ug1040Zones::LastSample() const {
    PenEvent e;
    e.kind = 1;
    e.sample.state = kSampleDraw;
    e.sample.x = lastX_;
    e.sample.y = lastY_;
    e.sample.pressure = 0.0f;
    e.device = lastDevice_;
    e.device.pressure = 0;
    return e;
}

int Ug1040Zones::OnPen(const LibSignDeviceInfo& info, const PadRect& screen,
                       const LibSignData& data, PenEvent (&out)[kMaxEventsPerReport]) {
    if (!enabled_) return 0;
    int64_t px = 0, py = 0;
    if (!MapPenToDesktop(info, screen, data.x, data.y, px, py)) return 0;

    int32_t zone = 0;
    // The first zone containing the point wins, numbered from 1; 0 means no zone.
    for (int i = 0; i < zoneCount_; ++i) {
        if (RectContains(zones_[i], px, py)) {
            zone = i + 1;
            break;
        }
    }
    const bool inCanvas = RectContains(canvas_, px, py);
    const int64_t p = info.pressureMax < 2 ? 1 : int64_t(info.pressureMax);
    const int64_t clampedPressure = std::clamp<int64_t>(data.pressure, 0, p);
    // With pressureMax 1023 and a reading of 2000 the pressure is clamped to 1023, giving 1.0.
    const float pressure = static_cast<float>(static_cast<double>(clampedPressure) / p);
    // The same position in device units from the minimum, as MapPenToDesktop clamps it.
    DevicePoint device;
    device.valid = true;
    device.x = static_cast<int32_t>(std::clamp<int64_t>(
        int64_t(data.x) - int64_t(info.xMin), 0, int64_t(info.xMax) - int64_t(info.xMin)));
    device.y = static_cast<int32_t>(std::clamp<int64_t>(
        int64_t(data.y) - int64_t(info.yMin), 0, int64_t(info.yMax) - int64_t(info.yMin)));
    device.pressure = static_cast<int32_t>(clampedPressure);

    int n = 0;
    auto lifted = [&]() {
        PenEvent e;
        e.kind = 1;
        e.sample.state = kSampleLifted;
        out[n++] = e;
    };
    auto remember = [&](const PenEvent& e) {
        out[n++] = e;
        lastX_ = e.sample.x;
        lastY_ = e.sample.y;
        lastDevice_ = e.device;
        strokeActive_ = true;
    };
    switch (data.penStatus) {
        case 1:
            // Status 1 records the zone touched. A zone touch emits a kind-2 event carrying the
            // zone number and ends any stroke; a canvas touch starts drawing.
            currentZone_ = zone;
            if (zone != 0) {
                PenEvent e;
                e.kind = 2;
                e.secondKeyAction = zone;
                e.secondKeyWindow = owner_;
                out[n++] = e;
                strokeActive_ = false;
            } else if (inCanvas) {
                remember(CanvasSample(px, py, pressure, device));
            }
            break;
        case 2:
            // A press that began on a zone never draws, even on the canvas, until status 3, 0 or 4
            // clears the zone.
            if (currentZone_ != 0) break;
            if (inCanvas) {
                remember(CanvasSample(px, py, pressure, device));
            } else if (strokeActive_) {
                out[n++] = LastSample();
                lifted();
                strokeActive_ = false;
            }
            break;
        case 3:
            if (currentZone_ != 0) {
                currentZone_ = 0;
                strokeActive_ = false;
            } else if (strokeActive_) {
                // Inside the canvas the stroke ends at the current point with zero pressure.
                out[n++] = inCanvas ? CanvasSample(px, py, 0.0f, device) : LastSample();
                strokeActive_ = false;
            }
            break;
        case 0:
        case 4:
            currentZone_ = 0;
            if (strokeActive_) {
                out[n++] = LastSample();
                // Only status 4 adds a lifted event after the closing sample.
                if (data.penStatus == 4) lifted();
                strokeActive_ = false;
            }
            break;
        default:
            break;
    }
    return n;
}

void BoundedPenQueue::AppendLocked(const PenEvent& event) {
    // When the queue is full the oldest events give way, and each one is counted in dropped_.
    while (events_.size() >= limit_) {
        events_.pop_front();
        ++dropped_;
    }
    events_.push_back(event);
}

bool BoundedPenQueue::Pop(uint64_t generation, PenEvent& out) {
    std::lock_guard<std::mutex> lock(lock_);
    // Every event of another generation passed on the way is discarded. When none of the current
    // generation remains, `out` is reset and the answer is false.
    while (!events_.empty()) {
        PenEvent e = std::move(events_.front());
        events_.pop_front();
        if (e.generation == generation) {
            out = std::move(e);
            return true;
        }
    }
    out = PenEvent();
    return false;
}

void BoundedPenQueue::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    events_.clear();
}

size_t BoundedPenQueue::Size() {
    std::lock_guard<std::mutex> lock(lock_);
    return events_.size();
}

uint64_t BoundedPenQueue::Dropped() {
    std::lock_guard<std::mutex> lock(lock_);
    return dropped_;
}

}  // namespace velqorn
