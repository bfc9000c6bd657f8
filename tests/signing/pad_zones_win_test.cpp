// The signing window in this process with a pen display as its pad, through adapters that
// keep what the window hands them: the zones follow every placement of the window, also one
// that only moves it, and a YZ pad connected again under the window gets its zones back.
#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <memory>
#include <vector>

#include "app/profile_store_win.h"
#include "app/resource.h"
#include "signing/dlg_sign.h"
#include "signing/window_layout_win.h"
#include "win_driver.h"

using namespace testing_win;
using namespace velqorn;

namespace {

constexpr DWORD kTimeout = 10000;

bool Same(const PadRect& a, const PadRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
bool Same(const PadRectF& a, const PadRectF& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
PadRect ToPad(const ScreenRect& r) {
    return PadRect{r.left, r.top, r.right, r.bottom};
}

// A UG1040 that is attached and open; its screen is the primary monitor.
struct KeepingUg1040 : AbsentUg1040Adapter {
    bool IsPresent() override { return present; }
    bool IsOpen() override { return present && opens; }
    bool CanAttemptConnect() override { return true; }
    bool MaintainConnection() override { return IsOpen(); }
    void SetZones(bool enable, const PadRect& c, const PadRect* z, int count,
                  WindowHandle) override {
        enabled = enable;
        canvas = c;
        zones.assign(z, z + (z ? count : 0));
    }
    bool QuerySdkScreenRect(PadRect& out) override {
        out = area;
        return IsOpen();
    }
    bool GetScreenArea(PadRect& out) override {
        out = area;
        return IsOpen();
    }
    bool SetScreenArea(const PadRect& a) override {
        area = a;
        return true;
    }
    bool present = true;
    bool opens = true;
    PadRect area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    bool enabled = false;
    PadRect canvas;
    std::vector<PadRect> zones;
};

// A YZ pad with a screen; a disconnection forgets the canvas area and the zones, as the
// library's adapter does.
struct KeepingYz : AbsentYzPenAdapter {
    void TryConnect() override { connected = true; }
    bool IsConnected() override { return connected; }
    void OnDeviceChange(int state) override {
        connected = state != 0;
        if (state != 0) return;
        ++disconnections;
        canvas = PadRectF();
        zones.clear();
    }
    bool HasScreen() override { return connected; }
    float AspectRatio() override { return 1.6f; }
    void SetCanvasArea(const PadRectF& area) override { canvas = area; }
    void RegisterZones(WindowHandle, int count, const PadRectF* z) override {
        zones.assign(z, z + (z ? count : 0));
    }
    bool connected = false;
    int disconnections = 0;
    PadRectF canvas;
    std::vector<PadRectF> zones;
};

class PadZonesInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
        CreateDirectoryW((work_ / L"pic").c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryW(work_.Path().c_str()));
        CoInitialize(nullptr);
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_.c_str());
        CoUninitialize();
    }
    // The window's devices: the given pen displays, no other pad.
    static SigningDevices Devices(std::unique_ptr<IYzPenAdapter> yz,
                                  std::unique_ptr<IUg1040Adapter> ug1040) {
        SigningDevices d;
        d.yz = yz ? std::move(yz) : std::make_unique<AbsentYzPenAdapter>();
        d.remoteGo = std::make_unique<AbsentRemoteGoAdapter>();
        d.ug05 = std::make_unique<AbsentUg05Adapter>();
        d.ug6005e = std::make_unique<AbsentUg6005eAdapter>();
        d.ug1040 = ug1040 ? std::move(ug1040) : std::make_unique<AbsentUg1040Adapter>();
        d.cs = std::make_unique<AbsentCsAdapter>();
        return d;
    }
    static RECT WindowRect(HWND window) {
        RECT r = {};
        GetWindowRect(window, &r);
        return r;
    }
    // Moves the window by (dx, dy) without resizing it, as nothing of the window's own does.
    static void Shift(HWND window, int dx, int dy) {
        const RECT r = WindowRect(window);
        SetWindowPos(window, nullptr, r.left + dx, r.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    GdiplusSession gdiplus_;
    TempFolder work_;
    std::wstring previous_;
    PrivateProfileStore store_;
};

// The displays change (WM_DISPLAYCHANGE) and the window is placed again: centred on the pad's
// screen it moves back from where it was, but keeps its size, so no WM_SIZE follows. The
// zones the UG1040 holds afterwards are those of the window where it now is: the same as the
// window hands over when asked again.
TEST_F(PadZonesInProcess, Ug1040ZonesFollowAPlacementThatOnlyMovesTheWindow) {
    auto owned = std::make_unique<KeepingUg1040>();
    KeepingUg1040& ug = *owned;
    CDlgSign window(store_, Devices(nullptr, std::move(owned)));
    ASSERT_TRUE(window.Create(nullptr));
    const HWND hwnd = window.Hwnd();
    ASSERT_TRUE(Pump(kTimeout, [&] {
        return window.activeDevice() == kDeviceUg1040 && IsWindowVisible(hwnd) &&
               window.canvas().HasCanvas() && ug.enabled &&
               Same(ug.canvas, ToPad(ControlWindowRect(hwnd, IDC_CANVAS)));
    })) << "the window did not hand the UG1040 its zones";

    Shift(hwnd, -150, -100);
    window.UpdatePadZones(true);  // e.g. a drag: the zones follow to where it is
    const PadRect moved = ug.canvas;
    const RECT before = WindowRect(hwnd);

    SendMessageW(hwnd, WM_DISPLAYCHANGE, 32,
                 MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    const RECT after = WindowRect(hwnd);
    ASSERT_NE(after.left, before.left) << "the placement did not move the window";
    ASSERT_EQ(after.right - after.left, before.right - before.left);
    ASSERT_EQ(after.bottom - after.top, before.bottom - before.top);
    const PadRect placed = ug.canvas;
    const std::vector<PadRect> placedZones = ug.zones;
    EXPECT_FALSE(Same(placed, moved));
    EXPECT_TRUE(Same(placed, ToPad(ControlWindowRect(hwnd, IDC_CANVAS))))
        << "canvas zone " << placed.left << "," << placed.top << " after the placement";
    window.UpdatePadZones(true);
    ASSERT_EQ(placedZones.size(), 8u);
    for (size_t i = 0; i < placedZones.size(); ++i)
        EXPECT_TRUE(Same(placedZones[i], ug.zones[i])) << "zone " << i;
    window.Destroy();
}

// The same for a YZ pad with a screen: the window, pushed partly off the desktop, is placed
// back inside it by the display change; the canvas area and zones the pad holds are those of
// the window's new place.
TEST_F(PadZonesInProcess, YzZonesFollowAPlacementThatOnlyMovesTheWindow) {
    auto owned = std::make_unique<KeepingYz>();
    KeepingYz& yz = *owned;
    CDlgSign window(store_, Devices(std::move(owned), nullptr));
    ASSERT_TRUE(window.Create(nullptr));
    const HWND hwnd = window.Hwnd();
    ASSERT_TRUE(Pump(kTimeout, [&] {
        return window.activeDevice() == kDeviceYz && IsWindowVisible(hwnd) &&
               window.canvas().HasCanvas() && yz.zones.size() == 8;
    })) << "the window did not hand the YZ pad its zones";

    const RECT start = WindowRect(hwnd);
    Shift(hwnd, -start.left - 200, 0);  // 200 pixels off the desktop's left edge
    window.UpdatePadZones(true);
    const PadRectF moved = yz.canvas;
    const RECT before = WindowRect(hwnd);

    SendMessageW(hwnd, WM_DISPLAYCHANGE, 32,
                 MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    const RECT after = WindowRect(hwnd);
    ASSERT_NE(after.left, before.left) << "the placement did not move the window";
    ASSERT_EQ(after.right - after.left, before.right - before.left);
    const PadRectF placed = yz.canvas;
    const std::vector<PadRectF> placedZones = yz.zones;
    EXPECT_FALSE(Same(placed, moved));
    window.UpdatePadZones(true);
    EXPECT_TRUE(Same(placed, yz.canvas)) << "canvas area left " << placed.left << " after the "
                                         << "placement, " << yz.canvas.left << " where it is";
    ASSERT_EQ(placedZones.size(), yz.zones.size());
    for (size_t i = 0; i < placedZones.size(); ++i)
        EXPECT_TRUE(Same(placedZones[i], yz.zones[i])) << "zone " << i;
    window.Destroy();
}

// An attached UG1040 that cannot be opened: before each attempt the hub disconnects the active
// YZ pad and connects it again afterwards, which forgets its canvas area and zones. The window
// hands them over again, so the pad keeps drawing and its zones keep pressing buttons.
TEST_F(PadZonesInProcess, AYzPadConnectedAgainAroundAUg1040AttemptKeepsItsZones) {
    auto ownedYz = std::make_unique<KeepingYz>();
    KeepingYz& yz = *ownedYz;
    auto ownedUg = std::make_unique<KeepingUg1040>();
    KeepingUg1040& ug = *ownedUg;
    ug.present = false;
    ug.opens = false;
    CDlgSign window(store_, Devices(std::move(ownedYz), std::move(ownedUg)));
    ASSERT_TRUE(window.Create(nullptr));
    const HWND hwnd = window.Hwnd();
    ASSERT_TRUE(Pump(kTimeout, [&] {
        return window.activeDevice() == kDeviceYz && IsWindowVisible(hwnd) &&
               window.canvas().HasCanvas() && yz.zones.size() == 8;
    })) << "the window did not hand the YZ pad its zones";
    const PadRectF canvas = yz.canvas;
    const std::vector<PadRectF> zones = yz.zones;

    ug.present = true;  // polled every 500 ms: each poll tries it
    ASSERT_TRUE(Pump(kTimeout, [&] { return yz.disconnections >= 2; }));
    EXPECT_EQ(window.activeDevice(), kDeviceYz);
    EXPECT_TRUE(yz.connected);
    EXPECT_TRUE(Same(yz.canvas, canvas));
    ASSERT_EQ(yz.zones.size(), zones.size());
    for (size_t i = 0; i < zones.size(); ++i) EXPECT_TRUE(Same(yz.zones[i], zones[i])) << i;

    // Hidden, the window hands nothing over: its zones stay withdrawn.
    ShowWindow(hwnd, SW_HIDE);
    const int seen = yz.disconnections;
    ASSERT_TRUE(Pump(kTimeout, [&] { return yz.disconnections > seen; }));
    EXPECT_TRUE(yz.zones.empty());
    window.Destroy();
}

}  // namespace
