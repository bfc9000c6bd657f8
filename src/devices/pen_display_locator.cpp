#include "devices/pen_display_locator.h"

#include <cwchar>
#include <cwctype>

namespace {

// Monitor id fragments of the YZ pen displays. A ROW0000 display is a fallback: the walk
// goes on after it, so that any later pen display replaces it.
const wchar_t* const kPadScreenFragments[] = {L"VKK", L"vkk", L"RTK2A3B", L"ROW0000"};
const wchar_t kFallbackFragment[] = L"ROW0000";

// Whole monitor ids of the UG1040 family's screens (compared exactly).
const wchar_t* const kPadMonitorIds[] = {L"AAA0000", L"REG0622", L"PRO1010", L"UGD1301"};
const wchar_t kUg1040MonitorId[] = L"AAA0000";

bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::towupper(static_cast<wint_t>(*a)) != std::towupper(static_cast<wint_t>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

void TraceRecords(IDisplaySystem& system, const std::vector<DisplayRecord>& records) {
    for (const DisplayRecord& r : records) {
        std::string line;
        for (const wchar_t* field : {r.deviceName, r.deviceId, r.deviceString}) {
            // The debugger line is narrow text; device names and ids are ASCII, anything
            // else is shown as '?'.
            for (const wchar_t* c = field; *c; ++c) {
                line += (*c > 0 && *c < 128) ? static_cast<char>(*c) : '?';
            }
            line += ' ';
        }
        line.back() = '\n';
        system.Trace(line);
    }
}

}  // namespace

void DeriveMonitorId(DisplayRecord& record) {
    const size_t length = std::wcslen(record.deviceId);
    if (length <= 8) {
        record.monitorId[0] = L'\0';
        return;
    }
    // MONITOR\VKK0001\{...}\0001: the id starts after "MONITOR\" and ends at the next
    // backslash; a backslash at index 8 itself does not end it.
    size_t end = length;
    for (size_t i = 9; i < length; ++i) {
        if (record.deviceId[i] == L'\\') {
            end = i;
            break;
        }
    }
    SetDisplayText(record.monitorId, std::wstring(record.deviceId + 8, record.deviceId + end));
}

void PenDisplayLocator::ListDisplays(std::vector<DisplayRecord>& out) {
    if (system_.MajorVersion() >= 6) {
        system_.Trace("XP 以上系统\n");
        std::vector<DisplayRecord> displays = system_.AttachedDisplays();
        for (DisplayRecord& r : displays) {
            DeriveMonitorId(r);
            out.push_back(r);
        }
        return;
    }
    system_.Trace("XP 系统\n");
    std::vector<DisplayRecord> monitors = system_.DesktopMonitors();
    TraceRecords(system_, monitors);
    out.insert(out.end(), monitors.begin(), monitors.end());
}

ScreenRect PenDisplayLocator::LocatePadScreen() {
    ScreenRect result;
    std::vector<DisplayRecord> displays;
    ListDisplays(displays);
    for (const DisplayRecord& r : displays) {
        bool matches = false;
        for (const wchar_t* fragment : kPadScreenFragments) {
            if (std::wcsstr(r.monitorId, fragment)) {
                matches = true;
                break;
            }
        }
        if (!matches) continue;
        result = r.monitorRect;
        if (!std::wcsstr(r.monitorId, kFallbackFragment)) break;
    }
    return result;
}

void PenDisplayLocator::FindPadDisplays(std::vector<DisplayRecord>& out) {
    if (system_.MajorVersion() < 6) {
        // Older systems name no monitor ids, so nothing found here is ever a pad screen.
        std::vector<DisplayRecord> monitors = system_.DesktopMonitors();
        out.insert(out.end(), monitors.begin(), monitors.end());
        return;
    }
    std::vector<DisplayRecord> displays = system_.AttachedDisplays();
    for (DisplayRecord& r : displays) {
        DeriveMonitorId(r);
        for (const wchar_t* id : kPadMonitorIds) {
            if (std::wcscmp(r.monitorId, id) == 0) {
                out.push_back(r);
                break;
            }
        }
    }
}

bool PenDisplayLocator::ChoosePadMonitor(const ScreenRect& hint, ScreenRect* out) {
    ScreenRect rect = hint;
    if (system_.MonitorCount() >= 2) {
        std::vector<DisplayRecord> pads;
        FindPadDisplays(pads);
        for (const DisplayRecord& r : pads) {
            if (r.attachedToDesktop && !r.primary &&
                EqualsIgnoringCase(r.monitorId, kUg1040MonitorId) && r.monitorRect.IsValidArea()) {
                rect = r.monitorRect;
                break;
            }
        }
    }
    ScreenRect area;
    if (!system_.NearestMonitorArea(rect, &area)) area = ScreenRect{};
    if (out) *out = area;
    return area.IsValidArea();
}
