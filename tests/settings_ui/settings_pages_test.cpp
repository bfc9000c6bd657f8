// The settings pages' rules without windows: quality entries, stored values, the
// signature page's geometry at several resolutions and widths.
#include <gtest/gtest.h>

#include "settings_ui/settings_pages.h"

using namespace settings_ui;

namespace {

// ParseQualityEntry takes exactly two ASCII digits whose value lies from 60 to 99. A third digit
// (even a leading zero), a space on either side, a sign or full-width digits make it refuse. On
// refusal it returns false and leaves the output untouched.
TEST(QualityEntry, OnlyTwoDigitsFrom60To99AreTaken) {
    struct Case {
        const wchar_t* text;
        bool taken;
        int value;
    } cases[] = {
        {L"75", true, 75}, {L"60", true, 60}, {L"99", true, 99}, {L"59", false, 0},
        {L"50", false, 0}, {L"7", false, 0},  {L"", false, 0},   {L"075", false, 0},
        {L"100", false, 0}, {L" 75", false, 0}, {L"7 ", false, 0}, {L"6a", false, 0},
        {L"-6", false, 0}, {L"\xFF17\xFF15", false, 0},  // full-width digits
    };
    for (const Case& c : cases) {
        // The -1 start value makes any write by a refused entry show up in the else branch.
        int value = -1;
        EXPECT_EQ(ParseQualityEntry(c.text, &value), c.taken) << "entry \"" << c.text << "\"";
        if (c.taken) EXPECT_EQ(value, c.value);
        else EXPECT_EQ(value, -1) << "a refused entry leaves the value alone";
    }
}

// ClampQuality keeps a quality within 60..99, so 0 and negative values come out as 60.
// PenIndexOrZero passes a stored index through only when 0 <= stored < count; 12 of 12 and -1 of
// 12 both show 0.
TEST(StoredValues, QualityIsLimitedAndPenIndicesOutsideTheirRangeShowZero) {
    EXPECT_EQ(ClampQuality(0), 60);
    EXPECT_EQ(ClampQuality(-5), 60);
    EXPECT_EQ(ClampQuality(75), 75);
    EXPECT_EQ(ClampQuality(120), 99);
    struct Case {
        int stored, count, shown;
    } cases[] = {{0, 12, 0}, {11, 12, 11}, {12, 12, 0}, {15, 12, 0}, {-1, 12, 0},
                 {4, 5, 4},  {5, 5, 0},    {9, 5, 0},   {-7, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PenIndexOrZero(c.stored, c.count), c.shown) << c.stored << " of " << c.count;
}

// The radio ids are not in type order: type 1 maps to 1021 and type 2 to 1019. An unknown type
// gives 0, and an id that belongs to no type, such as 1018, gives -1.
TEST(StoredValues, SignatureTypesMapToTheirRadiosAndBack) {
    const int radios[3] = {1017, 1021, 1019};
    for (int type = 0; type < 3; ++type) {
        EXPECT_EQ(RadioForType(type), radios[type]);
        EXPECT_EQ(TypeForRadio(radios[type]), type);
    }
    EXPECT_EQ(RadioForType(3), 0);
    EXPECT_EQ(RadioForType(-1), 0);
    EXPECT_EQ(TypeForRadio(1018), -1);
}

// ScaleForDpi computes v * dpi / 96 and rounds halves away from zero. For example, 30 at 120 is
// 37.5, giving 38; -6 at 120 is -7.5, giving -8; 1 at 48 is 0.5, giving 1. A dpi of zero or below
// returns v unchanged.
TEST(Scaling, RoundsToNearestWithHalvesAwayFromZero) {
    struct Case {
        int v, dpi, scaled;
    } cases[] = {{30, 120, 38}, {28, 120, 35}, {3, 120, 4},   {5, 120, 6},  {6, 120, 8},
                 {7, 120, 9},   {8, 96, 8},    {25, 144, 38}, {2, 144, 3},  {10, 0, 10},
                 {10, -20, 10}, {-6, 120, -8}, {1, 48, 1},    {30, 192, 60}};
    for (const Case& c : cases)
        EXPECT_EQ(ScaleForDpi(c.v, c.dpi), c.scaled) << c.v << " at " << c.dpi;
}

// The margins are 8 on each side, so every label is 400 - 16 = 384 wide. Width buttons are 30x28
// on a pitch of 34, at y = 8 + 15 + 4 = 27. The colour label sits at 27 + 28 + 10 = 65. Swatches
// of 25 on a pitch of 27 sit at 65 + 15 + 4 = 84, and the time stamp at 84 + 25 + 10 = 119.
TEST(SignPageLayout, At96DpiFollowsTheDesignedGeometry) {
    // Client 400 wide, a font 13 pixels high (label height 15), a check box 16 high.
    const SignPageLayout l = LayoutSignPage(400, 96, 13, 16);
    EXPECT_EQ(l.widthLabel, (Box{8, 8, 384, 15}));
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(l.widthButtons[j], (Box{8 + j * 34, 27, 30, 28})) << "width button " << j;
        EXPECT_EQ(l.dotRadius[j], 3 + j);
    }
    EXPECT_EQ(l.colorLabel, (Box{8, 65, 384, 15}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(l.colorButtons[i], (Box{8 + i * 27, 84, 25, 25})) << "colour button " << i;
    EXPECT_EQ(l.timeStamp, (Box{8, 119, 384, 17}));
}

// Every 96-dpi length scales by 1.25. 30 becomes 37.5 and rounds to 38, 28 becomes 35, the margin
// 8 becomes 10 and the gap 4 becomes 5. Dot radii 3..7 become 3.75, 5, 6.25, 7.5 and 8.75, which
// round to 4, 5, 6, 8 and 9.
TEST(SignPageLayout, At120DpiTheWidthButtonsAre38By35WithScaledDots) {
    const SignPageLayout l = LayoutSignPage(600, 120, 10, 40);
    const int radii[5] = {4, 5, 6, 8, 9};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(l.widthButtons[j].width, 38);
        EXPECT_EQ(l.widthButtons[j].height, 35);
        EXPECT_EQ(l.widthButtons[j].x, 10 + j * (38 + 5));
        EXPECT_EQ(l.dotRadius[j], radii[j]);
    }
    // A small font keeps the scaled label height of 18; a tall check box keeps its height.
    EXPECT_EQ(l.widthLabel.height, 18);
    EXPECT_EQ(l.timeStamp.height, 40);
}

// The usable width is client - 16. When it is at least 12*25 + 11*2 = 322, the designed swatches
// stay. Otherwise each side is usable / 12, at least 1, with no spacing. A client of 4 gives
// negative room, which counts as 0, and the label width must still not go negative.
TEST(SignPageLayout, ANarrowPagePacksTheColoursWithoutGaps) {
    struct Case {
        int client;
        int side, spacing;
    } cases[] = {
        {2 * 8 + 11 * 2 + 12 * 25, 25, 2},      // exactly wide enough: the designed swatches
        {2 * 8 + 11 * 2 + 12 * 25 - 1, 26, 0},  // one pixel less: 321 / 12 = 26, no gaps
        {16 + 120, 10, 0},
        {16 + 5, 1, 0},   // narrower than twelve pixels: each at least one pixel
        {4, 1, 0},        // narrower than the margins: usable width 0
    };
    for (const Case& c : cases) {
        const SignPageLayout l = LayoutSignPage(c.client, 96, 13, 16);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(l.colorButtons[i].width, c.side) << "client " << c.client;
            EXPECT_EQ(l.colorButtons[i].height, c.side);
            EXPECT_EQ(l.colorButtons[i].x, 8 + i * (c.side + c.spacing)) << "client " << c.client;
        }
        EXPECT_GE(l.widthLabel.width, 0);
    }
}

}  // namespace
