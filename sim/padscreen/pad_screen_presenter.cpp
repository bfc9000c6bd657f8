/*
 * Presents chosen monitors as pen displays by wrapping another IDisplaySystem. The entries come
 * from text of the form "name WxH id;..." parsed by ParsePresentedScreens. FindScreens matches
 * each entry against the wrapped system's monitors, by device name without regard to case and by
 * exact size, every time it is asked. AttachedDisplays rewrites or adds the records of matched
 * monitors, and NearestMonitorArea prefers a matched monitor that wholly contains the rectangle.
 * Anything unmatched is answered by the wrapped system unchanged.
 */
#include "pad_screen_presenter.h"

#include <cwchar>
#include <cwctype>
#include <sstream>

namespace {

// A positive number of at most six digits.
bool ParseLength(const std::wstring& text, int* value) {
    // At most six digits keeps std::stoi from overflowing; signs, spaces and zero are all
    // rejected.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    *value = std::stoi(text);
    return *value > 0;
}

bool SameDevice(const std::wstring& a, const wchar_t* b) {
    if (a.size() != std::wcslen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Both sides are upper-cased one character at a time, so "display2" matches "DISPLAY2".
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

bool Holds(const ScreenRect& area, const ScreenRect& rect) {
    // Edges may touch, so a rectangle equal to the area counts as held, while one that only
    // overlaps does not.
    return rect.left >= area.left && rect.top >= area.top && rect.right <= area.right &&
           rect.bottom <= area.bottom;
}

}  // namespace

std::vector<PresentedScreen> ParsePresentedScreens(const std::wstring& text) {
    std::vector<PresentedScreen> screens;
    std::wstringstream entries(text);
    std::wstring entry;
    while (std::getline(entries, entry, L';')) {
        std::wstringstream words(entry);
        PresentedScreen s;
        std::wstring size, rest;
        // An entry needs exactly three whitespace-separated words: name, size and id. "DISPLAY2
        // 1920x1080 PEN1" is kept with width 1920 and height 1080, while a fourth word or a bad
        // size silently drops the entry.
        if (!(words >> s.deviceName >> size >> s.deviceId) || (words >> rest)) continue;
        const size_t x = size.find(L'x');
        if (x == std::wstring::npos || !ParseLength(size.substr(0, x), &s.width) ||
            !ParseLength(size.substr(x + 1), &s.height))
            continue;
        screens.push_back(s);
    }
    return screens;
}

PadScreenPresenter::PadScreenPresenter(std::unique_ptr<IDisplaySystem> system,
                                       std::vector<PresentedScreen> screens)
    : system_(std::move(system)), screens_(std::move(screens)) {}

std::vector<PadScreenPresenter::Found> PadScreenPresenter::FindScreens() {
    std::vector<Found> found;
    if (screens_.empty()) return found;
    const std::vector<DisplayRecord> monitors = system_->DesktopMonitors();
    for (const PresentedScreen& s : screens_) {
        for (const DisplayRecord& m : monitors) {
            // Each presented screen takes the first monitor with its name and exact pixel size. A
            // monitor whose resolution differs is not presented.
            if (SameDevice(s.deviceName, m.deviceName) && m.monitorRect.Width() == s.width &&
                m.monitorRect.Height() == s.height) {
                found.push_back({&s, m.monitorRect});
                break;
            }
        }
    }
    return found;
}

std::vector<DisplayRecord> PadScreenPresenter::AttachedDisplays() {
    std::vector<DisplayRecord> displays = system_->AttachedDisplays();
    for (const Found& f : FindScreens()) {
        DisplayRecord* record = nullptr;
        for (DisplayRecord& d : displays) {
            if (SameDevice(f.screen->deviceName, d.deviceName)) {
                record = &d;
                break;
            }
        }
        // A matched monitor that the wrapped system does not list is appended as a new record that
        // is attached to the desktop.
        if (!record) {
            displays.emplace_back();
            record = &displays.back();
            SetDisplayText(record->deviceName, f.screen->deviceName);
            record->attachedToDesktop = true;
        }
        SetDisplayText(record->deviceId, f.screen->deviceId);
        SetDisplayText(record->deviceString, L"Pen display");
        record->monitorRect = f.area;
    }
    return displays;
}

bool PadScreenPresenter::NearestMonitorArea(const ScreenRect& rect, ScreenRect* area) {
    for (const Found& f : FindScreens()) {
        if (Holds(f.area, rect)) {
            *area = f.area;
            return true;
        }
    }
    // When no matched pen display wholly contains rect, the wrapped system's answer is returned
    // unchanged.
    return system_->NearestMonitorArea(rect, area);
}
