/*
 * Turns dpi, control sizes and screen rectangles into the fingerprint dialog's margins, control
 * rectangles and window position, and grey scanner pixels into ARGB. FingerClientSize and
 * ComputeFingerLayout use the same metrics and button sizes, so at the width the first returns,
 * the second places the button row with m0 on each side.
 */
#include "fingerprint/finger_layout.h"

#include <algorithm>

namespace fingerprint {

// Each design margin is scaled by dpi/96; at 144 dpi, m0 12 becomes 18 and m3 6 becomes 9.
FingerMetrics FingerMetricsFor(int dpi) {
    dpi = EffectiveDpi(dpi);
    const FingerMetrics design;
    auto scale = [dpi](int v) { return MulDivRound(v, dpi, 96); };
    FingerMetrics m;
    m.m0 = scale(design.m0);
    m.m1 = scale(design.m1);
    m.m2 = scale(design.m2);
    m.m3 = scale(design.m3);
    m.m4 = scale(design.m4);
    m.gap = scale(design.gap);
    return m;
}

// Width is the wider of the preview plus m0 on each side, and the three buttons plus the two m3
// gaps between them and m0 on each side; the height stacks m1, preview, m2, the tallest button and
// m4.
PixelSize FingerClientSize(const FingerMetrics& m, PixelSize preview, const FingerButtons& b) {
    const int buttons = b.recapture.cx + b.cancel.cx + b.ok.cx;
    const int tallest = std::max({b.recapture.cy, b.cancel.cy, b.ok.cy});
    return PixelSize{std::max(preview.cx + 2 * m.m0, buttons + 2 * (m.m0 + m.m3)),
                     preview.cy + m.m1 + m.m2 + tallest + m.m4};
}

FingerLayout ComputeFingerLayout(int clientWidth, const FingerMetrics& m, PixelSize preview,
                                 const FingerButtons& b) {
    FingerLayout out;
    const int px = (clientWidth - preview.cx) / 2;
    out.picture = ScreenRect{px, m.m1, px + preview.cx, m.m1 + preview.cy};
    const int top = m.m1 + preview.cy + m.m2;
    // The row starts where the buttons and their two gaps are centred: width 300, buttons 80 wide,
    // m3 6 give (300-12-240)/2 = 24, then 24-104, 110-190 and 196-276. The buttons share one top
    // edge.
    int x = (clientWidth - 2 * m.m3 - (b.recapture.cx + b.cancel.cx + b.ok.cx)) / 2;
    auto place = [&](PixelSize size) {
        ScreenRect r{x, top, x + size.cx, top + size.cy};
        x += size.cx + m.m3;
        return r;
    };
    out.recapture = place(b.recapture);
    out.cancel = place(b.cancel);
    out.ok = place(b.ok);
    return out;
}

ScreenRect ChooseFingerArea(const ScreenRect& padScreen, const ScreenRect* nearestWorkArea,
                            const ScreenRect& primaryWorkArea) {
    if (!padScreen.IsEmpty()) return padScreen;
    if (nearestWorkArea) return *nearestWorkArea;
    return primaryWorkArea;
}

namespace {
// Keeps [pos, pos + length) inside [low, high), or aligns it to `low` when it does not fit.
int Clamp(int pos, int length, int low, int high) {
    if (length < high - low) return std::max(low, std::min(pos, high - length));
    return low;
}
}  // namespace

PixelPoint PlaceFingerWindow(PixelSize size, const ScreenRect* parent, const ScreenRect& area,
                             int gap) {
    PixelPoint p;
    if (parent) {
        const ScreenRect& P = *parent;
        p.x = P.right + gap;
        // When the right side overflows, the left side is taken if it fits or has more room;
        // otherwise the clamp pulls the dialog in. Area 0-1920, parent 1200-1800, width 400, gap
        // 12: 1812+400 > 1920, so left = 788.
        if (p.x + size.cx > area.right) {
            const int left = P.left - size.cx - gap;
            if (left >= area.left || area.right - P.right < P.left - area.left) p.x = left;
        }
        p.y = P.top + (P.Height() - size.cy) / 2;
    } else {
        p.x = area.left + (area.Width() - size.cx) / 2;
        p.y = area.top + (area.Height() - size.cy) / 2;
    }
    p.x = Clamp(p.x, size.cx, area.left, area.right);
    p.y = Clamp(p.y, size.cy, area.top, area.bottom);
    return p;
}

uint32_t FingerprintPixel(uint8_t grey, ImageSource source) {
    // LIVESCAN: grey 55 gives v 200 and 0xC8C80000, alpha and red both 200; grey 210 gives v 45,
    // under 50, so transparent.
    if (source == ImageSource::Zaz288) return grey < 128 ? 0xFFFF0000u : 0u;
    const uint32_t v = 255u - grey;
    return v >= 50 ? (v << 24) | (v << 16) : 0u;
}

void RenderFingerprint(const uint8_t* grey, int width, int height, ImageSource source,
                       uint32_t* argb) {
    if (width <= 0 || height <= 0) return;
    // Both buffers must hold width × height pixels; the count is formed in size_t.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) argb[i] = FingerprintPixel(grey[i], source);
}

NormalisedRect FractionOfArea(const ScreenRect& rect, const ScreenRect& area) {
    if (area.Width() == 0 || area.Height() == 0) return {};
    const float w = static_cast<float>(area.Width());
    const float h = static_cast<float>(area.Height());
    return {static_cast<float>(rect.left - area.left) / w,
            static_cast<float>(rect.top - area.top) / h,
            static_cast<float>(rect.right - area.left) / w,
            static_cast<float>(rect.bottom - area.top) / h};
}

}  // namespace fingerprint
