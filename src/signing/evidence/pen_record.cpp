#include "signing/evidence/pen_record.h"

#include <algorithm>
#include <cmath>

namespace {

// value (0..1) of `range`, rounded; anything outside 0..1 is clamped first.
int32_t Scale(float value, int32_t range) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return range;
    return static_cast<int32_t>(std::lround(static_cast<double>(value) * range));
}

}  // namespace

void PenRecord::Clear() {
    samples_.clear();
    samples_.shrink_to_fit();
    dropped_ = 0;
    source_ = 0;
    pad_ = PadDescription();
    deviceUnits_ = false;
    firstUs_ = 0;
    lastMs_ = 0;
}

void PenRecord::Begin(int32_t source, const PadDescription& pad) {
    Clear();
    source_ = source;
    pad_ = pad;
    deviceUnits_ = pad.hasRanges && pad.xMax > 0 && pad.yMax > 0 && pad.pressureMax > 0;
    if (!deviceUnits_) {
        pad_.hasRanges = true;
        pad_.xMax = pad_.yMax = pad_.pressureMax = kNormalisedRange;
    }
}

void PenRecord::Add(int32_t source, float x, float y, float pressure, const DevicePoint& device,
                    int canvasWidth, int canvasHeight, int64_t nowUs) {
    if (source != source_ || samples_.size() >= maxSamples_) {
        ++dropped_;
        return;
    }
    RecordedSample s;
    if (deviceUnits_ && device.valid) {
        // Clamped into the declared channel ranges (a pad may report past its own maximum).
        s.x = std::clamp(device.x, 0, pad_.xMax);
        s.y = std::clamp(device.y, 0, pad_.yMax);
        s.pressure = std::clamp(device.pressure, 0, pad_.pressureMax);
        // A lift drawn by the canvas is a lift in the record, whatever the pad said.
        if (!(pressure > 0.0f)) s.pressure = 0;
    } else {
        s.x = Scale(x, pad_.xMax);
        s.y = Scale(y, pad_.yMax);
        s.pressure = Scale(pressure, pad_.pressureMax);
    }
    if (pressure > 0.0f && s.pressure == 0) s.pressure = 1;  // drawn ink is never a lift
    const int64_t at = device.arrivalUs != 0 ? device.arrivalUs : nowUs;
    if (samples_.empty()) firstUs_ = at;
    const int64_t ms = std::max<int64_t>((at - firstUs_) / 1000, 0);
    const uint32_t t = static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
    lastMs_ = std::max(lastMs_, t);
    s.timeMs = lastMs_;
    s.canvasX = static_cast<float>(canvasWidth) * x;
    s.canvasY = static_cast<float>(canvasHeight) * y;
    samples_.push_back(s);
}
