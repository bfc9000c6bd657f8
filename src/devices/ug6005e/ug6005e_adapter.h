// The UGEE UG-6005E pad with display through ZCSignDll.dll. The SDK is bound to a window,
// so it runs on a worker thread of its own with a hidden window and an 800 × 420 drawing
// surface; the adapter talks to that thread only through posted commands, waits at most
// 5000 ms for any answer, and detaches a worker that does not answer (its context is then
// never freed, since the worker may still use it). No new worker starts while a detached
// one is still running.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/adapters.h"
#include "devices/utf8.h"
#include "devices/hid_device_list.h"
#include "devices/ug6005e/ug6005e_core.h"

namespace velqorn {

constexpr UINT WM_WORKER_COMMAND = 0x8305;  // wParam: a worker command
constexpr UINT WM_WORKER_REFRESH = 0x8306;  // rebuild the standby state

struct SdkWorkerContext;

class Ug6005eAdapter : public IUg6005eAdapter {
public:
    // What the adapter needs from its surroundings; the program's defaults enumerate the
    // HID devices, use the system tick and write to the debugger output.
    struct Environment {
        std::function<std::vector<HidDeviceRecord>()> devices;
        std::function<uint64_t()> tickMs;
        std::function<void(const std::wstring&)> log;
        // The folder ZCSignDll.dll is loaded from; empty: the running executable's folder.
        std::wstring libraryFolder;
    };
    // `hid`: the device list the other presence probes share (one reading per poll);
    // without it the adapter reads the HID devices itself.
    static Environment ProgramEnvironment(std::shared_ptr<SharedHidDevices> hid = nullptr);

    Ug6005eAdapter();
    explicit Ug6005eAdapter(Environment environment);
    ~Ug6005eAdapter() override;
    Ug6005eAdapter(const Ug6005eAdapter&) = delete;
    Ug6005eAdapter& operator=(const Ug6005eAdapter&) = delete;

    void SetWindow(WindowHandle window) override { window_ = window; }
    bool UpdatePresence() override;
    bool IsSessionInUse() override;
    bool IsSessionActive() override;
    void ReturnToStandby() override { ReturnToStandbyResult(); }
    bool ReturnToStandbyResult();
    bool StartSession() override;
    bool RestartSession() override;
    bool PopEvent(PenEvent& out) override;
    PadDescription Describe() override {
        return DescribeUg6005e(WideToUtf8(product_), WideToUtf8(serial_));
    }
    void ShutdownPreservingStandby(uint32_t limitMs = kNoShutdownLimit) override;
    void StopWorker(bool preserveDisplay);

    bool IsConnected() const { return connected_; }
    int32_t WorkerState() const;
    // The worker's hidden window (null when none), for tests.
    HWND WorkerWindow() const;
    // A detached worker that has not ended yet.
    bool DetachedWorkerAlive();

private:
    bool Connect(const Ug6005ePresence& presence);
    bool SendWorkerCommand(int32_t type);
    bool CommandState(int32_t& state) const;
    // `preserveDisplay`: the worker was being stopped without ZCFinalize, and must still
    // not finalize when it is back in its loop.
    void Detach(bool preserveDisplay = false);
    // How long the next wait on the worker may take: 5000 ms, or less when a shutdown's
    // overall limit runs out sooner.
    DWORD WaitBound() const;
    void FreeContext();
    void DropWakeUps();
    void Log(const std::wstring& text) const;

    Environment env_;
    HWND window_ = nullptr;
    SdkWorkerContext* context_ = nullptr;
    HANDLE workerThread_ = nullptr;
    // The thread of a detached worker, kept to learn when it has ended.
    HANDLE detachedThread_ = nullptr;
    bool connected_ = false;
    // The tick by which a bounded shutdown must be over; 0: none under way.
    uint64_t shutdownDeadline_ = 0;
    Ug6005eConnectGate gate_;
    std::wstring product_;
    std::wstring serial_;
};

}  // namespace velqorn
