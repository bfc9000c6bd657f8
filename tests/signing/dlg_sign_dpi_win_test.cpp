// The signing window in this process on monitors of other scales: the dpi it lays itself out
// at, the dialog manager's rescaling switched off for it, its text buttons, check box and
// their font following a change of dpi, and a window moved onto another scale staying where
// the system puts it.
#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <string>

#include "app/profile_store_win.h"
#include "app/resource.h"
#include "scripted_dpi.h"
#include "signing/dlg_sign.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

constexpr int kTextControls[] = {IDC_CONFIRM, IDC_RESIGN, IDC_CANCEL_SIGN, IDC_FINGERPRINT,
                                 IDC_AUTOFIT};
constexpr int kButtons[] = {IDC_CONFIRM, IDC_RESIGN, IDC_CANCEL_SIGN, IDC_FINGERPRINT};

PixelSize ClientSizeOf(HWND control) {
    RECT r = {};
    GetClientRect(control, &r);
    return {r.right, r.bottom};
}

ScreenRect WindowRectOf(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

int FontHeightOf(HWND control) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW logFont = {};
    if (!font || !GetObjectW(font, sizeof(logFont), &logFont)) return 0;
    return logFont.lfHeight;
}

PixelSize Scaled(PixelSize s, int dpi) {
    return {MulDiv(s.cx, dpi, 96), MulDiv(s.cy, dpi, 96)};
}

// The signing window with no pad attached, made at 96 dpi.
class SigningWindowDpi : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        CreateDirectoryW((work_ / L"cfg").c_str(), nullptr);
        CreateDirectoryW((work_ / L"pic").c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryW(work_.Path().c_str()));
        ASSERT_TRUE(WriteFileBytes(work_ / L"pad.scenario", "# no pad attached\n"));
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", (work_ / L"pad.scenario").c_str());
        CoInitialize(nullptr);
    }
    void TearDown() override {
        if (window_) window_->Destroy();
        window_.reset();
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr);
        SetCurrentDirectoryW(previous_.c_str());
        CoUninitialize();
    }

    HWND Create() {
        window_ = std::make_unique<CDlgSign>(store_, CreateProgramDevices());
        if (!window_->Create(nullptr)) return nullptr;
        return window_->Hwnd();
    }
    // What the system sends when the window comes onto a monitor of `dpi`: first the size
    // it wants there, then the change with the rectangle the system suggests.
    SIZE AskScaledSize(int dpi) {
        SIZE size = {};
        EXPECT_TRUE(SendMessageW(window_->Hwnd(), kWmGetDpiScaledSize, dpi,
                                 reinterpret_cast<LPARAM>(&size)));
        return size;
    }
    void ChangeDpi(int dpi, const RECT& suggested) {
        monitor_.dpi = dpi;
        SendMessageW(window_->Hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
    }
    RECT WorkArea() {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(window_->Hwnd(), MONITOR_DEFAULTTONEAREST), &info);
        return info.rcWork;
    }

    ScriptedDpi monitor_;
    GdiplusSession gdiplus_;
    TempFolder work_;
    std::wstring previous_;
    PrivateProfileStore store_;
    std::unique_ptr<CDlgSign> window_;
};

TEST_F(SigningWindowDpi, LaysItselfOutAtItsOwnDpiWithTheDialogManagerKeptOut) {
    monitor_.dpi = 144;       // the window's monitor
    monitor_.contextDpi = 96;  // the system's
    HWND window = Create();
    ASSERT_NE(window, nullptr);

    EXPECT_TRUE(monitor_.Kept(monitor_.dialogsKept, window))
        << "the dialog manager still rescales the window";
    for (int id : {IDC_CONFIRM, IDC_RESIGN, IDC_CANCEL_SIGN, IDC_CANVAS, IDC_AUTOFIT,
                   IDC_FINGERPRINT, IDC_TITLE_SETTINGS, IDC_TITLE_MINIMIZE, IDC_TITLE_CLOSE})
        EXPECT_TRUE(monitor_.Kept(monitor_.controlsKept, GetDlgItem(window, id)))
            << "the dialog manager still rescales control " << id;

    RECT client = {};
    GetClientRect(window, &client);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    // The chrome at 144 dpi: title-bar buttons of 36 pixels, 8 from the top.
    EXPECT_EQ(ClientSizeOf(GetDlgItem(window, IDC_TITLE_CLOSE)), (PixelSize{36, 36}));
    RECT close = {};
    GetWindowRect(GetDlgItem(window, IDC_TITLE_CLOSE), &close);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&close), 2);
    EXPECT_EQ(close.top, 8);
    EXPECT_EQ(close.right, client.right - 9);
}

TEST_F(SigningWindowDpi, TextButtonsCheckBoxAndTheirFontFollowTheDpi) {
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    const PixelSize button = ClientSizeOf(GetDlgItem(window, IDC_CANCEL_SIGN));
    const PixelSize check = ClientSizeOf(GetDlgItem(window, IDC_AUTOFIT));
    const int fontHeight = FontHeightOf(GetDlgItem(window, IDC_CONFIRM));
    ASSERT_NE(fontHeight, 0);

    for (int dpi : {192, 144, 120, 96}) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
        const SIZE size = AskScaledSize(dpi);
        const ScreenRect at = WindowRectOf(window);
        ChangeDpi(dpi, RECT{at.left, at.top, at.left + size.cx, at.top + size.cy});
        for (int id : kButtons)
            EXPECT_EQ(ClientSizeOf(GetDlgItem(window, id)), Scaled(button, dpi)) << "button " << id;
        EXPECT_EQ(ClientSizeOf(GetDlgItem(window, IDC_AUTOFIT)), Scaled(check, dpi));
        for (int id : kTextControls)
            EXPECT_EQ(FontHeightOf(GetDlgItem(window, id)), MulDiv(fontHeight, dpi, 96))
                << "control " << id;
        // The pad's zones are these controls' rectangles: as large as the buttons drawn.
        const std::array<ScreenRect, 8> zones = PadZoneWindowRects(window);
        EXPECT_EQ(zones[2].Width(), Scaled(button, dpi).cx) << "the confirm zone";
        EXPECT_EQ(zones[4].Height(), Scaled(check, dpi).cy) << "the auto-fit zone";
        // Laid out around them: the button row ends the window at the scaled gap.
        RECT client = {};
        GetClientRect(window, &client);
        RECT row = {};
        GetWindowRect(GetDlgItem(window, IDC_FINGERPRINT), &row);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&row), 2);
        EXPECT_EQ(row.bottom + MulDiv(8, dpi, 96), client.bottom);
    }
}

TEST_F(SigningWindowDpi, AWindowMovedOntoAnotherScaleStaysWhereTheSystemPutsIt) {
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    const PixelSize button = ClientSizeOf(GetDlgItem(window, IDC_CANCEL_SIGN));
    const PixelSize check = ClientSizeOf(GetDlgItem(window, IDC_AUTOFIT));
    const RECT work = WorkArea();
    SetWindowPos(window, nullptr, work.left + 40, work.top + 30, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_SHOWNA);

    struct Case {
        const char* name;
        int dpi;
        POINT at;
    } cases[] = {
        {"dragged onto a 150 % screen", 144, {work.left + 300, work.top + 200}},
        // Half-way across the edge of the work area, as in the middle of a drag onto the
        // neighbouring monitor: the placement rule would push it back inside.
        {"half over the edge at 125 %", 120, {work.right - 150, work.top + 100}},
        {"back at 100 %", 96, {work.left + 10, work.bottom - 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size asked for is the layout's at that dpi: chrome, buttons and check box
        // scaled, the canvas (no pad: 620 x 350) not.
        const LayoutMetrics m = ScaledMetrics(c.dpi);
        const PixelSize canvas = CanvasSize(CanvasInputs{}, m, Scaled(check, c.dpi),
                                            Scaled(button, c.dpi));
        const PixelSize client = ClientSize(m, Scaled(check, c.dpi), Scaled(button, c.dpi), canvas);
        const SIZE size = AskScaledSize(c.dpi);
        EXPECT_EQ(size.cx, client.cx);
        EXPECT_EQ(size.cy, client.cy);

        const RECT suggested = {c.at.x, c.at.y, c.at.x + size.cx, c.at.y + size.cy};
        ChangeDpi(c.dpi, suggested);
        EXPECT_EQ(WindowRectOf(window),
                  (ScreenRect{suggested.left, suggested.top, suggested.right, suggested.bottom}));
        EXPECT_EQ(ClientSizeOf(GetDlgItem(window, IDC_TITLE_CLOSE)),
                  (PixelSize{m.titleButton, m.titleButton}));
        EXPECT_EQ(ClientSizeOf(GetDlgItem(window, IDC_CANVAS)), canvas);
        EXPECT_TRUE(IsWindowVisible(window));
    }
}

}  // namespace
