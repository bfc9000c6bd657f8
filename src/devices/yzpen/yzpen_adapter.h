// The YZ pads (YZ1160, YZ1560, YZ2150 with a screen of their own, and the models without)
// through the maker's YZPen.dll. The library's data callback queues each report and posts
// WM_SIGN_YZPEN (wParam 0); the signing window converts one record per message with
// PopSample. A device change is announced with wParam 100. On the pads with a screen, touches
// are mapped onto the signing window's canvas area and its registered button zones.
//
// Threads: the data callback runs on the library's thread and only appends and posts. The
// device-change callback may run on any thread; it connects and disconnects, which changes
// the state the window thread reads. That state (connection, ranges, canvas area, zone tables)
// is guarded by one lock, which is never held across a call into the library; the queue has
// a lock of its own. Free of windows.h: the environment posts the messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/adapters.h"
#include "devices/yzpen/yzpen_api.h"

namespace velqorn {

// A pen position in fractions of the pad (x, y) tested against a rectangle, edges included.
// An empty or inverted rectangle (a withdrawn canvas area among them) contains no point.
bool YzAreaContains(const PadRectF& area, float x, float y);

// value / largest as float; 0 when largest is 0.
float YzFraction(uint32_t value, float largest);

// True for the models with a screen: the name is exactly YZ1160, YZ1560 or YZ2150.
bool YzModelHasScreen(const char* model, size_t size);

class YzPenAdapter : public IYzPenAdapter {
public:
    static constexpr size_t kQueueLimit = 4096;
    static constexpr int kZoneTables = 10;
    static constexpr uintptr_t kWParamSample = 0;
    static constexpr uintptr_t kWParamDeviceChange = 100;

    struct Environment {
        // Binds YZPen.dll; null or failing: the family is absent.
        std::shared_ptr<IYzPenLoader> loader;
        // Posts WM_SIGN_YZPEN to the window; false when the post failed.
        std::function<bool(WindowHandle window, uintptr_t wParam, intptr_t lParam)> post;
        // One diagnostic line, without tag and line end.
        std::function<void(const std::wstring&)> log;
    };
#if defined(_WIN32)
    // YZPen.dll from the executable's folder; posts with PostMessage; logs to the debugger.
    static Environment ProgramEnvironment();
#endif

    // Set-up: binds the library, resets, and registers the device-change callback.
    explicit YzPenAdapter(Environment environment);
    ~YzPenAdapter() override;
    YzPenAdapter(const YzPenAdapter&) = delete;
    YzPenAdapter& operator=(const YzPenAdapter&) = delete;

    void SetWindow(WindowHandle window) override;
    void TryConnect() override;
    bool IsConnected() override;
    void OnDeviceChange(int state) override;
    bool PopSample(PenSample& out, DevicePoint* device = nullptr) override;
    PadDescription Describe() override;
    bool HasScreen() override;
    float AspectRatio() override;
    void SetCanvasArea(const PadRectF& area) override;
    void RegisterZones(WindowHandle window, int count, const PadRectF* zones) override;
    void RequestResign() override;

    // The library was bound and this adapter receives its callbacks.
    bool IsAvailable() const {
        return available_;
    }
    size_t QueuedCount();

    // The library's callbacks; they find the adapter through the process-wide owner.
    static int32_t YZPEN_CALL DataCallback(int32_t type, int32_t penStatus, int32_t keyState,
                                           int32_t unused, int32_t keyLow, int32_t keyHigh,
                                           int32_t x, int32_t y, int32_t pressure);
    static int32_t YZPEN_CALL DeviceChangeCallback(int32_t state);

private:
    struct ZoneTable {
        WindowHandle owner = nullptr;
        int32_t pressedZone = 0;
        std::vector<PadRectF> zones;  // the count is its size
    };

    void ChangeDevice(int state, bool fromLibrary);
    void Reset();
    // One report as the library delivered it and when it arrived.
    struct Report {
        YzData data;
        int64_t arrivalUs;
    };
    void Append(const Report& report);
    void Log(const std::wstring& text) const;

    Environment env_;
    YzPenApi api_;
    bool available_ = false;
    std::atomic<WindowHandle> window_{nullptr};

    // Guarded by stateLock_.
    std::mutex stateLock_;
    bool connected_ = false;
    bool hasScreen_ = false;
    float xMax_ = 1.0f;
    float yMax_ = 1.0f;
    float pressureMax_ = 1.0f;
    std::string model_;  // the model name the library reported
    int32_t pendingKey_ = 0;
    PadRectF canvas_;
    bool wasInCanvas_ = false;
    ZoneTable tables_[kZoneTables];

    std::mutex queueLock_;
    std::deque<Report> queue_;
};

}  // namespace velqorn
