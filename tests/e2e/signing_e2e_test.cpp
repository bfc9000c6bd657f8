// A whole signature from the pad to the document: the demo build of Sigvane in a working
// folder of its own, the stand-in CS06 (libSign.dll and its scenario) and the stand-in Word.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "win_driver.h"

using namespace testing_win;

namespace {

constexpr DWORD kTimeout = 20000;
constexpr int kCanvasControl = 204;

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The pad: attached from the start, ranges 32000 x 20000. `strokes` follow a short pause
// that lets the window appear and start its session.
std::string PadScenario(const std::string& strokes, bool attached = true) {
    std::ostringstream s;
    if (attached)
        s << "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06 Signature Pad\" "
             "description=\"USB Input Device\" serial=\"E2E-1\"\n";
    s << "device product=\"UGEE CS06\" serial=\"E2E-1\" x=0..32000 y=0..20000 pressure=8191\n"
      << "wait ms=1500\npace ms=4\n"
      << strokes;
    return s.str();
}

// A wave from x 6000 to 26000 around y 10000 (amplitude 4000), one stroke.
std::string WaveStroke() {
    std::ostringstream s;
    const int n = 120;
    for (int i = 0; i <= n; ++i) {
        double t = static_cast<double>(i) / n;
        int x = static_cast<int>(6000 + 20000 * t);
        int y = static_cast<int>(10000 + 4000 * std::sin(t * 2 * 3.14159265358979));
        int p = static_cast<int>(3000 + 3000 * std::sin(t * 3.14159265358979));
        s << "pen status=" << (i == 0 ? 1 : 2) << " x=" << x << " y=" << y << " pressure=" << p << "\n";
    }
    s << "pen status=3 x=26000 y=10000 pressure=0\n";
    return s.str();
}

// Pixels of the pen's ink blue (63, 72, 200), also where it is blended with the white
// paper; neither the white canvas nor a not yet painted (black) area counts.
int InkPixels(const Capture& c) {
    int ink = 0;
    for (uint32_t p : c.pixels) {
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (b >= r + 40 && b >= g + 40) ++ink;
    }
    return ink;
}

// The canvas shows paper: mostly white.
bool IsBlankPaper(const Capture& c) {
    if (c.pixels.empty()) return false;
    size_t white = 0;
    for (uint32_t p : c.pixels)
        if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
    return InkPixels(c) == 0 && white * 10 >= c.pixels.size() * 9;
}

constexpr UINT kSignTray = 0x4C9;       // the tray icon's callback message
constexpr UINT kSignKeyAction = 0x465;  // a pad key's action for the window
constexpr int kAutoFitCheck = 1015;

// The window that has the keyboard focus in the thread of `window`, or the window itself.
HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus)
        return window;
    return info.hwndFocus;
}

// A key typed into a window, as the message loop receives it.
void PostKey(HWND target, WPARAM vk, WPARAM character = 0) {
    UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
    if (character) PostMessageW(target, WM_CHAR, character, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | (1u << 30) | (1u << 31));
}

// A key typed on the keyboard: it goes to whichever window is active.
void TypeKey(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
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

class SigningWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LayOutProgramFolder(work_, {L"libSign.dll"}));
        // Pen width 11, colour 9 (ink blue): what a user would pick in the settings.
        WriteUtf16File(work_ / L"cfg\\vq_sign.ini", L"[sign]\r\npen_size=2\r\npen_clr=9\r\n");
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr);
    }

    void WriteScenario(const std::string& text) {
        ASSERT_TRUE(WriteFileBytes(work_ / L"libSign.scenario", text));
    }

    void StartWord() {
        ASSERT_TRUE(word_.Start(ExecutableFolder() + L"\\OfficeStandIn.exe", work_.Path(),
                                L"app=word \"log=" + (work_ / L"calls.log") + L"\""));
        ASSERT_NE(WaitForWindow(word_.Id(), L"OpusApp", L"", kTimeout, true), nullptr);
    }

    // Starts Sigvane and answers its signing window once initialised (hidden or not).
    HWND StartSigvane() {
        if (!sigvane_.Start(work_ / L"Sigvane.exe", work_.Path())) return nullptr;
        return WaitForWindow(sigvane_.Id(), L"#32770", L"Sigvane", kTimeout);
    }

    bool WaitVisible(HWND window, bool visible = true) {
        return WaitUntil([&] { return (IsWindowVisible(window) != FALSE) == visible; }, kTimeout);
    }

    Capture Canvas(HWND window) { return CaptureWindowClient(GetDlgItem(window, kCanvasControl)); }

    bool WaitForInk(HWND window, int atLeast) {
        return WaitUntil([&] { return InkPixels(Canvas(window)) >= atLeast; }, kTimeout, 100);
    }

    std::string Calls() { return ReadFileBytes(work_ / L"calls.log"); }

    // The stand-in pad has handed its last report to Sigvane: every event of the stroke is
    // queued and its wake-up posted, so a command posted now is handled after the ink.
    bool WaitPadFinished() {
        return WaitUntil([&] {
            return GetFileAttributesW((work_ / L"libSign.finished").c_str()) != INVALID_FILE_ATTRIBUTES;
        }, kTimeout);
    }

    // Waits until the window has handled every message posted to it so far: a posted pad
    // key that toggles the auto-fit box comes after them, and its effect is seen.
    bool WaitHandledPosted(HWND window) {
        HWND check = GetDlgItem(window, kAutoFitCheck);
        LRESULT before = SendMessageW(check, BM_GETCHECK, 0, 0);
        PostMessageW(window, kSignKeyAction, 5, 0);
        return WaitUntil([&] { return SendMessageW(check, BM_GETCHECK, 0, 0) != before; },
                         kTimeout);
    }

    void TearDown() override {
        sigvane_.Kill();
        word_.Kill();
    }

    GdiplusSession gdiplus_;
    TempFolder work_;
    Process word_;
    Process sigvane_;
};

TEST_F(SigningWindow, AppearsForTheCs06AndInsertsTheSignature) {
    // Sigvane runs with no pad; the user opens a document; then plugs the pad in.
    WriteScenario(PadScenario("", /*attached=*/false));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    Sleep(700);
    EXPECT_FALSE(IsWindowVisible(window)) << "hidden while no pad is attached";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 201)));
    StartWord();
    WriteScenario(PadScenario(WaveStroke()));
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the pad";

    // Canvas 620 x 388 for ranges 32000 x 20000 (MulDiv rounds 387.5 up).
    RECT canvas = {};
    WaitUntil([&] {
        GetClientRect(GetDlgItem(window, kCanvasControl), &canvas);
        return canvas.right == 620;
    }, 3000);
    EXPECT_EQ(canvas.right, 620);
    EXPECT_EQ(canvas.bottom, 388);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 201)));

    ASSERT_TRUE(WaitForInk(window, 400)) << "no ink on the canvas";
    ASSERT_TRUE(WaitPadFinished());
    Capture before = Canvas(window);

    PostCommand(window, 201);
    std::wstring picture = work_ / L"pic\\sign.png";
    ASSERT_TRUE(WaitUntil([&] { return Calls().find("InlineShapes call") != std::string::npos; }, kTimeout))
        << Calls();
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
    EXPECT_TRUE(WaitUntil([&] { return IsBlankPaper(Canvas(window)); }, kTimeout, 100));
    EXPECT_GT(InkPixels(before), 400);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(SigningWindow, ConfirmWithoutInkShowsTheNoticeAndInsertsNothing) {
    WriteScenario(PadScenario(""));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitPadFinished());  // the session runs; the pad sent nothing

    PostCommand(window, 201);
    HWND notice = WaitForWindow(sigvane_.Id(), L"#32770", L"Warning", kTimeout, true);
    ASSERT_NE(notice, nullptr) << "no notice";
    DWORD shown = GetTickCount();
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(notice); }, kTimeout));
    EXPECT_GE(GetTickCount() - shown, 2000u);
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW((work_ / L"pic\\sign.png").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SigningWindow, ResignClearsTheCanvas) {
    WriteScenario(PadScenario(WaveStroke()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitForInk(window, 400));
    ASSERT_TRUE(WaitPadFinished());

    PostCommand(window, 202);  // re-sign
    EXPECT_TRUE(WaitUntil([&] { return IsBlankPaper(Canvas(window)); }, kTimeout, 100));
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(SigningWindow, CancelHidesAndAHiddenConfirmOnlyShowsTheWindow) {
    WriteScenario(PadScenario(WaveStroke()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitForInk(window, 400));
    ASSERT_TRUE(WaitPadFinished());

    PostCommand(window, 203);  // cancel: hidden, nothing inserted
    EXPECT_TRUE(WaitVisible(window, false));
    EXPECT_TRUE(sigvane_.Running());

    // A confirm reaching the hidden window (a pad key) brings the window back for the
    // signature instead of inserting what the user cancelled.
    PostCommand(window, 201);
    EXPECT_TRUE(WaitVisible(window));
    EXPECT_TRUE(WaitUntil([&] { return IsBlankPaper(Canvas(window)); }, kTimeout, 100))
        << "showing the window starts a new signature";
    EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos) << Calls();
}

TEST_F(SigningWindow, EndingInTheMiddleOfAStrokeExitsCleanly) {
    // A long stroke still streaming (one report every 4 ms for about 8 s) when the user exits.
    std::ostringstream stroke;
    stroke << "pen status=1 x=6000 y=10000 pressure=3000\n"
           << "pen status=2 x=6000 y=9000 pressure=4000 repeat=2000 step=10\n";
    WriteScenario(PadScenario(stroke.str()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitForInk(window, 50));
    EXPECT_EQ(GetFileAttributesW((work_ / L"libSign.finished").c_str()), INVALID_FILE_ATTRIBUTES);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // the tray menu's exit
    EXPECT_EQ(sigvane_.WaitExit(kTimeout), 0);
}

TEST_F(SigningWindow, UnpluggedPadTakesTheWindowAway) {
    WriteScenario(PadScenario(WaveStroke()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitForInk(window, 100));

    WriteScenario(PadScenario("", /*attached=*/false));  // the pad leaves the HID list
    EXPECT_TRUE(WaitVisible(window, false)) << "the window stayed after the pad was unplugged";
    // The same poll then finds no active device: confirm is disabled right after the hiding.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(window, 201)); }, 2000));
    EXPECT_TRUE(sigvane_.Running());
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
    WriteScenario(PadScenario("", /*attached=*/false));
    for (const ExitCase& c : cases) {
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr) << c.name;
        PostMessageW(window, c.message, c.wParam, 0);
        EXPECT_EQ(sigvane_.WaitExit(kTimeout), 0) << c.name;
        sigvane_.Kill();
    }
    // Escape, typed into the shown window.
    WriteScenario(PadScenario(""));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitVisible(window));
    PostMessageW(GetDlgItem(window, 201), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(sigvane_.WaitExit(kTimeout), 0) << "Escape";
}

TEST_F(SigningWindow, EnterTypedIntoTheWindowDoesNothing) {
    // The window comes up while the person is still typing in the document; Enter must not
    // insert the ink, whichever control has the focus.
    WriteScenario(PadScenario(WaveStroke()));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitForInk(window, 400));
    HWND confirm = GetDlgItem(window, 201);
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
                WaitUntil([&] { return FocusOf(window) != from; }, 2000);
            }
            ASSERT_EQ(FocusOf(window), confirm) << c.name;
        }
        const int inkBefore = InkPixels(Canvas(window));
        PostKey(FocusOf(window), VK_RETURN, L'\r');
        ASSERT_TRUE(WaitHandledPosted(window)) << c.name;
        EXPECT_EQ(Calls().find("InlineShapes"), std::string::npos) << c.name << "\n" << Calls();
        EXPECT_EQ(FindWindowW(L"#32770", L"Warning"), nullptr) << c.name;
        EXPECT_GE(InkPixels(Canvas(window)), inkBefore) << c.name << ": the ink was taken";
        EXPECT_TRUE(IsWindowVisible(window)) << c.name;
    }
    EXPECT_EQ(GetFileAttributesW((work_ / L"pic\\sign.png").c_str()), INVALID_FILE_ATTRIBUTES);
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
    WriteScenario(PadScenario("", /*attached=*/false));
    for (const Case& c : cases) {
        HWND window = StartSigvane();
        ASSERT_NE(window, nullptr) << c.name;
        PostMessageW(window, c.message, c.wParam, c.lParam);
        ASSERT_TRUE(WaitVisible(window)) << c.name;
        for (int id : {1018, 1019, 1020}) {
            HWND button = GetDlgItem(window, id);
            EXPECT_TRUE(WaitUntil([&] { return ShowsTitlePicture(CaptureWindowClient(button)); },
                                  5000, 100))
                << c.name << ": title-bar button " << id << " has no picture";
        }
        sigvane_.Kill();
    }
}

TEST_F(SigningWindow, AfterANoticeTheWindowIsActiveAndEscapeEndsTheProgram) {
    // The pad is plugged in while the person works in Word: the window comes up on top.
    WriteScenario(PadScenario("", /*attached=*/false));
    HWND window = StartSigvane();
    ASSERT_NE(window, nullptr);
    StartWord();
    WriteScenario(PadScenario(""));
    ASSERT_TRUE(WaitVisible(window));
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, kTimeout));
    ASSERT_TRUE(
        WaitUntil([&] { return IsWindowEnabled(GetDlgItem(window, 201)) != FALSE; }, kTimeout));

    PostCommand(window, 201);  // confirm with nothing written: the notice
    HWND notice = WaitForWindow(sigvane_.Id(), L"#32770", L"Warning", kTimeout, true);
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(notice); }, kTimeout));
    EXPECT_EQ(GetForegroundWindow(), window) << "another window took the activation";
    EXPECT_TRUE(IsWindowEnabled(window));

    TypeKey(VK_ESCAPE);
    EXPECT_EQ(sigvane_.WaitExit(5000), 0) << "Escape did not reach the signing window";
}

TEST_F(SigningWindow, LaysItselfOutAgainWhenItsDpiChanges) {
    WriteScenario(PadScenario(""));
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
    // The check box and the buttons keep the size they were created with.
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
        const RECT canvas = ClientRectOf(window, kCanvasControl);
        EXPECT_EQ(canvas.right - canvas.left, 620) << c.dpi;
        EXPECT_EQ(canvas.bottom - canvas.top, 388) << c.dpi;
        EXPECT_EQ(client.bottom, c.titleHeight + c.gapAboveCheck + checkHeight + c.gapAboveCanvas +
                                     388 + c.gapAboveButtons + buttonHeight + c.gapBelowButtons)
            << c.dpi;
        // The title band is drawn at the new height.
        EXPECT_TRUE(WaitUntil(
            [&] {
                Capture band = CaptureWindowClient(window);
                return band.height > c.titleHeight &&
                       (band.At(2, c.titleHeight - 1) & 0xFFFFFF) == 0x0096FFu &&
                       (band.At(2, c.titleHeight) & 0xFFFFFF) != 0x0096FFu;
            },
            5000, 100))
            << c.dpi;
        EXPECT_TRUE(IsWindowVisible(window)) << c.dpi;
    }
}

}  // namespace

namespace {

// The UG-6005E through the stand-in ZCSignDll.dll: once the signing session has bound the
// SDK, a wave of `points` records is written, the pen lifts, and after `pauseMs` the record
// that confirms the signature arrives.
std::wstring Ug6005eScript(int points, int pauseMs) {
    std::wstring s = L"session 2;sleep 500";
    for (int i = 0; i < points; ++i) {
        const int x = 500 + i * 25;
        const int y = 700 + (i % 20 < 10 ? i % 10 : 10 - i % 10) * 40;
        s += L";pen 0 " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" 2500;post;sleep 8";
    }
    s += L";pen 3 0 0 0;post;sleep " + std::to_wstring(pauseMs) + L";pen 2 0 0 0;post";
    return s;
}

}  // namespace

TEST_F(SigningWindow, AppearsForTheUg6005eAndInsertsTheSignature) {
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"\\zcsign\\ZCSignDll.dll").c_str(),
                          (work_ / L"ZCSignDll.dll").c_str(), FALSE));
    SetEnvironmentVariableW(L"ZCSIGN_SIM_SCRIPT", Ug6005eScript(60, 3000).c_str());
    WriteScenario("");
    StartWord();
    HWND window = StartSigvane();
    SetEnvironmentVariableW(L"ZCSIGN_SIM_SCRIPT", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    WriteScenario(
        "hid vid=0x28BD pid=0x6005 product=\"UG-6005E\" description=\"USB Input Device\" "
        "serial=\"E2E-1\"\n");
    ASSERT_TRUE(WaitVisible(window)) << "the window did not appear for the UG-6005E";
    ASSERT_TRUE(WaitForInk(window, 200)) << "the pad's records drew nothing";

    // The pad's confirming record inserts the picture and clears the canvas.
    ASSERT_TRUE(WaitUntil([&] { return Calls().find("InlineShapes call") != std::string::npos; },
                          kTimeout))
        << Calls();
    EXPECT_NE(Calls().find(Narrow(work_ / L"pic\\sign.png")), std::string::npos) << Calls();
    Gdiplus::Bitmap png((work_ / L"pic\\sign.png").c_str());
    ASSERT_EQ(png.GetLastStatus(), Gdiplus::Ok);
    EXPECT_GT(png.GetWidth(), 200u);
    EXPECT_TRUE(WaitUntil([&] { return IsBlankPaper(Canvas(window)); }, kTimeout, 100));
    EXPECT_TRUE(IsWindowVisible(window));

    // Unplugged: the window goes away and Sigvane runs on.
    WriteScenario("");
    EXPECT_TRUE(WaitVisible(window, false));
    EXPECT_TRUE(sigvane_.Running());
}
