// The stroke canvas: pen samples become anti-aliased ink in an off-screen 32-bit picture with a
// transparent background, which is shown scaled onto the signing window's canvas control over
// white. Owned by the signing window and used only on its user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "signing/ink/ink_canvas.h"
#include "signing/ink/ink_types.h"
#include "signing/ink/resample.h"
#include "signing/evidence/pen_record.h"

namespace Gdiplus {
class Bitmap;
}
class Settings;

// The pen a sample is drawn with for the active device: the colour of the settings (the UG05
// looks its own up) and, at full pressure, penSize * 5 + 1 for the UG05, penWidth otherwise.
InkPen PenForDevice(const Settings& settings, int activeDevice);

// What the canvas reads from the signing window, each time it needs it.
struct CanvasWindow {
    // The window's activeDevice (a device kind).
    std::function<int()> activeDevice;
    // The pen for it; usually PenForDevice(settings, activeDevice).
    std::function<InkPen()> pen;
    // The YZ pad's x range / y range, 0 while unknown; may be empty.
    std::function<float()> yzAspectRatio;
    // Milliseconds; empty means timeGetTime.
    std::function<uint32_t()> clock;
};

class CStrokeCanvas {
public:
    explicit CStrokeCanvas(CanvasWindow window);
    ~CStrokeCanvas();
    CStrokeCanvas(const CStrokeCanvas&) = delete;
    CStrokeCanvas& operator=(const CStrokeCanvas&) = delete;

    // Builds a new, empty canvas for the active device over the canvas control `view` of
    // viewWidth x viewHeight screen pixels. Returns false when nothing was built (no pad whose
    // size is known yet, no control, or a size that gives no pixels).
    bool CreateCanvas(HWND view, int viewWidth, int viewHeight);
    // Drops the canvas picture (the active device changed); the control's DCs stay.
    void DestroyCanvas();
    // Empties the ink and the pen's record, and whitens the control (the control only after
    // CreateCanvas).
    void ClearCanvas();
    // Rasterises one sample: a round-capped line from the previous sample, or a dot after a lift.
    void DrawSample(const InkSample& sample);
    // Any record with float x, y and pressure (the pads' PenSample).
    template <class Sample>
    void DrawSample(const Sample& sample) {
        DrawSample(InkSample{sample.x, sample.y, sample.pressure});
    }
    // Copies the canvas onto the control. Unless `force`, at most once per 50 ms (16 ms for the
    // CS06/CS03). Returns true when it drew.
    bool PresentCanvas(bool force, bool whitenFirst);
    // UG05 only: replaces the ink by the picture the pad rendered (dark pixels become ink of
    // the pen colour). False, with an empty canvas, when the picture holds no ink.
    bool ImportDevicePicture(Gdiplus::Bitmap* picture);
    // At window destruction: gives the control's device contexts back.
    void ReleaseCanvasDC();
    void ResetLastSample();

    bool HasCanvas() const { return ink_.HasPixels(); }
    int canvasWidth() const { return ink_.width(); }
    int canvasHeight() const { return ink_.height(); }
    int viewWidth() const { return viewWidth_; }
    int viewHeight() const { return viewHeight_; }
    // The window's active device kind, and canvas pixels per view pixel for it.
    int activeDevice() const;
    float inkScale() const;
    const InkBox& inkBounds() const { return ink_.bounds(); }
    void SetInkBounds(const InkBox& box) { ink_.SetBounds(box); }
    const InkSample& lastSample() const { return ink_.lastSample(); }
    uint32_t lastPresentTime() const { return lastPresentTime_; }
    // Non-premultiplied ARGB, bytes blue, green, red, alpha; stride canvasWidth * 4.
    const uint8_t* canvasPixels() const { return ink_.pixels(); }
    InkCanvas& ink() { return ink_; }
    const InkCanvas& ink() const { return ink_; }
    // Every pad sample the window drew since the canvas was last emptied (the evidence
    // record's time series); emptied with the ink, kept when a UG05 picture replaces the ink.
    PenRecord& record() { return record_; }
    const PenRecord& record() const { return record_; }
    // A GDI+ bitmap over canvasPixels (288 dpi), or null without a canvas.
    Gdiplus::Bitmap* canvasBitmap();
    // Called right after each present that drew (GDI flushed), with the sample drawn last and
    // the milliseconds the present took (measuring pen-to-screen latency). Unset in the program.
    void SetPresentObserver(
        std::function<void(const InkSample& lastDrawn, double presentMs)> observer) {
        presentObserver_ = std::move(observer);
    }
    // Called for each sample that put ink on the canvas. Unset in the program.
    void SetDrawObserver(std::function<void(const InkSample& drawn)> observer) {
        drawObserver_ = std::move(observer);
    }

private:
    uint32_t Now() const;
    void DeleteCanvasBitmap();

    CanvasWindow window_;
    InkCanvas ink_;
    PenRecord record_;
    Gdiplus::Bitmap* canvasBitmap_ = nullptr;
    HWND view_ = nullptr;
    HDC viewDC_ = nullptr;
    HDC whiteDC_ = nullptr;
    HBITMAP whiteBitmap_ = nullptr;
    HGDIOBJ whiteOldBitmap_ = nullptr;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
    uint32_t lastPresentTime_ = 0;
    // The scaling of the canvas onto the view, kept while both sizes and the quality stay.
    ResamplePlan plan_;
    // Whether the control may show anything but the canvas as it is, so that the next present
    // takes the whole view rather than only what changed.
    bool wholeViewStale_ = true;
    std::unique_ptr<uint8_t[]> presentBuffer_;  // view-sized, opaque, top-down for GDI
    std::function<void(const InkSample&, double)> presentObserver_;
    std::function<void(const InkSample&)> drawObserver_;
};
