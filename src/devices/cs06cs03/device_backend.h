// The device-backend interface of the pen layer and its records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velqorn {

struct BackendDeviceInfo {
    std::string backendId;
    std::string model;   // "CS06", "CS03", or "CS06/CS03" while unknown
    std::string serial;  // empty when none
    uint32_t xRange = 0;
    uint32_t yRange = 0;
    uint32_t pressureMax = 0;
    bool reservedFlag = false;
    bool isCs06 = false;
};

// BackendEvent::phase of pen events.
enum BackendPhase : int32_t {
    kPhaseNone = 0,  // key events
    kPhaseDown = 1,
    kPhaseMove = 2,
    kPhaseUp = 3,
    kPhaseOutOfRange = 4,
};

// BackendEvent::keyCommand of key events.
enum BackendKeyCommand : int32_t {
    kKeyCommandNone = 0,
    kKeyCommandConfirm = 1,
    kKeyCommandResign = 2,
    kKeyCommandCancel = 3,
};

struct BackendEvent {
    int32_t kind = 0;  // 1 pen sample, 2 key action
    int32_t x = 0;     // device units relative to the x minimum, 0..xRange
    int32_t y = 0;
    int32_t pressure = 0;  // 0..pressureMax; 0 in up events
    int32_t phase = 0;
    int32_t keyCommand = 0;
    uint64_t generation = 0;
    std::string text;
    int64_t arrivalUs = 0;  // when the SDK's report arrived (MonotonicMicros)
};

class IDeviceBackend {
public:
    virtual ~IDeviceBackend() = default;
    virtual const char* BackendId() const = 0;
    // A matching pad is attached (HID probe, no SDK involved).
    virtual bool IsDevicePresent() = 0;
    virtual bool CanAttemptConnect() = 0;
    virtual bool MaintainConnection() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsSessionActive() = 0;
    virtual bool StartSession() = 0;
    virtual void StopSession() = 0;
    // New generation and empty queue, the session state kept; answers that state.
    virtual bool DiscardPending() = 0;
    virtual BackendDeviceInfo QueryInfo() = 0;
    virtual bool PopEvent(BackendEvent& out) = 0;
    // Run after every queued event, on the producing thread, outside every lock.
    virtual void SetEventNotifier(std::function<void()> notifier) = 0;
};

}  // namespace velqorn
