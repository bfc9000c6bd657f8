// Anti-aliased, round-capped stroke segments composited into a 32-bit ARGB pixel buffer.
// Platform-neutral.
#pragma once

#include <cstdint>

// A writable 32-bit picture: non-premultiplied ARGB, bytes blue, green, red, alpha per pixel,
// rows top-down `stride` bytes apart.
struct InkSurface {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// COLORREF (0x00BBGGRR) to the opaque ARGB value 0xFFRRGGBB.
inline uint32_t ArgbFromColorref(uint32_t colorref) {
    return 0xFF000000u | ((colorref & 0xFFu) << 16) | (colorref & 0xFF00u) |
           ((colorref >> 16) & 0xFFu);
}

// Draws the segment (x0, y0)-(x1, y1) with round caps and the given width (a dot when both
// ends are equal), composited source-over. Pixel (i, j) has its centre at (i + 0.5, j + 0.5).
// Coverage falls off over one pixel around the edge; strokes thinner than a pixel get
// proportionally less alpha. Clipped to the surface; nothing is drawn for a width
// that is not positive or coordinates that are not finite.
void DrawInkSegment(const InkSurface& surface, float x0, float y0, float x1, float y1, float width,
                    uint32_t argb);
