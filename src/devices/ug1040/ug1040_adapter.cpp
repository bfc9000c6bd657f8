/*
 * Connects the UG1040 pen display through libSign.dll and turns the SDK's pen callbacks into
 * queued events for the signing window. MaintainConnection is called again and again. It checks
 * the USB instance ids, keeps an open device through its status call, or runs OpenSequence at most
 * once every kRetryMs. OpenSequence claims the process-wide libSign session and the callback
 * owner, then opens and checks the device. Every failure goes through CloseSequence, which undoes
 * only what initialized_, deviceOpened_ and callbackHandle_ record. On the SDK's thread,
 * DataCallback reaches OnData through the owner, which maps the pen under zoneLock_, stamps the
 * current generation and queues with a wake-up; SetZones raises the generation, so PopEvent drops
 * older events.
 */
#include "devices/ug1040/ug1040_adapter.h"

#include <cstdio>
#include <cwchar>

#include "devices/libsign/libsign_session.h"

namespace velqorn {

// Shared by every adapter instance: DataCallback carries no context and finds its adapter only
// through this owner.
CallbackOwner<Ug1040Adapter> Ug1040Adapter::owner_;

Ug1040Adapter::Ug1040Adapter(std::unique_ptr<ILibSignLoader> loader,
                             std::unique_ptr<IDeviceInstanceIdSource> devices,
                             std::unique_ptr<IUg1040WindowLink> link,
                             std::function<uint64_t()> tick, DiagSink log)
    : loader_(std::move(loader)),
      devices_(std::move(devices)),
      link_(std::move(link)),
      tick_(std::move(tick)),
      log_(std::move(log)) {}

Ug1040Adapter::~Ug1040Adapter() {
    // Destruction hands the pad back to its own mode and turns its mouse on, as Close does.
    CloseSequence(true);
}

void Ug1040Adapter::Log(const std::wstring& message) {
    if (log_) log_(message);
}

void Ug1040Adapter::LogResult(const wchar_t* what, int32_t result) {
    wchar_t line[256];
    std::swprintf(line, 256, L"%ls failed (result=%d).", what, static_cast<int>(result));
    Log(line);
}

bool Ug1040Adapter::IsPresent() {
    for (const std::wstring& id : devices_->PresentInstanceIds()) {
        // Ids longer than the buffer the SetupAPI source reads into are skipped before the prefix
        // test.
        if (id.size() > kUg1040InstanceIdMaxLength) continue;
        if (IsUg1040InstanceId(id)) return true;
    }
    return false;
}

bool Ug1040Adapter::CanAttemptConnect() {
    // With the last attempt at tick 5000, a call at 6500 gives 1500 < 2000 and answers false; from
    // 7000 on it answers true.
    return open_ || lastConnectAttempt_ == 0 || tick_() - lastConnectAttempt_ >= kRetryMs;
}

bool Ug1040Adapter::MaintainConnection() {
    if (!IsPresent()) {
        // The pad is gone, so the attempt time is reset: when it comes back, the connection is
        // tried at once instead of after the retry delay.
        CloseSequence(true);
        lastConnectAttempt_ = 0;
        return false;
    }
    if (open_) {
        // -3 stands for a missing entry point. Any nonzero status closes, and because a successful
        // open left lastConnectAttempt_ at 0, the next call reopens at once.
        const int32_t status = api_.signGetDeviceStatus ? api_.signGetDeviceStatus() : -3;
        if (status == 0) return true;
        LogResult(L"signGetDeviceStatus", status);
        CloseSequence(true);
        return false;
    }
    const uint64_t now = tick_();
    if (lastConnectAttempt_ != 0 && now - lastConnectAttempt_ < kRetryMs) return false;
    // Recorded before opening, so a failing open is tried again only after kRetryMs.
    lastConnectAttempt_ = now;
    return OpenSequence();
}

bool Ug1040Adapter::OpenSequence() {
    if (open_) return true;
    const WindowHandle window = window_.load();
    // A live window is required because every queued event is announced by posting a wake-up to
    // it.
    if (window == nullptr || !link_->IsWindow(window) || !IsPresent()) return false;
    // libSign.dll keeps one session for the process: nothing is called while another holds it.
    LibSignUser holder = LibSignUser::None;
    if (!LibSignSession::Claim(this, LibSignUser::Ug1040, &holder)) {
        Log(holder == LibSignUser::Ug1040
                ? L"Another UG1040 adapter instance is already receiving callbacks."
                : L"libSign.dll is in use by the CS06/CS03 backend.");
        return false;
    }
    // Nothing in the library has been called yet, so only the bindings and the session claim are
    // undone here.
    if (!loader_->Load(api_, [this](const std::wstring& m) { Log(m); })) {
        api_ = LibSignApi();
        LibSignSession::Release(this);
        return false;
    }
    // Closes without hand-back, so the device's mode and mouse control are left as they are. This
    // matters above all for a device that is not a UG1040.
    auto fail = [this]() {
        CloseSequence(false);
        return false;
    };

    int32_t result = api_.signInitialize();
    if (result != 0) {
        LogResult(L"signInitialize", result);
        return fail();
    }
    // Set at once so that every later failure cleans up with signClean.
    initialized_ = true;
    result = api_.signGetDeviceStatus();
    if (result != 0) {
        LogResult(L"signGetDeviceStatus", result);
        return fail();
    }
    LibSignScreenRect rect{};
    // The first read happens before the device is opened. Its result is kept and read again after
    // opening if it failed or came back empty.
    int32_t rectResult = api_.signGetScreenRect(&rect);
    result = api_.signOpenDevice();
    if (result != 0) {
        LogResult(L"signOpenDevice", result);
        return fail();
    }
    // From here on CloseSequence also closes the device.
    deviceOpened_ = true;
    LibSignDeviceInfo info{};
    result = api_.signGetDeviceInfo(&info);
    if (result != 0) {
        LogResult(L"signGetDeviceInfo", result);
        return fail();
    }
    if (!IsUg1040Model(info)) {
        Log(L"libSign opened a non-UG1040 device; leaving it to the existing backend.");
        return fail();
    }
    // A rectangle with left 0 and right 0 is empty and counts as invalid.
    auto valid = [](const LibSignScreenRect& r) { return r.left < r.right && r.top < r.bottom; };
    if (rectResult != 0 || !valid(rect)) {
        rect = LibSignScreenRect{};
        rectResult = api_.signGetScreenRect(&rect);
        if (rectResult != 0 || !valid(rect)) {
            LogResult(L"signGetScreenRect", rectResult);
            return fail();
        }
    }
    if (!owner_.Claim(this)) {
        Log(L"Another UG1040 adapter instance is already receiving callbacks.");
        return fail();
    }
    const PadRect area{rect.left, rect.top, rect.right, rect.bottom};
    {
        std::lock_guard<std::mutex> lock(zoneLock_);
        info_ = info;
        sdkScreenRect_ = area;
        screenArea_ = area;
    }
    // Armed before registering, so OnData does not drop a callback that arrives as soon as
    // registration returns.
    callbacksArmed_.store(true);
    const int32_t handle = api_.signRegisterDataCallBack(&Ug1040Adapter::DataCallback);
    // A handle of 0 or below leaves callbackHandle_ at 0, so the close does not unregister it.
    if (handle <= 0) {
        Log(L"signRegisterDataCallBack did not return a valid handler.");
        return fail();
    }
    callbackHandle_ = handle;
    result = api_.signChangeDeviceMode(kLibSignPenMode);
    // A failed mode change is only logged; the connection still opens.
    if (result != 0) LogResult(L"signChangeDeviceMode(DeviceRunMode_Pen)", result);
    api_.signMouseControl(kLibSignMouseOff);

    open_ = true;
    lastConnectAttempt_ = 0;
    // The SDK's texts are bytes; each is shown as the character of that code.
    auto wide = [](const std::string& text) {
        std::wstring w;
        for (char c : text) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        return w;
    };
    const std::wstring product = wide(TrimmedField(info.product, sizeof(info.product)));
    const std::wstring serial = wide(TrimmedField(info.serial, sizeof(info.serial)));
    wchar_t line[512];
    std::swprintf(line, 512,
                  L"Connected product=%ls serial=%ls X=%lu..%lu Y=%lu..%lu pressure=%lu "
                  L"screen=(%ld,%ld)-(%ld,%ld).",
                  product.c_str(), serial.c_str(), static_cast<unsigned long>(info.xMin),
                  static_cast<unsigned long>(info.xMax), static_cast<unsigned long>(info.yMin),
                  static_cast<unsigned long>(info.yMax),
                  static_cast<unsigned long>(info.pressureMax), static_cast<long>(rect.left),
                  static_cast<long>(rect.top), static_cast<long>(rect.right),
                  static_cast<long>(rect.bottom));
    Log(line);
    return true;
}

void Ug1040Adapter::CloseSequence(bool handBack) {
    // Disarming first makes callbacks still in flight drop their data. Releasing the owner before
    // unregistering means no later callback reaches this adapter.
    callbacksArmed_.store(false);
    owner_.Release(this);
    // Disables the zones and raises the generation, so events already queued can no longer be
    // popped.
    SetZones(false, PadRect(), nullptr, 0, nullptr);
    if (callbackHandle_ > 0 && api_.signUnregisterDataCallBack)
        api_.signUnregisterDataCallBack(callbackHandle_);
    callbackHandle_ = 0;
    if (deviceOpened_) {
        // Only a normal close returns the pad to hand-back mode with the mouse on; failed opens
        // pass false.
        if (handBack) {
            if (api_.signChangeDeviceMode) api_.signChangeDeviceMode(kLibSignHandBackMode);
            if (api_.signMouseControl) api_.signMouseControl(kLibSignMouseOn);
        }
        if (api_.signCloseDevice) api_.signCloseDevice();
        deviceOpened_ = false;
    }
    if (initialized_ && api_.signClean) api_.signClean();
    initialized_ = false;
    open_ = false;
    {
        std::lock_guard<std::mutex> lock(zoneLock_);
        info_ = LibSignDeviceInfo{};
        sdkScreenRect_ = PadRect();
        screenArea_ = PadRect();
    }
    queue_.Clear();
    const WindowHandle window = window_.load();
    if (window != nullptr) link_->RemovePendingWakes(window);
    // The bindings are dropped before the library is unloaded. The session is released last, so
    // another backend can claim libSign only once it is unloaded.
    api_ = LibSignApi();
    loader_->Unload();
    LibSignSession::Release(this);
}

void Ug1040Adapter::SetZones(bool enable, const PadRect& canvas, const PadRect* zones, int count,
                             WindowHandle owner) {
    const WindowHandle window = window_.load();
    {
        std::lock_guard<std::mutex> lock(zoneLock_);
        // Raised under zoneLock_ together with the zone change. OnData stamps its events inside
        // the same lock, so each event carries either the old generation, which PopEvent drops, or
        // the new one.
        generation_.fetch_add(1);
        zones_.Set(enable, canvas, zones, count, owner, window);
    }
    // The pending wake-ups are taken back before the queue is emptied. The other way round, a
    // report handled in between would leave its event queued without its wake-up, and a tap
    // would wait for the next pen activity. In this order such an event is emptied away, and
    // at most a wake-up that finds nothing is left.
    if (window != nullptr) link_->RemovePendingWakes(window);
    queue_.Clear();
}

bool Ug1040Adapter::QuerySdkScreenRect(PadRect& out) {
    if (!open_ || api_.signGetScreenRect == nullptr) return false;
    LibSignScreenRect rect{};
    const int32_t result = api_.signGetScreenRect(&rect);
    const PadRect area{rect.left, rect.top, rect.right, rect.bottom};
    std::lock_guard<std::mutex> lock(zoneLock_);
    // A fresh valid rectangle replaces the stored one. Otherwise the last valid rectangle is
    // answered, and false only when there has never been one.
    if (result == 0 && IsValidRect(area)) {
        sdkScreenRect_ = area;
        out = area;
        return true;
    }
    LogResult(L"signGetScreenRect", result);
    if (!IsValidRect(sdkScreenRect_)) return false;
    out = sdkScreenRect_;
    return true;
}

bool Ug1040Adapter::GetScreenArea(PadRect& out) {
    if (!open_) return false;
    std::lock_guard<std::mutex> lock(zoneLock_);
    out = screenArea_;
    return IsValidRect(out);
}

bool Ug1040Adapter::SetScreenArea(const PadRect& area) {
    if (!open_ || !IsValidRect(area)) return false;
    std::lock_guard<std::mutex> lock(zoneLock_);
    // Replaces the rectangle OnData maps pen positions onto. The SDK's own rectangle stays in
    // sdkScreenRect_.
    screenArea_ = area;
    return true;
}

bool Ug1040Adapter::PopEvent(PenEvent& out) {
    return queue_.Pop(generation_.load(), out);
}

PadDescription Ug1040Adapter::Describe() {
    std::lock_guard<std::mutex> lock(zoneLock_);
    return DescribeUg1040(info_);
}

int32_t LIBSIGN_CALL Ug1040Adapter::DataCallback(LibSignData data) {
    // Always answers 0 to the SDK. OnData runs only while an owner is set.
    owner_.Dispatch([&](Ug1040Adapter& owner) { owner.OnData(data); });
    return 0;
}

void Ug1040Adapter::OnData(const LibSignData& data) {
    // Only data of type 1 is turned into events.
    if (!callbacksArmed_.load() || data.type != 1) return;
    PenEvent events[Ug1040Zones::kMaxEventsPerReport];
    // Taken once per report, so every event of one report shares the same arrival time.
    const int64_t arrivalUs = MonotonicMicros();
    int n;
    {
        std::lock_guard<std::mutex> lock(zoneLock_);
        n = zones_.OnPen(info_, screenArea_, data, events);
        const uint64_t generation = generation_.load();
        for (int i = 0; i < n; ++i) {
            events[i].generation = generation;
            // Only events with a device point get the arrival time; lifted and key events keep
            // their default device.
            if (events[i].device.valid) events[i].device.arrivalUs = arrivalUs;
        }
    }
    // Queued outside zoneLock_, so posting the wake-up never holds the zone lock.
    for (int i = 0; i < n; ++i) Queue(std::move(events[i]));
}

void Ug1040Adapter::Queue(PenEvent event) {
    if (!callbacksArmed_.load()) return;
    // PushIf checks the armed flag again inside the queue's lock, so a close between the two
    // checks leaves nothing queued. A wake-up is posted only for an event that was actually
    // pushed.
    if (!queue_.PushIf(event, [this]() { return callbacksArmed_.load(); })) return;
    const WindowHandle window = window_.load();
    if (window != nullptr) link_->PostWake(window);
}

}  // namespace velqorn
