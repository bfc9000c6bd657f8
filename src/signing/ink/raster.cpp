#include "signing/ink/raster.h"

#include <algorithm>
#include <cstddef>
#include <cmath>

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
    const uint32_t half = den / 2;
    p[0] = static_cast<uint8_t>((b * sa * 255 + p[0] * keep + half) / den);
    p[1] = static_cast<uint8_t>((g * sa * 255 + p[1] * keep + half) / den);
    p[2] = static_cast<uint8_t>((r * sa * 255 + p[2] * keep + half) / den);
    p[3] = static_cast<uint8_t>((den + 127) / 255);
}

// Clamp a float pixel coordinate into [lo, hi] before it becomes an int.
inline int ClampToInt(float v, int lo, int hi) {
    if (!(v > static_cast<float>(lo))) return lo;
    if (!(v < static_cast<float>(hi))) return hi;
    return static_cast<int>(v);
}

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

    // Half width, and for hair lines a one-pixel line of proportionally lower alpha.
    const float radius = std::max(width * 0.5f, 0.5f);
    const float strength = std::min(width, 1.0f) * static_cast<float>(alpha);
    const float outer = radius + 0.5f;  // coverage reaches 0 here
    const float inner = radius - 0.5f;  // and is full inside this
    const float outer2 = outer * outer;
    const float inner2 = inner > 0.0f ? inner * inner : -1.0f;

    const int left = ClampToInt(std::floor(std::min(x0, x1) - outer), 0, surface.width - 1);
    const int right = ClampToInt(std::ceil(std::max(x0, x1) + outer), 0, surface.width - 1);
    const int top = ClampToInt(std::floor(std::min(y0, y1) - outer), 0, surface.height - 1);
    const int bottom = ClampToInt(std::ceil(std::max(y0, y1) + outer), 0, surface.height - 1);
    if (std::max(x0, x1) + outer < 0.0f || std::min(x0, x1) - outer > surface.width ||
        std::max(y0, y1) + outer < 0.0f || std::min(y0, y1) - outer > surface.height) {
        return;
    }

    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length2 = dx * dx + dy * dy;
    const float invLength2 = length2 > 0.0f ? 1.0f / length2 : 0.0f;
    const uint32_t fullAlpha = static_cast<uint32_t>(strength + 0.5f);

    for (int y = top; y <= bottom; ++y) {
        uint8_t* row = surface.pixels + static_cast<ptrdiff_t>(y) * surface.stride;
        const float ay = (static_cast<float>(y) + 0.5f) - y0;
        const float tRow = ay * dy * invLength2;
        for (int x = left; x <= right; ++x) {
            const float ax = (static_cast<float>(x) + 0.5f) - x0;
            float t = tRow + ax * dx * invLength2;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            const float ex = ax - t * dx;
            const float ey = ay - t * dy;
            const float d2 = ex * ex + ey * ey;
            if (d2 >= outer2) continue;
            uint32_t sa;
            if (d2 <= inner2) {
                sa = fullAlpha;
            } else {
                const float coverage = std::min(outer - std::sqrt(d2), 1.0f);
                sa = static_cast<uint32_t>(coverage * strength + 0.5f);
            }
            if (sa == 0) continue;
            BlendPixel(row + x * 4, red, green, blue, sa);
        }
    }
}
