// Geometry of the signing window: scaled design values, the canvas size per pad, the client
// size, where every control goes, where the window goes, and the pad-screen zones.
// Platform-neutral; window_layout_win.h applies it to a real dialog.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devices/pen_display_locator.h"  // ScreenRect

// MulDiv as Windows computes it: number × numerator ÷ denominator through a 64-bit product,
// rounded half away from zero; -1 when the denominator is 0 or the result does not fit.
int MulDivRound(int number, int numerator, int denominator);

// Horizontal dots per inch of the window, 96 when it could not be read or is not positive.
inline int EffectiveDpi(int dpi) {
    return dpi > 0 ? dpi : 96;
}


// Design values at 96 dpi, scaled to the window's dpi.
struct LayoutMetrics {
    int dpi = 96;
    int titleHeight = 35;
    int titleButton = 24;
    int titleGap = 6;
    int margin = 10;
    int gapAboveCheck = 6;
    int gapAboveCanvas = 6;
    int gapAboveButtons = 7;
    int gapBelowButtons = 8;
    int buttonGap = 10;
    int titleTextMin = 120;
};
LayoutMetrics ScaledMetrics(int dpi);

struct PixelSize {
    int cx = 0;
    int cy = 0;
};
inline bool operator==(PixelSize a, PixelSize b) {
    return a.cx == b.cx && a.cy == b.cy;
}

// What the canvas size depends on besides the metrics.
struct CanvasInputs {
    int32_t activeDevice = 0;  // DeviceKind: 1 YZ, 3 UG05, 5 UG1040, 6 CS06/CS03, ...
    uint32_t xRange = 0;       // CS06/CS03 ranges from the backend
    uint32_t yRange = 0;
    bool hasUg1040Area = false;  // the UG1040 answered GetScreenArea
    ScreenRect ug1040Area;
    bool yzWithScreen = false;  // a YZ pad with a screen is connected
};

// The unscaled canvas size wanted for the pad.
PixelSize WantedCanvasSize(const CanvasInputs& in);
// Widest of the title bar, the check box and the button row; the canvas must reach it.
int MinimumClientWidth(const LayoutMetrics& m, PixelSize checkBox, PixelSize button);
// The canvas size after widening to the minimum (aspect kept) and the CS06/CS03 aspect rule.
PixelSize CanvasSize(const CanvasInputs& in, const LayoutMetrics& m, PixelSize checkBox,
                     PixelSize button);
PixelSize ClientSize(const LayoutMetrics& m, PixelSize checkBox, PixelSize button,
                     PixelSize canvas);

// Control ids laid out by ComputeLayout (the signing window's resource ids).
enum LayoutControlId : int {
    kIdConfirm = 201,
    kIdResign = 202,
    kIdCancel = 203,
    kIdCanvas = 204,
    kIdAutoFit = 1015,
    kIdFingerprint = 1016,
    kIdTitleSettings = 1018,
    kIdTitleMinimize = 1019,
    kIdTitleClose = 1020,
};

struct ControlRect {
    int id = 0;
    ScreenRect rect;  // client coordinates of the dialog
};

// Every control position for a client width, in the order they are moved.
struct WindowLayout {
    PixelSize canvas;
    ScreenRect titleBar;  // the area the title bar paints
    std::array<ControlRect, 9> controls;
    const ScreenRect& Of(int id) const;
};
WindowLayout ComputeLayout(int clientWidth, const LayoutMetrics& m, PixelSize checkBox,
                           PixelSize button, PixelSize canvas);

// Where the title text goes for a client width (left inset margin, right clear of the buttons).
ScreenRect TitleTextRect(int clientWidth, const LayoutMetrics& m);

// Where the window goes. `current` is its present window rectangle (only its position counts
// unless a pad screen is given), `size` its new window size. With a non-empty `padScreen`
// the window is centred on it; otherwise it keeps its place inside `workArea`. Either way
// it is kept inside the area; a window larger than the area is aligned to its top-left.
ScreenRect PlaceInArea(const ScreenRect& current, PixelSize size, const ScreenRect& padScreen,
                       const ScreenRect& workArea);

// The title text the bar shows, kept for the life of the window. Update answers whether
// the bar is to be drawn: a new text is kept and drawn; a forced call redraws the kept
// text whatever it passes; an unchanged text is not redrawn unless forced.
class TitleTextKeeper {
public:
    bool Update(const std::wstring& text, bool force);
    const std::wstring& Kept() const { return kept_; }

private:
    std::wstring kept_;
};

// The eight pad zones in key-action order (zone index + 1 is the key action code).
constexpr std::array<int, 8> kPadZoneIds = {kIdCancel,        kIdResign,    kIdConfirm,
                                            kIdFingerprint,   kIdAutoFit,   kIdTitleSettings,
                                            kIdTitleMinimize, kIdTitleClose};

// A rectangle as fractions of a pad screen (YZ pads take their zones this way).
struct NormalisedRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};
// `windowRect` (desktop pixels) relative to the pad screen's top-left corner, divided by the
// width and height of the monitor that holds the window. Zero width or height gives zeros.
NormalisedRect NormaliseToScreen(const ScreenRect& windowRect, const ScreenRect& padScreen,
                                 int monitorWidth, int monitorHeight);
