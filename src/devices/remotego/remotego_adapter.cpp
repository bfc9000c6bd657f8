/*
 * Drives the RemoteGo pad through Sign.dll, which is loaded at run time, and turns the library's
 * touch and key callbacks into PenEvents. TryConnect polls for the pad through the environment,
 * and Connect loads the library, reads the pad's ranges, claims the process-wide owner slot and
 * registers the callbacks. The callbacks run on the library's thread: they copy each input into a
 * mutex-guarded queue and post WM_SIGN_REMOTEGO. PopEvent drains that queue on the window's
 * thread, scaling touches to 0..1 and debouncing keys. Disconnect stops acceptance, unregisters,
 * frees the owner slot, empties the queue and unloads the library.
 */
#include "devices/remotego/remotego_adapter.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/debug_log.h"
#include "app/messages.h"
#include "devices/hid_probe.h"
#include "devices/utf8.h"

namespace velqorn {

namespace {

// HID identifiers that padPresent must both match on a single enumerated interface.
constexpr uint16_t kRemoteGoVendorId = 0x256C;
constexpr uint16_t kRemoteGoProductId = 0x006D;
// Ranges used when GetDeviceInfo reports none; they equal the header's member defaults.
constexpr uint32_t kDefaultXMax = 42000;
constexpr uint32_t kDefaultYMax = 29600;
constexpr uint32_t kDefaultPressureMax = 8191;
// A known key pressed again sooner than this after its last accepted press is a bounce.
constexpr uint64_t kKeyRepeatMs = 200;

// The pad's three keys (bits 8, 12 and 9 of its key report) and the events they become.
struct KnownKey {
    // The key code the library passes to OnKey.
    int32_t code;
    // The PenEvent kind PopEvent returns for that key; kind 1 is taken by touches.
    int32_t eventKind;
};
// PopEvent searches this table by code, and a key's index here is also its slot in lastKeyTick_.
constexpr KnownKey kKeys[3] = {
    {0x1E0, 2},   // cancel
    {0x10E0, 3},  // re-sign
    {0x2E0, 4},   // confirm
};

// Only one adapter in the process can receive the static callbacks. Connect sets this slot by
// compare-exchange from null, and Disconnect clears it only while it still points at that adapter.
std::atomic<RemoteGoAdapter*> remoteGoOwner{nullptr};

// Clamps and scales to 0..1 of max: with max 42000, 21000 gives 0.5, -5 gives 0 and 50000 gives 1.
// max is never 0, because Connect replaces non-positive ranges with the defaults.
float Fraction(int32_t value, uint32_t max)
{
    if (value < 0)
        return 0.0f;
    // The unsigned comparison is sound because negative values have already returned.
    uint32_t v = static_cast<uint32_t>(value) > max ? max : static_cast<uint32_t>(value);
    return static_cast<float>(v) / static_cast<float>(max);
}

// The same value in pad units, clamped into 0..max.
int32_t DeviceValue(int32_t value, uint32_t max)
{
    if (value < 0)
        return 0;
    const uint32_t v = static_cast<uint32_t>(value) > max ? max : static_cast<uint32_t>(value);
    return static_cast<int32_t>(v);
}

}  // namespace

PadDescription RemoteGoAdapter::Describe()
{
    PadDescription pad;
    pad.family = "RemoteGo";
    pad.manufacturer = "PenPower";
    pad.model = model_;
    pad.serial = serial_;
    pad.SetRanges(xMax_, yMax_, pressureMax_);
    return pad;
}

// With a shared list, the source is filtered to the pad's vendor id; otherwise the adapter gets
// its own source. The padPresent lambda holds the shared_ptr, so the source lives as long as the
// Environment.
RemoteGoAdapter::Environment RemoteGoAdapter::ProgramEnvironment(
    const std::shared_ptr<SharedHidDevices>& hid)
{
    Environment env;
    std::shared_ptr<IHidDeviceSource> devices =
        hid ? hid->Source({kRemoteGoVendorId}) : CreateHidDeviceSource();
    env.padPresent = [devices] {
        // Any interface of the pad counts.
        for (const HidDeviceRecord& d : devices->Enumerate(kRemoteGoVendorId))
            if (d.vendorId == kRemoteGoVendorId && d.productId == kRemoteGoProductId)
                return true;
        return false;
    };
    // Milliseconds from this tick drive the key debounce in PopEvent.
    env.tickMs = [] { return static_cast<uint64_t>(GetTickCount64()); };
    env.log = [](const std::wstring& text) {
        DebugLog(L"[PenPowerA5H] %ls\r\n", text.c_str());
    };
    return env;
}

RemoteGoAdapter::RemoteGoAdapter() : RemoteGoAdapter(ProgramEnvironment()) {}

RemoteGoAdapter::RemoteGoAdapter(Environment environment) : env_(std::move(environment)) {}

// Disconnect runs first, so the callbacks are unregistered and the owner slot released before the
// members they touch are destroyed.
RemoteGoAdapter::~RemoteGoAdapter() { Disconnect(); }

void RemoteGoAdapter::SetWindow(WindowHandle window) { window_ = window; }

void RemoteGoAdapter::Log(const std::wstring& text) const
{
    if (env_.log)
        env_.log(text);
}

void RemoteGoAdapter::LogResult(const wchar_t* what, int32_t result) const
{
    wchar_t line[256];
    // swprintf truncates the line to 255 characters plus the terminator.
    std::swprintf(line, 256, L"%ls failed (result=%d).", what, static_cast<int>(result));
    Log(line);
}

bool RemoteGoAdapter::TryConnect()
{
    if (!env_.padPresent || !env_.padPresent()) {
        // After a disconnection (or before any connection) there is nothing to let go of:
        // polling with no pad then makes no system calls here.
        if (connected_ || module_ || touchRegistered_ || keyRegistered_ || accepting_.load())
            Disconnect();
        return false;
    }
    // Connect can still fail (no live window, library missing, owner slot taken); the result says
    // whether the pad is usable now, and the next poll retries.
    if (!connected_)
        Connect();
    return connected_;
}

bool RemoteGoAdapter::LoadLibrary()
{
    // If the module and every required export are already present, they are reused; the optional
    // key exports are not checked.
    if (module_ && getDeviceInfo_ && registerTouch_ && unregisterTouch_ && setRunInDriverMode_)
        return true;
    // Any partial state is cleared before loading again.
    Unload();

    std::wstring folder = env_.libraryFolder;
    if (folder.empty()) {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // n equal to MAX_PATH means the path was truncated.
        if (n == 0 || n >= MAX_PATH) {
            Log(L"Could not resolve the executable directory for Sign.dll.");
            return false;
        }
        std::wstring exe(path, n);
        size_t cut = exe.find_last_of(L"\\/");
        if (cut == std::wstring::npos)
            return false;
        // The trailing separator is kept so the file name can be appended directly.
        folder = exe.substr(0, cut + 1);
    } else if (folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    std::wstring path = folder + L"Sign.dll";
    // With an absolute path, this flag makes the library's own dependencies resolve from its
    // folder first.
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module_) {
        wchar_t line[MAX_PATH + 64];
        std::swprintf(line, MAX_PATH + 64, L"Could not load %ls (Win32 error=%lu).", path.c_str(),
                      GetLastError());
        Log(line);
        return false;
    }
    auto resolve = [this](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(module_, name));
    };
    getDeviceInfo_ = reinterpret_cast<GetDeviceInfoFn>(resolve("GetDeviceInfo"));
    registerTouch_ = reinterpret_cast<RegisterTouchFn>(resolve("RegisterTouchInfoCallBack"));
    unregisterTouch_ = reinterpret_cast<RegisterTouchFn>(resolve("UnregisterTouchInfoCallBack"));
    registerKey_ = reinterpret_cast<RegisterKeyFn>(resolve("RegisterKeyPressCallback"));
    unregisterKey_ = reinterpret_cast<RegisterKeyFn>(resolve("UnregisterKeyPressCallback"));
    setRunInDriverMode_ = reinterpret_cast<SetModeFn>(resolve("SetRunInDriverMode"));
    // Only the key exports may be missing; the four touch-side exports are required.
    if (!getDeviceInfo_ || !registerTouch_ || !unregisterTouch_ || !setRunInDriverMode_) {
        Log(L"Sign.dll is missing one or more required touch exports.");
        Unload();
        return false;
    }
    return true;
}

void RemoteGoAdapter::Unload()
{
    getDeviceInfo_ = nullptr;
    registerTouch_ = nullptr;
    unregisterTouch_ = nullptr;
    registerKey_ = nullptr;
    unregisterKey_ = nullptr;
    setRunInDriverMode_ = nullptr;
    if (module_) {
        // The library's own threads keep it loaded; this only drops our reference.
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

void RemoteGoAdapter::Reset()
{
    // A zero tick means no press yet, so the next press of each key is accepted.
    for (uint64_t& tick : lastKeyTick_)
        tick = 0;
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
}

bool RemoteGoAdapter::Connect()
{
    if (connected_)
        return true;
    if (!window_ || !IsWindow(window_))
        return false;
    if (!env_.padPresent || !env_.padPresent())
        return false;
    if (!LoadLibrary())
        return false;

    DeviceInfo info;
    // Zeroing makes fields the library leaves unset read as 0 and fall back to the defaults below;
    // a failing GetDeviceInfo is only logged.
    std::memset(&info, 0, sizeof info);
    int32_t result = getDeviceInfo_(&info);
    if (result != 0)
        LogResult(L"GetDeviceInfo", result);
    // Non-positive bounds or pressure levels fall back to the default ranges.
    xMax_ = info.MonitorBounds[2] > 0 ? static_cast<uint32_t>(info.MonitorBounds[2]) : kDefaultXMax;
    yMax_ = info.MonitorBounds[3] > 0 ? static_cast<uint32_t>(info.MonitorBounds[3]) : kDefaultYMax;
    pressureMax_ =
        info.pressureLevel > 0 ? static_cast<uint32_t>(info.pressureLevel) : kDefaultPressureMax;
    model_ = FieldText(info.ProductName, sizeof info.ProductName);
    // The library's placeholder name counts as no model, so Describe reports an empty one.
    if (model_ == "UNKNOW") model_.clear();
    serial_ = FieldText(info.serial, sizeof info.serial);

    // Queue and debounce state from an earlier connection are dropped before any callback can
    // arrive.
    Reset();

    RemoteGoAdapter* expected = nullptr;
    // This fails while another adapter holds the slot; expected then names that adapter.
    if (!remoteGoOwner.compare_exchange_strong(expected, this)) {
        Log(L"Another adapter instance is already receiving callbacks.");
        Unload();
        return false;
    }

    // Acceptance is turned on before registering, so the first callbacks are not dropped.
    accepting_.store(true);
    result = registerTouch_(&RemoteGoAdapter::OnTouch);
    if (result != 0) {
        LogResult(L"RegisterTouchInfoCallBack", result);
        accepting_.store(false);
        // The slot is given back only if it still points at this adapter.
        expected = this;
        remoteGoOwner.compare_exchange_strong(expected, nullptr);
        Unload();
        return false;
    }
    touchRegistered_ = true;

    // Keys are optional: without them the pad still connects for pen input.
    if (registerKey_ && unregisterKey_) {
        result = registerKey_(&RemoteGoAdapter::OnKey);
        if (result == 0) {
            keyRegistered_ = true;
        } else {
            LogResult(L"RegisterKeyPressCallback", result);
            Log(L"Pen input remains available; physical keys are disabled.");
        }
    } else {
        Log(L"Sign.dll key callback exports are unavailable; pen input remains available.");
    }

    // The result of this call is not checked.
    setRunInDriverMode_(1);
    connected_ = true;
    wchar_t line[256];
    std::swprintf(line, 256,
                  L"Connected: PenPower RemoteGo LCD Writing Pad (VID=256C PID=006D, X=%u Y=%u "
                  L"Pressure=%u).",
                  xMax_, yMax_, pressureMax_);
    Log(line);
    return true;
}

void RemoteGoAdapter::Disconnect()
{
    // A callback already past its own check still loses its input in Queue, which checks again
    // under the lock.
    accepting_.store(false);
    // The library holds its registry lock while it calls back and takes it to unregister:
    // once these return, no callback of ours is running.
    if (keyRegistered_ && unregisterKey_) {
        int32_t result = unregisterKey_(&RemoteGoAdapter::OnKey);
        if (result != 0)
            LogResult(L"UnregisterKeyPressCallback", result);
    }
    if (touchRegistered_ && unregisterTouch_) {
        int32_t result = unregisterTouch_(&RemoteGoAdapter::OnTouch);
        if (result != 0)
            LogResult(L"UnregisterTouchInfoCallBack", result);
    }
    // The flags are cleared even when unregistering reported an error.
    touchRegistered_ = false;
    keyRegistered_ = false;
    connected_ = false;
    RemoteGoAdapter* expected = this;
    remoteGoOwner.compare_exchange_strong(expected, nullptr);

    Reset();

    // PeekMessageW can remove only messages of windows on the calling thread; elsewhere, stale
    // notifications stay and PopEvent finds the queue empty.
    if (window_ && IsWindow(window_) &&
        GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId()) {
        MSG msg;
        while (PeekMessageW(&msg, window_, WM_SIGN_REMOTEGO, WM_SIGN_REMOTEGO, PM_REMOVE)) {
        }
    }
    // Driver mode is left on: the pad stays with the library.
    Unload();
}

// Checking accepting_ under the lock orders this against the clear in Reset: an input is either
// queued before the clear or rejected.
void RemoteGoAdapter::Queue(const RemoteGoInput& input)
{
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (!accepting_.load())
            return;
        queue_.push_back(input);
    }
    // One message is posted per queued input, after the lock is released.
    if (window_)
        PostMessageW(window_, WM_SIGN_REMOTEGO, 0, 0);
}

// The arrival time is stamped here, so it records when the library called back rather than when
// the window drained the queue; the return is always 0.
int32_t __stdcall RemoteGoAdapter::OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId)
{
    RemoteGoAdapter* owner = remoteGoOwner.load();
    if (owner && owner->accepting_.load()) {
        RemoteGoInput input;
        input.kind = 0;
        input.x = x;
        input.y = y;
        input.pressure = pressure;
        input.btnId = btnId;
        input.arrivalUs = MonotonicMicros();
        owner->Queue(input);
    }
    return 0;
}

// Key codes are queued unfiltered; PopEvent logs and skips unknown ones.
int32_t __stdcall RemoteGoAdapter::OnKey(int32_t keyCode)
{
    RemoteGoAdapter* owner = remoteGoOwner.load();
    if (owner && owner->accepting_.load()) {
        RemoteGoInput input;
        input.kind = 1;
        input.keyCode = keyCode;
        owner->Queue(input);
    }
    return 0;
}

// Resets out, then loops until it has a usable event or the queue is empty. Entries taken while
// disconnected, unknown keys and bounced keys are discarded, and the next entry is tried.
bool RemoteGoAdapter::PopEvent(PenEvent& out)
{
    out = PenEvent();
    for (;;) {
        RemoteGoInput input;
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            if (queue_.empty())
                return false;
            input = queue_.front();
            queue_.pop_front();
        }
        // Entries left over from a connection that has ended are discarded.
        if (!connected_)
            continue;
        if (input.kind == 0) {
            out.kind = 1;
            out.sample.state = kSampleDraw;
            // For example, x 21000 of 42000 gives 0.5, while the device fields keep the clamped
            // raw units.
            out.sample.x = Fraction(input.x, xMax_);
            out.sample.y = Fraction(input.y, yMax_);
            out.sample.pressure = Fraction(input.pressure, pressureMax_);
            out.device.valid = true;
            out.device.x = DeviceValue(input.x, xMax_);
            out.device.y = DeviceValue(input.y, yMax_);
            out.device.pressure = DeviceValue(input.pressure, pressureMax_);
            out.device.arrivalUs = input.arrivalUs;
            return true;
        }
        int index = -1;
        // All three entries are scanned; the codes are distinct, so at most one matches.
        for (int i = 0; i < 3; ++i)
            if (kKeys[i].code == input.keyCode)
                index = i;
        if (index < 0) {
            wchar_t line[96];
            std::swprintf(line, 96, L"Ignoring unknown physical key code 0x%X.",
                          static_cast<unsigned>(input.keyCode));
            Log(line);
            continue;
        }
        // Falls back to the system tick when the environment supplies none.
        uint64_t now = env_.tickMs ? env_.tickMs() : GetTickCount64();
        uint64_t last = lastKeyTick_[index];
        // Unsigned difference: with last 1000 and now 1150, 150 < 200 drops the press, while last
        // 0 always passes. A dropped press leaves lastKeyTick_ alone, so bounces are measured from
        // the last accepted press.
        if (last != 0 && now - last < kKeyRepeatMs)
            continue;
        lastKeyTick_[index] = now;
        out.kind = kKeys[index].eventKind;
        return true;
    }
}

}  // namespace velqorn
