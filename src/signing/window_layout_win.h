// Applies the signing window's geometry to a real dialog: control positions, placement on
// the right screen, the drawn title bar, dragging by it, and the pad zones' rectangles.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "signing/window_layout.h"

#include "signing/window_dpi.h"

// The window's own dots per inch (per monitor) where the system can tell it, otherwise the
// horizontal logical dots per inch of the system; 96 when unreadable.
int WindowDpi(HWND hwnd);
// Turns the dialog manager's own rescaling off for a dialog that lays itself out: on a
// change of dpi it neither resizes the dialog nor moves, resizes or re-fonts its controls.
// False where the system has no such switch (it then does not rescale dialogs either).
bool KeepOwnLayoutOnDpiChange(HWND dialog);
// The system's answers (user32's per-monitor entries where it has them), and where the two
// calls above take theirs from: the system's unless another source was set (null: the
// system's again), as tests do to stand for monitors of other scales.
DpiSystem& SystemDpi();
void SetDpiSystem(DpiSystem* system);

// Messages of per-monitor dpi that the system's headers for this program's target lack
// (Windows 10 1703 and later): a child after its parent's change of dpi, and the size a
// window wants at a new dpi (wParam the dpi, lParam the SIZE to fill; TRUE when filled).
constexpr UINT kWmDpiChangedAfterParent = 0x02E3;
constexpr UINT kWmGetDpiScaledSize = 0x02E4;
// Client size of a dialog's control (zero when there is no such control).
PixelSize ControlClientSize(HWND dialog, int id);
// A control's rectangle in desktop pixels (all zero when there is no such control).
ScreenRect ControlWindowRect(HWND dialog, int id);

// What the layout of the signing window depends on. `buttonSize` is the size of the text
// buttons (201, 202, 203, 1016); `checkBox` that of check box 1015, which is measured each
// time when left zero.
struct LayoutParams {
    CanvasInputs canvas;
    PixelSize buttonSize;
    PixelSize checkBox;
    int dpi = 96;
};

// The canvas and client size for the check box and pad.
PixelSize CurrentCanvasSize(HWND dialog, const LayoutParams& p);
PixelSize CurrentClientSize(HWND dialog, const LayoutParams& p);
// The window size for that client size, with the dialog's styles.
PixelSize CurrentWindowSize(HWND dialog, const LayoutParams& p);

// Moves every control for the client width `clientWidth`, rebuilds the title-bar buttons'
// drawing surfaces and invalidates the title bar. False, with nothing moved, when the
// dialog has no canvas control. The caller takes the canvas size from `*out` and then
// updates the pad zones.
bool LayoutControls(HWND dialog, int clientWidth, const LayoutParams& p,
                    WindowLayout* out = nullptr);

// Sizes the window for the layout and shows it topmost: centred on `padScreen` when that is
// not empty, otherwise where it is, kept inside the work area of its nearest monitor.
// Answers the window rectangle it was given. With `show` false only size and position
// change: the window keeps its visibility, activation and place in the Z order.
ScreenRect PlaceWindow(HWND dialog, const LayoutParams& p, const ScreenRect& padScreen,
                       bool show = true);

// The work area of the monitor nearest to a window, also when the window lies on no monitor
// at all; false when no monitor answers.
bool NearestWorkArea(HWND window, ScreenRect* area);

// The drawn title bar: blue band, the current document's name in "宋体", ellipsis at the end.
class CTitleBar {
public:
    // Draws when the text changed or `force` is set (a forced call redraws the kept text,
    // whatever it passes). Answers whether it drew.
    bool Draw(HWND dialog, const std::wstring& text, bool force, int dpi);
    const std::wstring& Text() const { return keeper_.Kept(); }

    // The band and text alone, on any device context (also used for printing and tests).
    static void Paint(HDC dc, int clientWidth, const std::wstring& text, int dpi);

    static constexpr COLORREF kBandColor = 0xFF9600;  // red 0, green 150, blue 255
    static constexpr COLORREF kTextColor = 0x424206;

private:
    TitleTextKeeper keeper_;
};

// WM_NCHITTEST for the signing window: HTCAPTION inside the title bar (so the window is
// dragged by it), otherwise `otherwise` (normally the default answer).
LRESULT TitleBarHitTest(HWND dialog, LPARAM screenPoint, int dpi, LRESULT otherwise);

// Desktop rectangles of the eight pad zones, in key-action order.
std::array<ScreenRect, 8> PadZoneWindowRects(HWND dialog);
