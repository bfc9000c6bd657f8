#include "devices/yzpen/yzpen_adapter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "devices/callback_owner.h"
#include "devices/utf8.h"

namespace velqorn {

namespace {

// The one adapter that receives the library's callbacks.
CallbackOwner<YzPenAdapter> yzOwner;

const char* const kScreenModels[] = {"YZ1160", "YZ1560", "YZ2150"};

}  // namespace

bool YzAreaContains(const PadRectF& area, float x, float y) {
    if (!(area.left < area.right) || !(area.top < area.bottom)) return false;
    return x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
}

float YzFraction(uint32_t value, float largest) {
    if (!(largest > 0.0f)) return 0.0f;
    return static_cast<float>(value) / largest;
}

bool YzModelHasScreen(const char* model, size_t size) {
    const std::string name = FieldText(model, size);
    for (const char* screen : kScreenModels) {
        if (name == screen) return true;
    }
    return false;
}

YzPenAdapter::YzPenAdapter(Environment environment) : env_(std::move(environment)) {
    Reset();
    if (!env_.loader || !env_.loader->Load(api_, env_.log)) {
        api_ = YzPenApi();
        return;
    }
    if (!api_.Complete()) {
        Log(L"YZPen.dll is missing one or more required entry points.");
        api_ = YzPenApi();
        return;
    }
    if (!yzOwner.Claim(this)) {
        Log(L"Another adapter instance is already receiving callbacks.");
        api_ = YzPenApi();
        return;
    }
    available_ = true;
    api_.registerDeviceChange(&YzPenAdapter::DeviceChangeCallback);
}

YzPenAdapter::~YzPenAdapter() {
    if (!available_) return;
    bool connected;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        connected = connected_;
    }
    window_.store(nullptr);
    if (connected) {
        api_.unregisterData(&YzPenAdapter::DataCallback, 0);
        api_.close();
    }
    yzOwner.Release(this);
}

void YzPenAdapter::Log(const std::wstring& text) const {
    if (env_.log) env_.log(text);
}

void YzPenAdapter::SetWindow(WindowHandle window) {
    window_.store(window);
}

void YzPenAdapter::TryConnect() {
    if (!available_) return;
    if (api_.isAttached() == 1) ChangeDevice(1, false);
}

bool YzPenAdapter::IsConnected() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return connected_;
}

void YzPenAdapter::OnDeviceChange(int state) {
    ChangeDevice(state, false);
}

// The window thread (polling) and the library's thread (its device-change callback) both
// connect and disconnect, and no lock is held across a call into the library, so two changes
// can overlap there. Each change takes the next sequence number before its calls; afterwards,
// under the state lock:
// - a connection counts only when no change began after it and no disconnection was under
//   way when it began: otherwise the device it opened may have been closed behind it (or be
//   closed right after), so it leaves the state to the other change and registers nothing;
// - a disconnection always resets: the pad is closed or being closed, and a connection that
//   overlapped it does not count. At worst a pad is counted as disconnected while it is open,
//   which the window's next poll (which the library's announcements ask for) puts right.
void YzPenAdapter::ChangeDevice(int state, bool fromLibrary) {
    if (!available_) return;
    bool changed = false;
    uint64_t number;
    bool overlapped;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        number = ++changeSequence_;
        overlapped = disconnectsUnderWay_ > 0;
        if (state == 0) ++disconnectsUnderWay_;
    }
    if (state == 0) {
        api_.unregisterData(&YzPenAdapter::DataCallback, 0);
        api_.close();
        {
            std::lock_guard<std::mutex> guard(stateLock_);
            --disconnectsUnderWay_;
            changed = connected_;
            ResetLocked();
        }
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.clear();
    } else if (api_.open() == 1) {
        YzInfo info;
        std::memset(&info, 0, sizeof info);
        if (api_.getInfo(&info) == 1) {
            bool current;
            {
                std::lock_guard<std::mutex> guard(stateLock_);
                current = !overlapped && number == changeSequence_;
                if (current) {
                    changed = !connected_;
                    connected_ = true;
                    xMax_ = static_cast<float>(info.xMax);
                    yMax_ = static_cast<float>(info.yMax);
                    pressureMax_ = static_cast<float>(info.pressureMax);
                    hasScreen_ = YzModelHasScreen(info.model, sizeof info.model);
                    model_ = FieldText(info.model, sizeof info.model);
                }
            }
            if (current) api_.registerData(&YzPenAdapter::DataCallback);
        }
    }
    // The library's announcements always make the window poll; a change the window asked
    // for only when it changed something, so that a pad that is attached but cannot be
    // opened does not keep the window polling.
    WindowHandle window = window_.load();
    if (window && env_.post && (fromLibrary || changed))
        env_.post(window, kWParamDeviceChange, static_cast<intptr_t>(state));
}

void YzPenAdapter::Reset() {
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        ResetLocked();
    }
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
}

void YzPenAdapter::ResetLocked() {
    wasInCanvas_ = false;
    connected_ = false;
    hasScreen_ = false;
    for (ZoneTable& table : tables_) table = ZoneTable();
    xMax_ = yMax_ = pressureMax_ = 1.0f;
    model_.clear();
    pendingKey_ = 0;
    canvas_ = PadRectF();
}

bool YzPenAdapter::HasScreen() {
    std::lock_guard<std::mutex> guard(stateLock_);
    return hasScreen_;
}

float YzPenAdapter::AspectRatio() {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (yMax_ == 0.0f) return 0.0f;
    return xMax_ / yMax_;
}

void YzPenAdapter::SetCanvasArea(const PadRectF& area) {
    std::lock_guard<std::mutex> guard(stateLock_);
    canvas_ = area;
}

void YzPenAdapter::RegisterZones(WindowHandle window, int count, const PadRectF* zones) {
    std::lock_guard<std::mutex> guard(stateLock_);
    ZoneTable* found = nullptr;
    for (ZoneTable& table : tables_) {
        if (table.owner == window && !table.zones.empty()) {
            found = &table;
            break;
        }
    }
    if (count <= 0 || !zones) {
        if (found) *found = ZoneTable();
        return;
    }
    if (!found) {
        for (int i = kZoneTables - 1; i >= 0; --i) {
            if (tables_[i].zones.empty()) {
                found = &tables_[i];
                break;
            }
        }
    }
    if (!found) return;  // ten windows at most
    found->owner = window;
    found->zones.assign(zones, zones + count);
}

void YzPenAdapter::RequestResign() {
    if (available_) api_.resign();
}

size_t YzPenAdapter::QueuedCount() {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_.size();
}

void YzPenAdapter::Append(const Report& report) {
    WindowHandle window = window_.load();
    if (!window || !env_.post) return;
    std::lock_guard<std::mutex> guard(queueLock_);
    if (queue_.size() >= kQueueLimit) queue_.pop_front();
    queue_.push_back(report);
    // One message per record; a record whose message cannot be posted is dropped at once.
    if (!env_.post(window, kWParamSample, 0)) queue_.pop_back();
}

int32_t YZPEN_CALL YzPenAdapter::DataCallback(int32_t type, int32_t penStatus, int32_t keyState,
                                              int32_t unused, int32_t keyLow, int32_t keyHigh,
                                              int32_t x, int32_t y, int32_t pressure) {
    yzOwner.Dispatch([&](YzPenAdapter& owner) {
        owner.Append(Report{YzData{type, penStatus, keyState, unused, keyLow, keyHigh, x, y, pressure},
                            MonotonicMicros()});
    });
    return 0;
}

int32_t YZPEN_CALL YzPenAdapter::DeviceChangeCallback(int32_t state) {
    yzOwner.Dispatch([&](YzPenAdapter& owner) { owner.ChangeDevice(state, true); });
    return 0;
}

PadDescription YzPenAdapter::Describe() {
    std::lock_guard<std::mutex> guard(stateLock_);
    PadDescription pad;
    pad.family = "YZ";
    pad.model = model_;
    auto range = [](float largest) {
        return largest >= 1.0f && largest <= 2147483520.0f ? static_cast<int32_t>(largest) : 0;
    };
    pad.xMax = range(xMax_);
    pad.yMax = range(yMax_);
    pad.pressureMax = range(pressureMax_);
    pad.hasRanges = connected_ && pad.xMax > 0 && pad.yMax > 0 && pad.pressureMax > 0;
    return pad;
}

bool YzPenAdapter::PopSample(PenSample& out, DevicePoint* device) {
    Report report;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (queue_.empty()) return false;
        report = queue_.front();
        queue_.pop_front();
    }
    const YzData& d = report.data;
    std::lock_guard<std::mutex> guard(stateLock_);
    if (device) {
        // The report's own values (read as unsigned, as for the fractions), clamped into the
        // ranges the pad reported.
        auto value = [](int32_t raw, float largest) {
            const double v = std::min<double>(static_cast<uint32_t>(raw), largest);
            return v > 0 && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
        };
        *device = DevicePoint{true, value(d.x, xMax_), value(d.y, yMax_),
                              value(d.pressure, pressureMax_), report.arrivalUs};
    }
    if (d.type == 1) {
        const int64_t code = static_cast<int64_t>(d.keyHigh) * 4096 + d.keyLow;
        if (code < INT32_MIN || code > INT32_MAX) return false;
        if (d.keyState == 1) {
            pendingKey_ = static_cast<int32_t>(code);
            return false;
        }
        if (d.keyState == 0 && pendingKey_ != 0 && code == pendingKey_) {
            out.state = kSampleKey;
            out.keyAction = pendingKey_;
            pendingKey_ = 0;
            return true;
        }
        return false;
    }
    if (d.type != 0) return true;  // left untouched; the window ignores it

    out.state = kSampleDraw;
    out.pressure = YzFraction(static_cast<uint32_t>(d.pressure), pressureMax_);
    out.x = YzFraction(static_cast<uint32_t>(d.x), xMax_);
    out.y = YzFraction(static_cast<uint32_t>(d.y), yMax_);
    const bool pressed = d.pressure != 0;

    bool hit = false;
    for (ZoneTable& table : tables_) {
        for (size_t i = 0; i < table.zones.size(); ++i) {
            if (!YzAreaContains(table.zones[i], out.x, out.y)) continue;
            hit = true;
            const int32_t zone = static_cast<int32_t>(i) + 1;
            if (pressed) {
                table.pressedZone = zone;
            } else if (zone == table.pressedZone) {
                out.state = kSampleKeyAlt;
                out.keyAction = zone;
                out.keyWindow = table.owner;
                table.pressedZone = 0;
            }
            break;
        }
    }
    if (hit) return out.keyAction != 0;

    if (!hasScreen_) return true;
    if (YzAreaContains(canvas_, out.x, out.y)) {
        out.x = (out.x - canvas_.left) / (canvas_.right - canvas_.left);
        out.y = (out.y - canvas_.top) / (canvas_.bottom - canvas_.top);
        wasInCanvas_ = true;
    } else {
        if (!wasInCanvas_) return false;
        out.state = kSampleLifted;
        wasInCanvas_ = false;
    }
    if (d.penStatus == 4) out.state = kSampleLifted;
    return true;
}

}  // namespace velqorn
