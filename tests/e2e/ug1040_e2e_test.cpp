// The UG1040 pen display from the pad to the document: the demo build of Sigvane, the
// stand-in libSign.dll posing as a UG1040, and the stand-in Word, driven from outside.
//
// The pad's screen is the desktop's second monitor when there is one (ctest runs this
// program a second time on two monitors, ug1040_e2e_test_2screens, where the fixture checks
// that Wine sees both): the demo build presents it as the UG1040's monitor
// (SIGVANE_SIM_PAD_SCREEN), since no virtual display names its monitors. With one monitor the
// pad's screen is that monitor.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "program_run.h"

using namespace testing_win;

namespace {

class Ug1040PenDisplay : public ProgramRun {
protected:
    Ug1040PenDisplay() : ProgramRun({L"libSign.dll"}) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramRun::SetUp());
        screen_ = PresentPadScreen(L"AAA0000", /*orPrimary=*/false);
        width_ = screen_.right - screen_.left;
        height_ = screen_.bottom - screen_.top;
    }
    // The pad, its pen range ten units per pixel of its screen, and the reports that follow
    // the gate kPenGate.
    std::string Pad(bool attached, const std::string& reports = "") const {
        std::ostringstream s;
        if (attached) s << "instance id=\"USB\\VID_28BD&PID_000A\\1040E2E01\"\n";
        s << "device product=\"UGEE UG1040\" serial=\"E2E-1040\" x=0.." << (width_ - 1) * 10
          << " y=0.." << (height_ - 1) * 10 << " pressure=8191\n"
          << "screen left=" << screen_.left << " top=" << screen_.top << " right=" << screen_.right
          << " bottom=" << screen_.bottom << "\n";
        if (!reports.empty()) s << "gate file=" << Narrow(kPenGate) << "\npace ms=4\n" << reports;
        return s.str();
    }
    std::string History() { return ReadFileBytes(work_ / L"libSign.history"); }
    static RECT ScreenRectOf(HWND window, int id) {
        RECT r = {};
        GetWindowRect(GetDlgItem(window, id), &r);
        return r;
    }

    // A desktop pixel as the pad reports it.
    std::string PenAt(int status, int x, int y, int pressure) const {
        std::ostringstream s;
        s << "pen status=" << status << " x=" << (x - screen_.left) * 10
          << " y=" << (y - screen_.top) * 10 << " pressure=" << pressure << "\n";
        return s.str();
    }

    RECT screen_ = {};  // the pad's screen
    int width_ = 0;
    int height_ = 0;
};

TEST_F(Ug1040PenDisplay, SignsOnThePadScreenConfirmsByTouchAndHandsThePadBack) {
    WritePadScenario(Pad(true));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG1040";

    // On the pad's screen, centred on it, its canvas shaped like that screen. (On the
    // virtual display both monitors lie at 0,0, so MonitorFromWindow cannot tell them
    // apart; the second is the smaller, 1280 x 800 under 1280 x 1024 unless set otherwise.)
    RECT placed = {}, canvas = {}, confirm = {};
    WaitUntil(
        [&] {
            canvas = ScreenRectOf(window, kCanvasControl);
            return canvas.right > canvas.left;
        },
        kTimeout);
    GetWindowRect(window, &placed);
    EXPECT_GE(placed.left, screen_.left);
    EXPECT_GE(placed.top, screen_.top);
    EXPECT_LE(placed.right, screen_.right);
    EXPECT_LE(placed.bottom, screen_.bottom);
    EXPECT_NEAR(placed.left - screen_.left, screen_.right - placed.right, 1);
    EXPECT_NEAR(placed.top - screen_.top, screen_.bottom - placed.bottom, 1);
    const double aspect =
        static_cast<double>(canvas.bottom - canvas.top) / (canvas.right - canvas.left);
    EXPECT_NEAR(aspect, static_cast<double>(height_) / width_, 0.01);
    confirm = ScreenRectOf(window, kConfirmButton);
    ASSERT_LT(confirm.left, confirm.right);

    // Unplugged: the window goes and the pad is handed back.
    WritePadScenario(Pad(false));
    ASSERT_TRUE(WaitVisible(window, false)) << "unplugging did not hide the window";
    EXPECT_EQ(History(), "mode=2 mouse=0 mode=3 mouse=1");
    DeleteFileW((work_ / L"libSign.history").c_str());

    // Plugged in again with a signature written across the canvas and, once it shows, a touch
    // on the window's confirm button, both in pad units (ten per pixel).
    std::ostringstream reports;
    const int n = 80;
    const int midY = (canvas.top + canvas.bottom) / 2;
    const int span = (canvas.right - canvas.left) * 6 / 10;
    const int amplitude = (canvas.bottom - canvas.top) / 5;
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const int x = canvas.left + (canvas.right - canvas.left) / 5 + static_cast<int>(span * t);
        const int y = midY + static_cast<int>(amplitude * std::sin(t * 6.2831853));
        reports << PenAt(i == 0 ? 1 : 2, x, y, 5000);
    }
    reports << "pen status=3 x=0 y=0 pressure=0\ngate file=confirm.go\n";
    const int cx = (confirm.left + confirm.right) / 2, cy = (confirm.top + confirm.bottom) / 2;
    reports << PenAt(1, cx, cy, 3000) << PenAt(3, cx, cy, 0);
    WritePadScenario(Pad(true, reports.str()));
    ASSERT_TRUE(WaitVisible(window)) << "the window did not come back";
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(300)) << "the signature was not drawn";
    Open(L"confirm.go");

    ASSERT_TRUE(WaitInsertions(1)) << "the confirm touch inserted nothing: " << Calls();
    Capture png;
    ASSERT_TRUE(LoadPicture(PicturePath(), &png));
    const int opaque = OpaquePixels(png);
    EXPECT_GT(opaque, 300) << "the inserted picture has no ink";
    // The wave spans 60% of the canvas; the picture shows it at screen size.
    EXPECT_NEAR(static_cast<double>(png.width), span, span * 0.15);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(History(), "mode=2 mouse=0 mode=3 mouse=1") << "the pad was not handed back";
}

}  // namespace
