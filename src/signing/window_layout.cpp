/*
 * Computes the signing window's geometry in integer pixels, with MulDivRound doing every scaling.
 * ScaledMetrics scales the 96-dpi design values, and WantedCanvasSize picks a per-pad canvas that
 * CanvasSize widens to the title bar, check box and button row. ClientSize stacks the rows around
 * that canvas, and ComputeLayout places each control for a client width. PlaceInArea then
 * positions the window, and NormaliseToScreen turns rectangles into pad-screen fractions.
 */
#include "signing/window_layout.h"

#include <algorithm>
#include <climits>

int MulDivRound(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    int64_t a = number;
    int64_t d = denominator;
    // Work with a positive divisor; the sign moves to the dividend.
    if (d < 0) {
        a = -a;
        d = -d;
    }
    // The 64-bit product cannot overflow for any two ints, e.g. 2,000,000,000 × 3.
    const int64_t product = a * numerator;
    // Round half away from zero: add half the divisor to a positive quotient, subtract it
    // from a negative one (the division itself truncates toward zero).
    const int64_t result = product >= 0 ? (product + d / 2) / d : (product - d / 2) / d;
    if (result > INT_MAX || result < -INT_MAX) return -1;
    return static_cast<int>(result);
}

LayoutMetrics ScaledMetrics(int dpi) {
    dpi = EffectiveDpi(dpi);
    LayoutMetrics design;
    LayoutMetrics m;
    // At 144 dpi, a titleHeight of 35 becomes (5040 + 48) / 96 = 53.
    auto scale = [dpi](int v) { return MulDivRound(v, dpi, 96); };
    m.dpi = dpi;
    m.titleHeight = scale(design.titleHeight);
    m.titleButton = scale(design.titleButton);
    m.titleGap = scale(design.titleGap);
    m.margin = scale(design.margin);
    m.gapAboveCheck = scale(design.gapAboveCheck);
    m.gapAboveCanvas = scale(design.gapAboveCanvas);
    m.gapAboveButtons = scale(design.gapAboveButtons);
    m.gapBelowButtons = scale(design.gapBelowButtons);
    m.buttonGap = scale(design.buttonGap);
    m.titleTextMin = scale(design.titleTextMin);
    return m;
}

namespace {

// Device ranges are unsigned; MulDiv takes signed ints. Ranges beyond the int range do
// not occur on real pads; they are held at the largest int rather than turned negative.
int RangeAsInt(uint32_t range) {
    return range > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(range);
}

bool HasCsRanges(const CanvasInputs& in) {
    // Both ranges must be nonzero because they become the numerator and divisor of the aspect.
    return in.activeDevice == 6 && in.xRange != 0 && in.yRange != 0;
}

}  // namespace

PixelSize WantedCanvasSize(const CanvasInputs& in) {
    switch (in.activeDevice) {
    case 3:  // UG05
        return {800, 420};
    case 5:  // UG1040: its screen's aspect
        if (in.hasUg1040Area && in.ug1040Area.IsValidArea()) {
            // For example, a 1280 × 800 screen area gives 720 × 450.
            return {720, MulDivRound(720, in.ug1040Area.Height(), in.ug1040Area.Width())};
        }
        return {720, 405};
    case 6:  // CS06/CS03: the pad's aspect
        if (HasCsRanges(in)) {
            // For example, xRange 10000 and yRange 6000 give 620 × 372.
            return {620, MulDivRound(620, RangeAsInt(in.yRange), RangeAsInt(in.xRange))};
        }
        return {620, 350};
    case 1:
        if (in.yzWithScreen) return {720, 405};
        return {620, 350};
    default:
        return {620, 350};
    }
}

int MinimumClientWidth(const LayoutMetrics& m, PixelSize checkBox, PixelSize button) {
    // At 96 dpi with design values, the title bar needs 120 + 72 + 24 = 216 pixels.
    const int titleBar = m.titleTextMin + 3 * m.titleButton + 4 * m.titleGap;
    const int check = 2 * m.margin + checkBox.cx;
    const int buttonRow = 5 * m.buttonGap + 4 * button.cx;
    return std::max({titleBar, check, buttonRow});
}

PixelSize CanvasSize(const CanvasInputs& in, const LayoutMetrics& m, PixelSize checkBox,
                     PixelSize button) {
    const PixelSize wanted = WantedCanvasSize(in);
    // The canvas sits between two margins, so it must reach the minimum client width less both of
    // them.
    const int minimum = MinimumClientWidth(m, checkBox, button) - 2 * m.margin;
    PixelSize canvas = wanted;
    if (wanted.cx > 0 && wanted.cy > 0 && wanted.cx < minimum) {
        // With 620 × 350 wanted and a minimum of 700, the height becomes 350 × 700 ÷ 620 = 395;
        // the max keeps it at least 1.
        canvas = {minimum, std::max(MulDivRound(wanted.cy, minimum, wanted.cx), 1)};
    }
    if (HasCsRanges(in)) {
        // The pad's aspect is applied again to the possibly widened width and replaces the height
        // the widening gave.
        canvas.cy = MulDivRound(canvas.cx, RangeAsInt(in.yRange), RangeAsInt(in.xRange));
    }
    return canvas;
}

PixelSize ClientSize(const LayoutMetrics& m, PixelSize checkBox, PixelSize button,
                     PixelSize canvas) {
    PixelSize client;
    client.cx = std::max(MinimumClientWidth(m, checkBox, button), 2 * m.margin + canvas.cx);
    // The rows stack top to bottom: title, check box, canvas, buttons, each with its gap above,
    // plus the gap below the buttons.
    client.cy = m.titleHeight + m.gapAboveCheck + checkBox.cy + m.gapAboveCanvas + canvas.cy +
                m.gapAboveButtons + button.cy + m.gapBelowButtons;
    return client;
}

const ScreenRect& WindowLayout::Of(int id) const {
    for (const ControlRect& c : controls) {
        if (c.id == id) return c.rect;
    }
    // An unknown id gets a shared empty rectangle instead of a failure.
    static const ScreenRect none;
    return none;
}

WindowLayout ComputeLayout(int cx, const LayoutMetrics& m, PixelSize checkBox, PixelSize button,
                           PixelSize canvas) {
    auto at = [](int x, int y, int w, int h) { return ScreenRect{x, y, x + w, y + h}; };
    WindowLayout layout;
    layout.canvas = canvas;
    layout.titleBar = {0, 0, cx, m.titleHeight};

    // The buttons are centred vertically, at (35 - 24) / 2 = 5 with design values.
    const int titleY = (m.titleHeight - m.titleButton) / 2;
    const int step = m.titleGap + m.titleButton;
    const ScreenRect close =
        at(cx - m.titleGap - m.titleButton, titleY, m.titleButton, m.titleButton);
    // The buttons run leftward from the right edge; with cx 640 at 96 dpi, close, minimize and
    // settings start at 610, 580 and 550.
    const ScreenRect minimize = at(cx - 2 * step, titleY, m.titleButton, m.titleButton);
    const ScreenRect settings = at(cx - 3 * step, titleY, m.titleButton, m.titleButton);

    const ScreenRect check =
        at((cx - checkBox.cx) / 2, m.titleHeight + m.gapAboveCheck, checkBox.cx, checkBox.cy);
    const ScreenRect view =
        at((cx - canvas.cx) / 2, check.bottom + m.gapAboveCanvas, canvas.cx, canvas.cy);

    const int w = button.cx;
    const int rowY = view.bottom + m.gapAboveButtons;
    // The row spans at least the canvas; with canvas 620 and buttons 80 wide, the row is 620 and
    // the gap (620 - 320) / 5 = 60, and any remainder is left on the right.
    const int rowWidth = std::max(canvas.cx, 5 * m.buttonGap + 4 * w);
    const int left = (cx - rowWidth) / 2;
    const int gap = (rowWidth - 4 * w) / 5;

    layout.controls = {{
        {kIdTitleClose, close},
        {kIdTitleMinimize, minimize},
        {kIdTitleSettings, settings},
        {kIdAutoFit, check},
        {kIdCanvas, view},
        {kIdCancel, at(left + gap, rowY, w, button.cy)},
        {kIdResign, at(left + 2 * gap + w, rowY, w, button.cy)},
        {kIdConfirm, at(left + 3 * gap + 2 * w, rowY, w, button.cy)},
        {kIdFingerprint, at(left + 4 * gap + 3 * w, rowY, w, button.cy)},
    }};
    return layout;
}

ScreenRect TitleTextRect(int clientWidth, const LayoutMetrics& m) {
    // The right edge leaves room for the three title buttons and five gaps.
    return {m.margin, 0, clientWidth - 3 * m.titleButton - 5 * m.titleGap, m.titleHeight};
}

namespace {

// Keeps [start, start + length) inside [low, high); too long a span starts at `low`.
int KeepInside(int start, int length, int low, int high) {
    // With start 900, length 300 in [0, 1000), the span moves to 700; a span filling or exceeding
    // the area starts at low.
    if (length < high - low) return std::max(low, std::min(start, high - length));
    return low;
}

}  // namespace

ScreenRect PlaceInArea(const ScreenRect& current, PixelSize size, const ScreenRect& padScreen,
                       const ScreenRect& workArea) {
    ScreenRect area = workArea;
    int left = current.left;
    int top = current.top;
    // Only a pad screen recentres the window; otherwise its current top-left is kept and merely
    // clamped into the work area.
    if (!padScreen.IsEmpty()) {
        area = padScreen;
        left = area.left + (area.Width() - size.cx) / 2;
        top = area.top + (area.Height() - size.cy) / 2;
    }
    left = KeepInside(left, size.cx, area.left, area.right);
    top = KeepInside(top, size.cy, area.top, area.bottom);
    return {left, top, left + size.cx, top + size.cy};
}

bool TitleTextKeeper::Update(const std::wstring& text, bool force) {
    // A differing text means a repaint, but only an unforced call stores it; an unchanged text
    // repaints only when forced.
    if (text != kept_) {
        // A forced call only repaints; its text (normally empty) does not replace the title.
        if (!force) kept_ = text;
        return true;
    }
    return force;
}

NormalisedRect NormaliseToScreen(const ScreenRect& r, const ScreenRect& padScreen, int monitorWidth,
                                 int monitorHeight) {
    // A zero monitor dimension returns all zeros rather than dividing by it.
    if (monitorWidth == 0 || monitorHeight == 0) return {};
    const float w = static_cast<float>(monitorWidth);
    const float h = static_cast<float>(monitorHeight);
    // The offsets are from the pad screen's corner but divided by the monitor's size, not the pad
    // screen's.
    return {static_cast<float>(r.left - padScreen.left) / w,
            static_cast<float>(r.top - padScreen.top) / h,
            static_cast<float>(r.right - padScreen.left) / w,
            static_cast<float>(r.bottom - padScreen.top) / h};
}
