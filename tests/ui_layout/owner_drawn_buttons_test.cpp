/*
 * Tests for the owner-drawn title-bar buttons (a dot in a circle, a colour swatch, and a button
 * showing a picture file), driven in the test's own thread. A HostDialog built from the IDD_SIGN
 * template provides the child controls, and each button is attached to one of them and resized
 * there. The tests then check two things. First, the pixels each button paints, either through a
 * synthetic WM_DRAWITEM into a memory bitmap or read from the screen once the dialog is shown
 * topmost. Second, the WM_STYLE_PICKED messages the buttons post to the dialog, which are only
 * delivered once this thread's queue is pumped.
 */
#include "settings_ui/owner_drawn_buttons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/messages.h"
#include "app/resource.h"
#include "app/ui/dialog.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

// Drains only what is already queued for this thread and returns at once when the queue is empty.
// The dialog and its buttons live in this thread, so posted messages such as WM_STYLE_PICKED reach
// them only through a loop like this.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Polls every 10 ms for up to `ms` (3 s by default), draining the queue before each check, so a
// condition that depends on a posted message can become true between checks.
bool PumpUntil(const std::function<bool()>& condition, DWORD ms = 3000) {
    return WaitUntil(
        [&] {
            Pump();
            return condition();
        },
        ms, 10);
}

// A COLORREF holds red in its low byte (0x00BBGGRR), while capture pixels are 0xAARRGGBB; this
// reorders the bytes without alpha, e.g. RGB(220, 0, 0) = 0x0000DC becomes 0xDC0000.
uint32_t Rgb(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
// Drops the alpha byte, so a pixel is compared on its colour alone, whatever alpha the screen or
// memory bitmap left in it.
uint32_t Px(const Capture& c, int x, int y) {
    return c.At(x, y) & 0xFFFFFF;
}

// A dialog with owner-drawn push buttons (the signing window's title-bar buttons) that
// records what its buttons report.
class HostDialog : public ui::Dialog {
public:
    // The IDD_SIGN template supplies the IDC_TITLE_* children the buttons attach to.
    HostDialog() : ui::Dialog(IDD_SIGN) {}
    struct Picked {
        HWND button;
        LPARAM kind;
    };
    // Every WM_STYLE_PICKED received, in arrival order: wParam is the reporting button's window
    // and lParam its kind.
    std::vector<Picked> picked;

protected:
    // Returning true with *result set marks the message as handled here; every other message
    // returns false and is left alone.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_STYLE_PICKED) {
            picked.push_back({reinterpret_cast<HWND>(wParam), lParam});
            *result = 0;
            return true;
        }
        return false;
    }
};

class OwnerDrawnButtons : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp ends the test when the dialog cannot be created, so later steps never
        // use a null window.
        ASSERT_TRUE(dialog_.Create(nullptr));
        hwnd_ = dialog_.Hwnd();
    }
    void TearDown() override { dialog_.Destroy(); }

    // Changes only the size, keeping position and Z order. Draw takes its rectangle from its own
    // arguments, so callers pass the same width and height to both.
    HWND Button(int id, int width, int height) {
        HWND b = GetDlgItem(hwnd_, id);
        SetWindowPos(b, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        return b;
    }
    // Topmost, so that screen captures read this dialog rather than whatever covers it.
    // UpdateWindow paints synchronously before the queue is drained.
    void Show() {
        SetWindowPos(hwnd_, HWND_TOPMOST, 40, 40, 700, 400, SWP_SHOWWINDOW);
        UpdateWindow(hwnd_);
        Pump();
    }
    // Paints a control into a fresh (black) bitmap the way WM_DRAWITEM would.
    static Capture Draw(ui::Control& control, int width, int height) {
        // Only type, window, DC and rectangle are filled in; itemState and itemAction stay zero,
        // so a selected or hovered look comes from the control's own setters.
        return CaptureDrawing(width, height, [&](HDC dc) {
            DRAWITEMSTRUCT item = {};
            item.CtlType = ODT_BUTTON;
            item.hwndItem = control.Hwnd();
            item.hDC = dc;
            item.rcItem = {0, 0, width, height};
            control.OnDrawItem(item);
        });
    }
    // GetUpdateRect with a null rectangle only reports whether any part of the window is still
    // invalid, i.e. whether a repaint is pending.
    bool HasUpdateRegion(HWND hwnd) { return GetUpdateRect(hwnd, nullptr, FALSE) != FALSE; }

    // Declared before dialog_, so GDI+ starts before the dialog and its buttons exist and stops
    // only after they are gone.
    GdiplusSession gdiplus_;
    HostDialog dialog_;
    HWND hwnd_ = nullptr;
};

// The expected boxes follow the rule in the case comments: each edge is the truncated half-size
// minus 0.9, minus the radius, and never below 0; the box then spans 2r. For 30 x 28 with r 3:
// 14.1 gives 14, and 14 - 3 = 11; 13.1 gives 13, and 13 - 3 = 10; right and bottom are 11 + 6 and
// 10 + 6.
TEST(ButtonCircleDot, BoxIsCentredAndNeverNegative) {
    struct Case {
        int w, h, r;
        RECT box;
    } cases[] = {
        {30, 28, 3, {11, 10, 17, 16}},  // truncate(15 - 0.9) - 3, truncate(14 - 0.9) - 3
        {31, 29, 3, {11, 10, 17, 16}},  // 15.5 - 0.9 = 14.6
        {30, 28, 20, {0, 0, 40, 40}},   // larger than half the button: starts at 0, 0
        {30, 28, 0, {14, 13, 14, 13}},
        {1, 1, 0, {0, 0, 0, 0}},  // 0.5 - 0.9 truncates toward zero, to 0
    };
    // Each edge is checked on its own, and the failure message names size and radius.
    for (const Case& c : cases) {
        RECT box = CButtonCircle::DotBox(c.w, c.h, c.r);
        EXPECT_EQ(box.left, c.box.left) << c.w << "x" << c.h << " r" << c.r;
        EXPECT_EQ(box.top, c.box.top) << c.w << "x" << c.h << " r" << c.r;
        EXPECT_EQ(box.right, c.box.right) << c.w << "x" << c.h << " r" << c.r;
        EXPECT_EQ(box.bottom, c.box.bottom) << c.w << "x" << c.h << " r" << c.r;
    }
}

// (0, 14) and (15, 0) sit on the frame at mid-height and mid-width, and (4, 4) lies inside it away
// from the dot. The dot box (11, 10)-(17, 16) has its centre at (14, 13). Points 5 px left, 4 px
// right, 5 px up and 4 px down of it lie beyond radius 3, so they must show the fill.
TEST_F(OwnerDrawnButtons, CircleDrawsFrameFillAndDot) {
    CButtonCircle circle;
    ASSERT_TRUE(circle.Attach(hwnd_, IDC_TITLE_SETTINGS));
    Button(IDC_TITLE_SETTINGS, 30, 28);
    const COLORREF dot = RGB(200, 0, 0), fill = RGB(255, 255, 255), border = RGB(0, 160, 0),
                   selectedBorder = RGB(0, 0, 220);
    circle.SetDotRadius(3);
    circle.SetDotColor(dot);
    circle.SetFillColor(fill);
    circle.SetBorderColor(border);
    circle.SetSelectedBorderColor(selectedBorder);

    Capture c = Draw(circle, 30, 28);
    EXPECT_EQ(Px(c, 0, 14), Rgb(border));
    EXPECT_EQ(Px(c, 15, 0), Rgb(border));
    EXPECT_EQ(Px(c, 4, 4), Rgb(fill));
    EXPECT_EQ(Px(c, 14, 13), Rgb(dot));  // centre of the box (11, 10, 6, 6)
    EXPECT_EQ(Px(c, 12, 13), Rgb(dot));
    EXPECT_EQ(Px(c, 9, 13), Rgb(fill));
    EXPECT_EQ(Px(c, 18, 13), Rgb(fill));
    EXPECT_EQ(Px(c, 14, 8), Rgb(fill));
    EXPECT_EQ(Px(c, 14, 17), Rgb(fill));

    // Selecting changes only the frame colour; the dot is checked to stay the same.
    circle.SetSelected(true);
    c = Draw(circle, 30, 28);
    EXPECT_EQ(Px(c, 0, 14), Rgb(selectedBorder));
    EXPECT_EQ(Px(c, 14, 13), Rgb(dot));

    // A dot larger than the button starts in the corner.
    circle.SetDotRadius(20);
    // DotBox(30, 28, 20) is (0, 0, 40, 40), as the first test shows, so its centre is (20, 20).
    // (10, 10) lies about 14 px from it and (25, 25) about 7 px, both inside radius 20.
    c = Draw(circle, 30, 28);
    EXPECT_EQ(Px(c, 10, 10), Rgb(dot));  // the box (0, 0, 40, 40), centre (20, 20)
    EXPECT_EQ(Px(c, 25, 25), Rgb(dot));
}

// Unselected, the fill covers x 3..26 and y 3..24, i.e. a 3 px margin on every side of 30 x 28 (30
// - 3 = 27 is the first margin column, 28 - 3 = 25 the first margin row). Selected, the fill
// reaches the corners.
TEST_F(OwnerDrawnButtons, ColorSwatchShowsItsMarginOnlyWhenNotSelected) {
    CButtonColor swatch;
    ASSERT_TRUE(swatch.Attach(hwnd_, IDC_TITLE_MINIMIZE));
    Button(IDC_TITLE_MINIMIZE, 30, 28);
    const COLORREF fill = RGB(10, 120, 230), margin = RGB(240, 240, 240);
    swatch.SetFillColor(fill);
    swatch.SetMarginColor(margin);

    Capture c = Draw(swatch, 30, 28);
    EXPECT_EQ(Px(c, 0, 0), Rgb(margin));
    EXPECT_EQ(Px(c, 2, 14), Rgb(margin));
    EXPECT_EQ(Px(c, 29, 27), Rgb(margin));
    EXPECT_EQ(Px(c, 3, 3), Rgb(fill));
    EXPECT_EQ(Px(c, 26, 24), Rgb(fill));
    EXPECT_EQ(Px(c, 27, 24), Rgb(margin));

    swatch.SetSelected(true);
    c = Draw(swatch, 30, 28);
    EXPECT_EQ(Px(c, 0, 0), Rgb(fill));
    EXPECT_EQ(Px(c, 29, 27), Rgb(fill));

    // The size is taken at the first paint and kept, even after the button was resized.
    Button(IDC_TITLE_MINIMIZE, 60, 60);
    // The swatch stays selected here, so the fill covers its kept 30 x 28 area; (40, 40) lies
    // outside it and keeps the bitmap's black, 0.
    c = Draw(swatch, 60, 60);
    EXPECT_EQ(Px(c, 29, 27), Rgb(fill));
    EXPECT_EQ(Px(c, 40, 40), 0u);
}

// Presses are sent straight to the buttons. Their reports are posted to the dialog, hence the
// pumping before the count is read. The exact count of 2 also shows that a press and release
// together report once.
TEST_F(OwnerDrawnButtons, ClicksReportThePickOnceAndSelectedButtonsSwallowThem) {
    CButtonCircle circle;
    CButtonColor swatch;
    ASSERT_TRUE(circle.Attach(hwnd_, IDC_TITLE_SETTINGS));
    ASSERT_TRUE(swatch.Attach(hwnd_, IDC_TITLE_MINIMIZE));
    Show();
    HWND circleHwnd = circle.Hwnd(), swatchHwnd = swatch.Hwnd();

    SendMessageW(circleHwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(circleHwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    SendMessageW(swatchHwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(swatchHwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(PumpUntil([&] { return dialog_.picked.size() >= 2; }));
    EXPECT_TRUE(circle.IsSelected());
    EXPECT_TRUE(swatch.IsSelected());
    ASSERT_EQ(dialog_.picked.size(), 2u);
    EXPECT_EQ(dialog_.picked[0].button, circleHwnd);
    EXPECT_EQ(dialog_.picked[0].kind, 1);
    EXPECT_EQ(dialog_.picked[1].button, swatchHwnd);
    EXPECT_EQ(dialog_.picked[1].kind, 0);

    // Clicking a selected swatch or width again sends nothing and does not repaint.
    UpdateWindow(hwnd_);
    Pump();
    // Clears any pending repaint left from the first clicks, so HasUpdateRegion below reflects
    // only what the second press did.
    ValidateRect(swatchHwnd, nullptr);
    // A push button's default press handling captures the mouse, so a capture still missing after
    // this press shows the button returned 0 without passing it on.
    EXPECT_EQ(SendMessageW(swatchHwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3)), 0);
    EXPECT_FALSE(HasUpdateRegion(swatchHwnd));
    EXPECT_NE(GetCapture(), swatchHwnd) << "the default press handling did not run";
    // The press is handled when SendMessage returns; what it posted is queued by then.
    SendMessageW(circleHwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    // Anything the circle's swallowed press posted would now be dispatched; the count stays at 2.
    Pump();
    EXPECT_EQ(dialog_.picked.size(), 2u);

    // The parent deselects; the next click picks again and repaints the swatch.
    swatch.SetSelected(false);
    // Deselecting by the parent must invalidate the swatch so it repaints without its margin
    // change going unseen.
    EXPECT_TRUE(HasUpdateRegion(swatchHwnd));
    ValidateRect(swatchHwnd, nullptr);
    SendMessageW(swatchHwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(swatchHwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(PumpUntil([&] { return dialog_.picked.size() == 3; }));
    EXPECT_TRUE(swatch.IsSelected());
}

// Writes a 16 x 16 PNG: left half transparent, right half `color` (or all of it).
std::wstring WritePng(const TempFolder& folder, const std::wstring& name, COLORREF color,
                      bool halfTransparent) {
    // 256 pixels = 16 x 16, opaque in `color`. The transparent half is all zero (alpha 0), indexed
    // row by row as y * 16 + x.
    Capture c;
    c.width = 16;
    c.height = 16;
    c.pixels.assign(256, 0xFF000000u | Rgb(color));
    if (halfTransparent) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) c.pixels[y * 16 + x] = 0;
        }
    }
    std::wstring path = folder / name;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value; the path is returned even when saving failed.
    EXPECT_TRUE(SavePng(c, path));
    return path;
}

// The normal picture is half transparent and half red, the hover picture all green. The button is
// 32 x 32 at (200, 10) in the dialog on a white background. The base SetUp runs first, so the
// dialog exists before the button is attached.
class ImageButton : public OwnerDrawnButtons {
protected:
    void SetUp() override {
        OwnerDrawnButtons::SetUp();
        normalPath_ = WritePng(folder_, L"close.png", kRed, true);
        hoverPath_ = WritePng(folder_, L"close1.png", kGreen, false);
        ASSERT_TRUE(button_.Attach(hwnd_, IDC_TITLE_CLOSE));
        Button(IDC_TITLE_CLOSE, 32, 32);
        SetWindowPos(button_.Hwnd(), nullptr, 200, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        button_.SetBackgroundColor(RGB(255, 255, 255));
    }
    void TearDown() override {
        // Moves the real cursor to the screen corner, away from the button, before the dialog is
        // destroyed.
        SetCursorPos(0, 0);
        OwnerDrawnButtons::TearDown();
    }
    // Invalidates without erasing and paints synchronously before reading the screen. This needs
    // the dialog shown and topmost, so callers run Show first.
    Capture OnScreen() {
        InvalidateRect(button_.Hwnd(), nullptr, FALSE);
        UpdateWindow(button_.Hwnd());
        Pump();
        return CaptureWindowClient(button_.Hwnd());
    }
    // The real cursor is put on the button's centre so the system's position agrees with the sent
    // move; (16, 16) is the centre of the 32 x 32 client area.
    void HoverOver() {
        RECT r;
        GetWindowRect(button_.Hwnd(), &r);
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessageW(button_.Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(16, 16));
    }

    static constexpr COLORREF kRed = RGB(220, 0, 0);
    static constexpr COLORREF kGreen = RGB(0, 200, 0);
    TempFolder folder_;
    std::wstring normalPath_, hoverPath_;
    CButtonImage button_;
};

// The 16 x 16 picture is stretched to 32 x 32, so its transparent left half covers x 0..15 and
// shows white, while x 16..31 is red on every row.
TEST_F(ImageButton, ShowsTheNormalImageOnItsBackground) {
    button_.SetNormalImage(normalPath_);
    button_.SetHoverImage(hoverPath_);
    Show();
    button_.PrepareSurface();
    Capture c = OnScreen();
    ASSERT_EQ(c.width, 32);
    EXPECT_EQ(Px(c, 4, 16), 0xFFFFFFu) << "transparent half shows the background";
    EXPECT_EQ(Px(c, 27, 16), Rgb(kRed)) << "stretched to the whole button";
    EXPECT_EQ(Px(c, 28, 28), Rgb(kRed));
    EXPECT_EQ(Px(c, 12, 28), 0xFFFFFFu);
}

// The hover picture is all green, so even the left half, white in the normal picture, turns green.
TEST_F(ImageButton, HoverShowsTheHoverImageAndLeavingRestoresTheNormalOne) {
    button_.SetNormalImage(normalPath_);
    button_.SetHoverImage(hoverPath_);
    Show();
    button_.PrepareSurface();

    HoverOver();
    EXPECT_TRUE(button_.IsHovered());
    Capture c = OnScreen();
    EXPECT_EQ(Px(c, 4, 16), Rgb(kGreen));
    EXPECT_EQ(Px(c, 27, 16), Rgb(kGreen));

    // The mouse goes elsewhere: the system's leave notice brings the normal image back.
    SetCursorPos(5, 5);
    ASSERT_TRUE(PumpUntil([&] { return !button_.IsHovered(); }));
    c = OnScreen();
    EXPECT_EQ(Px(c, 4, 16), 0xFFFFFFu);
    EXPECT_EQ(Px(c, 27, 16), Rgb(kRed));
}

// With no readable hover picture, only the white background is drawn while hovered. A leave sent
// directly brings the red half back.
TEST_F(ImageButton, MissingHoverFileShowsNothingWhileHovered) {
    button_.SetNormalImage(normalPath_);
    button_.SetHoverImage(folder_ / L"missing.png");
    Show();
    button_.PrepareSurface();
    HoverOver();
    Capture c = OnScreen();
    EXPECT_EQ(Px(c, 27, 16), 0xFFFFFFu);
    EXPECT_EQ(Px(c, 4, 16), 0xFFFFFFu);

    SendMessageW(button_.Hwnd(), WM_MOUSELEAVE, 0, 0);
    c = OnScreen();
    EXPECT_EQ(Px(c, 27, 16), Rgb(kRed));
}

// Before Show the dialog is hidden and PrepareSurface makes nothing, so Draw leaves the black
// bitmap at 0. After showing, the first surface is 32 x 32. Green at (44, 36), beyond it, shows
// the second PrepareSurface rebuilt it at 48 x 40.
TEST_F(ImageButton, SurfaceFollowsTheSizeAndIsOnlyMadeWhileVisible) {
    button_.SetNormalImage(hoverPath_);  // all green
    button_.PrepareSurface();            // hidden: no surface, nothing drawn
    Capture hidden = Draw(button_, 32, 32);
    EXPECT_EQ(Px(hidden, 16, 16), 0u);

    Show();
    button_.PrepareSurface();
    Button(IDC_TITLE_CLOSE, 48, 40);
    button_.PrepareSurface();
    Capture c = Draw(button_, 48, 40);
    EXPECT_EQ(Px(c, 44, 36), Rgb(kGreen));  // beyond the first 32 x 32 surface
    EXPECT_EQ(Px(c, 4, 4), Rgb(kGreen));
}

// The bytes are plain text, not a picture, so only the background RGB(1, 2, 3), i.e. 0x010203, may
// appear.
TEST_F(ImageButton, UnreadableFileDrawsOnlyTheBackground) {
    std::wstring bogus = folder_ / L"set.png";
    ASSERT_TRUE(WriteFileBytes(bogus, "not a picture"));
    button_.SetNormalImage(bogus);
    button_.SetBackgroundColor(RGB(1, 2, 3));
    Show();
    button_.PrepareSurface();
    Capture c = OnScreen();
    EXPECT_EQ(Px(c, 16, 16), Rgb(RGB(1, 2, 3)));
}

TEST_F(ImageButton, ShippedTitleBarImagesDecodeAndDiffer) {
    // The pictures delivered in "res": each normal/hover pair draws something on the white
    // background, and hovering changes what is shown.
    const std::wstring art = SIGVANE_ART_DIR;
    // A fresh CButtonImage attaches to the same control in each round. The leave sent at the end
    // of a round clears that round's hover before the next one starts.
    const wchar_t* pairs[][2] = {
        {L"set.png", L"set1.png"}, {L"min.png", L"min1.png"}, {L"close.png", L"close1.png"}};
    Show();
    for (auto& pair : pairs) {
        CButtonImage shipped;
        ASSERT_TRUE(shipped.Attach(hwnd_, IDC_TITLE_SETTINGS));
        Button(IDC_TITLE_SETTINGS, 24, 24);
        shipped.SetBackgroundColor(RGB(255, 255, 255));
        shipped.SetNormalImage(art + L"/" + pair[0]);
        shipped.SetHoverImage(art + L"/" + pair[1]);
        shipped.PrepareSurface();
        Capture normal = Draw(shipped, 24, 24);
        SendMessageW(shipped.Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(12, 12));
        Capture hover = Draw(shipped, 24, 24);
        // `marked` counts non-white pixels of the normal picture, and `changed` counts pixels that
        // differ between normal and hover. More than 10 of the 576 pixels (24 x 24) must do each.
        int marked = 0, changed = 0;
        for (size_t i = 0; i < normal.pixels.size(); ++i) {
            if ((normal.pixels[i] & 0xFFFFFF) != 0xFFFFFF) ++marked;
            if (normal.pixels[i] != hover.pixels[i]) ++changed;
        }
        EXPECT_GT(marked, 10) << pair[0];
        EXPECT_GT(changed, 10) << pair[1];
        SendMessageW(shipped.Hwnd(), WM_MOUSELEAVE, 0, 0);
    }
}

}  // namespace
