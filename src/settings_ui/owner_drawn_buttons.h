// Buttons that draw themselves: pen-width dots and colour swatches of the settings page
// (one-of-many selectors that report a click with WM_STYLE_PICKED), and the image buttons
// of the signing window's title bar. Attach them to BS_OWNERDRAW push buttons of a
// ui::Dialog, which forwards WM_DRAWITEM to them.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/ui/dialog.h"

namespace Gdiplus {
class Image;
}

// A pen-width button: a dot of `dotRadius` inside a frame.
class CButtonCircle : public ui::Control {
public:
    void SetDotRadius(int radius) { dotRadius_ = radius; }
    int DotRadius() const { return dotRadius_; }
    void SetDotColor(COLORREF color) { dotColor_ = color; }
    void SetFillColor(COLORREF color) { fillColor_ = color; }
    void SetBorderColor(COLORREF color) { borderColor_ = color; }
    void SetSelectedBorderColor(COLORREF color) { selectedBorderColor_ = color; }
    void SetSelected(bool selected);
    bool IsSelected() const { return selected_; }

    void OnDrawItem(const DRAWITEMSTRUCT& item) override;
    // The dot's bounding box (x, y, size) for a client size; never negative.
    static RECT DotBox(int width, int height, int radius);

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    bool selected_ = false;
    int dotRadius_ = 0;
    COLORREF dotColor_ = 0;
    COLORREF fillColor_ = RGB(255, 255, 255);
    COLORREF borderColor_ = 0;
    COLORREF selectedBorderColor_ = 0;
};

// A pen-colour swatch: edge to edge when selected, inside a 3-pixel margin when not.
class CButtonColor : public ui::Control {
public:
    void SetFillColor(COLORREF color) { fillColor_ = color; }
    void SetMarginColor(COLORREF color) { marginColor_ = color; }
    void SetSelected(bool selected);
    bool IsSelected() const { return selected_; }

    void OnDrawItem(const DRAWITEMSTRUCT& item) override;

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    bool selected_ = false;
    COLORREF fillColor_ = 0;
    COLORREF marginColor_ = 0;
    int width_ = 0;  // taken at the first paint
    int height_ = 0;
};

// An image button with a hover image, drawn off screen and copied once per paint.
// GDI+ must be running while images are set and drawn.
class CButtonImage : public ui::Control {
public:
    CButtonImage();
    ~CButtonImage() override;

    // Loads a picture file; one that cannot be loaded gives an empty picture (nothing drawn).
    void SetNormalImage(const std::wstring& path);
    void SetHoverImage(const std::wstring& path);
    void SetBackgroundColor(COLORREF color) { backgroundColor_ = color; }
    // (Re)creates the off-screen surface at the client size; only while the button is
    // visible. Call again after the button was resized.
    void PrepareSurface();

    bool IsHovered() const { return current_ == Current::Hover; }
    void OnDrawItem(const DRAWITEMSTRUCT& item) override;

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    enum class Current { None, Normal, Hover };
    Gdiplus::Image* CurrentImage() const;

    RECT client_ = {};
    COLORREF backgroundColor_ = RGB(255, 255, 255);
    HDC memoryDc_ = nullptr;
    HBITMAP surface_ = nullptr;
    HGDIOBJ originalBitmap_ = nullptr;
    std::unique_ptr<Gdiplus::Image> normal_;
    std::unique_ptr<Gdiplus::Image> hover_;
    Current current_ = Current::None;
    bool trackingLeave_ = false;
};
