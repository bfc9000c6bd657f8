// The pen's record of one signature: what it keeps of each sample, its clock, its limits.
#include "signing/evidence/pen_record.h"

#include <gtest/gtest.h>

namespace {

// Two different pad identifiers. A record begun with one counts samples from the other as dropped.
constexpr int32_t kCs = 6;
constexpr int32_t kYz = 1;

// These ranges are the limits the clamping test runs into: 32000, 20000 and 8191.
PadDescription CsPad() {
    PadDescription pad;
    pad.family = "CS06/CS03";
    pad.manufacturer = "UGEE";
    pad.model = "CS06";
    pad.serial = "A1";
    pad.hasRanges = true;
    pad.xMax = 32000;
    pad.yMax = 20000;
    pad.pressureMax = 8191;
    return pad;
}

// The true flag marks the device values as present. us is the pad's timestamp in microseconds.
DevicePoint Dev(int32_t x, int32_t y, int32_t p, int64_t us) { return DevicePoint{true, x, y, p, us}; }

TEST(PenRecord, KeepsDeviceUnitsCanvasPositionAndMillisecondsFromTheFirstSample) {
    PenRecord record;
    // A fresh record has no pad yet. Begin supplies one, after which NeedsPad answers false.
    ASSERT_TRUE(record.NeedsPad());
    record.Begin(kCs, CsPad());
    // Times count from this first sample. 5'008'700 us is 8.7 ms after it and is stored as 8. The
    // canvas position is 0.25*1000 = 250 and 0.5*500 = 250.
    record.Add(kCs, 0.25f, 0.5f, 0.5f, Dev(8000, 10000, 4096, 5'000'000), 1000, 500, 0);
    record.Add(kCs, 0.5f, 0.5f, 0.75f, Dev(16000, 10000, 6000, 5'008'700), 1000, 500, 0);
    record.Add(kCs, 0.5f, 0.5f, 0.0f, Dev(16000, 10000, 0, 5'020'000), 1000, 500, 0);
    ASSERT_EQ(record.Samples().size(), 3u);
    EXPECT_FALSE(record.NeedsPad());
    const RecordedSample& a = record.Samples()[0];
    EXPECT_EQ(a.x, 8000);
    EXPECT_EQ(a.y, 10000);
    EXPECT_EQ(a.pressure, 4096);
    EXPECT_EQ(a.timeMs, 0u);
    EXPECT_FLOAT_EQ(a.canvasX, 250.0f);
    EXPECT_FLOAT_EQ(a.canvasY, 250.0f);
    EXPECT_EQ(record.Samples()[1].timeMs, 8u);  // 8.7 ms, truncated
    EXPECT_EQ(record.Samples()[2].timeMs, 20u);
    EXPECT_EQ(record.Samples()[2].pressure, 0);
    EXPECT_EQ(record.Pad().model, "CS06");
    EXPECT_EQ(record.Dropped(), 0u);
}

TEST(PenRecord, ClearEmptiesItAndTheNextSampleStartsTheClockAgain) {
    PenRecord record;
    record.Begin(kCs, CsPad());
    record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(1, 1, 1, 1'000'000), 100, 100, 0);
    // Clear also drops the pad, so Begin must be called again. The later sample at 9'000'000 us
    // then starts the clock at 0 once more.
    record.Clear();
    EXPECT_TRUE(record.Empty());
    EXPECT_TRUE(record.NeedsPad());
    EXPECT_EQ(record.Pad().family, "");
    record.Begin(kCs, CsPad());
    record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(1, 1, 1, 9'000'000), 100, 100, 0);
    EXPECT_EQ(record.Samples()[0].timeMs, 0u);
}

TEST(PenRecord, TheClockNeverRunsBackwardsAndAnUnstampedSampleUsesNow) {
    PenRecord record;
    record.Begin(kCs, CsPad());
    record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(1, 1, 1, 1'000'000), 100, 100, 0);
    record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(1, 1, 1, 1'050'000), 100, 100, 0);
    // This stamp, 10 ms in, is earlier than the previous 50 ms, so it is held at 50. The unstamped
    // sample after it has a stamp of 0 and takes the last argument, 1'070'000 us, giving 70.
    record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(1, 1, 1, 1'010'000), 100, 100, 0);  // earlier
    record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(1, 1, 1, 0), 100, 100, 1'070'000);   // unstamped
    ASSERT_EQ(record.Samples().size(), 4u);
    EXPECT_EQ(record.Samples()[1].timeMs, 50u);
    EXPECT_EQ(record.Samples()[2].timeMs, 50u);
    EXPECT_EQ(record.Samples()[3].timeMs, 70u);
}

TEST(PenRecord, BeyondTheLimitSamplesAreCountedNotKept) {
    // With a limit of 3, samples 0 to 2 are kept and the last two only raise Dropped. The default
    // limit is kMaxSamples.
    PenRecord record(3);
    record.Begin(kCs, CsPad());
    for (int i = 0; i < 5; ++i)
        record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(i, i, 1, 1 + i), 100, 100, 0);
    ASSERT_EQ(record.Samples().size(), 3u);
    EXPECT_EQ(record.Samples()[2].x, 2);
    EXPECT_EQ(record.Dropped(), 2u);
    EXPECT_EQ(PenRecord::kMaxSamples, 100000u);
}

TEST(PenRecord, SamplesOfAnotherPadAreCountedNotMixedIn) {
    PenRecord record;
    record.Begin(kCs, CsPad());
    record.Add(kCs, 0.1f, 0.1f, 0.5f, Dev(5, 5, 5, 1), 100, 100, 0);
    // This sample comes from kYz while the record was begun with kCs, so it is counted as dropped
    // rather than stored.
    record.Add(kYz, 0.2f, 0.2f, 0.5f, Dev(9, 9, 9, 2), 100, 100, 0);
    EXPECT_EQ(record.Samples().size(), 1u);
    EXPECT_EQ(record.Dropped(), 1u);
}

TEST(PenRecord, DeviceValuesAreClampedIntoThePadsRangesAndLiftsFollowTheCanvas) {
    struct Case {
        DevicePoint device;
        float pressure;  // as drawn
        int32_t x, y, p;
    } cases[] = {
        {Dev(40000, -5, 9000, 1), 0.5f, 32000, 0, 8191},
        {Dev(100, 100, 300, 1), 0.0f, 100, 100, 0},  // the canvas lifted: the record lifts
        {Dev(100, 100, 0, 1), 0.2f, 100, 100, 1},    // drawn ink is never a lift
    };
    for (const Case& c : cases) {
        PenRecord record;
        record.Begin(kCs, CsPad());
        record.Add(kCs, 0.5f, 0.5f, c.pressure, c.device, 10, 10, 0);
        const RecordedSample& s = record.Samples()[0];
        EXPECT_EQ(s.x, c.x);
        EXPECT_EQ(s.y, c.y);
        EXPECT_EQ(s.pressure, c.p);
    }
}

TEST(PenRecord, APadWithoutRangesIsRecordedOnTheNormalisedScale) {
    PadDescription pad;
    pad.family = "YZ";
    PenRecord record;
    record.Begin(kYz, pad);
    // With no ranges, the normalised values are scaled to 65535 and rounded. 0.5 gives 32767.5,
    // stored as 32768, and 0.25 gives 16383.75, stored as 16384. Out-of-range -0.5 and 2.0 are
    // clamped to 0 and 65535.
    record.Add(kYz, 0.5f, 1.0f, 0.25f, DevicePoint{}, 200, 100, 7);
    record.Add(kYz, -0.5f, 2.0f, 0.0f, DevicePoint{}, 200, 100, 9);
    EXPECT_EQ(record.Pad().xMax, 65535);
    EXPECT_EQ(record.Pad().pressureMax, 65535);
    const RecordedSample& a = record.Samples()[0];
    EXPECT_EQ(a.x, 32768);
    EXPECT_EQ(a.y, 65535);
    EXPECT_EQ(a.pressure, 16384);
    const RecordedSample& b = record.Samples()[1];
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 65535);
    EXPECT_EQ(b.pressure, 0);
}

TEST(PenRecord, ASampleWithoutDeviceValuesOnAPadWithRangesIsScaledToThem) {
    PenRecord record;
    record.Begin(kCs, CsPad());
    // Without device values, the normalised position is scaled to the pad's own ranges: 0.5*32000
    // = 16000, 0.25*20000 = 5000 and 1.0*8191 = 8191.
    record.Add(kCs, 0.5f, 0.25f, 1.0f, DevicePoint{}, 100, 100, 1);
    EXPECT_EQ(record.Samples()[0].x, 16000);
    EXPECT_EQ(record.Samples()[0].y, 5000);
    EXPECT_EQ(record.Samples()[0].pressure, 8191);
}

}  // namespace
