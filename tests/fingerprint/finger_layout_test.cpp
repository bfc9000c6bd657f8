// The fingerprint dialog's geometry and colouring: scaled margins, the control places, the
// side it opens on, the red picture from both scanners, the buttons as pad-screen zones.
#include <gtest/gtest.h>

#include <vector>

#include "fingerprint/finger_layout.h"

using namespace fingerprint;

namespace {

const FingerButtons kButtons = {{66, 53}, {66, 53}, {64, 53}};

TEST(FingerLayoutTest, MarginsScaleWithTheDialogsDpi) {
    const struct {
        int dpi;
        FingerMetrics m;
    } cases[] = {
        {96, {12, 8, 10, 6, 8, 12}},    {144, {18, 12, 15, 9, 12, 18}},
        {120, {15, 10, 13, 8, 10, 15}},  // 12.5 and 7.5 round up
        {0, {12, 8, 10, 6, 8, 12}},      // unreadable: 96
        {-5, {12, 8, 10, 6, 8, 12}},    {192, {24, 16, 20, 12, 16, 24}},
    };
    for (const auto& c : cases) {
        const FingerMetrics m = FingerMetricsFor(c.dpi);
        EXPECT_EQ(m.m0, c.m.m0) << c.dpi;
        EXPECT_EQ(m.m1, c.m.m1) << c.dpi;
        EXPECT_EQ(m.m2, c.m.m2) << c.dpi;
        EXPECT_EQ(m.m3, c.m.m3) << c.dpi;
        EXPECT_EQ(m.m4, c.m.m4) << c.dpi;
        EXPECT_EQ(m.gap, c.m.gap) << c.dpi;
    }
}

TEST(FingerLayoutTest, ClientSizeFitsThePreviewOrTheButtonRow) {
    const struct {
        const char* name;
        int dpi;
        PixelSize preview;
        FingerButtons buttons;
        PixelSize client;
    } cases[] = {
        // 256 + 24 = 280 against 196 + 36 = 232; 360 + 8 + 10 + 53 + 8.
        {"LIVESCAN", 96, {256, 360}, kButtons, {280, 439}},
        {"ZAZ288", 96, {256, 288}, kButtons, {280, 367}},
        // Wide buttons: 3 × 100 + 2 × (12 + 6) = 336 beats 280; the tallest button counts.
        {"wide buttons", 96, {256, 288}, {{100, 40}, {100, 60}, {100, 50}}, {336, 374}},
        // 144 dpi: 256 + 36; 360 + 12 + 15 + 53 + 12.
        {"144 dpi", 144, {256, 360}, kButtons, {292, 452}},
    };
    for (const auto& c : cases) {
        const PixelSize size = FingerClientSize(FingerMetricsFor(c.dpi), c.preview, c.buttons);
        EXPECT_EQ(size.cx, c.client.cx) << c.name;
        EXPECT_EQ(size.cy, c.client.cy) << c.name;
    }
}

TEST(FingerLayoutTest, PreviewCentredAndButtonsInOneCentredRow) {
    const FingerMetrics m = FingerMetricsFor(96);
    const FingerLayout l = ComputeFingerLayout(280, m, {256, 360}, kButtons);
    EXPECT_EQ(l.picture, (ScreenRect{12, 8, 268, 368}));
    // Row: 66 + 66 + 64 + 2 × 6 = 208 wide, from (280 - 12 - 196) / 2 = 36.
    EXPECT_EQ(l.recapture, (ScreenRect{36, 378, 102, 431}));
    EXPECT_EQ(l.cancel, (ScreenRect{108, 378, 174, 431}));
    EXPECT_EQ(l.ok, (ScreenRect{180, 378, 244, 431}));

    // An odd spare width halves toward zero; a narrower client puts the preview left of 0.
    const FingerLayout odd = ComputeFingerLayout(281, m, {256, 288}, kButtons);
    EXPECT_EQ(odd.picture.left, 12);
    EXPECT_EQ(odd.recapture.left, 36);
    const FingerLayout narrow = ComputeFingerLayout(250, m, {256, 288}, kButtons);
    EXPECT_EQ(narrow.picture.left, -3);
    EXPECT_EQ(narrow.picture.Width(), 256);
}

TEST(FingerLayoutTest, AreaIsThePadScreenElseTheNearestElseThePrimaryWorkArea) {
    const ScreenRect pad{1920, 0, 3200, 800}, nearest{0, 0, 1920, 1040}, primary{0, 0, 1024, 740};
    EXPECT_EQ(ChooseFingerArea(pad, &nearest, primary), pad);
    EXPECT_EQ(ChooseFingerArea(ScreenRect{}, &nearest, primary), nearest);
    EXPECT_EQ(ChooseFingerArea(ScreenRect{5, 5, 5, 900}, &nearest, primary), nearest)
        << "no width is empty";
    EXPECT_EQ(ChooseFingerArea(ScreenRect{}, nullptr, primary), primary);
}

TEST(FingerLayoutTest, OpensBesideTheSigningWindow) {
    const ScreenRect area{0, 0, 1920, 1040};
    const PixelSize size{300, 480};
    const struct {
        const char* name;
        ScreenRect parent;
        ScreenRect area;
        PixelPoint at;
    } cases[] = {
        // Right of the window, 12 pixels away, centred on its height.
        {"room on the right", {100, 200, 900, 700}, area, {912, 210}},
        // Near the right edge: to the left.
        {"right edge", {1300, 200, 1900, 700}, area, {988, 210}},
        // x + width exactly at the right edge still fits on the right.
        {"exactly fits right", {100, 200, 1608, 700}, area, {1620, 210}},
        // Neither side has room; more room on the left: left, then clamped to the area.
        {"more room left", {200, 100, 1800, 600}, area, {0, 110}},
        // Neither side has room; more room on the right: stays right, clamped back in.
        {"more room right", {100, 100, 1700, 600}, area, {1620, 110}},
        // Equal room on both sides: the right side is kept.
        {"equal room", {150, 100, 1770, 600}, area, {1620, 110}},
        // Vertically clamped: a tall dialog beside a window at the top.
        {"top", {100, -300, 900, 0}, area, {912, 0}},
        {"bottom", {100, 900, 900, 1400}, area, {912, 560}},
        // On a second screen: both sides measured inside that screen.
        {"second screen", {2000, 100, 2600, 500}, {1920, 0, 3200, 800}, {2612, 60}},
        // Larger than the area: its top-left corner.
        {"too big", {100, 100, 200, 200}, {0, 0, 250, 400}, {0, 0}},
    };
    for (const auto& c : cases) {
        const PixelPoint p = PlaceFingerWindow(size, &c.parent, c.area, 12);
        EXPECT_EQ(p.x, c.at.x) << c.name;
        EXPECT_EQ(p.y, c.at.y) << c.name;
    }
}

TEST(FingerLayoutTest, WithoutAParentItIsCentredInTheArea) {
    const PixelPoint p = PlaceFingerWindow({300, 480}, nullptr, {1920, 0, 3200, 800}, 12);
    EXPECT_EQ(p.x, 1920 + 490);
    EXPECT_EQ(p.y, 160);
    const PixelPoint big = PlaceFingerWindow({300, 480}, nullptr, {100, 50, 350, 400}, 12);
    EXPECT_EQ(big.x, 100);
    EXPECT_EQ(big.y, 50);
}

TEST(FingerLayoutTest, GreyBecomesRedByTheScannersRule) {
    const struct {
        ImageSource source;
        uint8_t grey;
        uint32_t argb;
    } cases[] = {
        {ImageSource::Zaz288, 0, 0xFFFF0000},     {ImageSource::Zaz288, 127, 0xFFFF0000},
        {ImageSource::Zaz288, 128, 0x00000000},   {ImageSource::Zaz288, 255, 0x00000000},
        {ImageSource::Livescan, 0, 0xFFFF0000},   {ImageSource::Livescan, 100, 0x9B9B0000},
        {ImageSource::Livescan, 205, 0x32320000},  // alpha 50
        {ImageSource::Livescan, 206, 0x00000000}, {ImageSource::Livescan, 255, 0x00000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FingerprintPixel(c.grey, c.source), c.argb)
            << "source " << static_cast<int>(c.source) << " grey " << int{c.grey};
    }
}

TEST(FingerLayoutTest, RenderKeepsEveryPixelInPlace) {
    // 3 × 2, rows top first: the pixel (x, y) comes from grey[y × width + x].
    const std::vector<uint8_t> grey = {0, 255, 205, 206, 127, 128};
    std::vector<uint32_t> argb(6, 0xDEADBEEF);
    RenderFingerprint(grey.data(), 3, 2, ImageSource::Livescan, argb.data());
    EXPECT_EQ(argb, (std::vector<uint32_t>{0xFFFF0000, 0, 0x32320000, 0, 0x80800000, 0x7F7F0000}));
    RenderFingerprint(grey.data(), 3, 2, ImageSource::Zaz288, argb.data());
    EXPECT_EQ(argb, (std::vector<uint32_t>{0xFFFF0000, 0, 0, 0, 0xFFFF0000, 0}));
    std::vector<uint32_t> untouched(1, 7);
    RenderFingerprint(grey.data(), 0, 2, ImageSource::Zaz288, untouched.data());
    EXPECT_EQ(untouched[0], 7u);
}

TEST(FingerLayoutTest, ButtonsAsFractionsOfThePadScreen) {
    const ScreenRect pad{1920, 0, 3200, 800};
    const NormalisedRect r = FractionOfArea({2240, 200, 2560, 600}, pad);
    EXPECT_FLOAT_EQ(r.left, 0.25f);
    EXPECT_FLOAT_EQ(r.top, 0.25f);
    EXPECT_FLOAT_EQ(r.right, 0.5f);
    EXPECT_FLOAT_EQ(r.bottom, 0.75f);
    // Outside the screen gives fractions outside 0..1; an empty area gives zeros.
    const NormalisedRect out = FractionOfArea({1600, -80, 1920, 0}, pad);
    EXPECT_FLOAT_EQ(out.left, -0.25f);
    EXPECT_FLOAT_EQ(out.top, -0.1f);
    const NormalisedRect none = FractionOfArea({1, 2, 3, 4}, ScreenRect{10, 10, 10, 500});
    EXPECT_EQ(none.left, 0.0f);
    EXPECT_EQ(none.bottom, 0.0f);
}

}  // namespace
