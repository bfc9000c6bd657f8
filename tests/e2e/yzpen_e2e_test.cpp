// YZ pads from the pad to the document: the demo build of Sigvane with the stand-in YZPen.dll
// beside it, plugged in, written on and unplugged from outside through its plug file, and the
// stand-in Word receiving the picture. Then a YZ pad sharing the machine with a pad of a
// family that comes before it (the CS06 and the UG1040, through the stand-in libSign.dll).
// And a YZ1560, a pad with a screen of its own, alone and coming before the RemoteGo: its
// screen is the desktop's second monitor when there is one (ctest runs this program a
// second time on two monitors, yzpen_e2e_test_2screens, where the fixture checks that Wine
// sees both), else the main one; the demo build presents that monitor with a YZ pad's
// monitor id (SIGVANE_SIM_PAD_SCREEN), since no virtual display names its monitors.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

using namespace testing_win;

namespace {

// A YZ pad without a screen, ranges 32000 x 20000.
const std::string kYzPad = "pad 32000 20000 8191 YZ0800\n";
// The pad's confirm key (code 3) pressed and released.
const std::string kYzConfirm = "key 3 1\nsleep 50\nkey 3 0\n";
constexpr int kWaveReports = 121 + 1;

// A wave from x 6000 to 26000 around y 10000 (amplitude 4000), one stroke of kWaveReports
// reports, in the 32000 x 20000 of the YZ pad (the CS06's wave is LibSignWave).
std::string YzWave() {
    std::ostringstream s;
    const int n = kWaveReports - 2;
    auto pen = [&](int x, int y, int p) { s << "pen " << x << " " << y << " " << p << "\nsleep 4\n"; };
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        pen(static_cast<int>(6000 + 20000 * t),
            static_cast<int>(10000 + 4000 * std::sin(t * 2 * 3.14159265358979)),
            static_cast<int>(3000 + 3000 * std::sin(t * 3.14159265358979)));
    }
    pen(26000, 10000, 0);
    return s.str();
}

class YzPad : public ProgramRun {
protected:
    YzPad() : ProgramRun({L"YZPen.dll", L"libSign.dll"}) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramRun::SetUp());
        width_ = GetSystemMetrics(SM_CXSCREEN);
        height_ = GetSystemMetrics(SM_CYSCREEN);
    }

    static SIZE CanvasSize(HWND window) {
        RECT r = {};
        GetClientRect(GetDlgItem(window, kCanvasControl), &r);
        return {r.right, r.bottom};
    }
    // The window shows, laid out for the pad whose canvas is `size`.
    bool WaitLaidOutFor(HWND window, SIZE size) {
        return WaitUntil(
            [&] {
                const SIZE s = CanvasSize(window);
                return IsWindowVisible(window) && s.cx == size.cx && s.cy == size.cy;
            },
            kTimeout);
    }

    // The inserted picture's size and its opaque (ink) pixels.
    struct Picture {
        int width = 0, height = 0;
        int opaque = 0;
    };
    Picture Inserted() {
        Capture c;
        if (!LoadPicture(PicturePath(), &c)) return {};
        return {c.width, c.height, OpaquePixels(c)};
    }

    int width_ = 0;
    int height_ = 0;
};

// The canvas of a pad without a screen of its own, and of the CS06 with its 32000 x 20000.
constexpr SIZE kYzCanvas = {620, 350};
constexpr SIZE kCs06Canvas = {620, 388};

TEST_F(YzPad, WithoutAScreenDrawsConfirmsByItsKeyAndLeavesWithThePad) {
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    EXPECT_FALSE(IsWindowVisible(window)) << "hidden while no pad is attached";

    PlugYz(kYzPad);
    ASSERT_TRUE(WaitLaidOutFor(window, kYzCanvas)) << "the window did not appear for the pad";
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kConfirmButton)));
    // On the main screen, inside its work area.
    RECT placed = {}, work = {};
    GetWindowRect(window, &placed);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(placed.left, work.left);
    EXPECT_GE(placed.top, work.top);
    EXPECT_LE(placed.right, work.right);
    EXPECT_LE(placed.bottom, work.bottom);
    ASSERT_TRUE(WaitForCanvas()) << "no canvas for the signature";

    PlugYz(kYzPad + YzWave());
    EXPECT_EQ(YzPlayed(), "delivered " + std::to_string(kWaveReports) + " of " +
                              std::to_string(kWaveReports) + "\n");
    ASSERT_TRUE(WaitForInk(400)) << "the pen reports drew nothing";
    ASSERT_TRUE(WaitHandledPosted());
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos) << "inserted before the key";

    BringDocumentToFront();
    PlugYz(kYzPad + kYzConfirm);
    ASSERT_TRUE(WaitInsertions(1)) << "the pad's confirm key inserted nothing: " << Calls();
    const Picture picture = Inserted();
    EXPECT_GT(picture.opaque, 300) << "the inserted picture has no ink";
    // The wave spans 20000 of the pad's 32000 across the 620 pixels of the canvas, and
    // 8000 of its 20000 down the 350; the picture shows it at screen size with the pen's
    // width and a small margin around.
    EXPECT_NEAR(static_cast<double>(picture.width), 620 * 20000.0 / 32000, 20);
    EXPECT_NEAR(static_cast<double>(picture.height), 350 * 8000.0 / 20000, 20);
    EXPECT_TRUE(WaitBlankPaper()) << "the canvas was not cleared for the next signature";

    UnplugYz();
    EXPECT_TRUE(WaitVisible(window, false)) << "unplugging did not hide the window";
    EXPECT_TRUE(
        WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(window, kConfirmButton)); }, kTimeout));
    EXPECT_TRUE(SigvaneRunning());
}

// The UG1040 whose screen is the main monitor, its pen range ten units per pixel; the wave,
// behind the gate kPenGate, is laid onto the window's canvas.
std::string Ug1040Scenario(int width, int height, bool attached) {
    std::ostringstream s;
    if (attached) s << "instance id=\"USB\\VID_28BD&PID_000A\\1040E2EYZ\"\n";
    s << "device product=\"UGEE UG1040\" serial=\"E2E-YZ\" x=0.." << (width - 1) * 10 << " y=0.."
      << (height - 1) * 10 << " pressure=8191\n"
      << "screen left=0 top=0 right=" << width << " bottom=" << height << "\n";
    if (attached)
        s << "gate file=" << Narrow(kPenGate)
          << "\npace ms=4\naim control=204 width=32000 height=20000\n"
          << LibSignWave();
    return s.str();
}

TEST_F(YzPad, WithAnotherPadThePadFirstInOrderDrivesTheWindowUntilItIsUnplugged) {
    const int w = width_, h = height_;
    const struct Case {
        const char* name;
        std::string attached, unplugged;
        SIZE canvas;
    } cases[] = {
        {"CS06", Cs06Scenario(LibSignWave(), true, "E2E-YZ"), Cs06Scenario("", false, "E2E-YZ"),
         kCs06Canvas},
        {"UG1040",
         Ug1040Scenario(w, h, true),
         Ug1040Scenario(w, h, false),
         {720, MulDiv(720, h, w)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((work_ / L"calls.log").c_str());
        DeleteFileW(PicturePath().c_str());
        DeleteFileW((work_ / L"libSign.finished").c_str());
        DeleteFileW((work_ / kPenGate).c_str());
        DeleteFileW((work_ / L"yzpen.plugged").c_str());
        WritePadScenario(c.unplugged);
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr);
        StartWord();

        // The YZ pad alone drives the window.
        PlugYz(kYzPad);
        ASSERT_TRUE(WaitLaidOutFor(window, kYzCanvas)) << "the window did not appear";

        // The other pad arrives: the window is laid out for it and its strokes draw.
        WritePadScenario(c.attached);
        ASSERT_TRUE(WaitLaidOutFor(window, c.canvas)) << "the window stayed with the YZ pad";
        ASSERT_TRUE(WaitForCanvas());
        Open(kPenGate);
        ASSERT_TRUE(WaitForInk(400)) << "the other pad's strokes drew nothing";
        ASSERT_TRUE(WaitPadFinished());
        // The YZ pad, still attached, was let go: its reports reach nobody.
        PlugYz(kYzPad + YzWave());
        EXPECT_EQ(YzPlayed(), "delivered 0 of " + std::to_string(kWaveReports) + "\n");

        // Unplugging the other pad hands the window back to the YZ pad, which signs.
        WritePadScenario(c.unplugged);
        ASSERT_TRUE(WaitLaidOutFor(window, kYzCanvas)) << "the YZ pad did not take over";
        ASSERT_TRUE(WaitForCanvas());
        BringDocumentToFront();
        PlugYz(kYzPad + YzWave() + kYzConfirm);
        EXPECT_EQ(YzPlayed(), "delivered " + std::to_string(kWaveReports + 2) + " of " +
                                  std::to_string(kWaveReports + 2) + "\n");
        ASSERT_TRUE(WaitInsertions(1)) << Calls();
        const Picture picture = Inserted();
        EXPECT_GT(picture.opaque, 300);
        EXPECT_NEAR(static_cast<double>(picture.width), 620 * 20000.0 / 32000, 20);

        StopSigvane();
        StopWord();
    }
}

// A desktop pixel of the pad's screen as a YZ pad with ten units per pixel reports it.
std::string YzPenAt(const RECT& screen, int x, int y, int pressure) {
    return "pen " + std::to_string((x - screen.left) * 10) + " " +
           std::to_string((y - screen.top) * 10) + " " + std::to_string(pressure) + "\nsleep 4\n";
}

TEST_F(YzPad, Yz1560SignsOnItsScreenAndATouchOnConfirmInserts) {
    const RECT screen = PresentPadScreen(L"VKK0001", /*orPrimary=*/true);
    const int w = screen.right - screen.left, h = screen.bottom - screen.top;
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();

    const std::string pad =
        "pad " + std::to_string(w * 10) + " " + std::to_string(h * 10) + " 8191 YZ1560\n";
    PlugYz(pad);
    ASSERT_TRUE(WaitLaidOutFor(window, SIZE{720, 405})) << "no window for the YZ1560";
    // Centred on the pad's screen.
    RECT placed = {};
    GetWindowRect(window, &placed);
    EXPECT_NEAR(placed.left - screen.left, screen.right - placed.right, 1);
    EXPECT_NEAR(placed.top - screen.top, screen.bottom - placed.bottom, 1);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(WaitForCanvas());

    // A wave written on the canvas as it shows on the pad's screen.
    RECT canvas = {}, confirm = {};
    GetWindowRect(GetDlgItem(window, kCanvasControl), &canvas);
    GetWindowRect(GetDlgItem(window, kConfirmButton), &confirm);
    std::string wave;
    const int n = 100;
    const int span = (canvas.right - canvas.left) * 6 / 10;
    const int midY = (canvas.top + canvas.bottom) / 2;
    const int amplitude = (canvas.bottom - canvas.top) / 5;
    int x = 0, y = 0;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        x = canvas.left + (canvas.right - canvas.left) / 5 + static_cast<int>(span * t);
        y = midY + static_cast<int>(amplitude * std::sin(t * 6.2831853));
        wave += YzPenAt(screen, x, y, 5000);
    }
    wave += YzPenAt(screen, x, y, 0);
    PlugYz(pad + wave);
    EXPECT_EQ(YzPlayed(),
              "delivered " + std::to_string(n + 2) + " of " + std::to_string(n + 2) + "\n");
    ASSERT_TRUE(WaitForInk(400)) << "the touches on the canvas drew nothing";
    ASSERT_TRUE(WaitHandledPosted());
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);

    // A touch on the window's confirm button, pressed and lifted inside it.
    const int cx = (confirm.left + confirm.right) / 2, cy = (confirm.top + confirm.bottom) / 2;
    BringDocumentToFront();
    PlugYz(pad + YzPenAt(screen, cx, cy, 3000) + YzPenAt(screen, cx, cy, 0));
    ASSERT_TRUE(WaitInsertions(1)) << "the touch on confirm inserted nothing: " << Calls();
    const Picture picture = Inserted();
    EXPECT_GT(picture.opaque, 300) << "the inserted picture has no ink";
    EXPECT_NEAR(static_cast<double>(picture.width), span, span * 0.15);

    UnplugYz();
    EXPECT_TRUE(WaitVisible(window, false)) << "unplugging did not hide the window";
}

TEST_F(YzPad, Yz1560ComesBeforeTheRemoteGo) {
    // The RemoteGo through Sigvane's own Sign.dll in its scripted build, attached from the
    // start and present while its HID device is listed.
    ASSERT_NO_FATAL_FAILURE(AddLibrary(L"signsim\\Sign.dll"));
    SetSigvaneEnvironment(L"SIGN_SIM_SCRIPT", L"model RemoteGo A5H;params 42000 29600 8191;attach");
    const RECT screen = PresentPadScreen(L"VKK0001", /*orPrimary=*/true);
    const int w = screen.right - screen.left, h = screen.bottom - screen.top;
    WritePadScenario(
        "hid vid=0x256C pid=0x006D product=\"RemoteGo A5H\" "
        "description=\"USB Input Device\" serial=\"RG-E2E-YZ\"\n");
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    constexpr SIZE kRemoteGoCanvas = {620, 350};
    constexpr SIZE kYz1560Canvas = {720, 405};
    ASSERT_TRUE(WaitLaidOutFor(window, kRemoteGoCanvas)) << "no window for the RemoteGo";

    // The YZ1560 arrives and takes the window onto its screen.
    PlugYz("pad " + std::to_string(w * 10) + " " + std::to_string(h * 10) + " 8191 YZ1560\n");
    ASSERT_TRUE(WaitLaidOutFor(window, kYz1560Canvas)) << "the RemoteGo kept the window";
    RECT placed = {};
    GetWindowRect(window, &placed);
    EXPECT_NEAR(placed.left - screen.left, screen.right - placed.right, 1);

    // Unplugged, it hands the window back to the RemoteGo.
    UnplugYz();
    EXPECT_TRUE(WaitLaidOutFor(window, kRemoteGoCanvas)) << "the RemoteGo did not take over";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kConfirmButton)));
}

}  // namespace
