#include "signing/ink/ink_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "signing/ink/luminance_alpha.h"
#include "signing/ink/raster.h"

namespace {

// A coordinate of the box in whole pixels (truncated, as the box has always been). A sample far
// off the canvas (a device reporting nonsense) is held at 2^24 pixels from the origin: far beyond
// any canvas, the conversion stays defined and the box's width and height stay representable.
int32_t BoxCoordinate(float v) {
    constexpr float kFar = 16777216.0f;
    return static_cast<int32_t>(std::min(std::max(v, -kFar), kFar));
}

}  // namespace

void CanvasSizeFor(int activeDevice, int viewWidth, int viewHeight, int* width, int* height) {
    if (activeDevice == kInkDeviceUg05) {
        *width = kUg05CanvasWidth;
        *height = kUg05CanvasHeight;
        return;
    }
    *width = static_cast<int>(Float32(static_cast<float>(viewWidth) * 1.4f));
    *height = static_cast<int>(Float32(static_cast<float>(viewHeight) * 1.4f));
}

bool InkCanvas::Create(int width, int height) {
    Destroy();
    if (width <= 0 || height <= 0) return false;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    width_ = width;
    height_ = height;
    bounds_ = kEmptyInkBox;
    MarkAllChanged();
    return true;
}

void InkCanvas::Destroy() {
    std::vector<uint8_t>().swap(pixels_);
    width_ = 0;
    height_ = 0;
    changed_ = PixelRect{};
}

void InkCanvas::Clear() {
    bounds_ = kEmptyInkBox;
    std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
    MarkAllChanged();
}

PixelRect InkCanvas::TakeChanged() {
    const PixelRect taken = changed_;
    changed_ = PixelRect{};
    return taken;
}

void InkCanvas::AddChanged(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (x1 <= x0 || y1 <= y0) return;
    if (changed_.width > 0 && changed_.height > 0) {
        x0 = std::min(x0, changed_.x);
        y0 = std::min(y0, changed_.y);
        x1 = std::max(x1, changed_.x + changed_.width);
        y1 = std::max(y1, changed_.y + changed_.height);
    }
    changed_ = PixelRect{x0, y0, x1 - x0, y1 - y0};
}

bool InkCanvas::DrawSample(const InkSample& sample, const InkPen& pen) {
    // A sample that is not a number anywhere is noise from the device: it neither draws nor
    // becomes the previous point of the next segment.
    if (!std::isfinite(sample.x) || !std::isfinite(sample.y) || !std::isfinite(sample.pressure)) {
        return false;
    }
    // A lift: nothing to draw, and the next pressed sample starts a new stroke with a dot.
    if (sample.pressure == 0.0f) {
        lastSample_ = sample;
        return false;
    }
    // The same point again draws only when it is pressed harder (a thicker dot).
    if (sample.x == lastSample_.x && sample.y == lastSample_.y &&
        !(sample.pressure > lastSample_.pressure)) {
        lastSample_ = sample;
        return false;
    }

    const float fw = static_cast<float>(width_);
    const float fh = static_cast<float>(height_);
    const float targetX = Float32(fw * sample.x);
    const float targetY = Float32(fh * sample.y);
    // The box covers the sample points only, not the pen's width.
    bounds_.minX = BoxCoordinate(std::min(targetX, static_cast<float>(bounds_.minX)));
    bounds_.minY = BoxCoordinate(std::min(targetY, static_cast<float>(bounds_.minY)));
    bounds_.maxX = BoxCoordinate(std::max(targetX, static_cast<float>(bounds_.maxX)));
    bounds_.maxY = BoxCoordinate(std::max(targetY, static_cast<float>(bounds_.maxY)));

    float startX = targetX;
    float startY = targetY;
    if (lastSample_.pressure != 0.0f) {
        startX = Float32(fw * lastSample_.x);
        startY = Float32(fh * lastSample_.y);
    }
    lastSample_ = sample;

    InkSurface surface{pixels(), width_, height_, stride()};
    const float strokeWidth = pen.width * sample.pressure;
    DrawInkSegment(surface, startX, startY, targetX, targetY, strokeWidth,
                   ArgbFromColorref(pen.color));
    if (surface.pixels != nullptr && strokeWidth > 0.0f && std::isfinite(strokeWidth)) {
        // The segment's box widened by the pen's radius and one pixel of anti-aliased rim.
        const float reach = strokeWidth * 0.5f + 1.0f;
        const auto edge = [](float v, int limit) {
            return v <= 0.0f ? 0 : (v >= static_cast<float>(limit) ? limit : static_cast<int>(v));
        };
        AddChanged(edge(std::floor(std::min(startX, targetX) - reach), width_),
                   edge(std::floor(std::min(startY, targetY) - reach), height_),
                   edge(std::ceil(std::max(startX, targetX) + reach) + 1.0f, width_),
                   edge(std::ceil(std::max(startY, targetY) + reach) + 1.0f, height_));
    }
    return surface.pixels != nullptr;
}

bool InkCanvas::TakeDevicePicture(uint32_t penColor) {
    InkSurface surface{pixels(), width_, height_, stride()};
    InkBox box = kEmptyInkBox;
    const bool kept = LuminanceToAlpha(surface, penColor, &box);
    if (!kept) {
        // Nothing survived: the canvas is left empty rather than holding the stale box.
        Clear();
        return false;
    }
    bounds_ = box;
    MarkAllChanged();
    ResetLastSample();
    return true;
}
