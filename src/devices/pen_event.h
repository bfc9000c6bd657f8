// What every pad adapter hands to the signing window: pen samples, adapter events, the
// key-action codes by which pads press the window's buttons, and the device kinds.
// Platform-neutral; a window handle is carried as the same pointer type as HWND.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct HWND__;
// Identical to HWND on Windows (windows.h declares HWND as HWND__*).
using WindowHandle = HWND__*;

// The signing window's active device.
enum DeviceKind : int32_t {
    kDeviceNone = 0,
    kDeviceYz = 1,        // YZ1160, YZ1560, YZ2150
    kDeviceRemoteGo = 2,  // PenPower RemoteGo
    kDeviceUg05 = 3,
    kDeviceUg6005e = 4,
    kDeviceUg1040 = 5,
    kDeviceCs06 = 6,  // CS06 or CS03
};

// PenSample::state values.
enum PenSampleState : int32_t {
    kSampleDraw = 1,    // a point to draw
    kSampleKey = 2,     // deliver keyAction to keyWindow
    kSampleLifted = 3,  // pen lifted or out of range: repaint only
    kSampleKeyAlt = 4,  // also a key action
};

// WM_SIGN_KEY_ACTION wParam. Zone i (0-based) of the window's pad zones is code i + 1.
enum KeyActionCode : int32_t {
    kKeyCancel = 1,         // button 203
    kKeyResign = 2,         // button 202
    kKeyConfirm = 3,        // button 201
    kKeyFingerprint = 4,    // command 3027
    kKeyToggleAutoFit = 5,  // check box 1015
    kKeySettings = 6,       // command 3028
    kKeyMinimise = 7,       // title-bar button 1019
    kKeyHide = 8,           // title-bar button 1020
};

struct PenSample {
    int32_t state = 0;
    float x = 0.0f;                    // 0 left .. 1 right of the pad's signing area
    float y = 0.0f;                    // 0 top .. 1 bottom
    float pressure = 0.0f;             // 0 .. 1; 0 ends a stroke
    WindowHandle keyWindow = nullptr;  // null: the signing window
    int32_t keyAction = 0;
};

// True when a sample is the all-zero "no previous sample" value.
inline bool IsEmptySample(const PenSample& s) {
    return s.state == 0 && s.x == 0.0f && s.y == 0.0f && s.pressure == 0.0f &&
           s.keyWindow == nullptr && s.keyAction == 0;
}

// Microseconds on a monotonic clock (steady_clock; QueryPerformanceCounter on Windows), the
// same for every thread: when a pen report arrived.
inline int64_t MonotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A pen sample in the pad's own terms, carried beside the normalised PenSample: the position
// and pressure in device units (0 up to the ranges of the pad's PadDescription) and when the
// report arrived. `valid` is false when the adapter has no device values for the sample.
struct DevicePoint {
    bool valid = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pressure = 0;
    int64_t arrivalUs = 0;  // MonotonicMicros() at arrival; 0 when unknown
};

// What a pad reports about itself, for the signature's evidence record. The ranges start at
// 0; `hasRanges` is false when the adapter knows none (its positions are normalised only).
struct PadDescription {
    std::string family;        // "YZ", "RemoteGo", "UG05", "UG-6005E", "UG1040", "CS06/CS03"
    std::string manufacturer;  // empty when unknown
    std::string model;         // empty when the pad does not report it
    std::string serial;        // likewise; all texts UTF-8 (possibly invalid: they come from pads)
    bool hasRanges = false;
    int32_t xMax = 0;
    int32_t yMax = 0;
    int32_t pressureMax = 0;

    // The ranges as the pad reported them; none unless each is in 1..INT32_MAX.
    void SetRanges(int64_t x, int64_t y, int64_t pressure) {
        auto fits = [](int64_t v) { return v > 0 && v <= INT32_MAX; };
        hasRanges = fits(x) && fits(y) && fits(pressure);
        if (!hasRanges) return;
        xMax = static_cast<int32_t>(x);
        yMax = static_cast<int32_t>(y);
        pressureMax = static_cast<int32_t>(pressure);
    }
};

// One event popped from an adapter. kind 1 always carries input in `sample`; other kinds
// are per adapter. The extras are filled only by the adapters that have them.
struct PenEvent {
    int32_t kind = 0;
    PenSample sample;
    // UG1040 kind 2: a key action for another window (null: the signing window).
    int32_t secondKeyAction = 0;
    WindowHandle secondKeyWindow = nullptr;
    // UG05, UG1040, UG-6005E, CS06/CS03: the adapter's generation when the event was taken.
    uint64_t generation = 0;
    // UG05 kind 4: the pad's finished picture, as Base64 PNG text and as a file path.
    std::string base64Png;
    std::wstring picturePath;
    // kind 1: the sample in device units and its arrival, where the adapter knows them.
    DevicePoint device;
};
