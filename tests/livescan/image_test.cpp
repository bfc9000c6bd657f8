#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "livescan/image.h"

using namespace ridgeon;

namespace {

std::vector<uint8_t> Uniform(uint8_t v) { return std::vector<uint8_t>(kSensorBytes, v); }

struct ToneCase {
    int brightness, contrast, grey, expected;
};

TEST(ToneMap, MapsGreyValuesByBrightnessAndContrast) {
    const ToneCase cases[] = {
        // defaults: g - 1 within 4..251, 0 always 4
        {127, 127, 0, 4}, {127, 127, 1, 4}, {127, 127, 5, 4}, {127, 127, 6, 5},
        {127, 127, 128, 127}, {127, 127, 252, 251}, {127, 127, 255, 251},
        // brightness 255 pushes every non-zero value to the top, 0 to the bottom
        {255, 127, 1, 251}, {255, 127, 200, 251}, {255, 127, 0, 4},
        {0, 127, 255, 4}, {0, 127, 1, 4},
        // contrast 0 flattens to 127; contrast 255 doubles the distance from 127
        {127, 0, 1, 127}, {127, 0, 255, 127}, {127, 0, 0, 4},
        {127, 255, 138, 147}, {127, 255, 118, 107}, {127, 255, 200, 251}, {127, 255, 60, 4},
        // an ordinary contrast: k = (2 * 200 - 255) / 255, truncated toward zero
        {127, 200, 100, 83},
        // brightness shifts by 2b - 255 before the stretch
        {100, 127, 150, 95},
    };
    for (const ToneCase& c : cases) {
        ToneMap map;
        map.Set(c.brightness, c.contrast);
        EXPECT_EQ(map(static_cast<uint8_t>(c.grey)), c.expected)
            << "b=" << c.brightness << " c=" << c.contrast << " g=" << c.grey;
        EXPECT_EQ(ToneMap::Compute(c.grey, c.brightness, c.contrast), c.expected);
    }
}

TEST(ToneMap, TableEqualsThePerPixelArithmeticForEverySetting) {
    ToneMap map;
    for (int b = 0; b < 256; b += 17) {
        for (int c = 0; c < 256; ++c) {
            map.Set(b, c);
            for (int g = 0; g < 256; ++g) {
                ASSERT_EQ(map(static_cast<uint8_t>(g)), ToneMap::Compute(g, b, c))
                    << b << " " << c << " " << g;
                ASSERT_GE(map(static_cast<uint8_t>(g)), 4);
                ASSERT_LE(map(static_cast<uint8_t>(g)), 251);
            }
        }
    }
}

// Four dark pixels above the middle are not yet a finger; the fifth is.
TEST(FingerPresent, NeedsFiveDarkUpperPixels) {
    std::vector<uint8_t> f = Uniform(200);
    for (int i = 0; i < 4; ++i) f[100 * kSensorWidth + 10 + i] = 99;
    EXPECT_FALSE(FingerPresent(f.data()));
    f[30 * kSensorWidth + 200] = 50;
    EXPECT_TRUE(FingerPresent(f.data()));
    // 100 itself is not dark
    std::vector<uint8_t> g = Uniform(100);
    EXPECT_FALSE(FingerPresent(g.data()));
}

TEST(FingerPresent, LowerHalfCountsOneBlackPixelPerRow) {
    // A black column in the lower half: one count per row, 181 rows needed after 0 upper.
    std::vector<uint8_t> f = Uniform(200);
    for (int r = 180; r < 360; ++r) f[r * kSensorWidth + 5] = 0;
    EXPECT_FALSE(FingerPresent(f.data())) << "180 rows counted once each are not enough";
    // Whole black rows count no more than a single pixel each.
    std::vector<uint8_t> g = Uniform(200);
    std::memset(g.data() + 180 * kSensorWidth, 1, 180 * kSensorWidth);
    EXPECT_FALSE(FingerPresent(g.data()));
    // With a dark upper pixel as well the count passes 180 in the last row.
    g[0] = 10;
    EXPECT_TRUE(FingerPresent(g.data()));
    // The lower half all black and the upper half dark: found early.
    EXPECT_TRUE(FingerPresent(Uniform(0).data()));
}

TEST(ProduceWindow, ReadsTheWindowMirroredLeftToRight) {
    std::vector<uint8_t> f(kSensorBytes);
    for (int r = 0; r < kSensorHeight; ++r)
        for (int c = 0; c < kSensorWidth; ++c) f[r * kSensorWidth + c] = static_cast<uint8_t>(c / 2 + 10);
    ToneMap map;
    CaptureWindow w{100, 0, 156, 360};
    std::vector<uint8_t> out(156 * 360);
    ProduceWindow(f.data(), w, map, out.data());
    EXPECT_EQ(out[0], 136) << "column 0 comes from sensor column 255 (137 - 1 by the map)";
    EXPECT_EQ(out[1], 136) << "column 254";
    EXPECT_EQ(out[2], 135) << "column 253";
    EXPECT_EQ(out[155], 59) << "the last column from sensor column 100";
    EXPECT_EQ(out[359 * 156 + 0], 136);

    // Rows follow the window's y.
    for (int r = 0; r < kSensorHeight; ++r) f[r * kSensorWidth + 7] = static_cast<uint8_t>(r + 10);
    CaptureWindow small{5, 40, 3, 2};
    uint8_t px[6];
    ProduceWindow(f.data(), small, map, px);
    EXPECT_EQ(px[0], 49) << "row 40, column 7";
    EXPECT_EQ(px[1], 12) << "column 6";
    EXPECT_EQ(px[2], 11) << "column 5";
    EXPECT_EQ(px[3], 50) << "row 41, column 7";
    EXPECT_EQ(f[40 * kSensorWidth + 7], 50);
}

// The vectorised rows must give exactly what the table gives, for every brightness and
// for widths that are not multiples of the vector size.
TEST(ProduceWindow, VectorisedPathEqualsTheTable) {
    std::mt19937 rng(7);
    std::vector<uint8_t> f(kSensorBytes);
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    for (int i = 0; i < 500; ++i) f[rng() % kSensorBytes] = 0;
    ASSERT_TRUE(RowPathAvailable(RowPath::kScalar));
    const CaptureWindow windows[] = {{0, 0, 256, 360}, {3, 5, 17, 20}, {100, 0, 156, 360},
                                     {1, 2, 33, 4}, {200, 7, 47, 9},
                                     {240, 350, 16, 10}, {0, 0, 15, 3}, {1, 1, 1, 1}};
    for (int b = 0; b < 256; b += 3) {  // 0 to 255
        for (int c : {127, 0, 200}) {
            ToneMap map;
            map.Set(b, c);
            for (const CaptureWindow& w : windows) {
                std::vector<uint8_t> slow(w.width * w.height);
                ProduceWindowScalar(f.data(), w, map, slow.data());
                for (RowPath path : {RowPath::kSse2, RowPath::kAvx2}) {
                    if (!RowPathAvailable(path)) continue;
                    std::vector<uint8_t> fast(w.width * w.height, 0xEE);
                    ProduceWindowUsing(path, f.data(), w, map, fast.data());
                    ASSERT_EQ(fast, slow) << "path " << static_cast<int>(path) << " b=" << b
                                          << " c=" << c << " w=" << w.width;
                }
                std::vector<uint8_t> best(w.width * w.height);
                ProduceWindow(f.data(), w, map, best.data());
                ASSERT_EQ(best, slow);
            }
        }
    }
}

TEST(Bitmap, HeaderBytes) {
    std::vector<uint8_t> h(kBitmapHeaderBytes, 0xCC);
    WriteBitmapHeader(h.data(), 156, 360);
    const uint8_t expected[54] = {
        'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0,  // 1078 at offset 10
        40, 0, 0, 0, 156, 0, 0, 0, 0x68, 0x01, 0, 0,         // header size, 156 x 360
        1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // planes, 8 bits, no compression
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(h.data(), expected, 54));
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = h.data() + 54 + 4 * i;
        ASSERT_EQ(e[0], i);
        ASSERT_EQ(e[1], i);
        ASSERT_EQ(e[2], i);
        ASSERT_EQ(e[3], 0);
    }
}

TEST(Keystone, TablesPassThroughTheMeasuredRowsAndStayInRange) {
    const KeystoneTables& t = Keystone();
    struct Row { int r, s, wy, sc, of; };
    for (Row row : {Row{1, 0, 4, 944, 10804}, Row{2, 1, 7, 944, 10773},
                    Row{180, 114, 5, 984, 5404}, Row{359, 235, 7, 1023, 5}}) {
        EXPECT_EQ(t.sourceRow[row.r], row.s) << row.r;
        EXPECT_EQ(t.weightY[row.r], row.wy) << row.r;
        EXPECT_EQ(t.scale[row.r], row.sc) << row.r;
        EXPECT_EQ(t.offset[row.r], row.of) << row.r;
    }
    for (int r = 1; r < kSensorHeight; ++r) {
        ASSERT_LE(t.sourceRow[r], 235);
        ASSERT_GE(t.weightY[r], 1);
        ASSERT_LE(t.weightY[r], 8);
        ASSERT_GE(t.scale[r], 944);
        ASSERT_LE(t.scale[r], 1023);
        ASSERT_GE(t.offset[r], 5);
        ASSERT_LE(t.offset[r], 10804);
        // The sampled pair of columns stays inside a 257-byte frame row.
        ASSERT_LE(((255u * t.scale[r] + t.offset[r]) >> 10) + 1, 256u) << r;
        if (r > 1) {
            ASSERT_GE(8 * t.sourceRow[r] + 8 - t.weightY[r],
                      8 * t.sourceRow[r - 1] + 8 - t.weightY[r - 1]) << "rows advance";
        }
    }
}

TEST(Keystone, UniformFrameStaysUniformAndRowsComeFromTheirSource) {
    // The four weights of every pixel sum to 64: a uniform frame keeps its value.
    std::vector<uint8_t> f = Uniform(77);
    KeystoneCorrection(f.data());
    for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f[i], 77) << i;

    // Each 257-byte source row holds its own row number: output row 359 blends source rows
    // 235 (weight 7) and 236 (weight 1).
    std::vector<uint8_t> g(kSensorBytes);
    for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>((i / 257) & 0xFF);
    std::vector<uint8_t> row0(g.begin(), g.begin() + 256);
    KeystoneCorrection(g.data());
    EXPECT_EQ(g[359 * 256 + 100], (235 * 7 * 8 + 236 * 1 * 8) >> 6);
    EXPECT_EQ(g[180 * 256 + 0], (114 * 5 * 8 + 115 * 3 * 8) >> 6);
    EXPECT_TRUE(std::equal(row0.begin(), row0.end(), g.begin())) << "row 0 is left alone";
}

}  // namespace
