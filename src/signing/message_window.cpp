/*
 * Shows a text notice that closes itself. SetMessage stores the text and the duration, showing the
 * window starts a one-shot timer, and the timer's expiry posts WM_CLOSE. Painting clears the
 * client area to white and draws the text centred, so background erasing is suppressed.
 */
#include "signing/message_window.h"

#include <gdiplus.h>

#include "app/resource.h"

namespace {
constexpr UINT_PTR kCloseTimer = 1;
}

CKOMSGDialog::CKOMSGDialog() : ui::Dialog(IDD_NOTICE) {}

// Call before the window is shown: the duration is read only when WM_SHOWWINDOW arrives, and the
// text on each repaint.
void CKOMSGDialog::SetMessage(const std::wstring& text, int durationMs) {
    message_ = text;
    durationMs_ = durationMs;
}

bool CKOMSGDialog::OnInitDialog() {
    HICON icon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_NOTICE));
    SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    return true;
}

// Clears the width x height rectangle to opaque white, then draws bold 18-point black text centred
// both ways in it.
void CKOMSGDialog::PaintNotice(HDC dc, int width, int height, const std::wstring& text) {
    Gdiplus::Graphics graphics(dc);
    graphics.Clear(Gdiplus::Color(0xFFFFFFFF));
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);

    Gdiplus::FontFamily family(L"宋体");
    Gdiplus::Font font(&family, 18.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF000000));
    Gdiplus::RectF layout(0.0f, 0.0f, static_cast<Gdiplus::REAL>(width),
                          static_cast<Gdiplus::REAL>(height));
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &format, &brush);
}

bool CKOMSGDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_SHOWWINDOW:
        // A nonzero wParam means the window is being shown; returning false still lets the default
        // handling run.
        if (wParam) {
            SetTimer(kCloseTimer, static_cast<UINT>(durationMs_));
            InvalidateRect(Hwnd(), nullptr, FALSE);
        }
        return false;
    case WM_TIMER:
        if (wParam == kCloseTimer) {
            // Killing the timer first makes the close happen once, since a Windows timer keeps
            // firing until it is killed.
            KillTimer(kCloseTimer);
            PostMessageW(Hwnd(), WM_CLOSE, 0, 0);  // ends as if cancelled
            return true;
        }
        return false;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Hwnd(), &ps);
        RECT client;
        GetClientRect(Hwnd(), &client);
        // The client rectangle starts at 0, 0, so right and bottom are its width and height.
        PaintNotice(dc, client.right, client.bottom, message_);
        EndPaint(Hwnd(), &ps);
        return true;
    }
    case WM_ERASEBKGND:
        *result = 1;  // WM_PAINT covers the whole client area
        return true;
    default:
        return false;
    }
}
