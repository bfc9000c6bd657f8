// The UG1040 adapter's Windows pieces: libSign.dll with its eleven exports from the
// program's own folder, the signing window through user32, the system tick and the
// debugger output.
#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "app/messages.h"
#include "devices/libsign/libsign_loader_win.h"
#include "devices/ug1040/ug1040_adapter.h"

namespace velqorn {

namespace {

// The window link the UG1040 adapter uses to reach the signing window; each call goes straight to
// user32 with the handle it is given.
class WinUg1040WindowLink : public IUg1040WindowLink {
public:
    bool IsWindow(WindowHandle window) override { return ::IsWindow(window) != FALSE; }
    // The wake carries no data and answers true only when the message was queued, so the receiving
    // window must fetch what is waiting itself.
    bool PostWake(WindowHandle window) override {
        return PostMessageW(window, WM_SIGN_UG1040, 0, 0) != FALSE;
    }
    void RemovePendingWakes(WindowHandle window) override {
        // PeekMessageW removes only messages from the calling thread's own queue, so from any
        // other thread nothing is done; on the owning thread every pending WM_SIGN_UG1040 for this
        // window is drained.
        if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return;
        MSG msg;
        while (PeekMessageW(&msg, window, WM_SIGN_UG1040, WM_SIGN_UG1040, PM_REMOVE)) {
        }
    }
};

}  // namespace

// Builds the Windows libSign loader for `folder`, handing it the wording to report when exports
// are absent.
std::unique_ptr<ILibSignLoader> CreateUg1040LibSignLoader(const std::wstring& folder) {
    return CreateWinLibSignLoader(folder, true,
                                  L"libSign.dll is missing one or more required exports.");
}

std::unique_ptr<IUg1040WindowLink> CreateUg1040WindowLink() {
    return std::make_unique<WinUg1040WindowLink>();
}

// Device instance ids come through InstanceIdsFollowingHid wrapped around the plain source; the
// tick is GetTickCount64, and each diagnostic goes to the debugger prefixed with kLogPrefix and
// ended with CRLF.
Ug1040Adapter::Ug1040Adapter(std::shared_ptr<SharedHidDevices> hid)
    : Ug1040Adapter(
          CreateUg1040LibSignLoader(),
          std::make_unique<InstanceIdsFollowingHid>(std::move(hid), CreateDeviceInstanceIdSource()),
          CreateUg1040WindowLink(), []() { return static_cast<uint64_t>(GetTickCount64()); },
          [](const std::wstring& message) {
              OutputDebugStringW((kLogPrefix + message + L"\r\n").c_str());
          }) {}

// The same parts without a shared HID set: instance ids come straight from the plain device
// source.
Ug1040Adapter::Ug1040Adapter()
    : Ug1040Adapter(
          CreateUg1040LibSignLoader(), CreateDeviceInstanceIdSource(), CreateUg1040WindowLink(),
          []() { return static_cast<uint64_t>(GetTickCount64()); },
          [](const std::wstring& message) {
              OutputDebugStringW((kLogPrefix + message + L"\r\n").c_str());
          }) {}

}  // namespace velqorn
