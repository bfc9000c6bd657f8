// The canvas's pixels and ink state without any window: the rules that turn pen samples into
// ink, the bounding box and the last sample. Platform-neutral.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/ink/composition.h"
#include "signing/ink/ink_types.h"

// The canvas size for the active device: 800 x 420 for the UG05, else the view's size times
// 1.4 (each product in float, truncated).
void CanvasSizeFor(int activeDevice, int viewWidth, int viewHeight, int* width, int* height);

class InkCanvas {
public:
    // Allocates width x height transparent pixels; false (and no pixels) for a size <= 0.
    bool Create(int width, int height);
    void Destroy();
    // All pixels transparent, bounds empty. The last sample is kept.
    void Clear();
    // The drawing rule of one sample: a pressure-0 sample only marks a lift; the same point
    // again draws only when its pressure rises; otherwise a line from the previous sample (a
    // dot after a lift) of width pen.width * pressure. Returns true when it drew.
    bool DrawSample(const InkSample& sample, const InkPen& pen);
    void ResetLastSample() { lastSample_ = InkSample{}; }
    // Luminance-to-alpha over the whole canvas in the pen colour; bounds become the box of the
    // pixels that kept alpha. False (bounds empty) when none did.
    bool TakeDevicePicture(uint32_t penColor);

    bool HasPixels() const { return !pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return width_ * 4; }
    uint8_t* pixels() { return pixels_.empty() ? nullptr : pixels_.data(); }
    const uint8_t* pixels() const { return pixels_.empty() ? nullptr : pixels_.data(); }
    const InkBox& bounds() const { return bounds_; }
    void SetBounds(const InkBox& box) { bounds_ = box; }
    const InkSample& lastSample() const { return lastSample_; }

    // The pixels that may have changed since the last TakeChanged, anti-aliased rim included:
    // the whole canvas after Create, Clear, a device picture or MarkAllChanged; empty when
    // nothing changed.
    const PixelRect& changed() const { return changed_; }
    PixelRect TakeChanged();
    void MarkAllChanged() { changed_ = PixelRect{0, 0, width_, height_}; }

private:
    // Adds the box [x0, x1) x [y0, y1), clipped to the canvas, to the changed pixels.
    void AddChanged(int x0, int y0, int x1, int y1);

    std::vector<uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    InkBox bounds_ = kEmptyInkBox;
    InkSample lastSample_;
    PixelRect changed_;
};
