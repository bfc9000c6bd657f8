/*
 * Rewrites a pad-rendered picture in place as pen-coloured ink, where each pixel's darkness scaled
 * by its alpha becomes its new alpha, and reports the box of the pixels left with any alpha.
 */
#include "signing/ink/luminance_alpha.h"

#include <algorithm>
#include <cstddef>

bool LuminanceToAlpha(const InkSurface& surface, uint32_t penColor, InkBox* box) {
    if (surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0) return false;
    const uint8_t red = static_cast<uint8_t>(penColor & 0xFF);
    const uint8_t green = static_cast<uint8_t>((penColor >> 8) & 0xFF);
    const uint8_t blue = static_cast<uint8_t>((penColor >> 16) & 0xFF);
    // Minima start at the surface size and maxima at zero, so the first row with ink sets all four
    // values.
    InkBox running = {surface.width, surface.height, 0, 0};
    bool any = false;
    for (int y = 0; y < surface.height; ++y) {
        uint8_t* p = surface.pixels + static_cast<ptrdiff_t>(y) * surface.stride;
        int rowMin = surface.width;
        int rowMax = -1;
        for (int x = 0; x < surface.width; ++x, p += 4) {
            // Pure white (255, 255, 255) gives (255000 + 500) / 1000 = 255 and alpha 0; pure black
            // gives luminance 0, so alpha keeps A.
            const uint32_t luminance = (p[0] * 114u + p[1] * 587u + p[2] * 299u + 500u) / 1000u;
            const uint32_t alpha = (255u - luminance) * p[3] / 255u;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = static_cast<uint8_t>(alpha);
            if (alpha != 0) {
                rowMin = std::min(rowMin, x);
                rowMax = x;
            }
        }
        if (rowMax >= 0) {
            any = true;
            running.minX = std::min(running.minX, rowMin);
            running.maxX = std::max(running.maxX, rowMax + 1);
            running.minY = std::min(running.minY, y);
            running.maxY = std::max(running.maxY, y + 1);
        }
    }
    // Every pixel has already been recoloured, even when this returns false.
    if (!any) return false;
    *box = running;
    return true;
}
