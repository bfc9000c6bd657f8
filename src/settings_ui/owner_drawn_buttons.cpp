/*
 * Draws and drives three kinds of owner-drawn button. The width and colour buttons keep their own
 * selected flag. A click on an unselected one sets the flag and posts WM_STYLE_PICKED to the
 * parent, with the button's handle in wParam and 1 for a width or 0 for a colour in lParam; a
 * click on the selected one is consumed. SetSelected is how the parent sets or clears the flag and
 * forces a repaint. The image button loads its pictures once, paints into an off-screen bitmap
 * that PrepareSurface must create first, and switches between its normal and hover pictures as the
 * mouse enters and leaves.
 */
#include "settings_ui/owner_drawn_buttons.h"

#include <algorithm>

// GDI+ needs min/max from somewhere; NOMINMAX keeps windows.h from providing them.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "app/messages.h"

namespace {

// Full alpha is added because a COLORREF carries no alpha, and a GDI+ colour with alpha 0 would be
// fully transparent.
Gdiplus::Color Opaque(COLORREF c) {
    return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

void FillSolid(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Repaints the whole button. A posted WM_PAINT carries no update region and would paint
// nothing, so the client area is invalidated instead.
void Repaint(HWND hwnd, bool erase) {
    // A null handle is ignored, so selection can be set before the button has a window.
    if (hwnd) InvalidateRect(hwnd, nullptr, erase ? TRUE : FALSE);
}

}  // namespace

// --- CButtonCircle ---------------------------------------------------------------------

void CButtonCircle::SetSelected(bool selected) {
    selected_ = selected;
    Repaint(Hwnd(), true);
}

RECT CButtonCircle::DotBox(int width, int height, int radius) {
    // Centre taken as w × 0.5 in single precision less 0.9, truncated toward zero.
    const int cx = static_cast<int>(static_cast<double>(static_cast<float>(width) * 0.5f) - 0.9);
    const int cy = static_cast<int>(static_cast<double>(static_cast<float>(height) * 0.5f) - 0.9);
    RECT box;
    // With radius 3 and a 30x28 client the centre is (14, 13) and the box (11, 10)-(17, 16). When
    // the centre is nearer the edge than the radius, the box is pushed to 0 instead of going
    // negative, so it then lies off centre.
    box.left = std::max(0, cx - radius);
    box.top = std::max(0, cy - radius);
    box.right = box.left + 2 * radius;
    box.bottom = box.top + 2 * radius;
    return box;
}

void CButtonCircle::OnDrawItem(const DRAWITEMSTRUCT& item) {
    const int w = item.rcItem.right - item.rcItem.left;
    const int h = item.rcItem.bottom - item.rcItem.top;
    Gdiplus::Graphics g(item.hDC);
    g.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);

    // The 2-pixel frame is stroked on the rectangle one pixel in from the right and bottom edges.
    // The fill starts 2 pixels in and is 5 narrower than the client, so for w = 30 it covers x
    // from 2 up to 27, inside the frame.
    Gdiplus::Pen frame(Opaque(selected_ ? selectedBorderColor_ : borderColor_), 2.0f);
    g.DrawRectangle(&frame, 0, 0, w - 1, h - 1);
    Gdiplus::SolidBrush fill(Opaque(fillColor_));
    g.FillRectangle(&fill, 2, 2, w - 5, h - 5);
    const RECT dot = DotBox(w, h, dotRadius_);
    Gdiplus::SolidBrush dotBrush(Opaque(dotColor_));
    g.FillEllipse(&dotBrush, static_cast<INT>(dot.left), static_cast<INT>(dot.top),
                  static_cast<INT>(dot.right - dot.left), static_cast<INT>(dot.bottom - dot.top));
}

bool CButtonCircle::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_LBUTTONDOWN) return false;
    if (selected_) {
        *result = 0;  // already the chosen width: swallowed
        return true;
    }
    selected_ = true;
    PostMessageW(GetParent(Hwnd()), WM_STYLE_PICKED, reinterpret_cast<WPARAM>(Hwnd()), 1);
    return false;
}

// --- CButtonColor ----------------------------------------------------------------------

void CButtonColor::SetSelected(bool selected) {
    selected_ = selected;
    Repaint(Hwnd(), true);
}

void CButtonColor::OnDrawItem(const DRAWITEMSTRUCT& item) {
    // The client size is read only while both cached values are zero, so it is fetched at the
    // first paint and reused afterwards.
    if (width_ == 0 && height_ == 0) {
        RECT client = {};
        GetClientRect(item.hwndItem, &client);
        width_ = client.right - client.left;
        height_ = client.bottom - client.top;
    }
    const RECT whole = {0, 0, width_, height_};
    // Selected: the whole swatch and its inner part both get the fill colour, so it looks edge to
    // edge. Unselected: the whole is painted in the margin colour and the fill covers only the
    // part 3 pixels in, for example 19x19 of a 25x25 swatch.
    FillSolid(item.hDC, whole, selected_ ? fillColor_ : marginColor_);
    const RECT inner = {3, 3, width_ - 3, height_ - 3};
    // A swatch 6 pixels or less across has no inner part, so when unselected it shows only the
    // margin colour.
    if (inner.right > inner.left && inner.bottom > inner.top)
        FillSolid(item.hDC, inner, fillColor_);
}

bool CButtonColor::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_LBUTTONDOWN) return false;
    if (selected_) {
        *result = 0;  // clicking the chosen colour again changes nothing
        return true;
    }
    // The flag is set and the swatch repainted before the parent hears of it; the message is
    // posted, so the parent handles it after this click. Returning false leaves the click to the
    // rest of the message handling.
    selected_ = true;
    Repaint(Hwnd(), false);
    PostMessageW(GetParent(Hwnd()), WM_STYLE_PICKED, reinterpret_cast<WPARAM>(Hwnd()), 0);
    return false;
}

// --- CButtonImage ----------------------------------------------------------------------

namespace {

std::unique_ptr<Gdiplus::Image> LoadPicture(const std::wstring& path) {
    // Decoded once, here. A missing or undecodable file leaves no picture.
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromFile(path.c_str()));
    // A picture that decodes with a width of 0 counts as a failed load too.
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return nullptr;
    return image;
}

}  // namespace

CButtonImage::CButtonImage() = default;

CButtonImage::~CButtonImage() {
    if (memoryDc_) {
        // The DC's first bitmap goes back in before the DC is deleted, so the surface is no longer
        // selected anywhere when it is deleted.
        if (originalBitmap_) SelectObject(memoryDc_, originalBitmap_);
        DeleteDC(memoryDc_);
    }
    if (surface_) DeleteObject(surface_);
}

void CButtonImage::SetNormalImage(const std::wstring& path) {
    normal_ = LoadPicture(path);
    // Only the first normal picture moves the state out of None; a later call keeps a current
    // hover state.
    if (current_ == Current::None) current_ = Current::Normal;
}

void CButtonImage::SetHoverImage(const std::wstring& path) {
    hover_ = LoadPicture(path);
}

Gdiplus::Image* CButtonImage::CurrentImage() const {
    switch (current_) {
    case Current::Normal:
        return normal_.get();
    case Current::Hover:
        return hover_.get();
    default:
        return nullptr;
    }
}

void CButtonImage::PrepareSurface() {
    HWND hwnd = Hwnd();
    if (!hwnd || !IsWindowVisible(hwnd)) return;
    GetClientRect(hwnd, &client_);
    // The window's device context is only borrowed to make compatible objects: a common
    // DC held for the life of the button would be one less for everybody else.
    HDC windowDc = GetDC(hwnd);
    if (!windowDc) return;
    // The memory DC is made once and reused. Each call makes a new bitmap at the current client
    // size, at least 1x1.
    if (!memoryDc_) memoryDc_ = CreateCompatibleDC(windowDc);
    if (memoryDc_) {
        HBITMAP bitmap = CreateCompatibleBitmap(windowDc, std::max<LONG>(client_.right, 1),
                                                std::max<LONG>(client_.bottom, 1));
        if (bitmap) {
            // The new bitmap is selected before the old surface is deleted, so the deleted one is
            // never still selected. Only the very first SelectObject result is kept, as that is
            // the DC's own bitmap, which the destructor restores.
            HGDIOBJ previous = SelectObject(memoryDc_, bitmap);
            if (!originalBitmap_) originalBitmap_ = previous;
            if (surface_) DeleteObject(surface_);
            surface_ = bitmap;
        }
    }
    ReleaseDC(hwnd, windowDc);
}

void CButtonImage::OnDrawItem(const DRAWITEMSTRUCT& item) {
    // Until PrepareSurface has run on a visible button, nothing is painted. Otherwise the
    // background is cleared and the current picture is stretched over the client area off screen,
    // then one BitBlt copies the result. With no picture for the current state, only the
    // background shows.
    if (!memoryDc_ || !surface_) return;
    FillSolid(memoryDc_, client_, backgroundColor_);
    if (Gdiplus::Image* image = CurrentImage()) {
        Gdiplus::Graphics g(memoryDc_);
        g.DrawImage(image, static_cast<INT>(client_.left), static_cast<INT>(client_.top),
                    static_cast<INT>(client_.right - client_.left),
                    static_cast<INT>(client_.bottom - client_.top));
    }
    BitBlt(item.hDC, 0, 0, client_.right - client_.left, client_.bottom - client_.top, memoryDc_,
           client_.left, client_.top, SRCCOPY);
}

bool CButtonImage::OnMessage(UINT message, WPARAM, LPARAM, LRESULT*) {
    switch (message) {
    case WM_MOUSEMOVE:
        if (current_ != Current::Hover) {
            current_ = Current::Hover;
            Repaint(Hwnd(), false);
        }
        // Ask for WM_MOUSELEAVE, so that the normal image comes back when the mouse goes.
        if (!trackingLeave_) {
            // TrackMouseEvent arms a single WM_MOUSELEAVE. The flag stops it being re-armed on
            // every move, and WM_MOUSELEAVE clears the flag so the next entry arms it again.
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, Hwnd(), 0};
            trackingLeave_ = TrackMouseEvent(&track) != FALSE;
        }
        return false;
    case WM_MOUSELEAVE:
        trackingLeave_ = false;
        current_ = Current::Normal;
        Repaint(Hwnd(), false);
        return false;
    default:
        return false;
    }
}
