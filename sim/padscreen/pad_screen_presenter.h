// Test and demo builds: monitors of the machine presented as pen displays.
//
// A pen display is recognised by the Plug-and-Play id of its monitor, which no virtual
// display has: Wine names every monitor Default_Monitor. And Xvfb's second head lies at
// 0,0 like the first, so the two monitors overlap, Wine reports no size in the second
// display's settings and answers the first monitor for any rectangle on both. The
// presenter stands between the locator and the real displays: a monitor named by its
// device (\\.\DISPLAY2) and size (1280x800) gets the device id of a pad's monitor and its
// own area, and a rectangle that lies on it belongs to it.
//
// The screens are written "DEVICE WIDTHxHEIGHT DEVICE-ID", several separated by ';', e.g.
//   \\.\DISPLAY2 1280x800 MONITOR\AAA0000\{4d36e96e-e325-11ce-bfc1-08002be10318}\0001
// (in test and demo builds, the environment variable SIGVANE_SIM_PAD_SCREEN).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/pen_display_locator.h"

struct PresentedScreen {
    std::wstring deviceName;
    int width = 0;
    int height = 0;
    std::wstring deviceId;
};

// The well-formed entries of `text`; malformed ones are left out.
std::vector<PresentedScreen> ParsePresentedScreens(const std::wstring& text);

class PadScreenPresenter : public IDisplaySystem {
public:
    PadScreenPresenter(std::unique_ptr<IDisplaySystem> system,
                       std::vector<PresentedScreen> screens);

    int MajorVersion() override { return system_->MajorVersion(); }
    // The system's displays; a presented screen's display carries the pad's device id and
    // the area of its monitor (added when the system lists no such display).
    std::vector<DisplayRecord> AttachedDisplays() override;
    std::vector<DisplayRecord> DesktopMonitors() override { return system_->DesktopMonitors(); }
    int MonitorCount() override { return system_->MonitorCount(); }
    // A presented screen whose area holds `rect` whole; otherwise the system's answer.
    bool NearestMonitorArea(const ScreenRect& rect, ScreenRect* area) override;
    void Trace(const std::string& text) override { system_->Trace(text); }

private:
    struct Found {
        const PresentedScreen* screen;
        ScreenRect area;
    };
    // The presented screens whose monitor is there now, with their areas.
    std::vector<Found> FindScreens();

    std::unique_ptr<IDisplaySystem> system_;
    std::vector<PresentedScreen> screens_;
};
