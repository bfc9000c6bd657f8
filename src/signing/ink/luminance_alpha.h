// Turns a picture rendered by a pad (dark ink on white or transparent) into canvas ink.
// Platform-neutral.
#pragma once

#include <cstdint>

#include "signing/ink/ink_types.h"
#include "signing/ink/raster.h"

// For every pixel: luminance L = (B * 114 + G * 587 + R * 299 + 500) / 1000, new alpha =
// (255 - L) * A / 255, colour := the pen colour (COLORREF). `box` receives the box of the
// pixels that kept alpha, maxima exclusive. Returns false, with `box` untouched, when no pixel
// kept any alpha.
bool LuminanceToAlpha(const InkSurface& surface, uint32_t penColor, InkBox* box);
