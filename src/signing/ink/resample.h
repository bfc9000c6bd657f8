// Scaling a region of one 32-bit ARGB picture into another: composited source-over onto a
// picture, or onto white for the screen. Platform-neutral.
#pragma once

#include <cstdint>
#include <vector>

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

// The filter along one axis: for each target pixel the first source pixel it reads, how many
// it reads and where their normalised weights start in `weights`.
struct ResampleTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<float> weights;
};

// One scaling of a whole source picture onto a whole target picture over white, prepared once
// for its sizes and quality, so that any part of the target can be brought up to date alone.
class ResamplePlan {
public:
    ResamplePlan() = default;
    ResamplePlan(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                 ResampleQuality quality);

    // Whether the plan was made for these sizes and this quality (never for an empty size).
    bool Fits(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
              ResampleQuality quality) const;
    // The target pixels whose value reads any source pixel of `changed` (clamped to the
    // source), the filter's footprint included; empty when none does.
    PixelRect TargetRegionOf(const PixelRect& changed) const;
    // Computes the target pixels of `region` (clipped to the target) into `out`, whose first
    // row and column are the region's: region.width x region.height opaque pixels, each
    // exactly the value the whole target computed at once has there. A source of another size
    // than the plan's gives white.
    void DrawOnWhite(const InkImage& source, const PixelRect& region, const InkSurface& out) const;

private:
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    ResampleQuality quality_ = ResampleQuality::Bilinear;
    ResampleTaps columns_;
    ResampleTaps rows_;
};
