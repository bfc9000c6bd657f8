/*
 * Lays out, places and draws the signing window on a real Windows dialog. Questions about dots per
 * inch go through a replaceable `DpiSystem`: by default this is `User32Dpi`, and `SetDpiSystem`
 * can swap in another source. The size functions all follow one chain from `LayoutParams`:
 * `ScaledMetrics`, then the check-box size, then `CanvasSize`, then `ClientSize`, then the window
 * frame. `LayoutControls` moves the controls along that same chain, and `PlaceWindow` sizes and
 * positions the dialog within the work area of its nearest monitor. `CTitleBar` paints the title
 * band with GDI and then repaints the title buttons over it, and `TitleBarHitTest` makes that band
 * drag the window.
 */
#include "signing/window_layout_win.h"

#include <vector>

#include "settings_ui/owner_drawn_buttons.h"

namespace {

// Ids of the title-bar buttons. Their surfaces are rebuilt after each layout, and they are
// repainted after each title-bar draw.
constexpr int kTitleButtons[] = {kIdTitleSettings, kIdTitleMinimize, kIdTitleClose};

// Copies each field as it is, so right and bottom stay exclusive edges.
ScreenRect FromRect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// User32 entries of newer systems (Windows 10 1607 and later), looked up at run time.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND window);
using SetDialogDpiChangeBehaviorFn = BOOL(WINAPI*)(HWND dialog, int mask, int values);
using SetDialogControlDpiChangeBehaviorFn = BOOL(WINAPI*)(HWND control, int mask, int values);
constexpr int kDialogDisableAll = 0x0001;          // DDC_DISABLE_ALL
constexpr int kControlDisableFontUpdate = 0x0001;  // DCDC_DISABLE_FONT_UPDATE
constexpr int kControlDisableRelayout = 0x0002;    // DCDC_DISABLE_RELAYOUT

// `GetModuleHandleW` only finds a module already loaded and does not load it. The result is null
// when the module or the export is missing, so every caller tests the pointer before calling it.
template <class Fn>
Fn User32Entry(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

// Callback for `EnumChildWindows`: `list` is the address of the vector passed as the LPARAM.
// Returning TRUE lets the enumeration go on until every descendant has been collected.
BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<NativeWindow>*>(list)->push_back(child);
    return TRUE;
}

// The real `DpiSystem`. Each optional user32 entry is looked up once, in a function-local static,
// on its first use.
class User32Dpi : public DpiSystem {
public:
    int PerWindowDpi(NativeWindow window) override {
        static const GetDpiForWindowFn getDpiForWindow =
            User32Entry<GetDpiForWindowFn>("GetDpiForWindow");
        // Answers 0 when the entry is missing or the window is null, and leaves the fallback to
        // the caller.
        return getDpiForWindow && window ? static_cast<int>(getDpiForWindow(Hwnd(window))) : 0;
    }
    int DeviceContextDpi(NativeWindow window) override {
        // The device context's horizontal logical dpi, or 0 when no device context can be had. The
        // context is released before returning.
        HDC dc = GetDC(Hwnd(window));
        if (!dc) return 0;
        const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(Hwnd(window), dc);
        return dpi;
    }
    std::vector<NativeWindow> ChildWindows(NativeWindow dialog) override {
        std::vector<NativeWindow> children;
        EnumChildWindows(Hwnd(dialog), CollectChild, reinterpret_cast<LPARAM>(&children));
        return children;
    }
    bool DisableDialogRescaling(NativeWindow dialog) override {
        static const SetDialogDpiChangeBehaviorFn setDialog =
            User32Entry<SetDialogDpiChangeBehaviorFn>("SetDialogDpiChangeBehavior");
        // The mask chooses which bits change and the values set them, so passing the same flag in
        // both turns it on. Answers false when the entry is missing or the call fails.
        return setDialog && setDialog(Hwnd(dialog), kDialogDisableAll, kDialogDisableAll) != FALSE;
    }
    bool DisableControlRescaling(NativeWindow control) override {
        static const SetDialogControlDpiChangeBehaviorFn setControl =
            User32Entry<SetDialogControlDpiChangeBehaviorFn>("SetDialogControlDpiChangeBehavior");
        // Stops the dialog manager from both re-fonting the control and moving it on a dpi change.
        const int flags = kControlDisableFontUpdate | kControlDisableRelayout;
        return setControl && setControl(Hwnd(control), flags, flags) != FALSE;
    }

private:
    static HWND Hwnd(NativeWindow window) { return static_cast<HWND>(window); }
};

// Not owned: whoever sets it must keep the object alive until it is set back to null.
DpiSystem* g_dpiSystem = nullptr;  // null: the system's

// Resolved on every query, so a `SetDpiSystem` call takes effect on the very next one.
DpiSystem& CurrentDpiSystem() {
    return g_dpiSystem ? *g_dpiSystem : SystemDpi();
}

}  // namespace

// A function-local static, built on first use and shared by every caller.
DpiSystem& SystemDpi() {
    static User32Dpi system;
    return system;
}

void SetDpiSystem(DpiSystem* system) {
    g_dpiSystem = system;
}

int WindowDpi(HWND hwnd) {
    return WindowDpiOf(CurrentDpiSystem(), hwnd);
}

bool KeepOwnLayoutOnDpiChange(HWND dialog) {
    return KeepOwnLayoutOnDpiChange(CurrentDpiSystem(), dialog);
}

PixelSize ControlClientSize(HWND dialog, int id) {
    RECT r = {};
    HWND control = GetDlgItem(dialog, id);
    // Answers an all-zero size when the control is missing or `GetClientRect` fails.
    if (!control || !GetClientRect(control, &r)) return {};
    return {r.right - r.left, r.bottom - r.top};
}

ScreenRect ControlWindowRect(HWND dialog, int id) {
    RECT r = {};
    HWND control = GetDlgItem(dialog, id);
    if (!control || !GetWindowRect(control, &r)) return {};
    return FromRect(r);
}

namespace {
// A preset size is used only when both sides are positive. A half-set value such as {0, 18} falls
// back to measuring the `kIdAutoFit` control's client area.
PixelSize CheckBoxSize(HWND dialog, const LayoutParams& p) {
    if (p.checkBox.cx > 0 && p.checkBox.cy > 0) return p.checkBox;
    return ControlClientSize(dialog, kIdAutoFit);
}
}  // namespace

PixelSize CurrentCanvasSize(HWND dialog, const LayoutParams& p) {
    return CanvasSize(p.canvas, ScaledMetrics(p.dpi), CheckBoxSize(dialog, p), p.buttonSize);
}

PixelSize CurrentClientSize(HWND dialog, const LayoutParams& p) {
    const PixelSize check = CheckBoxSize(dialog, p);
    const LayoutMetrics m = ScaledMetrics(p.dpi);
    // The canvas size is computed first because `ClientSize` needs it along with the same metrics
    // and check-box size.
    return ClientSize(m, check, p.buttonSize, CanvasSize(p.canvas, m, check, p.buttonSize));
}

PixelSize CurrentWindowSize(HWND dialog, const LayoutParams& p) {
    const PixelSize client = CurrentClientSize(dialog, p);
    RECT frame = {0, 0, client.cx, client.cy};
    // Grows the client rectangle by the frame that the dialog's current style and extended style
    // add. FALSE means there is no menu bar.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    return {frame.right - frame.left, frame.bottom - frame.top};
}

bool LayoutControls(HWND dialog, int clientWidth, const LayoutParams& p, WindowLayout* out) {
    // Without the canvas control the function returns before computing or moving anything.
    if (!GetDlgItem(dialog, kIdCanvas)) return false;
    const LayoutMetrics m = ScaledMetrics(p.dpi);
    const PixelSize check = CheckBoxSize(dialog, p);
    const PixelSize canvas = CanvasSize(p.canvas, m, check, p.buttonSize);
    // Computed through the same chain as `CurrentClientSize`, so the positions match the size that
    // the window is given.
    const WindowLayout layout = ComputeLayout(clientWidth, m, check, p.buttonSize, canvas);

    for (const ControlRect& c : layout.controls) {
        HWND control = GetDlgItem(dialog, c.id);
        // A missing control is skipped and the rest are still placed.
        if (!control) continue;
        // SWP_NOZORDER keeps the controls' order, and SWP_NOACTIVATE avoids taking focus while
        // controls are moved.
        SetWindowPos(control, nullptr, c.rect.left, c.rect.top, c.rect.Width(), c.rect.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The title-bar buttons draw through surfaces of their size: rebuild them.
    for (int id : kTitleButtons) {
        // Only controls whose wrapper is a `CButtonImage` have their surface rebuilt for the new
        // size.
        if (auto* button =
                dynamic_cast<CButtonImage*>(ui::Control::FromHwnd(GetDlgItem(dialog, id)))) {
            button->PrepareSurface();
        }
    }
    const RECT title = {0, 0, clientWidth, m.titleHeight};
    // Only the title band is invalidated. FALSE leaves the background unerased, because `Paint`
    // fills the whole band itself.
    InvalidateRect(dialog, &title, FALSE);
    // `*out` is written only on success.
    if (out) *out = layout;
    return true;
}

ScreenRect PlaceWindow(HWND dialog, const LayoutParams& p, const ScreenRect& padScreen, bool show) {
    const PixelSize size = CurrentWindowSize(dialog, p);

    RECT current = {};
    GetWindowRect(dialog, &current);

    ScreenRect work;
    // When no monitor answers, the primary monitor's work area from SPI_GETWORKAREA is used
    // instead.
    if (!NearestWorkArea(dialog, &work)) {
        RECT primary = {};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &primary, 0);
        work = FromRect(primary);
    }

    const ScreenRect placed = PlaceInArea(FromRect(current), size, padScreen, work);
    // With `show` false, SWP_NOZORDER makes the HWND_TOPMOST argument ignored, so the Z order is
    // untouched. With `show` true the window is made topmost and shown, and it may be activated.
    SetWindowPos(dialog, HWND_TOPMOST, placed.left, placed.top, size.cx, size.cy,
                 show ? SWP_SHOWWINDOW : SWP_NOACTIVATE | SWP_NOZORDER);
    return placed;
}

bool NearestWorkArea(HWND window, ScreenRect* area) {
    // Nearest, not "none": a window left on a screen that has gone (a pad display unplugged)
    // still belongs with the monitor closest to where it was.
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    // `GetMonitorInfoW` requires `cbSize` to be set before the call.
    info.cbSize = sizeof(info);
    // On failure `*area` is left untouched.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    *area = FromRect(info.rcWork);
    return true;
}

// --- Title bar -------------------------------------------------------------------------

void CTitleBar::Paint(HDC dc, int clientWidth, const std::wstring& text, int dpi) {
    const LayoutMetrics m = ScaledMetrics(dpi);
    // A negative height asks for the character height in pixels: 20 at 96 dpi, scaled by the
    // metrics' dpi. For example, at 144 dpi `MulDivRound(20, 144, 96)` gives 30, so the height is
    // -30.
    HFONT font = CreateFontW(-MulDivRound(20, m.dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, FF_SWISS, L"宋体");
    const RECT band = {0, 0, clientWidth, m.titleHeight};
    // The brush is created and deleted on each paint, so nothing is kept between calls.
    HBRUSH brush = CreateSolidBrush(kBandColor);
    FillRect(dc, &band, brush);
    DeleteObject(brush);

    // When `CreateFontW` fails, the text is drawn in the device context's current font.
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, kTextColor);
    const ScreenRect t = TitleTextRect(clientWidth, m);
    RECT textRect = {t.left, t.top, t.right, t.bottom};
    // Drawing is skipped when the window is too narrow to leave the text any width, or when there
    // is no text. DT_NOPREFIX keeps '&' literal, and DT_VCENTER only works together with
    // DT_SINGLELINE.
    if (textRect.right > textRect.left && !text.empty()) {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT);
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    // The old font is selected back before the new one is deleted, so a font is never deleted
    // while it is still selected.
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
}

bool CTitleBar::Draw(HWND dialog, const std::wstring& text, bool force, int dpi) {
    // `keeper_` decides whether anything changed. When it answers false, nothing is drawn.
    if (!keeper_.Update(text, force)) return false;
    // With no dialog the text is still kept, and the call counts as drawn.
    if (!dialog) return true;
    if (force) {
        for (int id : kTitleButtons) {
            // A forced draw also erases the buttons' backgrounds, not only their faces.
            if (HWND b = GetDlgItem(dialog, id)) InvalidateRect(b, nullptr, TRUE);
        }
    }
    RECT client = {};
    GetClientRect(dialog, &client);
    // Paints at once through a window device context instead of waiting for WM_PAINT, and always
    // with the kept text.
    if (HDC dc = GetDC(dialog)) {
        Paint(dc, client.right, keeper_.Kept(), dpi);
        ReleaseDC(dialog, dc);
    }
    for (int id : kTitleButtons) {
        if (HWND b = GetDlgItem(dialog, id)) {
            InvalidateRect(b, nullptr, FALSE);
            // `UpdateWindow` repaints each button now, after the band, rather than at the next
            // WM_PAINT.
            UpdateWindow(b);
        }
    }
    return true;
}

LRESULT TitleBarHitTest(HWND dialog, LPARAM screenPoint, int dpi, LRESULT otherwise) {
    // Coordinates are signed: a point on a monitor left of or above the primary is negative.
    POINT pt = {static_cast<short>(LOWORD(screenPoint)), static_cast<short>(HIWORD(screenPoint))};
    ScreenToClient(dialog, &pt);
    RECT client = {};
    GetClientRect(dialog, &client);
    // The band spans client x from 0 up to the client width and client y from 0 up to the scaled
    // title height. Points outside it, including points on the frame, get `otherwise`.
    if (pt.x >= 0 && pt.x < client.right && pt.y >= 0 && pt.y < ScaledMetrics(dpi).titleHeight) {
        return HTCAPTION;
    }
    return otherwise;
}

std::array<ScreenRect, 8> PadZoneWindowRects(HWND dialog) {
    // Starts all zero. A missing zone control leaves its entry as an all-zero rectangle.
    std::array<ScreenRect, 8> zones = {};
    for (size_t i = 0; i < kPadZoneIds.size(); ++i)
        zones[i] = ControlWindowRect(dialog, kPadZoneIds[i]);
    return zones;
}
