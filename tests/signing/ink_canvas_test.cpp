// The stroke rules of the canvas and the rasterizer under them.
#include "signing/ink/ink_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "signing/ink/raster.h"

static std::ostream& operator<<(std::ostream& os, const PixelRect& r) {
    return os << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}
static std::ostream& operator<<(std::ostream& os, const InkBox& b) {
    return os << "(" << b.minX << "," << b.minY << "," << b.maxX << "," << b.maxY << ")";
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBlue = 0x00FF0000;  // COLORREF
constexpr uint32_t kRed = 0x000000FF;

struct Pixel {
    int b, g, r, a;
};

Pixel At(const InkCanvas& c, int x, int y) {
    const uint8_t* p = c.pixels() + (static_cast<size_t>(y) * c.width() + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
}

double AlphaSum(const InkCanvas& c) {
    double sum = 0;
    for (int i = 0; i < c.width() * c.height(); ++i) sum += c.pixels()[i * 4 + 3];
    return sum / 255.0;
}

// Pixel centres sit at +0.5: this puts a sample on the centre of pixel (px, py).
InkSample OnPixel(const InkCanvas& c, int px, int py, float pressure) {
    return InkSample{(px + 0.5f) / c.width(), (py + 0.5f) / c.height(), pressure};
}

// The part of pixel (px, py) inside the disc, by brute force on a fine grid.
double DiscCoverage(int px, int py, double cx, double cy, double radius) {
    constexpr int kGrid = 64;
    int inside = 0;
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            const double x = px + (i + 0.5) / kGrid, y = py + (j + 0.5) / kGrid;
            inside += (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
        }
    }
    return static_cast<double>(inside) / (kGrid * kGrid);
}

TEST(InkCanvas, FirstSampleIsADotOfWidthTimesPressureWithAntiAliasedRim) {
    struct Case {
        float width, pressure, cx, cy;  // centre in canvas pixels
    };
    const Case cases[] = {
        {11.0f, 0.8f, 32.5f, 32.5f},  // diameter 8.8 on a pixel centre
        {6.0f, 0.5f, 20.2f, 41.7f},   // diameter 3, off-centre
        {21.0f, 1.0f, 30.0f, 30.0f},  // diameter 21 on a pixel corner
        {1.0f, 0.6f, 10.5f, 10.5f},   // thinner than a pixel
    };
    for (const Case& c : cases) {
        InkCanvas canvas;
        ASSERT_TRUE(canvas.Create(64, 64));
        ASSERT_TRUE(
            canvas.DrawSample(InkSample{c.cx / 64, c.cy / 64, c.pressure}, InkPen{kBlue, c.width}));
        const double radius = c.width * c.pressure / 2;
        int rimPixels = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const double expected = DiscCoverage(x, y, c.cx, c.cy, radius) * 255;
                const Pixel p = At(canvas, x, y);
                // Full inside, nothing outside, the covered part of the pixel on the rim.
                if (expected == 0 || expected == 255) {
                    EXPECT_EQ(p.a, static_cast<int>(expected)) << x << "," << y << " w" << c.width;
                } else {
                    EXPECT_NEAR(p.a, expected, 10.0) << x << "," << y << " w" << c.width;
                    ++rimPixels;
                }
                if (p.a > 0) {
                    EXPECT_EQ(p.b, 255);
                    EXPECT_EQ(p.g, 0);
                    EXPECT_EQ(p.r, 0);
                }
            }
        }
        EXPECT_GT(rimPixels, 0);
        const double area = kPi * radius * radius;
        EXPECT_NEAR(AlphaSum(canvas), area, 0.02 * area + 0.01) << "w" << c.width;
        const int px = static_cast<int>(c.cx), py = static_cast<int>(c.cy);
        EXPECT_EQ(canvas.bounds(), (InkBox{px, py, px, py}));
    }
}

TEST(InkCanvas, LineCarriesInkInProportionToItsWidth) {
    // A straight stroke's ink is width x length plus its two round caps, also for hair lines.
    struct Case {
        float width;
        double expected;  // alpha sum in pixels, for a 40-pixel stroke
    };
    const Case cases[] = {
        {0.4f, 0.4 * 40 + kPi * 0.04},   {1.0f, 40 + kPi * 0.25},
        {2.5f, 2.5 * 40 + kPi * 1.5625}, {6.0f, 6 * 40 + kPi * 9},
        {11.0f, 11 * 40 + kPi * 30.25},  {21.0f, 21 * 40 + kPi * 110.25},
    };
    for (const Case& c : cases) {
        InkCanvas canvas;
        ASSERT_TRUE(canvas.Create(100, 100));
        // 40 pixels long, at an angle (24, 32) so that no pixel grid effect helps.
        canvas.DrawSample(InkSample{0.3f, 0.3f, 1.0f}, InkPen{kBlue, c.width});
        canvas.DrawSample(InkSample{0.54f, 0.62f, 1.0f}, InkPen{kBlue, c.width});
        EXPECT_NEAR(AlphaSum(canvas), c.expected, 0.02 * c.expected) << "width " << c.width;
    }
}

TEST(InkCanvas, LiftBetweenStrokesLeavesNoConnectingLine) {
    for (bool lift : {false, true}) {
        InkCanvas canvas;
        ASSERT_TRUE(canvas.Create(100, 40));
        const InkPen pen{kBlue, 6.0f};
        canvas.DrawSample(OnPixel(canvas, 20, 20, 1.0f), pen);
        if (lift) {
            EXPECT_FALSE(canvas.DrawSample(InkSample{0.2f, 0.5f, 0.0f}, pen));
        }
        canvas.DrawSample(OnPixel(canvas, 80, 20, 1.0f), pen);
        EXPECT_EQ(At(canvas, 20, 20).a, 255);
        EXPECT_EQ(At(canvas, 80, 20).a, 255);
        // Half way between the two points: ink only when the pen stayed down.
        EXPECT_EQ(At(canvas, 50, 20).a, lift ? 0 : 255) << "lift " << lift;
        EXPECT_EQ(canvas.bounds(), (InkBox{20, 20, 80, 20}));
    }
}

TEST(InkCanvas, RepeatedPointDrawsAgainOnlyWhenPressureRises) {
    InkCanvas canvas;
    ASSERT_TRUE(canvas.Create(64, 64));
    const InkPen pen{kBlue, 16.0f};
    ASSERT_TRUE(canvas.DrawSample(OnPixel(canvas, 32, 32, 0.5f), pen));  // radius 4
    const std::vector<uint8_t> once(canvas.pixels(), canvas.pixels() + 64 * 64 * 4);

    // Falling pressure at the same point: nothing drawn, but it becomes the last sample.
    EXPECT_FALSE(canvas.DrawSample(OnPixel(canvas, 32, 32, 0.3f), pen));
    EXPECT_EQ(std::vector<uint8_t>(canvas.pixels(), canvas.pixels() + 64 * 64 * 4), once);
    EXPECT_FLOAT_EQ(canvas.lastSample().pressure, 0.3f);
    EXPECT_FALSE(canvas.DrawSample(OnPixel(canvas, 32, 32, 0.3f), pen));  // equal: no draw

    // Rising pressure draws again: a thicker dot reaches pixels the first one did not.
    EXPECT_EQ(At(canvas, 32 + 6, 32).a, 0);
    ASSERT_TRUE(canvas.DrawSample(OnPixel(canvas, 32, 32, 1.0f), pen));  // radius 8
    EXPECT_EQ(At(canvas, 32 + 6, 32).a, 255);
}

TEST(InkCanvas, ClearEmptiesPixelsAndBoxButKeepsLastSample) {
    InkCanvas canvas;
    ASSERT_TRUE(canvas.Create(50, 30));
    const InkPen pen{kRed, 6.0f};
    canvas.DrawSample(InkSample{0.1f, 0.1f, 1.0f}, pen);
    canvas.DrawSample(InkSample{0.9f, 0.8f, 1.0f}, pen);
    ASSERT_EQ(canvas.bounds(), (InkBox{5, 3, 45, 24}));

    canvas.Clear();
    EXPECT_EQ(canvas.bounds(), (InkBox{536870911, 536870911, 0, 0}));
    EXPECT_LT(canvas.bounds().Width(), 0);
    EXPECT_LT(canvas.bounds().Height(), 0);
    for (int i = 0; i < 50 * 30 * 4; ++i) ASSERT_EQ(canvas.pixels()[i], 0);
    EXPECT_FLOAT_EQ(canvas.lastSample().x, 0.9f);

    // The stroke goes on from the kept sample; a reset makes the next sample a dot.
    canvas.ResetLastSample();
    canvas.DrawSample(InkSample{0.1f, 0.8f, 1.0f}, pen);
    EXPECT_EQ(canvas.bounds(), (InkBox{5, 24, 5, 24}));
    EXPECT_EQ(At(canvas, 25, 24).a, 0);
}

TEST(InkCanvas, NewInkIsCompositedOverOldInk) {
    InkCanvas canvas;
    ASSERT_TRUE(canvas.Create(40, 40));
    canvas.DrawSample(OnPixel(canvas, 20, 20, 1.0f), InkPen{kRed, 21.0f});  // opaque red disc
    canvas.ResetLastSample();
    // A blue dot whose rim (partial coverage) lies inside the red disc.
    canvas.DrawSample(OnPixel(canvas, 20, 20, 1.0f), InkPen{kBlue, 6.0f});
    const Pixel centre = At(canvas, 20, 20);
    EXPECT_EQ(centre.a, 255);
    EXPECT_EQ(centre.b, 255);
    EXPECT_EQ(centre.r, 0);
    const Pixel rim = At(canvas, 23, 20);  // distance 3 from the centre: about half covered
    EXPECT_EQ(rim.a, 255) << "ink over opaque ink stays opaque";
    EXPECT_NEAR(rim.b, 128, 8);
    EXPECT_NEAR(rim.r, 127, 8);
    EXPECT_EQ(rim.b + rim.r, 255);
}

TEST(InkCanvas, StrokesAtAndBeyondTheEdgeAreClipped) {
    InkCanvas canvas;
    ASSERT_TRUE(canvas.Create(30, 20));
    const InkPen pen{kBlue, 21.0f};
    canvas.DrawSample(InkSample{0.0f, 0.0f, 1.0f}, pen);
    canvas.DrawSample(InkSample{1.0f, 1.0f, 1.0f}, pen);
    canvas.DrawSample(InkSample{-3.0f, 5.0f, 1.0f}, pen);
    canvas.DrawSample(InkSample{1e30f, -1e30f, 1.0f}, pen);
    EXPECT_EQ(At(canvas, 0, 0).a, 255);
    EXPECT_EQ(At(canvas, 29, 19).a, 255);
    // Huge pressure only widens the stroke up to the canvas.
    canvas.DrawSample(InkSample{0.5f, 0.5f, 1e9f}, pen);
    EXPECT_EQ(At(canvas, 15, 10).a, 255);
}

TEST(InkCanvas, SamplesFarOffTheCanvasKeepTheBoxInRange) {
    constexpr int32_t kFar = 1 << 24;
    const struct {
        InkSample far;
        InkBox box;  // after a sample at the canvas's middle (15, 10) and the far one
    } cases[] = {
        {InkSample{1e30f, -1e30f, 1.0f}, InkBox{15, -kFar, kFar, 10}},
        {InkSample{-1e30f, 1e30f, 1.0f}, InkBox{-kFar, 10, 15, kFar}},
        {InkSample{3e38f, 3e38f, 1.0f}, InkBox{15, 10, kFar, kFar}},  // beyond float once scaled
        {InkSample{1000.0f, -500.0f, 1.0f}, InkBox{15, -10000, 30000, 10}},  // far, still exact
    };
    for (const auto& c : cases) {
        InkCanvas canvas;
        ASSERT_TRUE(canvas.Create(30, 20));
        const InkPen pen{kBlue, 3.0f};
        canvas.DrawSample(InkSample{0.5f, 0.5f, 1.0f}, pen);
        canvas.DrawSample(c.far, pen);
        EXPECT_EQ(canvas.bounds(), c.box) << c.far.x << ", " << c.far.y;
        EXPECT_GT(canvas.bounds().Width(), 0);
    }
}

TEST(InkCanvas, SampleThatIsNotANumberIsIgnored) {
    InkCanvas canvas;
    ASSERT_TRUE(canvas.Create(30, 20));
    const InkPen pen{kBlue, 6.0f};
    canvas.DrawSample(InkSample{0.5f, 0.5f, 1.0f}, pen);
    for (InkSample bad : {InkSample{NAN, 0.5f, 1.0f}, InkSample{0.5f, INFINITY, 1.0f},
                          InkSample{0.2f, 0.5f, NAN}}) {
        EXPECT_FALSE(canvas.DrawSample(bad, pen));
    }
    EXPECT_FLOAT_EQ(canvas.lastSample().x, 0.5f);
    EXPECT_EQ(canvas.bounds(), (InkBox{15, 10, 15, 10}));
}

TEST(InkCanvas, WithoutPixelsSamplesOnlyMoveTheState) {
    InkCanvas canvas;
    EXPECT_FALSE(canvas.Create(0, 10));
    EXPECT_FALSE(canvas.DrawSample(InkSample{0.5f, 0.5f, 1.0f}, InkPen{kBlue, 6.0f}));
    EXPECT_FLOAT_EQ(canvas.lastSample().pressure, 1.0f);
}

TEST(InkCanvas, CanvasSizeFollowsTheDevice) {
    struct Case {
        int device, viewWidth, viewHeight, width, height;
    };
    const Case cases[] = {
        {kInkDeviceUg05, 620, 350, 800, 420},
        {kInkDeviceUg05, 10, 10, 800, 420},
        {kInkDeviceCs06, 620, 350, 868, 490},
        {kInkDeviceRemoteGo, 571, 333, 799, 466},
        {5, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        CanvasSizeFor(c.device, c.viewWidth, c.viewHeight, &w, &h);
        EXPECT_EQ(w, c.width) << c.device << " " << c.viewWidth;
        EXPECT_EQ(h, c.height) << c.device << " " << c.viewHeight;
    }
}

TEST(InkCanvas, DevicePictureWithoutInkLeavesAnEmptyCanvas) {
    InkCanvas canvas;
    ASSERT_TRUE(canvas.Create(20, 10));
    canvas.DrawSample(InkSample{0.5f, 0.5f, 1.0f}, InkPen{kBlue, 6.0f});
    // All white, opaque: no ink survives.
    std::fill(canvas.pixels(), canvas.pixels() + 20 * 10 * 4, uint8_t{255});
    EXPECT_FALSE(canvas.TakeDevicePicture(kBlue));
    EXPECT_EQ(canvas.bounds(), kEmptyInkBox);
    for (int i = 0; i < 20 * 10 * 4; ++i) ASSERT_EQ(canvas.pixels()[i], 0);

    // A dark pixel becomes ink; the box covers it, maxima exclusive; the stroke restarts.
    uint8_t* p = canvas.pixels() + (4 * 20 + 7) * 4;
    p[3] = 255;
    EXPECT_TRUE(canvas.TakeDevicePicture(kBlue));
    EXPECT_EQ(canvas.bounds(), (InkBox{7, 4, 8, 5}));
    EXPECT_FLOAT_EQ(canvas.lastSample().pressure, 0.0f);
}

}  // namespace

// --- what a present has to bring up to date -------------------------------------------------

TEST(InkCanvasChanged, BoxHoldsEveryPixelASampleTouched) {
    struct Case {
        const char* what;
        InkSample from;  // pressure 0: the sample is a dot
        InkSample to;
        float width;
    };
    const Case cases[] = {
        {"dot", {0, 0, 0}, {0.5f, 0.5f, 1.0f}, 11.0f},
        {"thin line", {0.2f, 0.3f, 1.0f}, {0.35f, 0.32f, 0.6f}, 1.0f},
        {"sub-pixel width", {0.4f, 0.4f, 1.0f}, {0.41f, 0.45f, 0.3f}, 1.0f},
        {"wide steep line", {0.6f, 0.1f, 1.0f}, {0.62f, 0.9f, 1.0f}, 26.0f},
        {"across the left edge", {0.01f, 0.5f, 1.0f}, {-0.2f, 0.55f, 1.0f}, 16.0f},
        {"beyond the bottom right", {0.97f, 0.97f, 1.0f}, {1.3f, 1.2f, 1.0f}, 16.0f},
    };
    for (const Case& c : cases) {
        InkCanvas canvas;
        ASSERT_TRUE(canvas.Create(200, 120));
        const InkPen pen{kBlue, c.width};
        if (c.from.pressure > 0) canvas.DrawSample(c.from, pen);
        canvas.DrawSample(InkSample{0.8f, 0.2f, 1.0f}, pen);  // old ink the new line crosses
        canvas.DrawSample(InkSample{0.8f, 0.2f, 0.0f}, pen);
        if (c.from.pressure > 0) canvas.DrawSample(c.from, pen);
        canvas.TakeChanged();
        const std::vector<uint8_t> before(canvas.pixels(), canvas.pixels() + 200 * 120 * 4);
        canvas.DrawSample(c.to, pen);
        const PixelRect box = canvas.changed();
        int touched = 0;
        int minX = 200, minY = 120, maxX = -1, maxY = -1;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 200; ++x) {
                const size_t i = (static_cast<size_t>(y) * 200 + x) * 4;
                if (std::equal(before.begin() + i, before.begin() + i + 4, canvas.pixels() + i))
                    continue;
                ++touched;
                minX = std::min(minX, x), minY = std::min(minY, y);
                maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
        }
        ASSERT_GT(touched, 0) << c.what;
        EXPECT_LE(box.x, minX) << c.what;
        EXPECT_LE(box.y, minY) << c.what;
        EXPECT_GE(box.x + box.width, maxX + 1) << c.what;
        EXPECT_GE(box.y + box.height, maxY + 1) << c.what;
        // Close around the segment, inside the canvas: the cost follows what was drawn.
        const InkSample& start = c.from.pressure > 0 ? c.from : c.to;
        const double r = c.width * c.to.pressure / 2;
        const double x0 = std::min(start.x, c.to.x) * 200 - r,
                     x1 = std::max(start.x, c.to.x) * 200 + r;
        const double y0 = std::min(start.y, c.to.y) * 120 - r,
                     y1 = std::max(start.y, c.to.y) * 120 + r;
        EXPECT_GE(box.x, std::max(static_cast<int>(std::floor(x0)) - 3, 0)) << c.what;
        EXPECT_GE(box.y, std::max(static_cast<int>(std::floor(y0)) - 3, 0)) << c.what;
        EXPECT_LE(box.x + box.width, std::min(static_cast<int>(std::ceil(x1)) + 3, 200)) << c.what;
        EXPECT_LE(box.y + box.height, std::min(static_cast<int>(std::ceil(y1)) + 3, 120)) << c.what;
    }
}

TEST(InkCanvasChanged, WholeCanvasAfterCreateClearAndPictureNothingAfterALift) {
    InkCanvas canvas;
    ASSERT_TRUE(canvas.Create(60, 40));
    const PixelRect all{0, 0, 60, 40};
    EXPECT_EQ(canvas.TakeChanged(), all);
    EXPECT_EQ(canvas.changed(), PixelRect{});
    const InkPen pen{kBlue, 4.0f};
    canvas.DrawSample(InkSample{0.5f, 0.5f, 0.0f}, pen);  // a lift draws nothing
    canvas.DrawSample(InkSample{0.5f, 0.5f, 1.0f}, pen);
    canvas.DrawSample(InkSample{0.5f, 0.5f, 0.5f}, pen);  // the same point, lighter: nothing
    canvas.TakeChanged();
    canvas.DrawSample(InkSample{0.5f, 0.5f, 0.4f}, pen);
    EXPECT_EQ(canvas.changed(), PixelRect{});
    canvas.Clear();
    EXPECT_EQ(canvas.TakeChanged(), all);
    canvas.DrawSample(InkSample{0.2f, 0.2f, 1.0f}, pen);
    canvas.TakeChanged();
    ASSERT_TRUE(canvas.TakeDevicePicture(kBlue));
    EXPECT_EQ(canvas.TakeChanged(), all);
}
