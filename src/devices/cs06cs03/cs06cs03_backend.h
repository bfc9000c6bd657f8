// The UGEE CS06/CS03 backend over libSign.dll. The SDK calls back on a thread of its own
// without a context; the callback finds its backend through one process-wide owner and
// turns pen and key reports into a bounded queue of BackendEvents, each stamped with the
// generation current when the report arrived. Every open, close, session start or stop
// and discard begins a new generation, so nothing begun before it is delivered after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "devices/callback_owner.h"
#include "devices/cs06cs03/device_backend.h"
#include "devices/hid_probe.h"
#include "devices/libsign/libsign_api.h"

namespace velqorn {

// Milliseconds since boot (GetTickCount64 in the program).
using TickSource = std::function<uint64_t()>;

class CS06CS03Backend : public IDeviceBackend {
public:
    static constexpr size_t kQueueLimit = 4096;
    static constexpr uint64_t kRetryMs = 2000;
    static constexpr const wchar_t* kLogPrefix = L"[VelqornDeviceCore][CS06/CS03] ";

    // The program's backend: libSign.dll beside the executable, the platform's device
    // source, the system tick, the debugger output.
    CS06CS03Backend();
    // The same with the program's shared HID device list (or another source).
    explicit CS06CS03Backend(std::unique_ptr<IHidDeviceSource> hid);
    CS06CS03Backend(std::unique_ptr<ILibSignLoader> loader, std::unique_ptr<IHidDeviceSource> hid,
                    TickSource tick, DiagSink log);
    ~CS06CS03Backend() override;
    CS06CS03Backend(const CS06CS03Backend&) = delete;
    CS06CS03Backend& operator=(const CS06CS03Backend&) = delete;

    const char* BackendId() const override { return "cs06-cs03"; }
    bool IsDevicePresent() override;
    bool CanAttemptConnect() override;
    bool MaintainConnection() override;
    void Close() override;
    bool IsOpen() override { return open_; }
    bool IsSessionActive() override { return sessionActive_.load(); }
    bool StartSession() override;
    void StopSession() override;
    bool DiscardPending() override;
    BackendDeviceInfo QueryInfo() override;
    bool PopEvent(BackendEvent& out) override;
    void SetEventNotifier(std::function<void()> notifier) override;

    // The data callback given to signRegisterDataCallBack.
    static int32_t LIBSIGN_CALL DataCallback(LibSignData data);

    // For diagnostics and tests.
    uint64_t Generation() const { return generation_.load(); }
    uint64_t DroppedByBound() const { return droppedByBound_.load(std::memory_order_relaxed); }
    size_t QueuedCount();
    static CS06CS03Backend* CallbackOwner() { return callbackOwner_.Current(); }

private:
    bool OpenSequence();
    void CloseSequence();
    void Log(const std::wstring& message);
    void LogResult(const wchar_t* what, int32_t result);
    void OnData(const LibSignData& data);
    void Queue(const BackendEvent& event);
    void EmptyQueue();
    CsModel ModelLocked();

    std::unique_ptr<ILibSignLoader> loader_;
    std::unique_ptr<IHidDeviceSource> hid_;
    TickSource tick_;
    DiagSink log_;

    LibSignApi api_;
    bool initialized_ = false;
    bool deviceOpened_ = false;
    bool open_ = false;
    int32_t callbackHandle_ = 0;
    uint64_t lastConnectAttempt_ = 0;

    // Guarded by infoLock_.
    std::mutex infoLock_;
    CsModel model_ = kCsModelNone;
    LibSignDeviceInfo info_{};
    uint32_t xMin_ = 0;
    uint32_t yMin_ = 0;
    uint32_t xRange_ = 32000;
    uint32_t yRange_ = 20000;
    uint32_t pressureMax_ = 8191;
    std::string serial_;

    std::atomic<int32_t> lastX_{0};
    std::atomic<int32_t> lastY_{0};
    std::atomic<bool> callbacksArmed_{false};
    std::atomic<bool> sessionActive_{false};
    std::atomic<bool> penDown_{false};
    std::atomic<uint16_t> pendingKey_{0};
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> droppedByBound_{0};

    std::mutex queueLock_;
    std::deque<BackendEvent> queue_;

    std::mutex notifierLock_;
    std::shared_ptr<const std::function<void()>> notifier_;

    // The SDK keeps no context: its callback finds the backend through the owner. An SDK
    // need not wait for a running callback when it unregisters it, so a close that released
    // the owner waits for the callbacks running: no callback uses a backend after its close.
    static velqorn::CallbackOwner<CS06CS03Backend> callbackOwner_;
};

// Platform pieces of the program's backend (Windows: libSign.dll loader, GetTickCount64,
// OutputDebugStringW; native builds: no library, a steady clock, nothing written).
std::unique_ptr<ILibSignLoader> CreateLibSignLoader();
uint64_t PlatformTickMs();
void PlatformDebugLine(const std::wstring& line);

}  // namespace velqorn
