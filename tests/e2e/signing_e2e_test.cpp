// A whole signature from the pad to the document: the demo build of Sigvane in a working
// folder of its own, the stand-in CS06 (libSign.dll and its scenario) and the stand-in Word.
#include <windows.h>

#include <algorithm>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "program_run.h"

using namespace testing_win;

namespace {

// A key typed into a window, as the message loop receives it.
void PostKey(HWND target, WPARAM vk, WPARAM character = 0) {
    UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
    if (character) PostMessageW(target, WM_CHAR, character, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

// Pixels of the title-bar pictures: a dark glyph on the white background.
bool ShowsTitlePicture(const Capture& c) {
    if (c.pixels.empty()) return false;
    size_t white = 0, dark = 0;
    for (uint32_t p : c.pixels) {
        int sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
        if (sum < 3 * 128) ++dark;
    }
    return (c.At(0, 0) & 0xFFFFFF) == 0xFFFFFF && white * 2 >= c.pixels.size() && dark >= 10;
}

// A control's rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND dialog, int id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class SigningWindow : public ProgramRun {
protected:
    SigningWindow() : ProgramRun({L"libSign.dll"}) {}
};

TEST_F(SigningWindow, AppearsForTheCs06AndInsertsTheSignature) {
    // Sigvane runs with no pad; the user opens a document; then plugs the pad in.
    WritePadScenario(Cs06Scenario("", /*attached=*/false));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    // The window is titled once its first look for pads is done, and has handled what it
    // posted itself since.
    ASSERT_TRUE(WaitHandledPosted());
    EXPECT_FALSE(IsWindowVisible(window)) << "hidden while no pad is attached";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kConfirmButton)));
    StartWord();
    WritePadScenario(Cs06Scenario(LibSignWave()));
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the pad";

    // Canvas 620 x 388 for ranges 32000 x 20000 (MulDiv rounds 387.5 up).
    RECT canvas = {};
    WaitUntil([&] {
        GetClientRect(GetDlgItem(window, kCanvasControl), &canvas);
        return canvas.right == 620;
    }, kTimeout);
    EXPECT_EQ(canvas.right, 620);
    EXPECT_EQ(canvas.bottom, 388);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kConfirmButton)));

    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(400)) << "no ink on the canvas";
    ASSERT_TRUE(WaitPadFinished());
    Capture before = Canvas();

    Confirm();
    const std::wstring picture = PicturePath();
    ASSERT_TRUE(WaitInsertions(1)) << Calls();
    EXPECT_NE(Calls().find(Narrow(picture)), std::string::npos) << Calls();

    // The picture: the ink box (plus 8 canvas pixels each side) at screen size. The wave
    // spans x 162..705 and y 162..380 of the 868 x 543 canvas.
    Gdiplus::Bitmap png(picture.c_str());
    ASSERT_EQ(png.GetLastStatus(), Gdiplus::Ok);
    EXPECT_NEAR(static_cast<int>(png.GetWidth()), (713 - 154) / 1.4, 3);
    EXPECT_NEAR(static_cast<int>(png.GetHeight()), (389 - 154) / 1.4, 4);
    Gdiplus::Color corner, inkColor;
    png.GetPixel(0, 0, &corner);
    EXPECT_EQ(corner.GetA(), 0) << "the background must be transparent";
    int opaque = 0;
    for (UINT y = 0; y < png.GetHeight(); ++y)
        for (UINT x = 0; x < png.GetWidth(); ++x) {
            Gdiplus::Color c;
            png.GetPixel(x, y, &c);
            if (c.GetA() == 255) {
                ++opaque;
                inkColor = c;
            }
        }
    EXPECT_GT(opaque, 300);
    EXPECT_EQ(inkColor.GetR(), 63);  // colour 9: 63, 72, 200
    EXPECT_EQ(inkColor.GetG(), 72);
    EXPECT_EQ(inkColor.GetB(), 200);

    // After the insertion the canvas is empty for the next signature.
    EXPECT_TRUE(WaitBlankPaper());
    EXPECT_GT(InkPixels(before), 400);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(SigningWindow, ConfirmWithoutInkShowsTheNoticeAndInsertsNothing) {
    WritePadScenario(Cs06Scenario(""));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitPadFinished());  // the session runs; the pad sent nothing

    const DWORD confirmed = GetTickCount();
    Confirm();
    ASSERT_TRUE(NoticeShownAndGone(confirmed));
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW(PicturePath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SigningWindow, ResignClearsTheCanvas) {
    WritePadScenario(Cs06Scenario(LibSignWave()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(400));
    ASSERT_TRUE(WaitPadFinished());

    PostCommand(window, kResignButton);
    EXPECT_TRUE(WaitBlankPaper());
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(SigningWindow, CancelHidesAndAHiddenConfirmOnlyShowsTheWindow) {
    WritePadScenario(Cs06Scenario(LibSignWave()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(400));
    ASSERT_TRUE(WaitPadFinished());

    PostCommand(window, kCancelButton);  // cancel: hidden, nothing inserted
    EXPECT_TRUE(WaitVisible(window, false));
    EXPECT_TRUE(SigvaneRunning());

    // A confirm reaching the hidden window (a pad key) brings the window back for the
    // signature instead of inserting what the user cancelled.
    Confirm();
    EXPECT_TRUE(WaitVisible(window));
    EXPECT_TRUE(WaitBlankPaper()) << "showing the window starts a new signature";
    ASSERT_TRUE(WaitHandledPosted());
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos) << Calls();
}

TEST_F(SigningWindow, EndingInTheMiddleOfAStrokeExitsCleanly) {
    // A long stroke still streaming (one report every 4 ms for about 8 s) when the user exits.
    std::ostringstream stroke;
    stroke << "pen status=1 x=6000 y=10000 pressure=3000\n"
           << "pen status=2 x=6000 y=9000 pressure=4000 repeat=2000 step=10\n";
    WritePadScenario(Cs06Scenario(stroke.str()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(50));
    EXPECT_EQ(GetFileAttributesW((work_ / L"libSign.finished").c_str()), INVALID_FILE_ATTRIBUTES);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
    EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(SigningWindow, UnpluggedPadTakesTheWindowAway) {
    WritePadScenario(Cs06Scenario(LibSignWave()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(100));

    WritePadScenario(Cs06Scenario("", /*attached=*/false));  // the pad leaves the HID list
    EXPECT_TRUE(WaitVisible(window, false)) << "the window stayed after the pad was unplugged";
    // The same poll then finds no active device: confirm is disabled right after the hiding.
    EXPECT_TRUE(
        WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(window, kConfirmButton)); }, kTimeout));
    EXPECT_TRUE(SigvaneRunning());
}

struct ExitCase {
    const char* name;
    UINT message;
    WPARAM wParam;
};

TEST_F(SigningWindow, TrayExitEscapeAndAltF4EndTheProgram) {
    const ExitCase cases[] = {
        {"tray menu exit", WM_COMMAND, IDCANCEL},
        {"Alt+F4", WM_SYSCOMMAND, SC_CLOSE},
        {"window close", WM_CLOSE, 0},
    };
    WritePadScenario(Cs06Scenario("", /*attached=*/false));
    for (const ExitCase& c : cases) {
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr) << c.name;
        PostMessageW(window, c.message, c.wParam, 0);
        EXPECT_EQ(WaitForExit(), 0) << c.name;
        StopSigvane();
    }
    // Escape, typed into the shown window.
    WritePadScenario(Cs06Scenario(""));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window));
    PostMessageW(GetDlgItem(window, kConfirmButton), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(WaitForExit(), 0) << "Escape";
}

TEST_F(SigningWindow, EnterTypedIntoTheWindowDoesNothing) {
    // The window comes up while the person is still typing in the document; Enter must not
    // insert the ink, whichever control has the focus.
    WritePadScenario(Cs06Scenario(LibSignWave()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(400));
    HWND confirm = GetDlgItem(window, kConfirmButton);
    ASSERT_TRUE(IsWindowEnabled(confirm));
    EXPECT_EQ(GetWindowLongW(confirm, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON)
        << "confirm is not a default button";

    struct Case {
        const char* name;
        bool focusConfirm;  // Tab until the confirm button has the focus
    } cases[] = {{"focus as the window came up", false}, {"focus on confirm", true}};
    for (const Case& c : cases) {
        if (c.focusConfirm) {
            for (int i = 0; i < 12 && FocusOf(window) != confirm; ++i) {
                HWND from = FocusOf(window);
                PostKey(from, VK_TAB);
                WaitUntil([&] { return FocusOf(window) != from; }, kTimeout);
            }
            ASSERT_EQ(FocusOf(window), confirm) << c.name;
        }
        const int inkBefore = InkPixels(Canvas());
        PostKey(FocusOf(window), VK_RETURN, L'\r');
        ASSERT_TRUE(WaitHandledPosted()) << c.name;
        EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos) << c.name << "\n" << Calls();
        EXPECT_EQ(FindWindowW(L"#32770", L"Warning"), nullptr) << c.name;
        EXPECT_GE(InkPixels(Canvas()), inkBefore) << c.name << ": the ink was taken";
        EXPECT_TRUE(IsWindowVisible(window)) << c.name;
    }
    EXPECT_EQ(GetFileAttributesW(PicturePath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SigningWindow, TitleBarButtonsHaveTheirPicturesWhenShownWithoutAPad) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {"tray double click", kSignTray, 0, WM_LBUTTONDBLCLK},
        {"tray menu command 3026", WM_COMMAND, 3026, 0},
    };
    WritePadScenario(Cs06Scenario("", /*attached=*/false));
    for (const Case& c : cases) {
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr) << c.name;
        PostMessageW(window, c.message, c.wParam, c.lParam);
        ASSERT_TRUE(WaitVisible(window)) << c.name;
        for (int id : {1018, 1019, 1020}) {
            HWND button = GetDlgItem(window, id);
            EXPECT_TRUE(WaitUntil([&] { return ShowsTitlePicture(CaptureWindowClient(button)); },
                                  kTimeout, 100))
                << c.name << ": title-bar button " << id << " has no picture";
        }
        StopSigvane();
    }
}

TEST_F(SigningWindow, AfterANoticeTheWindowIsActiveAndEscapeEndsTheProgram) {
    // The pad is plugged in while the person works in Word: the window comes up on top.
    WritePadScenario(Cs06Scenario("", /*attached=*/false));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    WritePadScenario(Cs06Scenario(""));
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, kTimeout));
    ASSERT_TRUE(WaitUntil(
        [&] { return IsWindowEnabled(GetDlgItem(window, kConfirmButton)) != FALSE; }, kTimeout));

    Confirm();  // with nothing written: the notice
    HWND notice = WaitForWindow(SigvaneId(), L"#32770", L"Warning", kTimeout, true);
    ASSERT_NE(notice, nullptr);
    // The activation goes back to the window as the notice is destroyed.
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(notice); }, kTimeout));
    EXPECT_EQ(GetForegroundWindow(), window) << "another window took the activation";
    EXPECT_TRUE(IsWindowEnabled(window));

    TypeKey(VK_ESCAPE);
    EXPECT_EQ(WaitForExit(), 0) << "Escape did not reach the signing window";
}

TEST_F(SigningWindow, LaysItselfOutAgainWhenItsDpiChanges) {
    WritePadScenario(Cs06Scenario(""));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ClientRectOf(window, kCanvasControl).right -
                       ClientRectOf(window, kCanvasControl).left ==
                   620;
        },
        kTimeout));
    // The check box and the buttons as created at 96 dpi.
    const RECT check = ClientRectOf(window, kAutoFitCheck);
    const RECT button = ClientRectOf(window, 203);
    const int checkHeight = check.bottom - check.top;
    const int buttonHeight = button.bottom - button.top;

    struct Case {
        int dpi;
        int titleHeight, titleButton, titleGap, gapAboveCheck, gapAboveCanvas, gapAboveButtons,
            gapBelowButtons;
    } cases[] = {
        {144, 53, 36, 9, 9, 9, 11, 12},
        {192, 70, 48, 12, 12, 12, 14, 16},
        {120, 44, 30, 8, 8, 8, 9, 10},
        {96, 35, 24, 6, 6, 6, 7, 8},
    };
    for (const Case& c : cases) {
        DWORD_PTR ignored = 0;
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), 0,
                                        SMTO_BLOCK, kTimeout, &ignored))
            << c.dpi;
        RECT client = {};
        GetClientRect(window, &client);
        const RECT close = ClientRectOf(window, 1020);
        EXPECT_EQ(close.right - close.left, c.titleButton) << c.dpi;
        EXPECT_EQ(close.bottom - close.top, c.titleButton) << c.dpi;
        EXPECT_EQ(close.top, (c.titleHeight - c.titleButton) / 2) << c.dpi;
        EXPECT_EQ(client.right - close.right, c.titleGap) << c.dpi;
        EXPECT_EQ(ClientRectOf(window, kAutoFitCheck).top, c.titleHeight + c.gapAboveCheck)
            << c.dpi;
        // The check box and the text buttons follow the dpi; the canvas keeps its unscaled
        // 620 x 388 unless those rows need a wider window, when it widens with its aspect kept
        // (the pad's ranges).
        const RECT checkNow = ClientRectOf(window, kAutoFitCheck);
        const RECT buttonNow = ClientRectOf(window, 203);
        const auto scaled = [&](int v) { return MulDiv(v, c.dpi, 96); };
        const int minimum = std::max({scaled(120) + 3 * c.titleButton + 4 * c.titleGap,
                                      2 * scaled(10) + static_cast<int>(checkNow.right - checkNow.left),
                                      5 * scaled(10) + 4 * static_cast<int>(buttonNow.right - buttonNow.left)}) -
                            2 * scaled(10);
        const int canvasWidth = std::max(620, minimum);
        const int canvasHeight = MulDiv(canvasWidth, 20000, 32000);
        const RECT canvas = ClientRectOf(window, kCanvasControl);
        EXPECT_EQ(canvas.right - canvas.left, canvasWidth) << c.dpi;
        EXPECT_EQ(canvas.bottom - canvas.top, canvasHeight) << c.dpi;
        EXPECT_EQ(client.bottom, c.titleHeight + c.gapAboveCheck +
                                     (checkNow.bottom - checkNow.top) + c.gapAboveCanvas +
                                     canvasHeight + c.gapAboveButtons +
                                     (buttonNow.bottom - buttonNow.top) + c.gapBelowButtons)
            << c.dpi;
        if (c.dpi == 96) {
            EXPECT_EQ(checkNow.bottom - checkNow.top, checkHeight);
            EXPECT_EQ(buttonNow.bottom - buttonNow.top, buttonHeight);
        }
        // The title band is drawn at the new height.
        EXPECT_TRUE(WaitUntil(
            [&] {
                Capture band = CaptureWindowClient(window);
                return band.height > c.titleHeight &&
                       (band.At(2, c.titleHeight - 1) & 0xFFFFFF) == 0x0096FFu &&
                       (band.At(2, c.titleHeight) & 0xFFFFFF) != 0x0096FFu;
            },
            kTimeout, 100))
            << c.dpi;
        EXPECT_TRUE(IsWindowVisible(window)) << c.dpi;
    }
}

}  // namespace

namespace {

// The UG-6005E through the stand-in ZCSignDll.dll: once the signing session has bound the
// SDK and the gate kPenGate is open, a wave of `points` records is written and the pen lifts;
// the record that confirms the signature waits for the gate "confirm.go".
std::wstring Ug6005eScript(int points) {
    std::wstring s = L"session 2;gate " + std::wstring(kPenGate);
    for (int i = 0; i < points; ++i) {
        const int x = 500 + i * 25;
        const int y = 700 + (i % 20 < 10 ? i % 10 : 10 - i % 10) * 40;
        s += L";pen 0 " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" 2500;post;sleep 8";
    }
    s += L";pen 3 0 0 0;post;gate confirm.go;pen 2 0 0 0;post";
    return s;
}

}  // namespace

TEST_F(SigningWindow, AppearsForTheUg6005eAndInsertsTheSignature) {
    ASSERT_NO_FATAL_FAILURE(AddLibrary(L"zcsign\\ZCSignDll.dll"));
    SetSigvaneEnvironment(L"ZCSIGN_SIM_SCRIPT", Ug6005eScript(60));
    WritePadScenario("");
    StartWord();
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    WritePadScenario(
        "hid vid=0x28BD pid=0x6005 product=\"UG-6005E\" description=\"USB Input Device\" "
        "serial=\"E2E-1\"\n");
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG-6005E";
    ASSERT_TRUE(WaitForCanvas());
    Open(kPenGate);
    ASSERT_TRUE(WaitForInk(200)) << "the pad's records drew nothing";

    // The pad's confirming record inserts the picture and clears the canvas.
    Open(L"confirm.go");
    ASSERT_TRUE(WaitInsertions(1)) << Calls();
    EXPECT_NE(Calls().find(Narrow(PicturePath())), std::string::npos) << Calls();
    Gdiplus::Bitmap png(PicturePath().c_str());
    ASSERT_EQ(png.GetLastStatus(), Gdiplus::Ok);
    EXPECT_GT(png.GetWidth(), 200u);
    EXPECT_TRUE(WaitBlankPaper());
    EXPECT_TRUE(IsWindowVisible(window));

    // Unplugged: the window goes away and Sigvane runs on.
    WritePadScenario("");
    EXPECT_TRUE(WaitVisible(window, false));
    EXPECT_TRUE(SigvaneRunning());
}
