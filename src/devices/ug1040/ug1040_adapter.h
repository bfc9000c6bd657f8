// The UGEE UG1040 pen display over libSign.dll. The signing window is shown on the pad's
// own screen; the adapter maps every pen position onto that screen's desktop rectangle
// and compares it with the rectangles the window hands over: touches on the canvas become
// pen samples relative to the canvas, touches on a button zone become that zone's key
// action. Without zones nothing is delivered. libSign calls back without a context on a
// thread of its own; the callback finds this adapter through one process-wide owner,
// separate from the CS06/CS03 backend's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/callback_owner.h"
#include "devices/hid_device_list.h"
#include "devices/adapters.h"
#include "devices/libsign/libsign_api.h"
#include "devices/ug1040/ug1040_logic.h"

namespace velqorn {

// The instance ids of the machine's present devices of every class that the USB bus
// enumerates (their ids begin with "USB\"; the UG1040's is one of them).
class IDeviceInstanceIdSource {
public:
    virtual ~IDeviceInstanceIdSource() = default;
    virtual std::vector<std::wstring> PresentInstanceIds() = 0;
};
// The program's source (SetupAPI on Windows; none in native builds). Test and demo builds
// link a scripted one in its place.
std::unique_ptr<IDeviceInstanceIdSource> CreateDeviceInstanceIdSource();

// The present instance ids, listed again only when the shared HID device list was: listing
// the devices of every class is as costly as the HID list, and a pen display that arrives or
// leaves also brings or takes its HID interfaces (and the HID list's fallback interval covers
// a missed notification).
class InstanceIdsFollowingHid : public IDeviceInstanceIdSource {
public:
    InstanceIdsFollowingHid(std::shared_ptr<SharedHidDevices> hid,
                            std::unique_ptr<IDeviceInstanceIdSource> source)
        : hid_(std::move(hid)), source_(std::move(source)) {}
    std::vector<std::wstring> PresentInstanceIds() override {
        hid_->Devices({});  // reads the HID list again when that is due
        if (!listed_ || hid_->Readings() != readings_) {
            ids_ = source_->PresentInstanceIds();
            readings_ = hid_->Readings();
            listed_ = true;
        }
        return ids_;
    }

private:
    std::shared_ptr<SharedHidDevices> hid_;
    std::unique_ptr<IDeviceInstanceIdSource> source_;
    bool listed_ = false;
    uint64_t readings_ = 0;
    std::vector<std::wstring> ids_;
};

// What the adapter does to the signing window (user32 on Windows).
class IUg1040WindowLink {
public:
    virtual ~IUg1040WindowLink() = default;
    virtual bool IsWindow(WindowHandle window) = 0;
    // Posts WM_SIGN_UG1040 with both parameters 0.
    virtual bool PostWake(WindowHandle window) = 0;
    // Removes pending WM_SIGN_UG1040 messages of `window` when the calling thread owns it.
    virtual void RemovePendingWakes(WindowHandle window) = 0;
};

// The program's libSign binding with all eleven exports, from `folder` (empty: the running
// executable's folder), and its link to the signing window.
std::unique_ptr<ILibSignLoader> CreateUg1040LibSignLoader(const std::wstring& folder = L"");
std::unique_ptr<IUg1040WindowLink> CreateUg1040WindowLink();

class Ug1040Adapter : public IUg1040Adapter {
public:
    static constexpr uint64_t kRetryMs = 2000;
    static constexpr const wchar_t* kLogPrefix = L"[UG1040] ";

    // The program's adapter: libSign.dll beside the executable, the machine's devices, the
    // signing window through user32, the system tick, the debugger output.
    Ug1040Adapter();
    // The same, with the instance ids listed only when `hid` was read again.
    explicit Ug1040Adapter(std::shared_ptr<SharedHidDevices> hid);
    Ug1040Adapter(std::unique_ptr<ILibSignLoader> loader,
                  std::unique_ptr<IDeviceInstanceIdSource> devices,
                  std::unique_ptr<IUg1040WindowLink> link, std::function<uint64_t()> tick,
                  DiagSink log);
    ~Ug1040Adapter() override;
    Ug1040Adapter(const Ug1040Adapter&) = delete;
    Ug1040Adapter& operator=(const Ug1040Adapter&) = delete;

    void SetWindow(WindowHandle window) override { window_.store(window); }
    bool IsPresent() override;
    bool IsOpen() override { return open_; }
    bool CanAttemptConnect() override;
    bool MaintainConnection() override;
    void Close() override { CloseSequence(true); }
    void SetZones(bool enable, const PadRect& canvas, const PadRect* zones, int count,
                  WindowHandle owner) override;
    bool QuerySdkScreenRect(PadRect& out) override;
    bool GetScreenArea(PadRect& out) override;
    bool SetScreenArea(const PadRect& area) override;
    bool PopEvent(PenEvent& out) override;
    PadDescription Describe() override;

    // The data callback given to signRegisterDataCallBack.
    static int32_t LIBSIGN_CALL DataCallback(LibSignData data);

    // For diagnostics and tests.
    static Ug1040Adapter* CallbackOwner() { return owner_.Current(); }
    uint64_t Generation() const { return generation_.load(); }
    size_t QueuedCount() { return queue_.Size(); }
    uint64_t DroppedByBound() { return queue_.Dropped(); }

private:
    bool OpenSequence();
    void CloseSequence(bool handBack);
    void Log(const std::wstring& message);
    void LogResult(const wchar_t* what, int32_t result);
    void OnData(const LibSignData& data);
    void Queue(PenEvent event);

    std::atomic<WindowHandle> window_{nullptr};
    std::unique_ptr<ILibSignLoader> loader_;
    std::unique_ptr<IDeviceInstanceIdSource> devices_;
    std::unique_ptr<IUg1040WindowLink> link_;
    std::function<uint64_t()> tick_;
    DiagSink log_;

    LibSignApi api_;
    bool initialized_ = false;
    bool deviceOpened_ = false;
    bool open_ = false;
    int32_t callbackHandle_ = 0;
    uint64_t lastConnectAttempt_ = 0;

    // Guarded by zoneLock_.
    std::mutex zoneLock_;
    LibSignDeviceInfo info_{};
    PadRect sdkScreenRect_;
    PadRect screenArea_;
    Ug1040Zones zones_;

    std::atomic<bool> callbacksArmed_{false};
    std::atomic<uint64_t> generation_{0};
    BoundedPenQueue queue_;

    // The SDK keeps no context: its callback finds the adapter through the owner. An SDK need
    // not wait for a running callback when it unregisters it, so a close that released the
    // owner waits for the callbacks running: no callback uses an adapter after its close.
    static velqorn::CallbackOwner<Ug1040Adapter> owner_;
};

}  // namespace velqorn
