// The PenPower RemoteGo pad through the system's own pad library Sign.dll, loaded at run
// time from the program's folder. The library calls back on its dispatch thread; the
// callbacks queue a RemoteGoInput and post WM_SIGN_REMOTEGO, and the signing window drains
// the queue on its own thread through PopEvent.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "devices/adapters.h"
#include "devices/hid_device_list.h"
#include "sign_driver/Sign.h"

namespace velqorn {

// One queued input, as the library handed it over.
struct RemoteGoInput {
    int32_t kind = 0;  // 0 touch, 1 key
    int32_t x = 0;
    int32_t y = 0;
    int32_t pressure = 0;
    int32_t btnId = 0;
    int32_t keyCode = 0;
    int64_t arrivalUs = 0;  // touch: when the library called back (MonotonicMicros)
};

class RemoteGoAdapter : public IRemoteGoAdapter {
public:
    // What the adapter needs from its surroundings; the program's defaults look for the pad
    // among the HID devices of `hid` (the program's shared list; null: a source of its
    // own), use the system tick and write to the debugger output.
    struct Environment {
        std::function<bool()> padPresent;
        std::function<uint64_t()> tickMs;
        std::function<void(const std::wstring&)> log;
        // The folder Sign.dll is loaded from; empty: the running executable's folder.
        std::wstring libraryFolder;
    };
    static Environment ProgramEnvironment(const std::shared_ptr<SharedHidDevices>& hid = nullptr);

    RemoteGoAdapter();
    explicit RemoteGoAdapter(Environment environment);
    ~RemoteGoAdapter() override;
    RemoteGoAdapter(const RemoteGoAdapter&) = delete;
    RemoteGoAdapter& operator=(const RemoteGoAdapter&) = delete;

    void SetWindow(WindowHandle window) override;
    bool IsConnected() override { return connected_; }
    bool TryConnect() override;
    void Disconnect() override;
    bool PopEvent(PenEvent& out) override;
    PadDescription Describe() override;

    uint32_t XMax() const { return xMax_; }
    uint32_t YMax() const { return yMax_; }
    uint32_t PressureMax() const { return pressureMax_; }
    bool KeysRegistered() const { return keyRegistered_; }

    // The library's callbacks; they find their adapter through the process-wide owner.
    static int32_t __stdcall OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId);
    static int32_t __stdcall OnKey(int32_t keyCode);

private:
    using GetDeviceInfoFn = int32_t(__stdcall*)(DeviceInfo*);
    using RegisterTouchFn = int32_t(__stdcall*)(TouchInfoCallback);
    using RegisterKeyFn = int32_t(__stdcall*)(KeyPressCallback);
    using SetModeFn = int32_t(__stdcall*)(int32_t);

    bool Connect();
    bool LoadLibrary();
    void Unload();
    void Reset();
    void Queue(const RemoteGoInput& input);
    void Log(const std::wstring& text) const;
    void LogResult(const wchar_t* what, int32_t result) const;

    Environment env_;
    HWND window_ = nullptr;
    HMODULE module_ = nullptr;
    GetDeviceInfoFn getDeviceInfo_ = nullptr;
    RegisterTouchFn registerTouch_ = nullptr;
    RegisterTouchFn unregisterTouch_ = nullptr;
    RegisterKeyFn registerKey_ = nullptr;
    RegisterKeyFn unregisterKey_ = nullptr;
    SetModeFn setRunInDriverMode_ = nullptr;
    uint32_t xMax_ = 42000;
    uint32_t yMax_ = 29600;
    uint32_t pressureMax_ = 8191;
    std::string model_;   // the library's product name, empty when it does not know it
    std::string serial_;
    bool connected_ = false;
    bool touchRegistered_ = false;
    bool keyRegistered_ = false;
    uint64_t lastKeyTick_[3] = {0, 0, 0};
    std::atomic<bool> accepting_{false};
    std::mutex queueLock_;
    std::deque<RemoteGoInput> queue_;
};

}  // namespace velqorn
