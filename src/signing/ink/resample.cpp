#include "signing/ink/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Target pixel i (centre i + 0.5) maps to source coordinate u = start + (i + 0.5) * scale; source
// pixel j (centre j + 0.5) weighs 1 - |j + 0.5 - u| / support, with support 1 (bilinear) or the
// scale when shrinking. Only source pixels in [lo, hi) are read.
ResampleTaps BuildTaps(int start, int length, int lo, int hi, int targetLength,
                       ResampleQuality quality) {
    ResampleTaps taps;
    taps.first.resize(targetLength);
    taps.count.resize(targetLength);
    taps.offset.resize(targetLength);
    const double scale = static_cast<double>(length) / targetLength;
    const double support =
        quality == ResampleQuality::HighQualityBilinear ? std::max(1.0, scale) : 1.0;
    std::vector<double> w;
    for (int i = 0; i < targetLength; ++i) {
        const double u = start + (i + 0.5) * scale;
        int j0 = static_cast<int>(std::floor(u - support - 0.5)) + 1;
        int j1 = static_cast<int>(std::ceil(u + support - 0.5)) - 1;
        j0 = std::max(j0, lo);
        j1 = std::min(j1, hi - 1);
        taps.offset[i] = static_cast<int>(taps.weights.size());
        double sum = 0.0;
        w.clear();
        for (int j = j0; j <= j1; ++j) {
            const double weight = 1.0 - std::fabs(j + 0.5 - u) / support;
            w.push_back(weight > 0.0 ? weight : 0.0);
            sum += w.back();
        }
        if (!(sum > 0.0)) {
            // Outside the source's footprint (the edge when enlarging): the nearest pixel.
            const int nearest = std::min(std::max(static_cast<int>(std::floor(u)), lo), hi - 1);
            j0 = nearest;
            w.assign(1, 1.0);
            sum = 1.0;
        }
        taps.first[i] = j0;
        taps.count[i] = static_cast<int>(w.size());
        for (double weight : w) taps.weights.push_back(static_cast<float>(weight / sum));
    }
    return taps;
}

// The target pixels along one axis whose taps read any of the source pixels [lo, hi), as
// [*first, *last); empty when none does. Taps move forward only, so the pixels are one run.
void TargetSpan(const ResampleTaps& taps, int lo, int hi, int* first, int* last) {
    const int n = static_cast<int>(taps.first.size());
    int i = 0;
    while (i < n && taps.first[i] + taps.count[i] <= lo) ++i;
    int j = i;
    while (j < n && taps.first[j] < hi) ++j;
    *first = i;
    *last = j;
}

// Scales with the taps `columns` and `rows` and hands each finished row of the target region
// `region`, as premultiplied blue, green, red, alpha floats (0..255) for its region.width
// pixels, to `emit(targetRow, values)`. A target pixel's value does not depend on the region
// it is computed in: the same taps are summed in the same order.
template <class Emit>
void Resample(const InkImage& source, const ResampleTaps& columns, const ResampleTaps& rows,
              const PixelRect& region, Emit emit) {
    if (region.width <= 0 || region.height <= 0) return;
    const int x0 = region.x;
    const int width = region.width;
    // The source columns the region's taps read.
    const int sx0 = columns.first[x0];
    int sx1 = sx0;
    for (int i = x0; i < x0 + width; ++i) sx1 = std::max(sx1, columns.first[i] + columns.count[i]);

    // Each source row is filtered horizontally once, when a target row first needs it, and
    // kept while later target rows still read it (rows move forward only).
    int window = 1;
    for (int y = region.y; y < region.y + region.height; ++y)
        window = std::max(window, rows.count[y]);
    std::vector<float> cache(static_cast<size_t>(window) * width * 4);
    std::vector<int> cachedRow(window, -1);
    std::vector<float> premultiplied(static_cast<size_t>(sx1 - sx0) * 4);
    std::vector<float> out(static_cast<size_t>(width) * 4);

    auto horizontal = [&](int sy) -> const float* {
        const int slot = sy % window;
        float* line = &cache[static_cast<size_t>(slot) * width * 4];
        if (cachedRow[slot] == sy) return line;
        cachedRow[slot] = sy;
        const uint8_t* p = source.pixels + static_cast<ptrdiff_t>(sy) * source.stride +
                           static_cast<ptrdiff_t>(sx0) * 4;
        for (int x = 0; x < sx1 - sx0; ++x, p += 4) {
            const float a = p[3];
            const float k = a * (1.0f / 255.0f);
            premultiplied[x * 4 + 0] = p[0] * k;
            premultiplied[x * 4 + 1] = p[1] * k;
            premultiplied[x * 4 + 2] = p[2] * k;
            premultiplied[x * 4 + 3] = a;
        }
        for (int i = 0; i < width; ++i) {
            const int ti = x0 + i;
            const float* w = &columns.weights[columns.offset[ti]];
            const float* src = &premultiplied[static_cast<size_t>(columns.first[ti] - sx0) * 4];
            float b = 0, g = 0, r = 0, a = 0;
            for (int k = 0; k < columns.count[ti]; ++k, src += 4) {
                b += w[k] * src[0];
                g += w[k] * src[1];
                r += w[k] * src[2];
                a += w[k] * src[3];
            }
            line[i * 4 + 0] = b;
            line[i * 4 + 1] = g;
            line[i * 4 + 2] = r;
            line[i * 4 + 3] = a;
        }
        return line;
    };

    for (int y = region.y; y < region.y + region.height; ++y) {
        std::fill(out.begin(), out.end(), 0.0f);
        const float* w = &rows.weights[rows.offset[y]];
        for (int k = 0; k < rows.count[y]; ++k) {
            const float weight = w[k];
            if (weight == 0.0f) continue;
            const float* line = horizontal(rows.first[y] + k);
            for (int i = 0; i < width * 4; ++i) out[i] += weight * line[i];
        }
        emit(y, out.data());
    }
}

inline uint8_t ToByte(float v) {
    return static_cast<uint8_t>(v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<int>(v + 0.5f)));
}

// The part of `from` inside the source picture; empty when nothing is left.
PixelRect ClampToImage(const PixelRect& r, int width, int height) {
    const int x0 = std::max(r.x, 0);
    const int y0 = std::max(r.y, 0);
    const int x1 =
        static_cast<int>(std::min<long long>(static_cast<long long>(r.x) + r.width, width));
    const int y1 =
        static_cast<int>(std::min<long long>(static_cast<long long>(r.y) + r.height, height));
    if (x1 <= x0 || y1 <= y0) return PixelRect{};
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void DrawImageOver(const InkImage& source, const PixelRect& from, const InkSurface& target,
                   const PixelRect& to, ResampleQuality quality) {
    if (source.pixels == nullptr || target.pixels == nullptr || to.width <= 0 || to.height <= 0) {
        return;
    }
    const PixelRect region = ClampToImage(from, source.width, source.height);
    if (region.width <= 0) return;
    // Whole target rectangle is resampled so that clipping does not move the picture.
    if (static_cast<long long>(to.width) * to.height > (1LL << 28)) return;
    const ResampleTaps columns =
        BuildTaps(region.x, region.width, region.x, region.x + region.width, to.width, quality);
    const ResampleTaps rows =
        BuildTaps(region.y, region.height, region.y, region.y + region.height, to.height, quality);
    const PixelRect whole{0, 0, to.width, to.height};
    Resample(source, columns, rows, whole, [&](int row, const float* values) {
        const int ty = to.y + row;
        if (ty < 0 || ty >= target.height) return;
        uint8_t* line = target.pixels + static_cast<ptrdiff_t>(ty) * target.stride;
        for (int i = 0; i < to.width; ++i) {
            const int tx = to.x + i;
            if (tx < 0 || tx >= target.width) continue;
            const float* s = values + i * 4;
            const float sa = s[3];
            if (sa <= 0.0f) continue;
            uint8_t* p = line + tx * 4;
            const float da = p[3];
            const float keep = (1.0f - sa * (1.0f / 255.0f)) * da * (1.0f / 255.0f);
            const float a = sa + 255.0f * keep;  // resulting alpha, 0..255
            if (a <= 0.0f) continue;
            const float unpremultiply = 255.0f / a;
            p[0] = ToByte((s[0] + p[0] * keep) * unpremultiply);
            p[1] = ToByte((s[1] + p[1] * keep) * unpremultiply);
            p[2] = ToByte((s[2] + p[2] * keep) * unpremultiply);
            p[3] = ToByte(a);
        }
    });
}

ResamplePlan::ResamplePlan(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                           ResampleQuality quality)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      targetWidth_(targetWidth),
      targetHeight_(targetHeight),
      quality_(quality) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) {
        sourceWidth_ = sourceHeight_ = targetWidth_ = targetHeight_ = 0;
        return;
    }
    columns_ = BuildTaps(0, sourceWidth, 0, sourceWidth, targetWidth, quality);
    rows_ = BuildTaps(0, sourceHeight, 0, sourceHeight, targetHeight, quality);
}

bool ResamplePlan::Fits(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                        ResampleQuality quality) const {
    return sourceWidth_ == sourceWidth && sourceHeight_ == sourceHeight &&
           targetWidth_ == targetWidth && targetHeight_ == targetHeight && quality_ == quality &&
           targetWidth_ > 0;
}

PixelRect ResamplePlan::TargetRegionOf(const PixelRect& changed) const {
    const PixelRect source = ClampToImage(changed, sourceWidth_, sourceHeight_);
    if (source.width <= 0 || targetWidth_ <= 0) return PixelRect{};
    int x0, x1, y0, y1;
    TargetSpan(columns_, source.x, source.x + source.width, &x0, &x1);
    TargetSpan(rows_, source.y, source.y + source.height, &y0, &y1);
    if (x1 <= x0 || y1 <= y0) return PixelRect{};
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

void ResamplePlan::DrawOnWhite(const InkImage& source, const PixelRect& region,
                               const InkSurface& out) const {
    if (out.pixels == nullptr) return;
    const PixelRect r = ClampToImage(region, targetWidth_, targetHeight_);
    if (r.width <= 0 || out.width < r.width || out.height < r.height) return;
    if (source.pixels == nullptr || source.width != sourceWidth_ ||
        source.height != sourceHeight_) {
        // Nothing to show (or not the picture this plan was made for): plain white.
        for (int y = 0; y < r.height; ++y) {
            std::fill_n(out.pixels + static_cast<ptrdiff_t>(y) * out.stride,
                        static_cast<size_t>(r.width) * 4, uint8_t{255});
        }
        return;
    }
    Resample(source, columns_, rows_, r, [&](int row, const float* values) {
        uint8_t* p = out.pixels + static_cast<ptrdiff_t>(row - r.y) * out.stride;
        for (int i = 0; i < r.width; ++i, p += 4, values += 4) {
            const float white = 255.0f - values[3];
            p[0] = ToByte(values[0] + white);
            p[1] = ToByte(values[1] + white);
            p[2] = ToByte(values[2] + white);
            p[3] = 255;
        }
    });
}

void DrawImageOnWhite(const InkImage& source, const InkSurface& target, ResampleQuality quality) {
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return;
    const ResamplePlan plan(source.pixels != nullptr ? source.width : 0,
                            source.pixels != nullptr ? source.height : 0, target.width,
                            target.height, quality);
    if (!plan.Fits(source.width, source.height, target.width, target.height, quality)) {
        for (int y = 0; y < target.height; ++y) {
            std::fill_n(target.pixels + static_cast<ptrdiff_t>(y) * target.stride,
                        static_cast<size_t>(target.width) * 4, uint8_t{255});
        }
        return;
    }
    plan.DrawOnWhite(source, PixelRect{0, 0, target.width, target.height}, target);
}
