#include "signing/canvas.h"

#include <gdiplus.h>
#include <mmsystem.h>

#include "app/settings.h"
#include "signing/ink/composition.h"
#include "signing/ink/resample.h"

InkPen PenForDevice(const Settings& settings, int activeDevice) {
    InkPen pen;
    pen.color = settings.PenColorForDevice(activeDevice);
    pen.width = activeDevice == kInkDeviceUg05 ? PenWidthFromIndex(settings.record.penSize)
                                               : settings.record.penWidth;
    return pen;
}

CStrokeCanvas::CStrokeCanvas(CanvasWindow window) : window_(std::move(window)) {}

CStrokeCanvas::~CStrokeCanvas() {
    DeleteCanvasBitmap();
    ReleaseCanvasDC();
}

uint32_t CStrokeCanvas::Now() const {
    return window_.clock ? window_.clock() : timeGetTime();
}

int CStrokeCanvas::activeDevice() const {
    return window_.activeDevice ? window_.activeDevice() : kInkDeviceNone;
}

float CStrokeCanvas::inkScale() const {
    return InkScaleFor(activeDevice());
}

void CStrokeCanvas::DeleteCanvasBitmap() {
    delete canvasBitmap_;
    canvasBitmap_ = nullptr;
}

bool CStrokeCanvas::CreateCanvas(HWND view, int viewWidth, int viewHeight) {
    const int device = activeDevice();
    const float aspect = window_.yzAspectRatio ? window_.yzAspectRatio() : 0.0f;
    // Without a pad there is nothing to size the canvas for, and a YZ pad whose ranges are not
    // known yet gets its canvas on the next change. (The RemoteGo pad needs no YZ ranges.)
    if (aspect == 0.0f && (device == kInkDeviceNone || device == kInkDeviceYz)) return false;
    if (view == nullptr || viewWidth <= 0 || viewHeight <= 0) return false;

    ResetLastSample();
    DestroyCanvas();
    // A canvas built again (another pad) gives back the previous control's DCs first.
    ReleaseCanvasDC();

    view_ = view;
    viewDC_ = GetDC(view);
    if (viewDC_ == nullptr) {
        view_ = nullptr;
        return false;
    }
    viewWidth_ = viewWidth;
    viewHeight_ = viewHeight;
    whiteDC_ = CreateCompatibleDC(viewDC_);
    whiteBitmap_ = CreateCompatibleBitmap(viewDC_, viewWidth, viewHeight);
    if (whiteDC_ != nullptr && whiteBitmap_ != nullptr) {
        whiteOldBitmap_ = SelectObject(whiteDC_, whiteBitmap_);
    }
    presentBuffer_.reset(new (std::nothrow)
                             uint8_t[static_cast<size_t>(viewWidth) * viewHeight * 4]);

    int width = 0;
    int height = 0;
    CanvasSizeFor(device, viewWidth, viewHeight, &width, &height);
    const bool created = ink_.Create(width, height);
    wholeViewStale_ = true;
    ClearCanvas();
    return created;
}

void CStrokeCanvas::DestroyCanvas() {
    DeleteCanvasBitmap();
    ink_.Destroy();
    record_.Clear();
}

void CStrokeCanvas::ClearCanvas() {
    record_.Clear();
    if (viewDC_ == nullptr) return;
    ink_.Clear();
    // The control is white from here on; the next present still shows the whole canvas.
    wholeViewStale_ = true;
    if (whiteDC_ != nullptr && whiteBitmap_ != nullptr) {
        PatBlt(whiteDC_, 0, 0, viewWidth_, viewHeight_, WHITENESS);
        BitBlt(viewDC_, 0, 0, viewWidth_, viewHeight_, whiteDC_, 0, 0, SRCCOPY);
    } else {
        PatBlt(viewDC_, 0, 0, viewWidth_, viewHeight_, WHITENESS);
    }
}

void CStrokeCanvas::DrawSample(const InkSample& sample) {
    const InkPen pen = window_.pen ? window_.pen() : InkPen{};
    if (ink_.DrawSample(sample, pen) && drawObserver_) drawObserver_(sample);
}

bool CStrokeCanvas::PresentCanvas(bool force, bool whitenFirst) {
    if (viewDC_ == nullptr) return false;
    const int device = activeDevice();
    const uint32_t now = Now();
    const uint32_t limit = device == kInkDeviceCs06 ? 16u : 50u;
    if (!force && lastPresentTime_ != 0 && now - lastPresentTime_ < limit) return false;

    LARGE_INTEGER started = {};
    if (presentObserver_) QueryPerformanceCounter(&started);
    if (whitenFirst) PatBlt(viewDC_, 0, 0, viewWidth_, viewHeight_, WHITENESS);
    const ResampleQuality quality =
        device == kInkDeviceCs06 ? ResampleQuality::Bilinear : ResampleQuality::HighQualityBilinear;
    if (!plan_.Fits(ink_.width(), ink_.height(), viewWidth_, viewHeight_, quality)) {
        // Another canvas, view or quality: what the control shows was scaled some other way.
        plan_ = ResamplePlan(ink_.width(), ink_.height(), viewWidth_, viewHeight_, quality);
        wholeViewStale_ = true;
    }
    // Only the view pixels that read changed canvas pixels are scaled again and put on the
    // control; the rest of the control already shows the canvas as it is. A whitened control,
    // a new plan or a canvas without pixels takes the whole view.
    const PixelRect whole{0, 0, viewWidth_, viewHeight_};
    PixelRect region = plan_.TargetRegionOf(ink_.TakeChanged());
    if (whitenFirst || wholeViewStale_ || !ink_.HasPixels()) region = whole;
    if (presentBuffer_ != nullptr && region.width > 0 && region.height > 0) {
        // Scaled over white into a buffer of the region's size and put on the control in one
        // call: no partial frame is ever visible.
        const InkImage canvas{ink_.pixels(), ink_.width(), ink_.height(), ink_.stride()};
        const InkSurface out{presentBuffer_.get(), region.width, region.height, region.width * 4};
        plan_.DrawOnWhite(canvas, region, out);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = region.width;
        info.bmiHeader.biHeight = -region.height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(viewDC_, region.x, region.y, static_cast<DWORD>(region.width),
                          static_cast<DWORD>(region.height), 0, 0, 0,
                          static_cast<UINT>(region.height), presentBuffer_.get(), &info,
                          DIB_RGB_COLORS);
        wholeViewStale_ = false;
    } else if (presentBuffer_ == nullptr) {
        wholeViewStale_ = true;  // nothing could be shown: what changed is not on the control
    }
    lastPresentTime_ = now;
    if (presentObserver_) {
        GdiFlush();  // the present is over when GDI has handed it on
        LARGE_INTEGER ended = {};
        LARGE_INTEGER frequency = {};
        QueryPerformanceCounter(&ended);
        QueryPerformanceFrequency(&frequency);
        const double ms = frequency.QuadPart > 0
                              ? static_cast<double>(ended.QuadPart - started.QuadPart) * 1000.0 /
                                    frequency.QuadPart
                              : 0.0;
        presentObserver_(ink_.lastSample(), ms);
    }
    return true;
}

bool CStrokeCanvas::ImportDevicePicture(Gdiplus::Bitmap* picture) {
    if (picture == nullptr || !ink_.HasPixels() || ink_.width() != kUg05CanvasWidth ||
        ink_.height() != kUg05CanvasHeight) {
        return false;
    }
    const int width = static_cast<int>(picture->GetWidth());
    const int height = static_cast<int>(picture->GetHeight());
    if (width <= 0 || height <= 0) return false;

    // The pad's picture in our own layout (non-premultiplied ARGB), whatever its format.
    Gdiplus::Rect rect(0, 0, width, height);
    Gdiplus::BitmapData data = {};
    if (picture->LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) !=
        Gdiplus::Ok) {
        return false;
    }
    const InkImage source{static_cast<const uint8_t*>(data.Scan0), width, height, data.Stride};
    ink_.Clear();
    const InkSurface canvas{ink_.pixels(), ink_.width(), ink_.height(), ink_.stride()};
    DrawImageOver(source, PixelRect{0, 0, width, height}, canvas,
                  PixelRect{0, 0, ink_.width(), ink_.height()},
                  ResampleQuality::HighQualityBilinear);
    picture->UnlockBits(&data);

    const InkPen pen = window_.pen ? window_.pen() : InkPen{};
    wholeViewStale_ = true;
    return ink_.TakeDevicePicture(pen.color);
}

void CStrokeCanvas::ReleaseCanvasDC() {
    ResetLastSample();
    if (whiteDC_ != nullptr) {
        if (whiteOldBitmap_ != nullptr) SelectObject(whiteDC_, whiteOldBitmap_);
        DeleteDC(whiteDC_);
    }
    if (whiteBitmap_ != nullptr) DeleteObject(whiteBitmap_);
    if (viewDC_ != nullptr) ReleaseDC(view_, viewDC_);
    whiteDC_ = nullptr;
    whiteBitmap_ = nullptr;
    whiteOldBitmap_ = nullptr;
    viewDC_ = nullptr;
    view_ = nullptr;
}

void CStrokeCanvas::ResetLastSample() {
    ink_.ResetLastSample();
}

Gdiplus::Bitmap* CStrokeCanvas::canvasBitmap() {
    if (!ink_.HasPixels()) return nullptr;
    if (canvasBitmap_ == nullptr) {
        canvasBitmap_ = new Gdiplus::Bitmap(ink_.width(), ink_.height(), ink_.stride(),
                                            PixelFormat32bppARGB, ink_.pixels());
        if (canvasBitmap_ != nullptr) {
            if (canvasBitmap_->GetLastStatus() != Gdiplus::Ok) {
                DeleteCanvasBitmap();
                return nullptr;
            }
            canvasBitmap_->SetResolution(kCanvasDpi, kCanvasDpi);
        }
    }
    return canvasBitmap_;
}
