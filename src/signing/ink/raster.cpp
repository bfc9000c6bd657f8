#include "signing/ink/raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Coverage is the area of each pixel inside the stroke: every pixel row is cut into horizontal
// sub-rows, the stroke's exact extent on each sub-row (an interval, the stroke being convex)
// is overlapped with the pixel's [x, x + 1], and the overlaps are averaged. Each sub-row adds
// its two partly covered end pixels and marks the run of whole ones between them, so a row
// costs one pass over its pixels whatever the number of sub-rows.

namespace {

// Source-over of the colour (r, g, b) with alpha `sa` (0..255) onto one non-premultiplied pixel.
inline void BlendPixel(uint8_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t sa) {
    const uint32_t da = p[3];
    if (sa == 255 || da == 0) {
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        p[3] = static_cast<uint8_t>(sa);
        return;
    }
    // Everything scaled by 255: resulting alpha * 255 = sa * 255 + da * (255 - sa).
    const uint32_t keep = da * (255 - sa);
    const uint32_t den = sa * 255 + keep;
    p[3] = static_cast<uint8_t>((den + 127) / 255);
    if (p[0] == b && p[1] == g && p[2] == r) return;  // same colour: only the alpha grows
    const uint32_t half = den / 2;
    p[0] = static_cast<uint8_t>((b * sa * 255 + p[0] * keep + half) / den);
    p[1] = static_cast<uint8_t>((g * sa * 255 + p[1] * keep + half) / den);
    p[2] = static_cast<uint8_t>((r * sa * 255 + p[2] * keep + half) / den);
}

// Clamp a float pixel coordinate into [lo, hi] before it becomes an int.
inline int ClampToInt(float v, int lo, int hi) {
    if (!(v > static_cast<float>(lo))) return lo;
    if (!(v < static_cast<float>(hi))) return hi;
    return static_cast<int>(v);
}

// A round-capped segment: the two end discs and the band between them.
struct Capsule {
    float x0, y0, x1, y1, radius, radius2;
    bool band;           // a band exists between the discs (the ends differ in y)
    float inverseDy;     // 1 / (y1 - y0)
    float sideX, sideY;  // the band's half-width vector, radius * unit normal

    // The stroke's extent on the horizontal line at height y; false when it misses the line.
    bool Span(float y, float* lo, float* hi) const {
        float l = INFINITY;
        float h = -INFINITY;
        float e = y - y0;
        float q = radius2 - e * e;
        if (q > 0.0f) {
            const float s = std::sqrt(q);
            l = x0 - s;
            h = x0 + s;
        }
        e = y - y1;
        q = radius2 - e * e;
        if (q > 0.0f) {
            const float s = std::sqrt(q);
            l = std::min(l, x1 - s);
            h = std::max(h, x1 + s);
        }
        if (band) {
            // Where the line crosses the band's two long sides (the ends lie inside the discs).
            for (float side : {-1.0f, 1.0f}) {
                const float t = (y - y0 - side * sideY) * inverseDy;
                if (t >= 0.0f && t <= 1.0f) {
                    const float x = x0 + t * (x1 - x0) + side * sideX;
                    l = std::min(l, x);
                    h = std::max(h, x);
                }
            }
        }
        *lo = l;
        *hi = h;
        return l < h;
    }
};

}  // namespace

void DrawInkSegment(const InkSurface& surface, float x0, float y0, float x1, float y1, float width,
                    uint32_t argb) {
    if (surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0) return;
    if (!(width > 0.0f) || !std::isfinite(width) || !std::isfinite(x0) || !std::isfinite(y0) ||
        !std::isfinite(x1) || !std::isfinite(y1)) {
        return;
    }
    const uint32_t alpha = argb >> 24;
    if (alpha == 0) return;
    const uint32_t red = (argb >> 16) & 0xFF;
    const uint32_t green = (argb >> 8) & 0xFF;
    const uint32_t blue = argb & 0xFF;

    const float radius = width * 0.5f;
    const float fw = static_cast<float>(surface.width);
    const float fh = static_cast<float>(surface.height);
    if (std::max(x0, x1) + radius <= 0.0f || std::min(x0, x1) - radius >= fw ||
        std::max(y0, y1) + radius <= 0.0f || std::min(y0, y1) - radius >= fh) {
        return;
    }

    Capsule capsule{x0, y0, x1, y1, radius, radius * radius, false, 0.0f, 0.0f, 0.0f};
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0f && dy != 0.0f) {
        capsule.band = true;
        capsule.inverseDy = 1.0f / dy;
        capsule.sideX = -dy / length * radius;
        capsule.sideY = dx / length * radius;
    }

    // Thin strokes get finer sub-rows (their whole width may fall between two coarse ones);
    // in wide ones most pixels are covered whole and fewer sub-rows do.
    const int subRows = width < 2.0f ? 24 : (width < 8.0f ? 16 : 10);
    const float subStep = 1.0f / static_cast<float>(subRows);
    const float perSubRow = static_cast<float>(alpha) * subStep;

    const int top = ClampToInt(std::floor(std::min(y0, y1) - radius), 0, surface.height - 1);
    const int bottom = ClampToInt(std::ceil(std::max(y0, y1) + radius), 0, surface.height - 1);

    // Per pixel of a row: `partial` collects the pieces of pixels that sub-rows cover in part,
    // `runs` the starts (+1) and ends (-1) of the pixels they cover whole, summed left to right.
    thread_local std::vector<float> partial;
    thread_local std::vector<float> runs;
    if (partial.size() < static_cast<size_t>(surface.width) + 1) {
        partial.assign(static_cast<size_t>(surface.width) + 1, 0.0f);
        runs.assign(static_cast<size_t>(surface.width) + 1, 0.0f);
    }

    for (int y = top; y <= bottom; ++y) {
        int first = surface.width;
        int last = -1;
        for (int k = 0; k < subRows; ++k) {
            float l, h;
            const float cy = static_cast<float>(y) + (static_cast<float>(k) + 0.5f) * subStep;
            if (!capsule.Span(cy, &l, &h)) continue;
            l = std::max(l, 0.0f);
            h = std::min(h, fw);
            if (!(l < h)) continue;
            const int il = static_cast<int>(l);
            const int ih = std::min(static_cast<int>(h), surface.width - 1);
            first = std::min(first, il);
            last = std::max(last, ih);
            if (il == ih) {
                partial[il] += h - l;
            } else {
                partial[il] += static_cast<float>(il + 1) - l;
                runs[il + 1] += 1.0f;
                runs[ih] -= 1.0f;
                partial[ih] += h - static_cast<float>(ih);
            }
        }
        if (last < first) continue;
        uint8_t* row = surface.pixels + static_cast<ptrdiff_t>(y) * surface.stride;
        float whole = 0.0f;
        for (int x = first; x <= last; ++x) {
            whole += runs[x];
            const float covered = whole + partial[x];
            runs[x] = 0.0f;
            partial[x] = 0.0f;
            uint32_t sa = static_cast<uint32_t>(covered * perSubRow + 0.5f);
            if (sa > alpha) sa = alpha;
            if (sa != 0) BlendPixel(row + x * 4, red, green, blue, sa);
        }
        runs[last + 1] = 0.0f;
    }
}
