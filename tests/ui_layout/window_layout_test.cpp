/*
 * Tests the platform-independent arithmetic of the signing window's layout. It covers integer
 * scaling with rounding, the metrics derived from a dpi, the canvas size each pad wants and its
 * widening to fit the check box or button row, the client size, every control's rectangle,
 * placement inside a work area, the title text keeper, the pad zone order and normalisation to the
 * pad screen. The functions form a chain: ScaledMetrics feeds CanvasSize, whose result feeds
 * ClientSize, whose width feeds ComputeLayout. The tests call them in that order, and every
 * expected number is worked from the 96-dpi design values.
 */
#include "signing/window_layout.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// MulDivRound forms the product in 64 bits and rounds a half away from zero by the sign of the
// exact quotient. It answers -1 when the divisor is zero or the result does not fit an int. For
// example, 620 * 20000 / 32000 = 387.5 gives 388.
TEST(MulDivRound, RoundsHalfAwayFromZeroLikeWindows) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {620, 20000, 32000, 388},  // 387.5 goes up
        {35, 144, 96, 53},         // 52.5
        {24, 144, 96, 36},
        {10, 120, 96, 13},  // 12.5
        {7, 1, 3, 2},       // 2.33
        {5, 1, 3, 2},       // 1.67
        {1, 1, 3, 0},
        {-3, 1, 2, -2},  // -1.5 goes down
        {3, -1, 2, -2},
        {5, 1, -2, -3},  // negative divisor: -2.5
        {-5, 1, -2, 3},  // both negative: 2.5
        {0, 7, 5, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {1, 1, 0, -1},                         // zero divisor
        {0, 0, 0, -1},
        {INT_MAX, 2, 1, -1},  // does not fit
        {-INT_MAX, 2, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
    }
}

// Each field is its 96-dpi design value put through MulDivRound(value, dpi, 96). So titleHeight 35
// * 144 / 96 = 52.5 gives 53, and margin 10 * 120 / 96 = 12.5 gives 13.
TEST(ScaledMetrics, ScalesEveryDesignValue) {
    LayoutMetrics at96 = ScaledMetrics(96);
    EXPECT_EQ(at96.titleHeight, 35);
    EXPECT_EQ(at96.titleButton, 24);
    EXPECT_EQ(at96.titleTextMin, 120);

    LayoutMetrics at144 = ScaledMetrics(144);
    EXPECT_EQ(at144.dpi, 144);
    EXPECT_EQ(at144.titleHeight, 53);
    EXPECT_EQ(at144.titleButton, 36);
    EXPECT_EQ(at144.titleGap, 9);
    EXPECT_EQ(at144.margin, 15);
    EXPECT_EQ(at144.gapAboveCheck, 9);
    EXPECT_EQ(at144.gapAboveCanvas, 9);
    EXPECT_EQ(at144.gapAboveButtons, 11);  // 10.5
    EXPECT_EQ(at144.gapBelowButtons, 12);
    EXPECT_EQ(at144.buttonGap, 15);
    EXPECT_EQ(at144.titleTextMin, 180);

    LayoutMetrics at120 = ScaledMetrics(120);
    EXPECT_EQ(at120.titleHeight, 44);  // 43.75
    EXPECT_EQ(at120.margin, 13);       // 12.5

    // An unreadable resolution counts as 96.
    for (int dpi : {0, -1, -144}) {
        LayoutMetrics m = ScaledMetrics(dpi);
        EXPECT_EQ(m.dpi, 96);
        EXPECT_EQ(m.titleHeight, 35);
        EXPECT_EQ(m.buttonGap, 10);
    }
}

// Canvas inputs for a pad: ranges for the CS06/CS03, a screen area for the UG1040.
CanvasInputs Pad(int device, uint32_t xRange = 0, uint32_t yRange = 0) {
    // Ranges left at 0 mean the pad reported none.
    CanvasInputs in;
    in.activeDevice = device;
    in.xRange = xRange;
    in.yRange = yRange;
    return in;
}
CanvasInputs Ug1040(ScreenRect area) {
    CanvasInputs in = Pad(5);
    in.hasUg1040Area = true;
    in.ug1040Area = area;
    return in;
}
CanvasInputs YzWithScreen() {
    CanvasInputs in = Pad(1);
    in.yzWithScreen = true;
    return in;
}

// The cases fix the rule. Device 3 is always 800x420. Device 5 is 720 wide with its screen's
// aspect, 720 * 800 / 1280 = 450, or 405 when the area is missing, inverted or flat. Device 6 is
// 620 wide with height 620 * yRange / xRange, where 387.5 gives 388, and falls back when either
// range is 0. Device 1 with a screen is 720x405, and everything else is 620x350.
TEST(WantedCanvasSize, DependsOnThePad) {
    struct Case {
        const char* what;
        CanvasInputs in;
        PixelSize expected;
    } cases[] = {
        {"none", Pad(0), {620, 350}},
        {"UG05", Pad(3), {800, 420}},
        {"UG05 ignores ranges", Pad(3, 32000, 10000), {800, 420}},
        {"UG1040 with a 1280x800 screen", Ug1040({1920, 0, 3200, 800}), {720, 450}},
        {"UG1040 with a 1366x768 screen", Ug1040({0, 0, 1366, 768}), {720, 405}},  // 404.8
        {"UG1040 without an area", Pad(5), {720, 405}},
        {"UG1040 with an inverted area", Ug1040({100, 0, 0, 800}), {720, 405}},
        {"UG1040 with a flat area", Ug1040({0, 10, 1280, 10}), {720, 405}},
        {"CS06 32000x20000", Pad(6, 32000, 20000), {620, 388}},
        {"CS06 square", Pad(6, 1000, 1000), {620, 620}},
        {"CS06 without x range", Pad(6, 0, 20000), {620, 350}},
        {"CS06 without y range", Pad(6, 32000, 0), {620, 350}},
        {"YZ with a screen", YzWithScreen(), {720, 405}},
        {"YZ without a screen", Pad(1), {620, 350}},
        {"RemoteGo", Pad(2), {620, 350}},
        {"UG-6005E", Pad(4), {620, 350}},
    };
    for (const Case& c : cases) {
        PixelSize got = WantedCanvasSize(c.in);
        EXPECT_EQ(got.cx, c.expected.cx) << c.what;
        EXPECT_EQ(got.cy, c.expected.cy) << c.what;
    }
}

// The signing window's check box and buttons as the resource creates them at 96 dpi.
const PixelSize kCheck = {108, 16};
const PixelSize kButton = {75, 23};

// The minimum canvas width is the larger of the check box plus two margins and the button row
// (five gaps and four buttons), less two margins. Here that is 128 - 20 = 108 and 50 + 300 - 20 =
// 330. Both are under 620, so the wanted size stays.
TEST(CanvasSize, KeepsTheWantedSizeWhenItIsWideEnough) {
    LayoutMetrics m = ScaledMetrics(96);
    EXPECT_EQ(CanvasSize(Pad(6, 32000, 20000), m, kCheck, kButton), (PixelSize{620, 388}));
    EXPECT_EQ(CanvasSize(Pad(3), m, kCheck, kButton), (PixelSize{800, 420}));
    // The canvas is not scaled with the resolution.
    LayoutMetrics big = ScaledMetrics(144);
    // At 144 dpi the row needs 5 * 15 + 4 * 112 - 30 = 493, still under 620.
    EXPECT_EQ(CanvasSize(Pad(6, 32000, 20000), big, {162, 24}, {112, 34}), (PixelSize{620, 388}));
    EXPECT_EQ(CanvasSize(Pad(0), big, {162, 24}, {112, 34}), (PixelSize{620, 350}));
}

TEST(CanvasSize, LongCheckBoxTextWidensTheCanvasKeepingItsAspect) {
    LayoutMetrics m = ScaledMetrics(96);
    const PixelSize longCheck = {900, 16};
    // Minimum width 20 + 900 - 20 = 900; 350 * 900 / 620 = 508.06.
    EXPECT_EQ(CanvasSize(Pad(0), m, longCheck, kButton), (PixelSize{900, 508}));
    // The CS06 height follows the pad's ranges again: 900 * 20000 / 32000 = 562.5.
    EXPECT_EQ(CanvasSize(Pad(6, 32000, 20000), m, longCheck, kButton), (PixelSize{900, 563}));
    // Wide buttons do the same: 5 * 10 + 4 * 200 - 20 = 830; 420 * 830 / 800 = 435.75.
    EXPECT_EQ(CanvasSize(Pad(3), m, kCheck, {200, 23}), (PixelSize{830, 436}));
    // Exactly the minimum is not widened.
    EXPECT_EQ(CanvasSize(Pad(0), m, {620, 16}, kButton), (PixelSize{620, 350}));
    // A flat pad screen keeps at least one pixel of height.
    CanvasInputs flat = Ug1040({0, 0, 100000, 1});
    // 720 * 1 / 100000 rounds to 0, so a screen with a valid area can still want no height.
    EXPECT_EQ(WantedCanvasSize(flat), (PixelSize{720, 0}));
    EXPECT_EQ(CanvasSize(flat, m, longCheck, kButton), (PixelSize{720, 0}));  // h = 0: kept
    CanvasInputs thin = Ug1040({0, 0, 1000, 1});
    // The wanted height 720 * 1 / 1000 = 0.72 rounds to 1. Widened to 900, the height 1 * 900 /
    // 720 = 1.25 rounds back to 1.
    EXPECT_EQ(CanvasSize(thin, m, longCheck, kButton), (PixelSize{900, 1}));
}

TEST(ClientSize, SumsTheRowsAndTakesTheWidestPart) {
    LayoutMetrics m = ScaledMetrics(96);
    PixelSize canvas = {620, 388};
    // The width is the widest of canvas plus margins, title bar minimum, button row and check box
    // plus margins. The height adds the title bar, gap, check box, gap, canvas, gap, button row
    // and bottom gap.
    EXPECT_EQ(ClientSize(m, kCheck, kButton, canvas),
              (PixelSize{640, 35 + 6 + 16 + 6 + 388 + 7 + 23 + 8}));
    // A narrow canvas: the title bar sets the width (120 + 3 * 24 + 4 * 6 = 216).
    EXPECT_EQ(ClientSize(m, {20, 16}, {20, 23}, {100, 50}).cx, 216);
    // The button row: 5 * 10 + 4 * 100 = 450.
    EXPECT_EQ(ClientSize(m, {20, 16}, {100, 23}, {100, 50}).cx, 450);
    // The check box: 2 * 10 + 500.
    EXPECT_EQ(ClientSize(m, {500, 16}, {20, 23}, {100, 50}).cx, 520);
}

TEST(ComputeLayout, PlacesEveryControlAt96Dpi) {
    LayoutMetrics m = ScaledMetrics(96);
    PixelSize canvas = CanvasSize(Pad(6, 32000, 20000), m, kCheck, kButton);
    PixelSize client = ClientSize(m, kCheck, kButton, canvas);
    WindowLayout l = ComputeLayout(client.cx, m, kCheck, kButton, canvas);

    // The close button sits titleGap 6 from the right, 640 - 6 = 634, with its top at (35 - 24) /
    // 2 = 5.5 cut to 5. Minimize and settings follow every 24 + 6 = 30 pixels. The centred check
    // box starts at (640 - 108) / 2 = 266, and the canvas top is 41 + 16 + 6 = 63.
    EXPECT_EQ(l.titleBar, (ScreenRect{0, 0, 640, 35}));
    EXPECT_EQ(l.Of(kIdTitleClose), (ScreenRect{610, 5, 634, 29}));
    EXPECT_EQ(l.Of(kIdTitleMinimize), (ScreenRect{580, 5, 604, 29}));
    EXPECT_EQ(l.Of(kIdTitleSettings), (ScreenRect{550, 5, 574, 29}));
    EXPECT_EQ(l.Of(kIdAutoFit), (ScreenRect{266, 41, 374, 57}));
    EXPECT_EQ(l.Of(kIdCanvas), (ScreenRect{10, 63, 630, 451}));
    // Row 620 wide from x 10, gap (620 - 300) / 5 = 64.
    EXPECT_EQ(l.Of(kIdCancel), (ScreenRect{74, 458, 149, 481}));
    EXPECT_EQ(l.Of(kIdResign), (ScreenRect{213, 458, 288, 481}));
    EXPECT_EQ(l.Of(kIdConfirm), (ScreenRect{352, 458, 427, 481}));
    EXPECT_EQ(l.Of(kIdFingerprint), (ScreenRect{491, 458, 566, 481}));
    // 481 + 8 = 489, the height ClientSize gave.
    EXPECT_EQ(l.Of(kIdFingerprint).bottom + m.gapBelowButtons, client.cy);
    EXPECT_EQ(l.canvas, canvas);
}

TEST(ComputeLayout, ScalesChromeButNotTheCanvasAt144Dpi) {
    LayoutMetrics m = ScaledMetrics(144);
    const PixelSize check = {162, 24}, button = {112, 34};
    PixelSize canvas = CanvasSize(Pad(6, 32000, 20000), m, check, button);
    PixelSize client = ClientSize(m, check, button, canvas);
    EXPECT_EQ(client.cx, 650);  // 2 * 15 + 620
    WindowLayout l = ComputeLayout(client.cx, m, check, button, canvas);

    EXPECT_EQ(l.titleBar.bottom, 53);
    const ScreenRect close = l.Of(kIdTitleClose);
    EXPECT_EQ(close.Width(), 36);
    EXPECT_EQ(close.Height(), 36);
    EXPECT_EQ(close.top, 8);  // (53 - 36) / 2 = 8.5, toward zero
    EXPECT_EQ(close.right, 650 - 9);
    // Each title button takes 36 + 9 = 45 pixels, so the third one from the right starts 135 in.
    EXPECT_EQ(l.Of(kIdTitleSettings).left, 650 - 3 * 45);
    EXPECT_EQ(l.Of(kIdAutoFit).top, 53 + 9);
    const ScreenRect view = l.Of(kIdCanvas);
    EXPECT_EQ(view.Width(), 620);
    EXPECT_EQ(view.Height(), 388);
    EXPECT_EQ(view.left, 15);
    EXPECT_EQ(view.top, 53 + 9 + 24 + 9);
    // Row: gap (620 - 448) / 5 = 34 (34.4 toward zero).
    EXPECT_EQ(l.Of(kIdCancel).left, 15 + 34);
    EXPECT_EQ(l.Of(kIdCancel).top, view.bottom + 11);
    // 15 + 136 + 336 = 487: the margin, four gaps and three buttons before the fourth.
    EXPECT_EQ(l.Of(kIdFingerprint).left, 15 + 4 * 34 + 3 * 112);
    EXPECT_EQ(l.Of(kIdFingerprint).bottom + 12, client.cy);
}

// The window at the four usual scales, as it lays itself out after a change of dpi: the
// chrome follows the dpi, while the canvas and the controls' own sizes (the check box and
// the buttons keep the size the dialog was created with) do not.
TEST(ComputeLayout, FollowsTheWindowsDpiAt96To192) {
    // As a worked row, at 120 dpi the margin is 13, so the client is 646 wide. The bar is 44 high
    // with 30-pixel buttons and an 8-pixel gap, so close spans 608 to 638 from top (44 - 30) / 2 =
    // 7. The 108-wide check box is centred at 269, and the buttons sit 9 below the canvas at 464.
    struct Case {
        int dpi;
        PixelSize client;
        ScreenRect close;
        int settingsLeft;
        ScreenRect check;
        ScreenRect canvas;
        int rowTop, cancelLeft, confirmLeft;
    } cases[] = {
        // clang-format off
        {96,  {640, 489}, {610,  5, 634, 29}, 550, {266, 41, 374, 57}, {10,  63, 630, 451}, 458, 74, 352},
        {120, {646, 506}, {608,  7, 638, 37}, 532, {269, 52, 377, 68}, {13,  76, 633, 464}, 473, 77, 355},
        {144, {650, 521}, {605,  8, 641, 44}, 515, {271, 62, 379, 78}, {15,  87, 635, 475}, 486, 79, 357},
        {192, {660, 551}, {600, 11, 648, 59}, 480, {276, 82, 384, 98}, {20, 110, 640, 498}, 512, 84, 362},
        // clang-format on
    };
    for (const Case& c : cases) {
        const LayoutMetrics m = ScaledMetrics(c.dpi);
        const PixelSize canvas = CanvasSize(Pad(6, 32000, 20000), m, kCheck, kButton);
        // The wanted canvas of device 6 is the same at every dpi.
        EXPECT_EQ(canvas, (PixelSize{620, 388})) << c.dpi;
        const PixelSize client = ClientSize(m, kCheck, kButton, canvas);
        EXPECT_EQ(client, c.client) << c.dpi;
        const WindowLayout l = ComputeLayout(client.cx, m, kCheck, kButton, canvas);
        EXPECT_EQ(l.titleBar, (ScreenRect{0, 0, c.client.cx, m.titleHeight})) << c.dpi;
        EXPECT_EQ(l.Of(kIdTitleClose), c.close) << c.dpi;
        EXPECT_EQ(l.Of(kIdTitleSettings).left, c.settingsLeft) << c.dpi;
        EXPECT_EQ(l.Of(kIdAutoFit), c.check) << c.dpi;
        EXPECT_EQ(l.Of(kIdCanvas), c.canvas) << c.dpi;
        EXPECT_EQ(l.Of(kIdCancel),
                  (ScreenRect{c.cancelLeft, c.rowTop, c.cancelLeft + 75, c.rowTop + 23}))
            << c.dpi;
        EXPECT_EQ(l.Of(kIdConfirm).left, c.confirmLeft) << c.dpi;
        EXPECT_EQ(l.Of(kIdFingerprint).bottom + m.gapBelowButtons, c.client.cy) << c.dpi;
    }
}

TEST(ComputeLayout, ButtonRowWiderThanTheCanvasIsCentred) {
    LayoutMetrics m = ScaledMetrics(96);
    const PixelSize button = {200, 23};  // row 5 * 10 + 800 = 850 wide
    PixelSize canvas = {620, 350};
    WindowLayout l = ComputeLayout(871, m, kCheck, button, canvas);
    // L = (871 - 850) / 2 = 10, g = 10.
    EXPECT_EQ(l.Of(kIdCancel).left, 20);
    // Each button starts 200 + 10 = 210 after the previous one. The canvas is centred on its own,
    // and its half pixel is dropped.
    EXPECT_EQ(l.Of(kIdResign).left, 230);
    EXPECT_EQ(l.Of(kIdConfirm).left, 440);
    EXPECT_EQ(l.Of(kIdFingerprint).left, 650);
    EXPECT_EQ(l.Of(kIdCanvas).left, 125);  // (871 - 620) / 2 = 125.5
}

// The text runs from the margin to the width less three title buttons and five title gaps: 72 = 3
// * 24 and 30 = 5 * 6 at 96 dpi, 108 and 45 at 144. Its height is the title bar's.
TEST(TitleTextRect, LeavesRoomForTheButtons) {
    EXPECT_EQ(TitleTextRect(640, ScaledMetrics(96)), (ScreenRect{10, 0, 640 - 72 - 30, 35}));
    EXPECT_EQ(TitleTextRect(650, ScaledMetrics(144)), (ScreenRect{15, 0, 650 - 108 - 45, 53}));
}

// Only the left and top of current are read; size gives width and height. A pad screen with
// positive height wins: the window is centred on it, or pinned to the pad's corner when larger.
// Otherwise the window keeps its place but is pushed in at right and bottom first, then left and
// top. So a window of 2000 at x 500 goes to -80 and then to 0, and on the left monitor 0 + 642
// passes the edge at 0, giving -642.
TEST(PlaceInArea, KeepsOrCentresAndStaysInside) {
    const ScreenRect work = {0, 0, 1920, 1040};
    const ScreenRect none;
    const PixelSize size = {642, 491};
    struct Case {
        const char* what;
        ScreenRect current;
        PixelSize size;
        ScreenRect pad;
        ScreenRect area;
        int left, top;
    } cases[] = {
        {"inside: stays", {100, 200, 0, 0}, size, none, work, 100, 200},
        {"sticks out right and bottom",
         {1500, 900, 0, 0},
         size,
         none,
         work,
         1920 - 642,
         1040 - 491},
        {"sticks out left and top", {-300, -50, 0, 0}, size, none, work, 0, 0},
        {"exactly at the edge", {1278, 549, 0, 0}, size, none, work, 1278, 549},
        {"wider than the area", {500, 100, 0, 0}, {2000, 491}, none, work, 0, 100},
        {"as wide as the area", {500, 100, 0, 0}, {1920, 491}, none, work, 0, 100},
        {"taller than the area", {300, 700, 0, 0}, {642, 1200}, none, work, 300, 0},
        {"work area on a left monitor", {0, 0, 0, 0}, size, none, {-1280, 0, 0, 1024}, -642, 0},
        {"centred on the pad screen",
         {10, 10, 0, 0},
         size,
         {1920, 0, 3200, 800},
         work,
         1920 + (1280 - 642) / 2,
         (800 - 491) / 2},
        {"pad screen smaller than the window",
         {10, 10, 0, 0},
         {1400, 900},
         {1920, 0, 3200, 800},
         work,
         1920,
         0},
        {"pad screen with no height counts as none",
         {10, 10, 0, 0},
         size,
         {1920, 5, 3200, 5},
         work,
         10,
         10},
    };
    for (const Case& c : cases) {
        ScreenRect r = PlaceInArea(c.current, c.size, c.pad, c.area);
        EXPECT_EQ(r.left, c.left) << c.what;
        EXPECT_EQ(r.top, c.top) << c.what;
        EXPECT_EQ(r.Width(), c.size.cx) << c.what;
        EXPECT_EQ(r.Height(), c.size.cy) << c.what;
    }
}

// Update answers true when forced or when the text differs from the kept one, and only an unforced
// call replaces the kept text. The kept text starts empty, so an empty first call brings nothing
// new.
TEST(TitleTextKeeper, KeepsTheLastTextAndRedrawsOnlyWhenForcedOrChanged) {
    TitleTextKeeper keeper;
    EXPECT_FALSE(keeper.Update(L"", false));  // empty at start: nothing new
    EXPECT_TRUE(keeper.Update(L"", true));
    EXPECT_TRUE(keeper.Update(L"合同.docx", false));
    EXPECT_EQ(keeper.Kept(), L"合同.docx");
    EXPECT_FALSE(keeper.Update(L"合同.docx", false));
    EXPECT_TRUE(keeper.Update(L"合同.docx", true));
    // A forced call with another text redraws but keeps the title.
    EXPECT_TRUE(keeper.Update(L"", true));
    EXPECT_EQ(keeper.Kept(), L"合同.docx");
    EXPECT_TRUE(keeper.Update(L"Book1.xlsx", false));
    EXPECT_EQ(keeper.Kept(), L"Book1.xlsx");
}

// Compared element by element, so both the values and their order are fixed.
TEST(PadZones, ComeInKeyActionOrder) {
    const int expected[] = {203, 202, 201, 1016, 1015, 1018, 1019, 1020};
    for (size_t i = 0; i < kPadZoneIds.size(); ++i) EXPECT_EQ(kPadZoneIds[i], expected[i]) << i;
}

// Each edge is taken relative to the screen's left or top and divided by the given width or
// height: (2240 - 1920) / 1280 = 0.25 and 600 / 800 = 0.75. With a zero width the test expects
// zeros.
TEST(NormaliseToScreen, IsRelativeToThePadScreen) {
    NormalisedRect r = NormaliseToScreen({2240, 200, 2880, 600}, {1920, 0, 3200, 800}, 1280, 800);
    EXPECT_FLOAT_EQ(r.left, 0.25f);
    EXPECT_FLOAT_EQ(r.top, 0.25f);
    EXPECT_FLOAT_EQ(r.right, 0.75f);
    EXPECT_FLOAT_EQ(r.bottom, 0.75f);
    NormalisedRect none = NormaliseToScreen({1, 2, 3, 4}, {}, 0, 800);
    EXPECT_EQ(none.left, 0.0f);
    EXPECT_EQ(none.bottom, 0.0f);
}

}  // namespace
