/*
 * Runs the layout against a real dialog built from the signing window's resource. Its WM_PAINT and
 * WM_NCHITTEST handling mirror the signing window, so tests can compare the controls' actual
 * rectangles with the computed layout, check placement and z-order, capture the painted title bar
 * and hit-test its drag band. The fixture creates the dialog inside a GDI+ session, takes the
 * cancel button's size as the button size and sets device 6 with 32000x20000 ranges. Tests call
 * CurrentClientSize first because LayoutControls and placement take its width. Free tests compare
 * MulDivRound with MulDiv, the system dpi source with user32, and the real locator with the real
 * desktop.
 */
#include "signing/window_layout_win.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "app/resource.h"
#include "app/ui/dialog.h"
#include "devices/pen_display_locator_win.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

// Drains the thread's queue so the paint a Draw call causes is handled before the client is
// captured.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The signing window's resource, wired the way the signing window uses the layout:
// WM_PAINT redraws the title bar, WM_NCHITTEST drags by it.
class SignDialog : public ui::Dialog {
public:
    SignDialog() : ui::Dialog(IDD_SIGN) {}
    CTitleBar titleBar;
    // Read by both handlers below; tests change it to show the drag band's height follows it.
    int dpi = 96;

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint validate the update region so WM_PAINT stops recurring. The
            // bar is then drawn with force set, which redraws the kept text rather than the empty
            // one passed.
            BeginPaint(Hwnd(), &ps);
            EndPaint(Hwnd(), &ps);
            titleBar.Draw(Hwnd(), L"", true, dpi);
            *result = 0;
            return true;
        }
        // The default result is passed in so TitleBarHitTest can keep it outside the title band
        // and answer HTCAPTION inside it.
        if (message == WM_NCHITTEST) {
            *result = TitleBarHitTest(Hwnd(), lParam, dpi,
                                      DefWindowProcW(Hwnd(), message, wParam, lParam));
            return true;
        }
        return false;
    }
};

class WindowLayoutWin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog_.Create(nullptr));
        hwnd_ = dialog_.Hwnd();
        // Read from the live cancel button, so the layout uses the size the resource gave the
        // controls on this system.
        params_.buttonSize = ControlClientSize(hwnd_, IDC_CANCEL_SIGN);
        params_.canvas.activeDevice = 6;
        params_.canvas.xRange = 32000;
        params_.canvas.yRange = 20000;
    }
    void TearDown() override { dialog_.Destroy(); }

    // A control's rectangle in the dialog's client coordinates.
    ScreenRect ClientRectOf(int id) {
        RECT r = {};
        GetWindowRect(GetDlgItem(hwnd_, id), &r);
        // The two POINTs are the rectangle's corners, both mapped from screen to client
        // coordinates.
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        return {r.left, r.top, r.right, r.bottom};
    }
    RECT WorkArea() {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
        return info.rcWork;
    }

    // Declared before dialog_, so GDI+ starts before the dialog exists and, members being
    // destroyed in reverse order, stops after it.
    GdiplusSession gdiplus_;
    SignDialog dialog_;
    HWND hwnd_ = nullptr;
    LayoutParams params_;
};

// 23 values give 12167 triples, including zero divisors and results beyond int, where MulDiv
// answers -1. ASSERT stops at the first difference, and the count shows the loops ran.
TEST(MulDivRoundWin, MatchesTheSystemsMulDiv) {
    const int values[] = {0,           1,
                          -1,          2,
                          -2,          3,
                          5,           7,
                          35,          96,
                          144,         -144,
                          20000,       32000,
                          -32000,      46341,
                          65535,       1 << 20,
                          INT_MAX,     -INT_MAX,
                          INT_MAX / 2, -(INT_MAX / 2),
                          999999937};
    int compared = 0;
    for (int a : values) {
        for (int b : values) {
            for (int c : values) {
                ASSERT_EQ(MulDivRound(a, b, c), MulDiv(a, b, c)) << a << " * " << b << " / " << c;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

TEST_F(WindowLayoutWin, PlacesTheControlsAt96Dpi) {
    params_.dpi = 96;
    // CurrentClientSize measures the controls as they are now, and LayoutControls takes its width.
    const PixelSize client = CurrentClientSize(hwnd_, params_);
    WindowLayout layout;
    ASSERT_TRUE(LayoutControls(hwnd_, client.cx, params_, &layout));
    EXPECT_EQ(layout.canvas, (PixelSize{620, 388}));

    // Every rectangle LayoutControls reports is where the control really is.
    for (const ControlRect& c : layout.controls) EXPECT_EQ(ClientRectOf(c.id), c.rect) << c.id;
    const ScreenRect close = ClientRectOf(IDC_TITLE_CLOSE);
    EXPECT_EQ(close.Width(), 24);
    EXPECT_EQ(close.Height(), 24);
    EXPECT_EQ(close.right, client.cx - 6);
    EXPECT_EQ(close.top, 5);
    // Three title buttons of 24 plus a gap of 6 each make 90.
    EXPECT_EQ(ClientRectOf(IDC_TITLE_SETTINGS).left, client.cx - 90);
    const ScreenRect canvas = ClientRectOf(IDC_CANVAS);
    EXPECT_EQ(canvas.Width(), 620);
    EXPECT_EQ(canvas.Height(), 388);
    EXPECT_EQ(ClientRectOf(IDC_AUTOFIT).top, 35 + 6);
    // The check box and buttons keep the size the resource gave them.
    EXPECT_EQ(ClientRectOf(IDC_CONFIRM).Width(), params_.buttonSize.cx);
    // 8 is the 96-dpi gap below the buttons.
    EXPECT_EQ(ClientRectOf(IDC_FINGERPRINT).bottom + 8, client.cy);
    // Left to right: cancel, re-sign, confirm, fingerprint.
    EXPECT_LT(ClientRectOf(IDC_CANCEL_SIGN).right, ClientRectOf(IDC_RESIGN).left);
    EXPECT_LT(ClientRectOf(IDC_RESIGN).right, ClientRectOf(IDC_CONFIRM).left);
    EXPECT_LT(ClientRectOf(IDC_CONFIRM).right, ClientRectOf(IDC_FINGERPRINT).left);
}

TEST_F(WindowLayoutWin, ScalesTheChromeButNotTheCanvasAt144Dpi) {
    params_.dpi = 144;
    const PixelSize client = CurrentClientSize(hwnd_, params_);
    ASSERT_TRUE(LayoutControls(hwnd_, client.cx, params_));
    const ScreenRect close = ClientRectOf(IDC_TITLE_CLOSE);
    EXPECT_EQ(close.Width(), 36);
    EXPECT_EQ(close.Height(), 36);
    EXPECT_EQ(close.top, 8);
    EXPECT_EQ(close.right, client.cx - 9);
    EXPECT_EQ(ClientRectOf(IDC_TITLE_MINIMIZE).right, client.cx - 9 - 45);
    EXPECT_EQ(ClientRectOf(IDC_AUTOFIT).top, 53 + 9);
    const ScreenRect canvas = ClientRectOf(IDC_CANVAS);
    EXPECT_EQ(canvas.Width(), 620);
    EXPECT_EQ(canvas.Height(), 388);
    // (650 - 620) / 2 = 15, the 144-dpi margin.
    EXPECT_EQ(canvas.left, (client.cx - 620) / 2);
    EXPECT_EQ(ClientRectOf(IDC_CANCEL_SIGN).top, canvas.bottom + 11);
    EXPECT_EQ(ClientRectOf(IDC_FINGERPRINT).bottom + 12, client.cy);
}

TEST_F(WindowLayoutWin, LongCheckBoxTextWidensTheCanvas) {
    const int wide = 900;
    // Widening the check box before measuring makes it the widest part. The canvas grows to 900,
    // and its height becomes 350 * 900 / 620 = 508.06, giving 508.
    SetWindowPos(GetDlgItem(hwnd_, IDC_AUTOFIT), nullptr, 0, 0, wide, 16,
                 SWP_NOMOVE | SWP_NOZORDER);
    params_.canvas = CanvasInputs{};  // no pad: 620 x 350 wanted
    const PixelSize client = CurrentClientSize(hwnd_, params_);
    EXPECT_EQ(client.cx, 20 + wide);
    WindowLayout layout;
    ASSERT_TRUE(LayoutControls(hwnd_, client.cx, params_, &layout));
    EXPECT_EQ(layout.canvas, (PixelSize{900, 508}));
    // Top 63 is the title, gap, check box and gap; the bottom is 63 + 508.
    EXPECT_EQ(ClientRectOf(IDC_CANVAS), (ScreenRect{10, 35 + 6 + 16 + 6, 910, 63 + 508}));
    EXPECT_EQ(ClientRectOf(IDC_AUTOFIT).left, 10);
}

TEST_F(WindowLayoutWin, WithoutACanvasNothingMoves) {
    const ScreenRect before = ClientRectOf(IDC_AUTOFIT);
    // With the canvas gone LayoutControls answers false and moves nothing.
    DestroyWindow(GetDlgItem(hwnd_, IDC_CANVAS));
    EXPECT_FALSE(LayoutControls(hwnd_, 640, params_));
    EXPECT_EQ(ClientRectOf(IDC_AUTOFIT), before);
}

TEST_F(WindowLayoutWin, PlaceWindowPushesTheWindowBackInsideAndShowsItTopmost) {
    const RECT work = WorkArea();
    // The window is set off the bottom-right corner at a wrong size. PlaceWindow resizes it to the
    // wanted client size and pushes it back so its right and bottom meet the work area.
    SetWindowPos(hwnd_, nullptr, work.right - 50, work.bottom - 40, 100, 100, SWP_NOZORDER);
    const ScreenRect placed = PlaceWindow(hwnd_, params_, ScreenRect{});
    RECT r = {};
    GetWindowRect(hwnd_, &r);
    EXPECT_EQ((ScreenRect{r.left, r.top, r.right, r.bottom}), placed);
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    RECT client = {};
    GetClientRect(hwnd_, &client);
    const PixelSize wanted = CurrentClientSize(hwnd_, params_);
    EXPECT_EQ(client.right, wanted.cx);
    EXPECT_EQ(client.bottom, wanted.cy);
    EXPECT_TRUE(IsWindowVisible(hwnd_));
    EXPECT_TRUE(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // A window well inside keeps its place.
    SetWindowPos(hwnd_, nullptr, work.left + 20, work.top + 30, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    const ScreenRect kept = PlaceWindow(hwnd_, params_, ScreenRect{});
    EXPECT_EQ(kept.left, work.left + 20);
    EXPECT_EQ(kept.top, work.top + 30);
}

TEST_F(WindowLayoutWin, PlaceWindowAlignsAWindowLargerThanTheAreaToItsCorner) {
    const RECT work = WorkArea();
    // 100 pixels wider than the work area, so the left goes to the area's left edge while the
    // fitting top stays.
    const int tooWide = work.right - work.left + 100;
    SetWindowPos(GetDlgItem(hwnd_, IDC_AUTOFIT), nullptr, 0, 0, tooWide, 16,
                 SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(hwnd_, nullptr, work.left + 40, work.top + 10, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    const ScreenRect placed = PlaceWindow(hwnd_, params_, ScreenRect{});
    EXPECT_EQ(placed.left, work.left);
    EXPECT_EQ(placed.top, work.top + 10);
    EXPECT_GT(placed.Width(), work.right - work.left);
}

TEST_F(WindowLayoutWin, PlaceWindowCentresOnThePadScreen) {
    const RECT work = WorkArea();
    // A 900x560 pad area inside the work area, large enough that the window is simply centred on
    // it.
    const ScreenRect pad = {work.left + 10, work.top + 20, work.left + 10 + 900,
                            work.top + 20 + 560};
    SetWindowPos(hwnd_, nullptr, work.right - 300, work.bottom - 200, 0, 0,
                 SWP_NOZORDER | SWP_NOSIZE);
    const ScreenRect placed = PlaceWindow(hwnd_, params_, pad);
    EXPECT_EQ(placed.left, pad.left + (900 - placed.Width()) / 2);
    EXPECT_EQ(placed.top, pad.top + (560 - placed.Height()) / 2);
    RECT r = {};
    GetWindowRect(hwnd_, &r);
    EXPECT_EQ(r.left, placed.left);
    EXPECT_EQ(r.top, placed.top);
}

// Pixels of the title bar: the band colour and ink in the text colour.
struct TitleInk {
    // Number of text-colour pixels and the rightmost column holding one, -1 when there is none.
    int count = 0;
    int rightmost = -1;
};
TitleInk InkIn(const Capture& c, int height) {
    TitleInk ink;
    const uint32_t text = 0x064242;  // COLORREF 0x424206 as 0xRRGGBB
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            if ((c.At(x, y) & 0xFFFFFF) == text) {
                ++ink.count;
                ink.rightmost = std::max(ink.rightmost, x);
            }
        }
    }
    return ink;
}

TEST_F(WindowLayoutWin, TitleBarIsBlueWithTheDocumentNameCutByAnEllipsis) {
    PlaceWindow(hwnd_, params_, ScreenRect{});
    const PixelSize client = CurrentClientSize(hwnd_, params_);
    ASSERT_TRUE(LayoutControls(hwnd_, client.cx, params_));
    const ScreenRect textRect = TitleTextRect(client.cx, ScaledMetrics(96));

    // Draw answers true when it redraws; the text here is new.
    ASSERT_TRUE(dialog_.titleBar.Draw(hwnd_, L"合同.docx", false, 96));
    Pump();
    Capture c = CaptureWindowClient(hwnd_);
    ASSERT_EQ(c.width, client.cx);
    // The band colour shows at the top-left and just right of the text area. At y 40, below the
    // 35-pixel band, it is absent.
    EXPECT_EQ(c.At(2, 2) & 0xFFFFFF, 0x0096FFu);
    EXPECT_EQ(c.At(textRect.right + 2, 1) & 0xFFFFFF, 0x0096FFu);
    EXPECT_NE(c.At(5, 40) & 0xFFFFFF, 0x0096FFu) << "the band ends at the title height";
    TitleInk shortInk = InkIn(c, 35);
    EXPECT_GT(shortInk.count, 20);
    EXPECT_LT(shortInk.rightmost, textRect.left + 200);

    // A name far too long for the bar stops at the text area's right edge.
    std::wstring longName;
    // 120 characters, far wider than the 528-pixel text area (from 10 to 538).
    for (int i = 0; i < 12; ++i) longName += L"非常长的合同文件名称";
    ASSERT_TRUE(dialog_.titleBar.Draw(hwnd_, longName, false, 96));
    Pump();
    c = CaptureWindowClient(hwnd_);
    TitleInk longInk = InkIn(c, 35);
    EXPECT_GT(longInk.count, shortInk.count);
    EXPECT_LT(longInk.rightmost, textRect.right);
    // The cut text ends less than 40 pixels short of the right edge.
    EXPECT_GT(longInk.rightmost, textRect.right - 40);
    // It ends in an ellipsis: the last few ink columns are dots on one line, not the cut
    // strokes of a character.
    int top = 35, bottom = -1;
    for (int y = 0; y < 35; ++y) {
        // Scans the last six ink columns. An ellipsis spans at most a few rows there, while a cut
        // character would run most of the bar's height.
        for (int x = longInk.rightmost - 5; x <= longInk.rightmost; ++x) {
            if ((c.At(x, y) & 0xFFFFFF) == 0x064242) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_LE(bottom - top, 4) << "ink from row " << top << " to " << bottom;

    // The same text again is not redrawn; a forced call redraws the kept one.
    EXPECT_FALSE(dialog_.titleBar.Draw(hwnd_, longName, false, 96));
    EXPECT_TRUE(dialog_.titleBar.Draw(hwnd_, L"", true, 96));
    EXPECT_EQ(dialog_.titleBar.Text(), longName);
    Pump();
    EXPECT_EQ(InkIn(CaptureWindowClient(hwnd_), 35).count, longInk.count);
}

TEST(TitleBarPaint, DrawsTheBandAtTheScaledHeight) {
    Capture c =
        CaptureDrawing(500, 80, [](HDC dc) { CTitleBar::Paint(dc, 500, L"Book1.xlsx", 144); });
    EXPECT_EQ(c.At(0, 0) & 0xFFFFFF, 0x0096FFu);
    EXPECT_EQ(c.At(499, 52) & 0xFFFFFF, 0x0096FFu);
    EXPECT_EQ(c.At(499, 53) & 0xFFFFFF, 0u);  // below the 53-pixel band: untouched
    EXPECT_GT(InkIn(c, 53).count, 20);
    // The font is 20 pixels at 96 dpi, 30 at 144: the ink grows with it.
    Capture small =
        CaptureDrawing(500, 80, [](HDC dc) { CTitleBar::Paint(dc, 500, L"Book1.xlsx", 96); });
    EXPECT_GT(InkIn(c, 53).rightmost, InkIn(small, 35).rightmost + 20);
}

TEST_F(WindowLayoutWin, TitleBarDragsTheWindow) {
    dialog_.dpi = 144;
    PlaceWindow(hwnd_, params_, ScreenRect{});
    POINT inTitle = {100, 45}, below = {100, 60};
    ClientToScreen(hwnd_, &inTitle);
    ClientToScreen(hwnd_, &below);
    // At 144 dpi the band is 53 high, so client y 45 lies in it and y 60 does not. MAKELPARAM
    // packs the screen point as WM_NCHITTEST expects.
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(inTitle.x, inTitle.y)), HTCAPTION);
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(below.x, below.y)), HTCLIENT);
    dialog_.dpi = 96;  // the bar is 35 pixels high now
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(inTitle.x, inTitle.y)), HTCLIENT);
}

TEST_F(WindowLayoutWin, PadZonesAreTheControlsWindowRectanglesInKeyOrder) {
    PlaceWindow(hwnd_, params_, ScreenRect{});
    ASSERT_TRUE(LayoutControls(hwnd_, CurrentClientSize(hwnd_, params_).cx, params_));
    // Window rectangles in screen coordinates, in the order of ids below; positive widths show
    // each control exists.
    std::array<ScreenRect, 8> zones = PadZoneWindowRects(hwnd_);
    const int ids[] = {IDC_CANCEL_SIGN, IDC_RESIGN,         IDC_CONFIRM,        IDC_FINGERPRINT,
                       IDC_AUTOFIT,     IDC_TITLE_SETTINGS, IDC_TITLE_MINIMIZE, IDC_TITLE_CLOSE};
    for (int i = 0; i < 8; ++i) {
        RECT r = {};
        GetWindowRect(GetDlgItem(hwnd_, ids[i]), &r);
        EXPECT_EQ(zones[i], (ScreenRect{r.left, r.top, r.right, r.bottom})) << i;
        EXPECT_GT(zones[i].Width(), 0) << i;
    }
}

// The program's dpi and the dialog manager's switches come from user32 unless a test sets
// another source.
TEST(SystemDpi, AnswersWhatUser32Answers) {
    // Exports are looked up at run time so the test also runs where they are absent; a missing
    // GetDpiForWindow counts as 0.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto entry = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(user32, name));
    };
    using PerWindowFn = UINT(WINAPI*)(HWND);
    using BehaviourFn = int(WINAPI*)(HWND);
    const auto getDpiForWindow = reinterpret_cast<PerWindowFn>(entry("GetDpiForWindow"));
    SignDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND hwnd = dialog.Hwnd();

    const int own = getDpiForWindow ? static_cast<int>(getDpiForWindow(hwnd)) : 0;
    HDC dc = GetDC(hwnd);
    const int context = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(SystemDpi().PerWindowDpi(hwnd), own);
    EXPECT_EQ(SystemDpi().DeviceContextDpi(hwnd), context);
    // A positive own dpi wins; otherwise the device context's is used.
    EXPECT_EQ(WindowDpi(hwnd), own > 0 ? own : context);
    // The test expects the nine child windows the resource creates.
    EXPECT_EQ(SystemDpi().ChildWindows(hwnd).size(), 9u);

    const bool hasSwitch = entry("SetDialogDpiChangeBehavior") != nullptr;
    // True exactly where user32 exports SetDialogDpiChangeBehavior. Where the getters exist, they
    // confirm the switches took effect.
    EXPECT_EQ(KeepOwnLayoutOnDpiChange(hwnd), hasSwitch);
    if (auto get = reinterpret_cast<BehaviourFn>(entry("GetDialogDpiChangeBehavior"))) {
        EXPECT_EQ(get(hwnd) & 0x1, 0x1) << "DDC_DISABLE_ALL";
    }
    if (auto get = reinterpret_cast<BehaviourFn>(entry("GetDialogControlDpiChangeBehavior"))) {
        EXPECT_EQ(get(GetDlgItem(hwnd, IDC_CONFIRM)) & 0x3, 0x3) << "no font update, no relayout";
    }
    dialog.Destroy();
}

TEST(PenDisplayLocatorWin, ListsTheRealDisplays) {
    PenDisplayLocator& locator = SystemPenDisplayLocator();
    std::vector<DisplayRecord> displays;
    locator.ListDisplays(displays);
    ASSERT_FALSE(displays.empty());
    MONITORINFO primary = {};
    primary.cbSize = sizeof(primary);
    // The monitor at the origin is the primary. Its record must carry the same rectangle and a
    // device name with the display prefix.
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
    bool foundPrimary = false;
    for (const DisplayRecord& d : displays) {
        if (!d.primary) continue;
        foundPrimary = true;
        EXPECT_EQ(d.monitorRect, (ScreenRect{primary.rcMonitor.left, primary.rcMonitor.top,
                                             primary.rcMonitor.right, primary.rcMonitor.bottom}));
        EXPECT_EQ(std::wstring(d.deviceName).rfind(L"\\\\.\\DISPLAY", 0), 0u);
    }
    EXPECT_TRUE(foundPrimary);
    // This desktop has no pen display; the pad monitor is the one nearest to the hint.
    EXPECT_EQ(locator.LocatePadScreen(), ScreenRect{});
    ScreenRect chosen;
    // The hint lies near the origin, on the primary monitor.
    EXPECT_TRUE(locator.ChoosePadMonitor({10, 10, 200, 200}, &chosen));
    EXPECT_EQ(chosen, (ScreenRect{primary.rcMonitor.left, primary.rcMonitor.top,
                                  primary.rcMonitor.right, primary.rcMonitor.bottom}));
}

}  // namespace
