// Geometry of the signature picture, the resampler and the pad-picture import.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "signing/ink/composition.h"
#include "signing/ink/ink_canvas.h"
#include "signing/ink/luminance_alpha.h"
#include "signing/ink/resample.h"

// Prints rects as "(x,y widthxheight)" so that EXPECT_EQ failures on a PixelRect show readable
// values; static, so each test file keeps its own copy.
static std::ostream& operator<<(std::ostream& os, const PixelRect& r) {
    return os << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}
// Prints an InkBox as its min corner followed by its max corner, for the same failure messages.
static std::ostream& operator<<(std::ostream& os, const InkBox& b) {
    return os << "(" << b.minX << "," << b.minY << "," << b.maxX << "," << b.maxY << ")";
}

namespace {

// Used only to bend the signature loops and to swell the pressure in the incremental-present test.
constexpr double kTestPi = 3.14159265358979323846;

// Builds an ink-only request on an 868 x 490 canvas, the size CanvasSizeFor gives for
// kInkDeviceCs06. Fields it leaves unset keep the PictureRequest defaults, so no fingerprint is
// requested.
PictureRequest InkRequest(InkBox box, int device, bool stamp) {
    PictureRequest r;
    r.withInk = true;
    r.inkBounds = box;
    r.canvasWidth = 868;
    r.canvasHeight = 490;
    r.activeDevice = device;
    r.timeStamp = stamp;
    return r;
}

// For device 6 the 280 x 140 box shrinks by 1.4 to 200 x 100. With a stamp the width rises to the
// 270 minimum and the height grows by 40, to 140. Device 3 keeps the ink at canvas size.
// pictureDpi200 holds exactly when no time stamp is printed.
TEST(PictureLayout, SignatureSizesAndInsertionSizes) {
    struct Case {
        int device;
        bool stamp;
        PictureCase kind;
        int width, height, insertWidth, insertHeight;
    };
    const Case cases[] = {
        {6, false, PictureCase::Signature, 200, 100, 116, 58},
        {6, true, PictureCase::StampedSignature, 270, 140, 192, 100},
        {3, false, PictureCase::Signature, 280, 140, 280, 140},
        {3, true, PictureCase::StampedSignature, 280, 180, 280, 180},
    };
    // The maxima are exclusive: inkSource is {minX, minY, maxX - minX, maxY - minY}, here 380 -
    // 100 = 280 wide and 190 - 50 = 140 high.
    const InkBox box{100, 50, 380, 190};  // 280 x 140, margin already added
    for (const Case& c : cases) {
        const PictureLayout l = LayOutPicture(InkRequest(box, c.device, c.stamp));
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.pictureWidth, c.width) << c.device << " " << c.stamp;
        EXPECT_EQ(l.pictureHeight, c.height) << c.device << " " << c.stamp;
        EXPECT_EQ(l.insertWidth, c.insertWidth) << c.device << " " << c.stamp;
        EXPECT_EQ(l.insertHeight, c.insertHeight) << c.device << " " << c.stamp;
        EXPECT_EQ(l.inkSource, (PixelRect{100, 50, 280, 140}));
        EXPECT_EQ(l.pictureDpi200, !c.stamp);
    }
}

// The 200 x 100 ink is centred in the 270-wide stamped picture at x = (270 - 200) / 2 = 35. The
// stamp box starts 3 rows below the ink (100 + 3 = 103), is 34 high and spans the full width,
// ending at 137 of the 140 rows.
TEST(PictureLayout, TimeStampSitsUnderTheCentredSignature) {
    const PictureLayout l = LayOutPicture(InkRequest(InkBox{100, 50, 380, 190}, 6, true));
    EXPECT_EQ(l.inkTarget, (PixelRect{35, 0, 200, 100}));
    ASSERT_TRUE(l.stamped);
    EXPECT_EQ(l.stampBox, (PixelRect{0, 103, 270, 34}));
    // Wider than the minimum: no centring offset, the box spans the picture.
    const PictureLayout wide = LayOutPicture(InkRequest(InkBox{0, 0, 700, 70}, 6, true));
    EXPECT_EQ(wide.pictureWidth, 500);
    // 700 x 70 shrinks to 500 x 50, wider than 270, so the ink starts at x 0 and the stamp starts
    // at 50 + 3 = 53.
    EXPECT_EQ(wide.inkTarget, (PixelRect{0, 0, 500, 50}));
    EXPECT_EQ(wide.stampBox, (PixelRect{0, 53, 500, 34}));
}

// Each widening adds 8 on every side and clamps to the 868 x 490 canvas. For example {3, 12, 865,
// 489} becomes {0, 4, 868, 490}, then {0, 0, 868, 490}. An already full box stays as it is.
TEST(PictureLayout, MarginIsAddedWithinTheCanvasEachTime) {
    struct Case {
        InkBox box, once, twice;
    };
    const Case cases[] = {
        {{100, 100, 380, 240}, {92, 92, 388, 248}, {84, 84, 396, 256}},
        {{3, 12, 865, 489}, {0, 4, 868, 490}, {0, 0, 868, 490}},
        {{0, 0, 868, 490}, {0, 0, 868, 490}, {0, 0, 868, 490}},
        {{40, 40, 40, 40}, {32, 32, 48, 48}, {24, 24, 56, 56}},  // a single point
        {kEmptyInkBox, kEmptyInkBox, kEmptyInkBox},              // no ink: left alone
    };
    for (const Case& c : cases) {
        const InkBox once = WidenInkBox(c.box, 868, 490);
        EXPECT_EQ(once, c.once) << c.box.minX << "," << c.box.minY;
        EXPECT_EQ(WidenInkBox(once, 868, 490), c.twice) << c.box.minX << "," << c.box.minY;
    }
}

// The picture keeps the fingerprint's own size; the insertion is a quarter of it with integer
// division and at least 1. So 256 x 360 gives 64 x 90, 3 x 2 gives 0 x 0 raised to 1 x 1, and 7 x
// 401 gives 1 x 100.
TEST(PictureLayout, FingerprintAloneIsInsertedAtAQuarter) {
    struct Case {
        int fw, fh, insertWidth, insertHeight;
    };
    const Case cases[] = {{256, 360, 64, 90}, {3, 2, 1, 1}, {7, 401, 1, 100}};
    for (const Case& c : cases) {
        PictureRequest r;
        r.withFingerprint = true;
        r.fingerprintWidth = c.fw;
        r.fingerprintHeight = c.fh;
        // The stamp is requested but must not appear; l.stamped is checked false below.
        r.timeStamp = true;  // not printed on a fingerprint alone
        const PictureLayout l = LayOutPicture(r);
        EXPECT_EQ(l.kind, PictureCase::Fingerprint);
        EXPECT_EQ(l.pictureWidth, c.fw);
        EXPECT_EQ(l.pictureHeight, c.fh);
        EXPECT_EQ(l.fingerprintTarget, (PixelRect{0, 0, c.fw, c.fh}));
        EXPECT_FALSE(l.stamped);
        EXPECT_EQ(l.insertWidth, c.insertWidth);
        EXPECT_EQ(l.insertHeight, c.insertHeight);
    }
}

// The picture is the larger of the two sizes in each direction, and both parts are centred in it.
// In the first case the 200 x 100 ink sits at ((300 - 200) / 2, (400 - 100) / 2) = (50, 150).
TEST(PictureLayout, SignatureAndFingerprintAreCentredInTheLargerOfBoth) {
    struct Case {
        InkBox box;
        int fw, fh;
        bool stamp;
        int width, height;
        PixelRect ink, print, stampBox;
    };
    const Case cases[] = {
        // The fingerprint is larger: it sets the size, the signature sits behind its centre.
        {{100, 50, 380, 190}, 300, 400, false, 300, 400, {50, 150, 200, 100}, {0, 0, 300, 400}, {}},
        // The signature is larger: the fingerprint sits in its centre.
        {{0, 0, 700, 420}, 100, 120, false, 500, 300, {0, 0, 500, 300}, {200, 90, 100, 120}, {}},
        // With the time stamp: at least 270 wide, 40 higher, the area stays above the stamp.
        {{0, 0, 210, 140},
         100,
         120,
         true,
         270,
         160,
         {60, 10, 150, 100},
         {85, 0, 100, 120},
         {0, 123, 270, 34}},
        {{0, 0, 280, 140}, 256, 360, false, 256, 360, {28, 130, 200, 100}, {0, 0, 256, 360}, {}},
    };
    for (const Case& c : cases) {
        PictureRequest r = InkRequest(c.box, 6, c.stamp);
        r.withFingerprint = true;
        r.fingerprintWidth = c.fw;
        r.fingerprintHeight = c.fh;
        const PictureLayout l = LayOutPicture(r);
        EXPECT_EQ(l.kind, PictureCase::SignatureFingerprint);
        EXPECT_EQ(l.pictureWidth, c.width);
        EXPECT_EQ(l.pictureHeight, c.height);
        EXPECT_EQ(l.inkTarget, c.ink);
        EXPECT_EQ(l.fingerprintTarget, c.print);
        EXPECT_EQ(l.stamped, c.stamp);
        if (c.stamp) {
            EXPECT_EQ(l.stampBox, c.stampBox);
        }
        // In the combined case the insertion size equals the picture size, with no scaling down.
        EXPECT_EQ(l.insertWidth, c.width);
        EXPECT_EQ(l.insertHeight, c.height);
    }
}

// None results from an empty request, from an empty ink box, from ink that rounds to zero width,
// and from a fingerprint flag with no fingerprint size set.
TEST(PictureLayout, NothingToComposeGivesNoPicture) {
    PictureRequest nothing;
    EXPECT_EQ(LayOutPicture(nothing).kind, PictureCase::None);
    EXPECT_EQ(LayOutPicture(InkRequest(kEmptyInkBox, 6, false)).kind, PictureCase::None);
    // One canvas pixel wide shrinks to no picture pixel at 1 / 1.4.
    EXPECT_EQ(LayOutPicture(InkRequest(InkBox{10, 10, 11, 50}, 6, true)).kind, PictureCase::None);
    PictureRequest emptyPrint;
    emptyPrint.withFingerprint = true;
    EXPECT_EQ(LayOutPicture(emptyPrint).kind, PictureCase::None);
}

// --- resampling -------------------------------------------------------------------------

struct Picture {
    int width, height;
    std::vector<uint8_t> pixels;
    // The vector starts zeroed (fully transparent), and every pixel is then set to argb through
    // Set.
    Picture(int w, int h, uint32_t argb = 0) : width(w), height(h), pixels(size_t(w) * h * 4) {
        for (int i = 0; i < w * h; ++i) Set(i % w, i / w, argb);
    }
    // Stores the ARGB value low byte first, giving B, G, R, A in memory, the same order the canvas
    // pixels use.
    void Set(int x, int y, uint32_t argb) {
        uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        p[0] = argb & 0xFF;
        p[1] = (argb >> 8) & 0xFF;
        p[2] = (argb >> 16) & 0xFF;
        p[3] = argb >> 24;
    }
    const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
    // Both views use a tight stride of width * 4. Image is for reading a source; Surface is for
    // writing a target.
    InkImage Image() const { return InkImage{pixels.data(), width, height, width * 4}; }
    InkSurface Surface() { return InkSurface{pixels.data(), width, height, width * 4}; }
    // The alpha total is divided by 255, so the result counts fully covered pixels; shrinking by k
    // in each direction divides it by k squared.
    double AlphaSum() const {
        double s = 0;
        for (int i = 0; i < width * height; ++i) s += pixels[i * 4 + 3];
        return s / 255;
    }
};

TEST(Resample, SameSizeIsAnExactCopyInBothQualities) {
    Picture source(37, 23);
    // A fixed seed makes the random opaque colours the same on every run, so a failure can be
    // reproduced.
    std::srand(7);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) source.Set(x, y, 0xFF000000u | (std::rand() & 0xFFFFFF));
    for (ResampleQuality q : {ResampleQuality::Bilinear, ResampleQuality::HighQualityBilinear}) {
        Picture target(37, 23);
        DrawImageOver(source.Image(), PixelRect{0, 0, 37, 23}, target.Surface(),
                      PixelRect{0, 0, 37, 23}, q);
        EXPECT_EQ(target.pixels, source.pixels);
    }
    // A region copied 1:1 to another place.
    Picture target(10, 10);
    // Copies a 4 x 3 block from (5, 6) to (2, 1). Columns 1 and 6 lie just outside the target rect
    // and must stay transparent.
    DrawImageOver(source.Image(), PixelRect{5, 6, 4, 3}, target.Surface(), PixelRect{2, 1, 4, 3},
                  ResampleQuality::HighQualityBilinear);
    EXPECT_EQ(std::vector<uint8_t>(target.At(2, 1), target.At(2, 1) + 4),
              std::vector<uint8_t>(source.At(5, 6), source.At(5, 6) + 4));
    EXPECT_EQ(target.At(1, 1)[3], 0);
    EXPECT_EQ(target.At(6, 1)[3], 0);
}

// The background is 0x00FF0000: red in byte 2 with alpha 0. The left 18 columns are opaque blue in
// byte 0. Shrinking 40 to 28 blends across the edge, and the partly covered pixels must still be
// pure blue.
TEST(Resample, TransparentPixelsLendNoColourToTheInkEdge) {
    // Blue ink beside transparent pixels whose (invisible) colour is red.
    Picture source(40, 40, 0x00FF0000);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 18; ++x) source.Set(x, y, 0xFF0000FF);
    for (ResampleQuality q : {ResampleQuality::Bilinear, ResampleQuality::HighQualityBilinear}) {
        Picture target(28, 28);
        DrawImageOver(source.Image(), PixelRect{0, 0, 40, 40}, target.Surface(),
                      PixelRect{0, 0, 28, 28}, q);
        int partial = 0;
        for (int y = 0; y < 28; ++y) {
            for (int x = 0; x < 28; ++x) {
                const uint8_t* p = target.At(x, y);
                if (p[3] == 0) continue;
                // Counts the blended edge pixels, so the test fails if the shrink produced only
                // fully opaque or fully transparent pixels.
                partial += p[3] < 255;
                EXPECT_EQ(p[0], 255) << x << "," << y;
                EXPECT_EQ(p[2], 0) << x << "," << y;
            }
        }
        EXPECT_GT(partial, 0);
    }
}

// The lines sit at x = 2, 7, ..., 197, 40 in all. 200 x 8 down to 50 x 2 is a factor of 4 each
// way, so the filtered result keeps 1/16 of the alpha sum within 3%, and every target column keeps
// some ink.
TEST(Resample, HighQualityShrinkKeepsThinStrokes) {
    // One-pixel lines every 5 pixels, shrunk to a quarter: plain bilinear reads only two source
    // columns per target column and loses lines; the filtered one keeps every line's ink.
    Picture source(200, 8);
    for (int x = 2; x < 200; x += 5)
        for (int y = 0; y < 8; ++y) source.Set(x, y, 0xFF000000);
    Picture fine(50, 2);
    DrawImageOver(source.Image(), PixelRect{0, 0, 200, 8}, fine.Surface(), PixelRect{0, 0, 50, 2},
                  ResampleQuality::HighQualityBilinear);
    EXPECT_NEAR(fine.AlphaSum(), source.AlphaSum() / 16, source.AlphaSum() / 16 * 0.03);
    for (int x = 0; x < 50; ++x) EXPECT_GT(fine.At(x, 0)[3], 20) << x;

    Picture fast(50, 2);
    DrawImageOver(source.Image(), PixelRect{0, 0, 200, 8}, fast.Surface(), PixelRect{0, 0, 50, 2},
                  ResampleQuality::Bilinear);
    int empty = 0;
    for (int x = 0; x < 50; ++x) empty += fast.At(x, 0)[3] == 0;
    EXPECT_GT(empty, 5);
}

// Half-transparent red over opaque blue gives opaque red near 128 and blue near 127. Over the
// transparent pixel, the red keeps full colour at alpha 128, so stored colours are not multiplied
// by alpha.
TEST(Resample, SourceOverExistingPixels) {
    Picture target(4, 1, 0xFF0000FF);  // opaque blue
    target.Set(3, 0, 0);
    const Picture source(4, 1, 0x80FF0000);  // half-transparent red
    DrawImageOver(source.Image(), PixelRect{0, 0, 4, 1}, target.Surface(), PixelRect{0, 0, 4, 1},
                  ResampleQuality::HighQualityBilinear);
    const uint8_t* over = target.At(0, 0);
    EXPECT_EQ(over[3], 255);
    EXPECT_NEAR(over[2], 128, 1);
    EXPECT_NEAR(over[0], 127, 1);
    const uint8_t* alone = target.At(3, 0);
    EXPECT_EQ(alone[2], 255);
    EXPECT_EQ(alone[3], 128);
}

// The source rect reaches past the 30 x 30 source, and the target rect starts at x -7 and runs
// from y 4 to y 24. Only the part inside the 10 x 10 target is written, so row 3 stays empty.
TEST(Resample, TargetOutsideThePictureIsClipped) {
    const Picture source(30, 30, 0xFF000000);
    Picture target(10, 10);
    DrawImageOver(source.Image(), PixelRect{-5, -5, 100, 100}, target.Surface(),
                  PixelRect{-7, 4, 21, 21}, ResampleQuality::HighQualityBilinear);
    EXPECT_EQ(target.At(0, 4)[3], 255);
    EXPECT_EQ(target.At(9, 9)[3], 255);
    EXPECT_EQ(target.At(9, 3)[3], 0);
    // This source rect lies wholly outside the source, so the call leaves the target unchanged.
    DrawImageOver(source.Image(), PixelRect{40, 40, 5, 5}, target.Surface(),
                  PixelRect{0, 0, 10, 10}, ResampleQuality::Bilinear);  // nothing of the source
    EXPECT_EQ(target.At(0, 0)[3], 0);
}

// Pixels 0 and 1 are opaque black, pixels 2 and 3 are half-transparent black, and pixels 4 and 5
// stay transparent. Halving to 3 pixels averages each pair over white.
TEST(Resample, OnWhiteEveryPixelIsOpaque) {
    Picture source(6, 1);
    source.Set(0, 0, 0xFF000000);
    source.Set(1, 0, 0xFF000000);
    source.Set(2, 0, 0x80000000);
    source.Set(3, 0, 0x80000000);
    // The odd starting colour must be fully overwritten by the draw.
    Picture view(3, 1, 0x12345678);
    // Halving with plain bilinear averages pixel pairs exactly.
    DrawImageOnWhite(source.Image(), view.Surface(), ResampleQuality::Bilinear);
    EXPECT_EQ(view.At(0, 0)[0], 0);         // black
    EXPECT_NEAR(view.At(1, 0)[0], 127, 1);  // half black over white
    EXPECT_EQ(view.At(2, 0)[0], 255);       // white
    for (int x = 0; x < 3; ++x) EXPECT_EQ(view.At(x, 0)[3], 255);
    // The filtered one blurs the steps a little but keeps their order.
    DrawImageOnWhite(source.Image(), view.Surface(), ResampleQuality::HighQualityBilinear);
    EXPECT_LT(view.At(0, 0)[0], 40);
    EXPECT_LT(view.At(0, 0)[0], view.At(1, 0)[0]);
    EXPECT_LT(view.At(1, 0)[0], view.At(2, 0)[0]);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(view.At(x, 0)[3], 255);

    // An empty InkImage still paints the whole surface opaque white.
    Picture noCanvas(3, 1, 0);
    DrawImageOnWhite(InkImage{}, noCanvas.Surface(), ResampleQuality::Bilinear);
    EXPECT_EQ(noCanvas.pixels, std::vector<uint8_t>(12, 255));
}

// --- presenting only what changed ----------------------------------------------------------

// Brings `view` (the whole target, opaque) up to date for the canvas pixels changed since the
// last call, as the canvas control's present does; answers the number of pixels scaled.
long PresentChanged(const ResamplePlan& plan, InkCanvas& canvas, std::vector<uint8_t>& view,
                    int viewWidth) {
    // TakeChanged returns the canvas rect changed since the last present and resets it.
    // TargetRegionOf turns that rect into the view pixels whose filter reads any of it.
    const PixelRect region = plan.TargetRegionOf(canvas.TakeChanged());
    if (region.width <= 0 || region.height <= 0) return 0;
    // Only the region is resampled into its own buffer, whose stride is the region width, so the
    // work is in proportion to the change and not to the view.
    std::vector<uint8_t> part(static_cast<size_t>(region.width) * region.height * 4);
    const InkImage image{canvas.pixels(), canvas.width(), canvas.height(), canvas.stride()};
    plan.DrawOnWhite(image, region,
                     InkSurface{part.data(), region.width, region.height, region.width * 4});
    // Copies the region back row by row, because the view's rows are viewWidth pixels apart.
    for (int y = 0; y < region.height; ++y) {
        std::memcpy(&view[(static_cast<size_t>(region.y + y) * viewWidth + region.x) * 4],
                    &part[static_cast<size_t>(y) * region.width * 4],
                    static_cast<size_t>(region.width) * 4);
    }
    return static_cast<long>(region.width) * region.height;
}

// Any view pixel left out by the region arithmetic would keep stale content, so the result must
// match a whole present byte for byte.
TEST(ResamplePlan, PresentingWhatChangedPieceByPieceEqualsAWholePresent) {
    struct Case {
        int canvasWidth, canvasHeight, viewWidth, viewHeight;
        ResampleQuality quality;
        int samplesPerPresent;
    };
    const Case cases[] = {
        {868, 490, 620, 350, ResampleQuality::Bilinear, 16},  // the CS06 window
        {868, 490, 620, 350, ResampleQuality::HighQualityBilinear, 1},
        {800, 420, 500, 200, ResampleQuality::HighQualityBilinear, 5},  // UG05, uneven shrink
        {800, 420, 900, 500, ResampleQuality::HighQualityBilinear, 3},  // enlarged
        {1920, 1080, 1372, 772, ResampleQuality::Bilinear, 16},         // a pen display
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.canvasWidth << "x" << c.canvasHeight << " onto " << c.viewWidth << "x"
                     << c.viewHeight << " quality " << static_cast<int>(c.quality));
        InkCanvas canvas;
        ASSERT_TRUE(canvas.Create(c.canvasWidth, c.canvasHeight));
        const ResamplePlan plan(c.canvasWidth, c.canvasHeight, c.viewWidth, c.viewHeight,
                                c.quality);
        ASSERT_TRUE(plan.Fits(c.canvasWidth, c.canvasHeight, c.viewWidth, c.viewHeight, c.quality));
        const size_t viewBytes = static_cast<size_t>(c.viewWidth) * c.viewHeight * 4;
        std::vector<uint8_t> view(viewBytes, 0);
        // Create marks the whole canvas changed, so the first present covers every view pixel.
        EXPECT_EQ(PresentChanged(plan, canvas, view, c.viewWidth),
                  static_cast<long>(c.viewWidth) * c.viewHeight);  // a new canvas: all of it

        // Loops of a signature in three strokes, pressure swelling and fading, overlapping
        // the ink already there and running off the right edge in the last one.
        long scaled = 0;
        int presents = 0;
        int drawn = 0;
        for (int stroke = 0; stroke < 3; ++stroke) {
            for (int i = 0; i <= 100; ++i) {
                const double t = i / 100.0;
                // Each stroke moves 0.35 further to the right. The third runs from x 0.8 to 1.25,
                // past the right edge.
                const float x = static_cast<float>(0.1 + 0.35 * stroke + 0.45 * t);
                const float y = static_cast<float>(0.5 + 0.3 * std::sin(t * 6 * kTestPi + stroke));
                const float pressure = static_cast<float>(0.3 + 0.7 * std::sin(t * kTestPi));
                // Widths are 11, 1 and 31, covering a wide stroke, a hair line and a very wide
                // stroke.
                const InkPen pen{0x00402010, stroke == 1 ? 1.0f : 11.0f + 10.0f * stroke};
                // The last sample of each stroke has pressure 0, which lifts the pen, so the next
                // stroke starts with a dot.
                canvas.DrawSample(InkSample{x, y, i == 100 ? 0.0f : pressure}, pen);
                if (++drawn % c.samplesPerPresent == 0) {
                    scaled += PresentChanged(plan, canvas, view, c.viewWidth);
                    ++presents;
                }
            }
            scaled += PresentChanged(plan, canvas, view, c.viewWidth);  // the lift
            ++presents;
        }

        std::vector<uint8_t> whole(viewBytes, 0);
        DrawImageOnWhite(InkImage{canvas.pixels(), c.canvasWidth, c.canvasHeight, canvas.stride()},
                         InkSurface{whole.data(), c.viewWidth, c.viewHeight, c.viewWidth * 4},
                         c.quality);
        long differing = 0;
        long inked = 0;
        for (size_t i = 0; i < viewBytes; i += 4) {
            differing += std::memcmp(&view[i], &whole[i], 4) != 0;
            // Ink in colour 0x00402010 leaves byte 0 (blue) below 255, so checking that byte alone
            // finds every inked pixel on white.
            inked += whole[i] != 255;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(inked, 1000);  // there is ink to get wrong
        // Far less than a whole view per present.
        EXPECT_LT(scaled / presents, static_cast<long>(c.viewWidth) * c.viewHeight / 20);
    }
}

// With the widened filter, canvas pixel 10 is read by view pixels 4 and 5, so the region is {4, 4,
// 2, 2}.
TEST(ResamplePlan, RegionOfAChangeIsTheFiltersFootprint) {
    // Halving with plain bilinear: view pixel i reads canvas pixels 2i and 2i + 1; the
    // widened filter also reads the neighbours on both sides.
    const ResamplePlan fast(100, 50, 50, 25, ResampleQuality::Bilinear);
    EXPECT_EQ(fast.TargetRegionOf(PixelRect{10, 10, 1, 1}), (PixelRect{5, 5, 1, 1}));
    EXPECT_EQ(fast.TargetRegionOf(PixelRect{11, 11, 2, 2}), (PixelRect{5, 5, 2, 2}));
    const ResamplePlan smooth(100, 50, 50, 25, ResampleQuality::HighQualityBilinear);
    EXPECT_EQ(smooth.TargetRegionOf(PixelRect{10, 10, 1, 1}), (PixelRect{4, 4, 2, 2}));
    // Clamped to the canvas; nothing of it gives nothing.
    EXPECT_EQ(fast.TargetRegionOf(PixelRect{-20, -20, 22, 22}), (PixelRect{0, 0, 1, 1}));
    EXPECT_EQ(fast.TargetRegionOf(PixelRect{98, 48, 30, 30}), (PixelRect{49, 24, 1, 1}));
    // A rect starting at x 100 lies wholly off the 100-wide canvas, so the region is empty. An
    // empty rect and a default plan also give an empty region.
    EXPECT_EQ(fast.TargetRegionOf(PixelRect{100, 0, 5, 5}), PixelRect{});
    EXPECT_EQ(fast.TargetRegionOf(PixelRect{}), PixelRect{});
    EXPECT_EQ(ResamplePlan().TargetRegionOf(PixelRect{0, 0, 5, 5}), PixelRect{});
    // Fits fails for a plan with a zero-width canvas, and for a plan built with a different
    // quality.
    EXPECT_FALSE(ResamplePlan(0, 10, 10, 10, ResampleQuality::Bilinear)
                     .Fits(0, 10, 10, 10, ResampleQuality::Bilinear));
    EXPECT_FALSE(fast.Fits(100, 50, 50, 25, ResampleQuality::HighQualityBilinear));
}

// --- pad picture import -------------------------------------------------------------------

TEST(LuminanceToAlpha, DarkOpaquePixelsBecomeInkOfThePenColour) {
    struct Case {
        uint32_t argb;
        int alpha;
    };
    // The expected alpha is (255 - luminance) scaled by the pixel's own alpha. Grey 0x80 gives 255
    // - 128 = 127, half-transparent black gives 128, and red with L = 76 gives 255 - 76 = 179.
    const Case cases[] = {
        {0xFFFFFFFF, 0},   {0xFF000000, 255}, {0xFF808080, 127},
        {0x80000000, 128}, {0xFFFF0000, 179},  // red: L = 76
        {0xFF0000FF, 226},                     // blue: L = 29
        {0x00000000, 0},
    };
    Picture picture(7, 1);
    for (int i = 0; i < 7; ++i) picture.Set(i, 0, cases[i].argb);
    InkBox box = kEmptyInkBox;
    // The pen colour is in the same layout as the canvas tests' kBlue, so 0x33 lands in byte 0.
    // Every pixel takes the pen colour, even those that end with alpha 0.
    ASSERT_TRUE(LuminanceToAlpha(picture.Surface(), 0x00336699, &box));
    for (int i = 0; i < 7; ++i) {
        const uint8_t* p = picture.At(i, 0);
        EXPECT_EQ(p[3], cases[i].alpha) << std::hex << cases[i].argb;
        EXPECT_EQ(p[0], 0x33);
        EXPECT_EQ(p[1], 0x66);
        EXPECT_EQ(p[2], 0x99);
    }
    // Pixel 0 (white) and pixel 6 (transparent) get no ink. The box spans pixels 1 to 5, with maxX
    // exclusive at 6.
    EXPECT_EQ(box, (InkBox{1, 0, 6, 1}));
}

TEST(LuminanceToAlpha, BoxCoversTheInkAndNothingElse) {
    Picture picture(20, 12, 0xFFFFFFFF);
    picture.Set(3, 2, 0xFF202020);
    picture.Set(10, 7, 0x40000000);
    InkBox box = kEmptyInkBox;
    ASSERT_TRUE(LuminanceToAlpha(picture.Surface(), 0, &box));
    // The box is the smallest one holding (3, 2) and (10, 7), with exclusive maxima 11 and 8. Even
    // the faint 0x40 black pixel counts as ink.
    EXPECT_EQ(box, (InkBox{3, 2, 11, 8}));
}

TEST(LuminanceToAlpha, WhiteOrTransparentPictureHasNoInk) {
    // Opaque white, transparent black and transparent white all give zero alpha, so the call
    // returns false and the box keeps its empty value.
    for (uint32_t fill : {0xFFFFFFFFu, 0x00000000u, 0x00FFFFFFu}) {
        Picture picture(16, 9, fill);
        InkBox box = kEmptyInkBox;
        EXPECT_FALSE(LuminanceToAlpha(picture.Surface(), 0, &box)) << std::hex << fill;
        EXPECT_EQ(box, kEmptyInkBox);
    }
}

}  // namespace
