/*
 * Implements IDisplaySystem over the Win32 display APIs and provides process-wide objects built on
 * it. WindowsDisplaySystem reports the OS major version, lists display adapters with their current
 * mode rectangles and first monitor's text, lists desktop monitors through an enumeration
 * callback, counts monitors and finds the monitor nearest a rectangle. SystemDisplays creates one
 * IDisplaySystem through CreateDisplaySystem on its first call and keeps it for the life of the
 * process. SystemPenDisplayLocator builds one PenDisplayLocator over that object, so the display
 * system always exists before the locator does.
 */
#include "devices/pen_display_locator_win.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

ScreenRect FromRect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

class WindowsDisplaySystem : public IDisplaySystem {
public:
    int MajorVersion() override {
        // GetVersionEx answers 6.2 to programs without a compatibility manifest; the
        // kernel's own answer is the true one. Only "6 or more" matters here.
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            auto rtlGetVersion =
                reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"));
            OSVERSIONINFOW info = {};
            info.dwOSVersionInfoSize = sizeof(info);
            // RtlGetVersion returns an NTSTATUS, and 0 means success; a missing export leaves the
            // pointer null and falls through.
            if (rtlGetVersion && rtlGetVersion(&info) == 0)
                return static_cast<int>(info.dwMajorVersion);
        }
        // Reached when ntdll or its export is unavailable or the call fails; this may report the
        // manifest-limited version, and 0 comes back when both queries fail.
        OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExW(&info)) return static_cast<int>(info.dwMajorVersion);
#pragma GCC diagnostic pop
        return 0;
    }

    std::vector<DisplayRecord> AttachedDisplays() override {
        std::vector<DisplayRecord> out;
        // Walks adapter indices from 0 until EnumDisplayDevicesW finds no device at that index;
        // that is the loop's only exit.
        for (DWORD n = 0;; ++n) {
            DISPLAY_DEVICEW device = {};
            device.cb = sizeof(device);
            if (!EnumDisplayDevicesW(nullptr, n, &device, 0)) break;
            DisplayRecord r;
            SetDisplayText(r.deviceName, device.DeviceName);
            r.primary = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
            r.attachedToDesktop = (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;

            DEVMODEW mode = {};
            mode.dmSize = sizeof(mode);
            // An adapter with no current mode is skipped entirely, so the result can hold fewer
            // records than there are adapters.
            if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) continue;

            DISPLAY_DEVICEW monitor = {};
            monitor.cb = sizeof(monitor);
            // Index 0 under the adapter's name gives its first monitor; with no monitor the id and
            // string keep their defaults.
            if (EnumDisplayDevicesW(device.DeviceName, 0, &monitor, 0)) {
                SetDisplayText(r.deviceId, monitor.DeviceID);
                SetDisplayText(r.deviceString, monitor.DeviceString);
            }
            // Position plus size in desktop coordinates: a 1920x1080 mode at (-1920, 0) gives
            // {-1920, 0, 0, 1080}.
            const int x = mode.dmPosition.x;
            const int y = mode.dmPosition.y;
            r.monitorRect = {x, y, x + static_cast<int>(mode.dmPelsWidth),
                             y + static_cast<int>(mode.dmPelsHeight)};
            out.push_back(r);
        }
        return out;
    }

    std::vector<DisplayRecord> DesktopMonitors() override {
        std::vector<DisplayRecord> out;
        // The vector's address travels through LPARAM to CollectMonitor, which appends to it; it
        // is used only during this synchronous call.
        EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&out));
        return out;
    }

    int MonitorCount() override {
        return GetSystemMetrics(SM_CMONITORS);
    }

    bool NearestMonitorArea(const ScreenRect& rect, ScreenRect* area) override {
        const RECT r = {rect.left, rect.top, rect.right, rect.bottom};
        // MONITOR_DEFAULTTONEAREST makes the lookup pick the closest monitor even for a rectangle
        // that touches none.
        HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
        *area = FromRect(info.rcMonitor);
        return true;
    }

    void Trace(const std::string& text) override {
        // The text is UTF-8 here; the debugger's narrow output is in the system code page.
        int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
        // n counts the terminating NUL because the length passed is -1; 0 means the UTF-8 could
        // not be converted, and nothing is written.
        if (n <= 0) return;
        std::wstring wide(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
        // Characters missing from the ANSI code page become that page's default character.
        int m = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        if (m <= 0) return;
        std::string narrow(static_cast<size_t>(m), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &narrow[0], m, nullptr, nullptr);
        OutputDebugStringA(narrow.c_str());
    }

private:
    // Called once per monitor inside EnumDisplayMonitors; data is the vector passed there.
    static BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
        auto* out = reinterpret_cast<std::vector<DisplayRecord>*>(data);
        MONITORINFOEXW info = {};
        info.cbSize = sizeof(info);
        // A monitor whose information cannot be read is skipped, and enumeration continues.
        if (GetMonitorInfoW(monitor, &info)) {
            DisplayRecord r;
            SetDisplayText(r.deviceName, info.szDevice);
            r.monitorRect = FromRect(info.rcMonitor);
            r.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
            out->push_back(r);
        }
        // 65 records at most: stop once more than 64 are held.
        return out->size() > 64 ? FALSE : TRUE;
    }
};

}  // namespace

std::unique_ptr<IDisplaySystem> CreateWindowsDisplaySystem() {
    return std::make_unique<WindowsDisplaySystem>();
}

IDisplaySystem& SystemDisplays() {
    // A function-local static is built on the first call, with thread-safe initialisation, and
    // destroyed at process exit.
    static std::unique_ptr<IDisplaySystem> system = CreateDisplaySystem();
    return *system;
}

PenDisplayLocator& SystemPenDisplayLocator() {
    // Building the locator calls SystemDisplays() first, so that static is constructed before this
    // one and destroyed after it.
    static PenDisplayLocator locator(SystemDisplays());
    return locator;
}
