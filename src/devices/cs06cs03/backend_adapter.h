// The signing window's handle on a device backend: passes its operations through, turns
// backend events into PenEvents and wakes the window with at most one WM_SIGN_CS06 in
// flight, however fast the pad reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "devices/adapters.h"
#include "devices/cs06cs03/device_backend.h"
#include "devices/hid_probe.h"
#include "devices/pen_event.h"

namespace velqorn {

// How the adapter reaches the window from the SDK's thread (PostMessage/IsWindow).
class IWindowPoster {
public:
    virtual ~IWindowPoster() = default;
    virtual bool IsWindow(WindowHandle window) = 0;
    // Posts WM_SIGN_CS06 with both parameters 0; false when posting failed.
    virtual bool PostWake(WindowHandle window) = 0;
};
// The program's poster (user32 on Windows; nothing can be posted in native builds).
std::unique_ptr<IWindowPoster> CreateWindowPoster();

class BackendAdapter : public ICsAdapter {
public:
    // The program's adapter over a CS06CS03Backend.
    BackendAdapter();
    // The program's adapter, its backend probing through `hid` (the shared HID list).
    explicit BackendAdapter(std::unique_ptr<IHidDeviceSource> hid);
    BackendAdapter(std::unique_ptr<IDeviceBackend> backend, std::unique_ptr<IWindowPoster> poster);
    ~BackendAdapter() override;
    BackendAdapter(const BackendAdapter&) = delete;
    BackendAdapter& operator=(const BackendAdapter&) = delete;

    // Stored by the window when its dialog is initialised.
    void SetWindow(WindowHandle window) override { window_.store(window); }

    bool IsDevicePresent() override { return backend_->IsDevicePresent(); }
    bool CanAttemptConnect() override { return backend_->CanAttemptConnect(); }
    bool MaintainConnection() override { return backend_->MaintainConnection(); }
    bool IsOpen() override { return backend_->IsOpen(); }
    bool IsSessionActive() override { return backend_->IsSessionActive(); }
    void Close() override;
    bool StartSession() override;
    void StopSession() override;
    bool DiscardPending() override;
    uint32_t XRange() override { return backend_->QueryInfo().xRange; }
    uint32_t YRange() override { return backend_->QueryInfo().yRange; }
    bool NextPenEvent(PenEvent& out) override;
    PadDescription Describe() override;

    bool MessagePosted() const { return messagePosted_.load(); }
    IDeviceBackend& Backend() { return *backend_; }

private:
    void Notify();

    std::atomic<WindowHandle> window_{nullptr};
    std::unique_ptr<IDeviceBackend> backend_;
    std::unique_ptr<IWindowPoster> poster_;
    std::atomic<bool> messagePosted_{false};
};

}  // namespace velqorn
