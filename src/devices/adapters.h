// The operations the device hub and the signing window use on each pad family's adapter.
// Every adapter implements one of these interfaces; a family whose adapter is not built
// into the program is represented by its Absent* implementation, which never finds a pad.
// All operations are called on the user-interface thread.
#pragma once

#include <cstdint>

#include "devices/pen_event.h"

namespace velqorn {

// A desktop rectangle in pixels, laid out like the Win32 RECT (left/top inclusive).
struct PadRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
inline bool IsValidRect(const PadRect& r) {
    return r.left < r.right && r.top < r.bottom;
}

// A rectangle in fractions of a pad screen (0..1).
struct PadRectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// YZ pads (YZ1160, YZ1560, YZ2150), device kind 1. Delivers bare PenSample records, one
// WM_SIGN_YZPEN (wParam 0) per record; wParam 100 announces a connection change.
class IYzPenAdapter {
public:
    virtual ~IYzPenAdapter() = default;
    // The pad as the evidence record names it: family, maker, model, serial, device ranges.
    virtual PadDescription Describe() { return PadDescription(); }
    virtual void SetWindow(WindowHandle window) = 0;
    // Opens the first YZ pad found and announces the change; nothing when none.
    virtual void TryConnect() = 0;
    virtual bool IsConnected() = 0;
    // 0 disconnects (the hub uses it to drop the pad), 1 connects.
    virtual void OnDeviceChange(int connected) = 0;
    // The oldest queued record as a sample; false when none or when it yields nothing.
    // `device`, when given, receives the report in the pad's own units.
    virtual bool PopSample(PenSample& out, DevicePoint* device = nullptr) = 0;
    virtual bool HasScreen() = 0;
    virtual float AspectRatio() = 0;
    virtual void SetCanvasArea(const PadRectF& area) = 0;
    // count 0 removes the window's zones.
    virtual void RegisterZones(WindowHandle window, int count, const PadRectF* zones) = 0;
    virtual void RequestResign() = 0;
};

// PenPower RemoteGo through Sign.dll, device kind 2. kind 2 cancel, 3 re-sign, 4 confirm.
class IRemoteGoAdapter {
public:
    virtual ~IRemoteGoAdapter() = default;
    // The pad as the evidence record names it: family, maker, model, serial, device ranges.
    virtual PadDescription Describe() { return PadDescription(); }
    virtual void SetWindow(WindowHandle window) = 0;
    virtual bool IsConnected() = 0;
    // Connects when the pad is attached (disconnects when it is gone); answers connected.
    virtual bool TryConnect() = 0;
    virtual void Disconnect() = 0;
    virtual bool PopEvent(PenEvent& out) = 0;
};

// UGEE UG05, device kind 3. kind 2 clear key, 4 finished picture, 3/5/6 end the signature.
class IUg05Adapter {
public:
    virtual ~IUg05Adapter() = default;
    // The pad as the evidence record names it: family, maker, model, serial, device ranges.
    virtual PadDescription Describe() { return PadDescription(); }
    virtual void SetWindow(WindowHandle window) = 0;
    // Answers present and connected.
    virtual bool UpdatePresence() = 0;
    virtual bool StartSession(int penWidth) = 0;
    virtual bool RestartSession() = 0;
    virtual void CloseSession() = 0;
    virtual void StopSession() = 0;
    virtual bool IsSessionActive() = 0;
    virtual bool PopEvent(PenEvent& out) = 0;
    virtual void Shutdown() = 0;
};

// No bound on a shutdown as a whole beyond the bounds of its single waits.
constexpr uint32_t kNoShutdownLimit = UINT32_MAX;

// UGEE UG-6005E, device kind 4. kind 3 confirm; 2, 4, 5 cancel.
class IUg6005eAdapter {
public:
    virtual ~IUg6005eAdapter() = default;
    // The pad as the evidence record names it: family, maker, model, serial, device ranges.
    virtual PadDescription Describe() { return PadDescription(); }
    virtual void SetWindow(WindowHandle window) = 0;
    // Answers connected; the adapter limits its own reconnection attempts.
    virtual bool UpdatePresence() = 0;
    virtual bool IsSessionInUse() = 0;
    virtual bool IsSessionActive() = 0;
    virtual void ReturnToStandby() = 0;
    virtual bool StartSession() = 0;
    virtual bool RestartSession() = 0;
    virtual bool PopEvent(PenEvent& out) = 0;
    // At window destruction: the pad keeps its standby screen. Each wait on the SDK's worker
    // is bounded on its own; `limitMs` also bounds all of them together (the end of a
    // Windows session leaves only a few seconds).
    virtual void ShutdownPreservingStandby(uint32_t limitMs = kNoShutdownLimit) = 0;
};

// UGEE UG1040 pen display, device kind 5. kind 2 carries a key action for another window.
class IUg1040Adapter {
public:
    virtual ~IUg1040Adapter() = default;
    // The pad as the evidence record names it: family, maker, model, serial, device ranges.
    virtual PadDescription Describe() { return PadDescription(); }
    virtual void SetWindow(WindowHandle window) = 0;
    virtual bool IsPresent() = 0;
    virtual bool IsOpen() = 0;
    // Open, or no attempt yet, or 2000 ms since the last attempt.
    virtual bool CanAttemptConnect() = 0;
    // Answers open.
    virtual bool MaintainConnection() = 0;
    virtual void Close() = 0;
    // zones may be null when count is 0; owner null means the signing window.
    virtual void SetZones(bool enable, const PadRect& canvas, const PadRect* zones, int count,
                          WindowHandle owner) = 0;
    virtual bool QuerySdkScreenRect(PadRect& out) = 0;
    virtual bool GetScreenArea(PadRect& out) = 0;
    virtual bool SetScreenArea(const PadRect& area) = 0;
    virtual bool PopEvent(PenEvent& out) = 0;
};

// UGEE CS06/CS03, device kind 6: implemented by BackendAdapter.
// kind 2 confirm, 3 re-sign, 4 cancel.
class ICsAdapter {
public:
    virtual ~ICsAdapter() = default;
    // The pad as the evidence record names it: family, maker, model, serial, device ranges.
    virtual PadDescription Describe() { return PadDescription(); }
    virtual void SetWindow(WindowHandle window) = 0;
    virtual bool IsDevicePresent() = 0;
    virtual bool IsOpen() = 0;
    virtual bool CanAttemptConnect() = 0;
    virtual bool MaintainConnection() = 0;
    virtual bool IsSessionActive() = 0;
    virtual void Close() = 0;
    virtual bool StartSession() = 0;
    virtual void StopSession() = 0;
    virtual bool DiscardPending() = 0;
    // Ranges in device units, for the canvas size.
    virtual uint32_t XRange() = 0;
    virtual uint32_t YRange() = 0;
    // The next pen event; false when there is none.
    virtual bool NextPenEvent(PenEvent& out) = 0;
};

// --- Families whose adapter is not part of this build: never a pad, never an event. ---

class AbsentYzPenAdapter : public IYzPenAdapter {
public:
    void SetWindow(WindowHandle) override {}
    void TryConnect() override {}
    bool IsConnected() override { return false; }
    void OnDeviceChange(int) override {}
    bool PopSample(PenSample& out, DevicePoint* device = nullptr) override {
        out = PenSample();
        if (device) *device = DevicePoint();
        return false;
    }
    bool HasScreen() override { return false; }
    float AspectRatio() override { return 0.0f; }
    void SetCanvasArea(const PadRectF&) override {}
    void RegisterZones(WindowHandle, int, const PadRectF*) override {}
    void RequestResign() override {}
};

class AbsentRemoteGoAdapter : public IRemoteGoAdapter {
public:
    void SetWindow(WindowHandle) override {}
    bool IsConnected() override { return false; }
    bool TryConnect() override { return false; }
    void Disconnect() override {}
    bool PopEvent(PenEvent& out) override {
        out = PenEvent();
        return false;
    }
};

class AbsentUg05Adapter : public IUg05Adapter {
public:
    void SetWindow(WindowHandle) override {}
    bool UpdatePresence() override { return false; }
    bool StartSession(int) override { return false; }
    bool RestartSession() override { return false; }
    void CloseSession() override {}
    void StopSession() override {}
    bool IsSessionActive() override { return false; }
    bool PopEvent(PenEvent& out) override {
        out = PenEvent();
        return false;
    }
    void Shutdown() override {}
};

class AbsentUg6005eAdapter : public IUg6005eAdapter {
public:
    void SetWindow(WindowHandle) override {}
    bool UpdatePresence() override { return false; }
    bool IsSessionInUse() override { return false; }
    bool IsSessionActive() override { return false; }
    void ReturnToStandby() override {}
    bool StartSession() override { return false; }
    bool RestartSession() override { return false; }
    bool PopEvent(PenEvent& out) override {
        out = PenEvent();
        return false;
    }
    void ShutdownPreservingStandby(uint32_t = kNoShutdownLimit) override {}
};

class AbsentUg1040Adapter : public IUg1040Adapter {
public:
    void SetWindow(WindowHandle) override {}
    bool IsPresent() override { return false; }
    bool IsOpen() override { return false; }
    bool CanAttemptConnect() override { return false; }
    bool MaintainConnection() override { return false; }
    void Close() override {}
    void SetZones(bool, const PadRect&, const PadRect*, int, WindowHandle) override {}
    bool QuerySdkScreenRect(PadRect&) override { return false; }
    bool GetScreenArea(PadRect&) override { return false; }
    bool SetScreenArea(const PadRect&) override { return false; }
    bool PopEvent(PenEvent& out) override {
        out = PenEvent();
        return false;
    }
};

class AbsentCsAdapter : public ICsAdapter {
public:
    void SetWindow(WindowHandle) override {}
    bool IsDevicePresent() override { return false; }
    bool IsOpen() override { return false; }
    bool CanAttemptConnect() override { return false; }
    bool MaintainConnection() override { return false; }
    bool IsSessionActive() override { return false; }
    void Close() override {}
    bool StartSession() override { return false; }
    void StopSession() override {}
    bool DiscardPending() override { return false; }
    uint32_t XRange() override { return 0; }
    uint32_t YRange() override { return 0; }
    bool NextPenEvent(PenEvent& out) override {
        out = PenEvent();
        return false;
    }
};

}  // namespace velqorn
