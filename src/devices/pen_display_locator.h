// Finds the screen of a pen display (a pad that Windows sees as one more monitor) by the
// Plug-and-Play id of its monitor. Nothing is cached: each lookup enumerates afresh.
// The logic is platform-neutral; the displays come from an IDisplaySystem
// (pen_display_locator_win.h has the real one).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A rectangle in desktop pixels, right and bottom exclusive.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Empty as the window layout means it: no width or no height.
    bool IsEmpty() const { return left == right || top == bottom; }
    // Valid as a screen area: positive width and height.
    bool IsValidArea() const { return left < right && top < bottom; }
};
inline bool operator==(const ScreenRect& a, const ScreenRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const ScreenRect& a, const ScreenRect& b) {
    return !(a == b);
}

// One display found by the enumeration. Texts are zero-terminated and cut to their size - 1.
struct DisplayRecord {
    wchar_t deviceName[32] = {};  // adapter output, e.g. \\.\DISPLAY1
    wchar_t monitorId[128] = {};  // PnP monitor id taken from deviceId, e.g. VKK0001
    wchar_t deviceId[128] = {};   // device id of the monitor on that output
    wchar_t deviceString[128] = {};
    ScreenRect monitorRect;
    bool primary = false;
    bool attachedToDesktop = false;
};

// Copies `text` into a fixed field, cut to the field size - 1 and zero-terminated.
template <size_t N>
void SetDisplayText(wchar_t (&field)[N], const std::wstring& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < n; ++i) field[i] = text[i];
    field[n] = L'\0';
}

// Fills `monitorId` from `deviceId`: for ids longer than 8 characters, the characters from
// index 8 up to the first backslash at index 9 or later (or to the end).
void DeriveMonitorId(DisplayRecord& record);

// What the locator needs from the system; tests present their own monitors.
class IDisplaySystem {
public:
    virtual ~IDisplaySystem() = default;
    // Major version of Windows (6 and above: Vista and later).
    virtual int MajorVersion() = 0;
    // The display devices with current settings and their first monitor (deviceName,
    // deviceId, deviceString, monitorRect, primary, attachedToDesktop; no monitorId).
    virtual std::vector<DisplayRecord> AttachedDisplays() = 0;
    // Before Vista: one record per desktop monitor (deviceName, monitorRect, primary), at
    // most 65.
    virtual std::vector<DisplayRecord> DesktopMonitors() = 0;
    virtual int MonitorCount() = 0;
    // Area of the monitor nearest to `rect`; false when no monitor answers.
    virtual bool NearestMonitorArea(const ScreenRect& rect, ScreenRect* area) = 0;
    // Narrow text to the debugger output.
    virtual void Trace(const std::string& text) = 0;
};

class PenDisplayLocator {
public:
    explicit PenDisplayLocator(IDisplaySystem& system) : system_(system) {}

    // Appends every display with its monitor id.
    void ListDisplays(std::vector<DisplayRecord>& out);
    // Area of the pen display recognised by the id fragments VKK, vkk, RTK2A3B, ROW0000;
    // all zero when there is none.
    ScreenRect LocatePadScreen();
    // Appends the displays whose monitor id is exactly one of the pad monitor ids.
    void FindPadDisplays(std::vector<DisplayRecord>& out);
    // The monitor area the window should use for a pad whose screen is roughly `hint`.
    bool ChoosePadMonitor(const ScreenRect& hint, ScreenRect* out);

private:
    IDisplaySystem& system_;
};
