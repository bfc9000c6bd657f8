// The signing window's place in the desktop, seen from outside: its title naming the Office
// document that is open, and its notification-area icon from the start to the end of the
// program, also when a second start is refused.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "signing/window_layout_win.h"

using namespace testing_win;

namespace {

constexpr int kShowCommand = 3026;  // the tray menu's "sign": shows the window
constexpr int kSettingsButton = 1018;  // the leftmost of the title-bar buttons

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The pixels of the title bar's text area in a capture of the window's client area, up to
// the title-bar buttons (`right`), which lie over its end.
Capture TextArea(const Capture& client, int dpi, int right) {
    ScreenRect r = TitleTextRect(client.width, ScaledMetrics(dpi));
    if (right < r.right) r.right = right;
    Capture area;
    if (r.right <= r.left || r.bottom <= r.top || r.right > client.width || r.bottom > client.height)
        return area;
    area.width = r.right - r.left;
    area.height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) area.pixels.push_back(client.At(x, y));
    return area;
}

class Shell : public ProgramRun {
protected:
    Shell() : ProgramRun({L"libSign.dll"}) {}

    // The text area of the window's title bar as it is on the screen, and as the title bar
    // draws `text` at the window's width.
    Capture Shown() { return TextArea(CaptureWindowClient(Window()), ScreenDpi(), ButtonsLeft()); }
    int ButtonsLeft() {
        RECT settings = {};
        GetWindowRect(GetDlgItem(Window(), kSettingsButton), &settings);
        MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&settings), 2);
        return settings.left;
    }
    Capture Drawn(const std::wstring& text) {
        RECT client = {};
        GetClientRect(Window(), &client);
        const int dpi = ScreenDpi();
        const Capture band =
            CaptureDrawing(client.right, ScaledMetrics(dpi).titleHeight,
                           [&](HDC dc) { CTitleBar::Paint(dc, client.right, text, dpi); });
        return TextArea(band, dpi, ButtonsLeft());
    }
    ::testing::AssertionResult WaitTitle(const std::wstring& text) {
        const Capture expected = Drawn(text);
        if (expected.pixels.empty()) return ::testing::AssertionFailure() << "no text area";
        if (WaitUntil([&] { return Shown().pixels == expected.pixels; }, kTimeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the title is not \"" << Narrow(text) << "\" (drawn: "
               << SaveShot(expected, "expected") << ", shown: " << SaveShot(Shown(), "shown") << ")";
    }
    // The stand-in Word's window below the signing window's title bar, so that the screen
    // shows the whole title bar while Word is in front.
    void MoveWordAside() {
        RECT signing = {};
        GetWindowRect(Window(), &signing);
        const int top = signing.top + ScaledMetrics(ScreenDpi()).titleHeight + 1;
        for (HWND frame : WindowsOfProcess(WordId(), L"OpusApp"))
            SetWindowPos(frame, nullptr, 0, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
};

// While the window shows, its title is the label followed by the title of the Office
// document's window, or the label alone without one, and follows Word's coming and going.
TEST_F(Shell, TitleNamesTheOpenDocumentAndFollowsIt) {
    const std::wstring label = L"当前文档：";  // the Chinese interface's label
    const std::wstring withWord = label + L"Document1 - Word";
    WritePadScenario(Cs06Scenario("", /*attached=*/false));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    PostCommand(window, kShowCommand);
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_FALSE(Drawn(label).pixels == Drawn(withWord).pixels)
        << "the two titles cannot be told apart";

    EXPECT_TRUE(WaitTitle(label)) << "no Office document: the label alone; "
                                  << SaveShot(CaptureWindowClient(window), "no-word");
    StartWord();
    BringDocumentToFront();
    MoveWordAside();
    EXPECT_TRUE(WaitTitle(withWord)) << SaveShot(CaptureWindowClient(window), "word");
    StopWord();
    EXPECT_TRUE(WaitTitle(label)) << "Word has gone; "
                                  << SaveShot(CaptureWindowClient(window), "word-gone");
}

// The icon is there from the start, a second start is refused without an icon of its own
// and leaves the first one's, and the icon goes when the program ends from its menu.
TEST_F(Shell, TrayIconLivesWithTheProgramAndARefusedStartAddsNone) {
    WritePadScenario(Cs06Scenario("", /*attached=*/false));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return TrayIconShown(window); }, kTimeout)) << "no tray icon";

    Process second;
    ASSERT_TRUE(second.Start(work_ / L"Sigvane.exe", work_.Path()));
    HWND box = WaitForWindow(second.Id(), L"#32770", L"提示", kTimeout, true);
    ASSERT_NE(box, nullptr) << "the second start was not refused";
    // While it says so, none of its windows has an icon; the first's stays.
    for (HWND w : WindowsOfProcess(second.Id())) EXPECT_FALSE(TrayIconShown(w));
    EXPECT_TRUE(WindowsOfProcess(second.Id(), L"#32770", L"Sigvane").empty())
        << "the refused start made a signing window";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(second.WaitExit(kTimeout), 0);
    EXPECT_TRUE(TrayIconShown(window)) << "the refused start took the icon away";
    EXPECT_TRUE(SigvaneRunning());

    PostCommand(window, IDCANCEL);  // the tray menu's exit
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_FALSE(TrayIconShown(window)) << "the tray icon stayed";
}

}  // namespace
