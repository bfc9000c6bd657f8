// The way from the pen display's screen to the window and its zones, on desktops whose pad
// screen is not at 0,0: the locator chooses the pad's monitor, the window is placed inside
// it, and pen positions on the pad land on the window's canvas and buttons in desktop
// coordinates. Also the presenter of test and demo builds, which makes a virtual display's
// second head (stacked on the first at 0,0) a pad's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/pen_display_locator.h"
#include "devices/ug1040/ug1040_logic.h"
#include "pad_screen_presenter.h"
#include "signing/window_layout.h"

using namespace velqorn;

namespace {

// The locator reports the second segment of a device id as the monitor id: the tests expect
// "AAA0000" for the pad and "Default_Monitor" for kPlainId.
const wchar_t kPadId[] = L"MONITOR\\AAA0000\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";
const wchar_t kPlainId[] =
    L"MONITOR\\Default_Monitor\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";

// A desktop as the system reports it. Like Windows (and Wine), the nearest monitor to a
// rectangle is the one it overlaps most, the first listed on a tie.
class Desktop : public IDisplaySystem {
public:
    // `attached` is what the display settings report (device id and settings rectangle), while
    // `monitors` holds the monitor areas by device name. Add fills one record in each, in the same
    // order.
    std::vector<DisplayRecord> attached;
    std::vector<DisplayRecord> monitors;

    // A display; `settingsRect` is what its current settings say, `monitorRect` the area
    // of its monitor.
    void Add(const wchar_t* name, const wchar_t* deviceId, ScreenRect settingsRect,
             ScreenRect monitorRect, bool primary) {
        DisplayRecord r;
        SetDisplayText(r.deviceName, name);
        SetDisplayText(r.deviceId, deviceId);
        r.monitorRect = settingsRect;
        r.primary = primary;
        r.attachedToDesktop = true;
        attached.push_back(r);
        DisplayRecord m;
        SetDisplayText(m.deviceName, name);
        m.monitorRect = monitorRect;
        m.primary = primary;
        monitors.push_back(m);
    }

    int MajorVersion() override { return 10; }
    std::vector<DisplayRecord> AttachedDisplays() override { return attached; }
    std::vector<DisplayRecord> DesktopMonitors() override { return monitors; }
    int MonitorCount() override { return static_cast<int>(monitors.size()); }
    // The overlap is computed in long long so that large rectangles cannot overflow the product.
    // The strict > keeps the first monitor on a tie. When nothing overlaps, the first monitor's 0
    // still beats the initial -1. For example, {0, 0, 1280, 800} overlaps a {0, 0, 1280, 1024}
    // main screen and a {0, 0, 1280, 800} second head by 1280 * 800 each, so the first-listed main
    // screen wins.
    bool NearestMonitorArea(const ScreenRect& rect, ScreenRect* area) override {
        if (monitors.empty()) return false;
        long long best = -1;
        for (const DisplayRecord& m : monitors) {
            const ScreenRect& a = m.monitorRect;
            long long w = std::min(a.right, rect.right) - std::max(a.left, rect.left);
            long long h = std::min(a.bottom, rect.bottom) - std::max(a.top, rect.top);
            long long overlap = (w > 0 && h > 0) ? w * h : 0;
            if (overlap > best) {
                best = overlap;
                *area = a;
            }
        }
        return true;
    }
    void Trace(const std::string&) override {}
};

// By default DISPLAY2 at 1280 x 800 with the pad's device id, the screen stacked under the main
// one.
PresentedScreen Pad(const wchar_t* name = L"\\\\.\\DISPLAY2", int width = 1280, int height = 800) {
    return {name, width, height, kPadId};
}

// The last pixel maps to the maximum, e.g. 1280 pixels wide gives xMax = 1279 * 10 = 12790.
LibSignDeviceInfo TenUnitsPerPixel(const ScreenRect& screen) {
    LibSignDeviceInfo info{};
    info.xMax = static_cast<uint32_t>((screen.Width() - 1) * 10);
    info.yMax = static_cast<uint32_t>((screen.Height() - 1) * 10);
    info.pressureMax = 8191;
    std::strncpy(info.product, "UGEE UG1040", sizeof(info.product));
    return info;
}

// A pen report at a desktop pixel of `screen`, in the pad's units.
LibSignData PenAt(const ScreenRect& screen, int x, int y, int32_t status) {
    LibSignData d{};
    d.type = 1;
    d.penStatus = status;
    d.x = (x - screen.left) * 10;
    d.y = (y - screen.top) * 10;
    d.pressure = 4000;
    return d;
}

PadRect ToPad(const ScreenRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

ScreenRect Offset(const ScreenRect& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The cases cover a pad right of the main screen, left of and lower than it (negative x), an SDK
// hint pointing at the main screen while the device id names the pad, and a presented second head
// whose settings are all zero.
TEST(PadScreenRoute, WindowAndZonesLandOnThePadsMonitor) {
    const ScreenRect main = {0, 0, 1920, 1080};
    struct Case {
        const char* what;
        ScreenRect pad;       // the pad's monitor
        ScreenRect settings;  // what its display settings say
        ScreenRect sdkHint;   // the screen the SDK reports
        bool presented;       // through the presenter of test builds
    } cases[] = {
        {"right of the main screen",
         {1920, 0, 3200, 800},
         {1920, 0, 3200, 800},
         {1920, 0, 3200, 800},
         false},
        {"left of and below the top of the main screen",
         {-1280, 200, 0, 1000},
         {-1280, 200, 0, 1000},
         {-1280, 200, 0, 1000},
         false},
        {"the SDK's hint on the main screen",
         {1920, 0, 3200, 800},
         {1920, 0, 3200, 800},
         {0, 0, 1280, 800},
         false},
        // Xvfb's second head: at 0,0 under the first, no size in its settings, no pad id.
        {"stacked on the main screen", {0, 0, 1280, 800}, {0, 0, 0, 0}, {0, 0, 1280, 800}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto desktop = std::make_unique<Desktop>();
        desktop->Add(L"\\\\.\\DISPLAY1", kPlainId, main, main, true);
        // Only non-presented cases give DISPLAY2 the pad id; the presented case must get it from
        // the presenter, which takes ownership of the desktop it wraps.
        desktop->Add(L"\\\\.\\DISPLAY2", c.presented ? kPlainId : kPadId, c.settings, c.pad, false);
        std::unique_ptr<IDisplaySystem> system = std::move(desktop);
        if (c.presented)
            system = std::make_unique<PadScreenPresenter>(std::move(system),
                                                          std::vector<PresentedScreen>{Pad()});
        PenDisplayLocator locator(*system);

        ScreenRect area;
        ASSERT_TRUE(locator.ChoosePadMonitor(c.sdkHint, &area));
        EXPECT_EQ(area, c.pad);

        // The window for that screen, centred on it and inside it.
        CanvasInputs in;
        in.activeDevice = 5;
        in.hasUg1040Area = true;
        in.ug1040Area = area;
        const LayoutMetrics m = ScaledMetrics(96);
        const PixelSize check = {100, 16}, button = {75, 23};
        const PixelSize canvas = CanvasSize(in, m, check, button);
        // Integer arithmetic: a 1280 x 800 pad gives 720 * 800 / 1280 = 450.
        EXPECT_EQ(canvas.cy, 720 * c.pad.Height() / c.pad.Width());
        const PixelSize client = ClientSize(m, check, button, canvas);
        const ScreenRect placed = PlaceInArea({5, 5, 0, 0}, client, area, main);
        EXPECT_GE(placed.left, c.pad.left);
        EXPECT_GE(placed.top, c.pad.top);
        EXPECT_LE(placed.right, c.pad.right);
        EXPECT_LE(placed.bottom, c.pad.bottom);
        // Equal gaps on the left and right mean the window is centred horizontally on the pad's
        // monitor.
        EXPECT_EQ(placed.left - c.pad.left, c.pad.right - placed.right);

        // The canvas and the eight zones in desktop coordinates (a window without frame).
        const WindowLayout layout = ComputeLayout(client.cx, m, check, button, canvas);
        const ScreenRect canvasRect = Offset(layout.Of(kIdCanvas), placed.left, placed.top);
        PadRect zones[8];
        for (size_t i = 0; i < kPadZoneIds.size(); ++i)
            zones[i] = ToPad(Offset(layout.Of(kPadZoneIds[i]), placed.left, placed.top));
        Ug1040Zones tracker;
        // Canvas and zones are given in desktop pixels, the same space PenAt reports in via
        // ToPad(area).
        tracker.Set(true, ToPad(canvasRect), zones, 8, nullptr, nullptr);
        const LibSignDeviceInfo info = TenUnitsPerPixel(area);

        PenEvent out[Ug1040Zones::kMaxEventsPerReport];
        // A point a quarter of the way across and halfway down the canvas must come out as the
        // canvas sample (0.25, 0.5). The 0.01 tolerance absorbs integer rounding of the pixel
        // position.
        const int cx = canvasRect.left + canvasRect.Width() / 4;
        const int cy = canvasRect.top + canvasRect.Height() / 2;
        ASSERT_EQ(tracker.OnPen(info, ToPad(area), PenAt(area, cx, cy, 1), out), 1);
        EXPECT_EQ(out[0].kind, 1);
        EXPECT_NEAR(out[0].sample.x, 0.25, 0.01);
        EXPECT_NEAR(out[0].sample.y, 0.5, 0.01);
        // A second report at the same point with status 3 must also yield exactly one event.
        ASSERT_EQ(tracker.OnPen(info, ToPad(area), PenAt(area, cx, cy, 3), out), 1);

        const ScreenRect confirm = Offset(layout.Of(kIdConfirm), placed.left, placed.top);
        // The centre of the confirm button must come out as a kind-2 event carrying that button's
        // key action.
        const int kx = (confirm.left + confirm.right) / 2, ky = (confirm.top + confirm.bottom) / 2;
        ASSERT_EQ(tracker.OnPen(info, ToPad(area), PenAt(area, kx, ky, 1), out), 1);
        EXPECT_EQ(out[0].kind, 2);
        EXPECT_EQ(out[0].secondKeyAction, 3);  // the confirm button's key action
    }
}

// Main screen and second head both start at 0, 0. A screen is presented only when its device name
// matches (regardless of case) and its size matches the second head exactly.
TEST(PadScreenPresenter, RecognisesTheScreenByItsDeviceAndSize) {
    const ScreenRect main = {0, 0, 1280, 1024};
    const ScreenRect second = {0, 0, 1280, 800};
    struct Case {
        const char* what;
        PresentedScreen screen;
        bool presented;
    } cases[] = {
        {"device and size", Pad(), true},
        {"device name in another case", Pad(L"\\\\.\\display2"), true},
        {"another size", Pad(L"\\\\.\\DISPLAY2", 1280, 1024), false},
        {"another device", Pad(L"\\\\.\\DISPLAY3"), false},
        {"the main screen's size on the second", Pad(L"\\\\.\\DISPLAY1", 1280, 800), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto desktop = std::make_unique<Desktop>();
        desktop->Add(L"\\\\.\\DISPLAY1", kPlainId, main, main, true);
        desktop->Add(L"\\\\.\\DISPLAY2", kPlainId, {0, 0, 0, 0}, second, false);
        PadScreenPresenter presenter(std::move(desktop), {c.screen});
        PenDisplayLocator locator(presenter);

        std::vector<DisplayRecord> pads;
        locator.FindPadDisplays(pads);
        ASSERT_EQ(pads.size(), c.presented ? 1u : 0u);
        ScreenRect area;
        // When the screen is not presented, the hint {0, 0, 1280, 800} overlaps both heads by 1280
        // * 800. The tie goes to the first listed, the main screen.
        ASSERT_TRUE(locator.ChoosePadMonitor(second, &area));
        if (c.presented) {
            EXPECT_EQ(std::wstring(pads[0].deviceName), L"\\\\.\\DISPLAY2");
            EXPECT_EQ(std::wstring(pads[0].monitorId), L"AAA0000");
            EXPECT_EQ(pads[0].monitorRect, second);
            EXPECT_FALSE(pads[0].primary);
            EXPECT_EQ(area, second);
        } else {
            EXPECT_EQ(area, main);  // the system's answer for the overlapping heads
        }
        // The primary display keeps what the system says.
        std::vector<DisplayRecord> all;
        // Whatever the presenter adds, the primary display keeps the id and rectangle from
        // kPlainId and the main screen.
        locator.ListDisplays(all);
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(std::wstring(all[0].monitorId), L"Default_Monitor");
        EXPECT_EQ(all[0].monitorRect, main);
    }
}

// Calls go straight to the presenter: a rectangle wholly inside the pad's screen gets it, and any
// other rectangle gets the desktop's answer. {270, 135, 1010, 801} overlaps the main screen by 740
// * 666 and the pad by 740 * 665, so it goes to main. {-1, 0, 100, 100} ties at 100 * 100 and goes
// to main as the first listed.
TEST(PadScreenPresenter, OnlyRectanglesWithinTheScreenBelongToIt) {
    auto desktop = std::make_unique<Desktop>();
    desktop->Add(L"\\\\.\\DISPLAY1", kPlainId, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, true);
    desktop->Add(L"\\\\.\\DISPLAY2", kPlainId, {0, 0, 0, 0}, {0, 0, 1280, 800}, false);
    PadScreenPresenter presenter(std::move(desktop), {Pad()});
    struct Case {
        ScreenRect rect;
        ScreenRect area;
    } cases[] = {
        {{0, 0, 1280, 800}, {0, 0, 1280, 800}},
        {{270, 135, 1010, 665}, {0, 0, 1280, 800}},
        {{270, 135, 1010, 801}, {0, 0, 1280, 1024}},  // reaches below the pad's screen
        {{-1, 0, 100, 100}, {0, 0, 1280, 1024}},
    };
    for (const Case& c : cases) {
        ScreenRect area;
        ASSERT_TRUE(presenter.NearestMonitorArea(c.rect, &area));
        EXPECT_EQ(area, c.area) << c.rect.left << "," << c.rect.top << " " << c.rect.right << ","
                                << c.rect.bottom;
    }
}

TEST(PadScreenPresenter, AddsTheDisplayWhenTheSystemListsNone) {
    auto desktop = std::make_unique<Desktop>();
    desktop->Add(L"\\\\.\\DISPLAY1", kPlainId, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, true);
    // DISPLAY2 exists only as a monitor, at 1280, 0, and is absent from the attached list, so the
    // pad display must come from the presenter. Its monitor area is still returned, although the
    // hint lies on the main screen.
    DisplayRecord monitor;
    SetDisplayText(monitor.deviceName, L"\\\\.\\DISPLAY2");
    monitor.monitorRect = {1280, 0, 2560, 800};
    desktop->monitors.push_back(monitor);
    PadScreenPresenter presenter(std::move(desktop), {Pad()});
    PenDisplayLocator locator(presenter);
    ScreenRect area;
    ASSERT_TRUE(locator.ChoosePadMonitor({0, 0, 1280, 800}, &area));
    EXPECT_EQ(area, (ScreenRect{1280, 0, 2560, 800}));
}

// An entry takes three whitespace-separated fields (device name, WIDTHxHEIGHT, device id), and
// entries are separated by ';'. Empty or malformed entries are dropped while well-formed ones are
// kept. The size must be positive plain digits on both sides of a single x and must not overflow,
// as 99999999999 would.
TEST(ParsePresentedScreens, TakesWellFormedEntries) {
    struct Case {
        std::wstring text;
        size_t count;
    } cases[] = {
        {L"\\\\.\\DISPLAY2 1280x800 MONITOR\\AAA0000\\{x}\\0001", 1},
        {L"  \\\\.\\DISPLAY2\t1280x800  MONITOR\\AAA0000  ", 1},
        {L"\\\\.\\DISPLAY2 1280x800 MONITOR\\AAA0000;\\\\.\\DISPLAY3 1024x768 MONITOR\\VKK0001", 2},
        {L"\\\\.\\DISPLAY2 1280x800 MONITOR\\AAA0000;;garbage", 1},
        {L"", 0},
        {L"\\\\.\\DISPLAY2 1280x800", 0},                        // no device id
        {L"\\\\.\\DISPLAY2 1280x800 MONITOR\\AAA0000 more", 0},  // a word too many
        {L"\\\\.\\DISPLAY2 1280 MONITOR\\AAA0000", 0},
        {L"\\\\.\\DISPLAY2 1280x MONITOR\\AAA0000", 0},
        {L"\\\\.\\DISPLAY2 x800 MONITOR\\AAA0000", 0},
        {L"\\\\.\\DISPLAY2 0x800 MONITOR\\AAA0000", 0},
        {L"\\\\.\\DISPLAY2 12a0x800 MONITOR\\AAA0000", 0},
        {L"\\\\.\\DISPLAY2 -1280x800 MONITOR\\AAA0000", 0},
        {L"\\\\.\\DISPLAY2 1280x800x2 MONITOR\\AAA0000", 0},
        {L"\\\\.\\DISPLAY2 99999999999x800 MONITOR\\AAA0000", 0},
    };
    for (const Case& c : cases) {
        std::vector<PresentedScreen> screens = ParsePresentedScreens(c.text);
        EXPECT_EQ(screens.size(), c.count) << std::string(c.text.begin(), c.text.end());
    }
    // The device id is kept whole, including everything after the monitor segment.
    std::vector<PresentedScreen> one =
        ParsePresentedScreens(L"\\\\.\\DISPLAY2 1280x800 MONITOR\\AAA0000\\{x}\\0001");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].deviceName, L"\\\\.\\DISPLAY2");
    EXPECT_EQ(one[0].width, 1280);
    EXPECT_EQ(one[0].height, 800);
    EXPECT_EQ(one[0].deviceId, L"MONITOR\\AAA0000\\{x}\\0001");
}

}  // namespace
