// Scaling a region of one 32-bit ARGB picture into another: composited source-over onto a
// picture, or onto white for the screen. Platform-neutral.
#pragma once

#include <cstdint>

#include "signing/ink/composition.h"
#include "signing/ink/raster.h"

// A read-only 32-bit picture in the same layout as InkSurface.
struct InkImage {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

enum class ResampleQuality {
    // Plain bilinear: two taps per direction whatever the scale. Fast; aliases when shrinking.
    Bilinear,
    // Bilinear whose footprint widens with the scale when shrinking, so that every source
    // pixel contributes (no aliasing, no lost thin strokes).
    HighQualityBilinear,
};

// Draws `from` (a region of `source`, clamped to it) into `to` of `target` (clipped to it),
// composited source-over. Filtering happens on premultiplied values, so transparent pixels
// never bleed their colour into the ink. Samples never come from outside `from`.
void DrawImageOver(const InkImage& source, const PixelRect& from, const InkSurface& target,
                   const PixelRect& to, ResampleQuality quality);

// Scales the whole of `source` onto the whole of `target` over opaque white: every target pixel
// becomes opaque (alpha 255).
void DrawImageOnWhite(const InkImage& source, const InkSurface& target, ResampleQuality quality);
