// UG1040 recognition, pen-to-desktop mapping, the zone tracker and the bounded queue.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "devices/ug1040/ug1040_logic.h"

using namespace velqorn;

namespace {

// Builds a device record with the given coordinate and pressure ranges; the value-initialised
// record leaves every other field zero, and strncpy zero-pads the rest of product and serial when
// the text is shorter than the field.
LibSignDeviceInfo Device(uint32_t xMin, uint32_t xMax, uint32_t yMin, uint32_t yMax,
                         uint32_t pressureMax, const char* product = "UG1040",
                         const char* serial = "") {
    LibSignDeviceInfo info{};
    info.xMin = xMin;
    info.xMax = xMax;
    info.yMin = yMin;
    info.yMax = yMax;
    info.pressureMax = pressureMax;
    // strncpy with the full field size writes no terminator when the text fills the field, so code
    // reading these fields has to go by the field length, as TrimmedField does below.
    std::strncpy(info.product, product, sizeof(info.product));
    std::strncpy(info.serial, serial, sizeof(info.serial));
    return info;
}

// Builds a type-1 pen report carrying a status, a position in pad units and a raw pressure.
LibSignData Pen(int32_t status, int32_t x, int32_t y, int32_t pressure) {
    LibSignData d{};
    d.type = 1;
    d.penStatus = status;
    d.x = x;
    d.y = y;
    d.pressure = pressure;
    return d;
}

TEST(Ug1040Recognition, InstanceIds) {
    struct Case {
        const wchar_t* id;
        bool match;
    };
    // The matches ask for this prefix, in any case, up to and including "1040" (26 characters in
    // all); a shorter serial, another first digit, another PID, the HID bus or an empty id do not
    // match.
    const Case cases[] = {
        {L"USB\\VID_28BD&PID_000A\\1040A0001", true},
        {L"usb\\vid_28bd&pid_000a\\1040a0001", true},  // any case
        {L"USB\\VID_28BD&PID_000A\\1040", true},       // exactly the 26 characters
        {L"USB\\VID_28BD&PID_000A\\104", false},
        {L"USB\\VID_28BD&PID_000A\\2040A0001", false},
        {L"USB\\VID_28BD&PID_000B\\1040A0001", false},
        {L"HID\\VID_28BD&PID_000A\\1040A0001", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUg1040InstanceId(c.id), c.match) << c.id;
}

TEST(Ug1040Recognition, ModelFromProductAndSerial) {
    struct Case {
        const char* product;
        const char* serial;
        bool match;
    };
    // Per the cases, "UG1040" or "UG-1040" anywhere in the product matches on its own, and
    // "UG-10X0" (trailing spaces allowed) matches only with a serial starting "1040"; without the
    // hyphen nothing matches.
    const Case cases[] = {
        {"UGEE UG1040", "", true},     {"ugee ug-1040 pen display", "X", true},
        {"UG-10X0", "1040-77", true},  {"ug-10x0   ", "1040", true},
        {"UG-10X0", "77-1040", false},  // "1040" only later in the serial
        {"UG-10X0", "", false},        {"UGEE CS06", "1040", false},
        {"UG10X0", "1040", false},
    };
    // The ranges are minimal placeholders, since only product and serial vary between cases.
    for (const Case& c : cases)
        EXPECT_EQ(IsUg1040Model(Device(0, 1, 0, 1, 1, c.product, c.serial)), c.match)
            << c.product << " / " << c.serial;
}

TEST(Ug1040Recognition, FieldsFillingAll32BytesAreRead) {
    // No terminator anywhere in the 32 bytes: the result must hold all of them, so the read stops
    // at the given length.
    char field[32];
    std::memset(field, 'A', sizeof(field));
    EXPECT_EQ(TrimmedField(field, sizeof(field)), std::string(32, 'A'));
    // The trailing space and tab are trimmed, and the zero bytes after them are not read as text.
    const char padded[32] = "SN 1 \t ";
    EXPECT_EQ(TrimmedField(padded, sizeof(padded)), "SN 1");
}

TEST(Ug1040Mapping, MapsOntoTheScreenRoundingToTheNearestPixel) {
    struct Case {
        const char* name;
        LibSignDeviceInfo info;
        PadRect screen;
        int32_t x, y;
        bool ok;
        int64_t px, py;
    };
    // The device range spans width-1 pixels, rounded to the nearest pixel. Far corner: 1000/1000
    // of 1279 plus 1280 gives 2559. Middle: 500/1000 of 99 is 49.5, which gives 50. Offset
    // minimum: (600-100)/1000 of 100 is 50, and (700-200)/1000 of 10 is 5. Widest:
    // 2147483647/4294967295 of 1048575 is about 524287.4998, which gives 524287.
    const Case cases[] = {
        {"origin", Device(0, 1000, 0, 1000, 1), {1280, 0, 2560, 800}, 0, 0, true, 1280, 0},
        {"far corner",
         Device(0, 1000, 0, 1000, 1),
         {1280, 0, 2560, 800},
         1000,
         1000,
         true,
         2559,
         799},
        {"middle rounds", Device(0, 1000, 0, 1000, 1), {0, 0, 100, 100}, 500, 500, true, 50, 50},
        {"offset minimum", Device(100, 1100, 200, 1200, 1), {0, 0, 101, 11}, 600, 700, true, 50, 5},
        {"clamped below",
         Device(100, 1100, 200, 1200, 1),
         {10, 20, 110, 120},
         -5000,
         INT_MIN,
         true,
         10,
         20},
        {"clamped above",
         Device(0, 1000, 0, 1000, 1),
         {10, 20, 110, 120},
         INT_MAX,
         5000,
         true,
         109,
         119},
        {"negative desktop",
         Device(0, 1000, 0, 1000, 1),
         {-1280, -800, 0, 0},
         1000,
         0,
         true,
         -1,
         -800},
        {"widest device range",
         Device(0, UINT32_MAX, 0, UINT32_MAX, 1),
         {0, 0, 1 << 20, 1 << 20},
         INT_MAX,
         INT_MAX,
         true,
         524287,
         524287},
        {"empty x range", Device(5, 5, 0, 1000, 1), {0, 0, 100, 100}, 5, 5, false, 0, 0},
        {"inverted range", Device(10, 5, 0, 1000, 1), {0, 0, 100, 100}, 5, 5, false, 0, 0},
        {"empty screen", Device(0, 1000, 0, 1000, 1), {0, 0, 0, 100}, 5, 5, false, 0, 0},
        {"extreme screen",
         Device(0, UINT32_MAX, 0, UINT32_MAX, 1),
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         INT_MAX,
         INT_MAX,
         false,
         0,
         0},
    };
    for (const Case& c : cases) {
        int64_t px = 0, py = 0;
        // ASSERT_EQ returns from the test on a mismatch, so the later cases are not run. An empty
        // or inverted device range, an empty screen and the extreme screen return false.
        ASSERT_EQ(MapPenToDesktop(c.info, c.screen, c.x, c.y, px, py), c.ok) << c.name;
        // On failure px and py carry no meaning, so they are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(px, c.px) << c.name;
        EXPECT_EQ(py, c.py) << c.name;
    }
}

// A 1000 x 1000 pad on a 100 x 100 screen at the origin: one pad unit in ten is a pixel.
// Canvas 10..60 x 10..60, zone 1 at 70..80 x 10..20, zone 2 at 70..80 x 30..40.
class ZonesTest : public ::testing::Test {
protected:
    void SetUp() override { Enable(); }
    // Zone 1 and zone 2 give key actions 1 and 2. No owner is passed, so key actions name
    // signing_.
    void Enable() {
        const PadRect zones[2] = {{70, 10, 80, 20}, {70, 30, 80, 40}};
        zones_.Set(true, {10, 10, 60, 60}, zones, 2, nullptr, signing_);
    }
    // Feeds reports at desktop pixel positions and collects the events.
    std::vector<PenEvent> Feed(std::initializer_list<LibSignData> reports) {
        std::vector<PenEvent> all;
        for (const LibSignData& d : reports) {
            // OnPen writes at most kMaxEventsPerReport events into out and returns how many it
            // wrote.
            PenEvent out[Ug1040Zones::kMaxEventsPerReport];
            const int n = zones_.OnPen(info_, screen_, d, out);
            all.insert(all.end(), out, out + n);
        }
        return all;
    }
    // A report at pixel (px, py).
    static LibSignData At(int32_t status, int px, int py, int32_t pressure = 500) {
        // The screen is 101 pixels wide, so the 1000 pad units span 100 pixels and ten units land
        // exactly on one pixel. A pressure of 500 out of 1000 gives 0.5.
        return Pen(status, px * 10, py * 10, pressure);
    }
    // Sample positions are fractions of the canvas: pixel 30 on the 10..60 canvas gives (30-10)/50
    // = 0.4.
    static void ExpectSample(const PenEvent& e, float x, float y, float pressure) {
        EXPECT_EQ(e.kind, 1);
        EXPECT_EQ(e.sample.state, kSampleDraw);
        EXPECT_NEAR(e.sample.x, x, 1e-4);
        EXPECT_NEAR(e.sample.y, y, 1e-4);
        EXPECT_NEAR(e.sample.pressure, pressure, 1e-4);
    }
    static void ExpectLifted(const PenEvent& e) {
        EXPECT_EQ(e.kind, 1);
        EXPECT_EQ(e.sample.state, kSampleLifted);
    }

    // An arbitrary handle value that is only compared against secondKeyWindow and Owner here.
    WindowHandle signing_ = reinterpret_cast<WindowHandle>(0x1000);
    LibSignDeviceInfo info_ = Device(0, 1000, 0, 1000, 1000);
    PadRect screen_{0, 0, 101, 101};
    Ug1040Zones zones_;
};

TEST_F(ZonesTest, PenDownOnAZoneGivesOneKeyActionAndTheRestOfThatTouchNothing) {
    // (75,35) lies in zone 2 (70..80 x 30..40), so the touch gives key action 2. Its move and its
    // lift on the canvas add nothing.
    const auto events = Feed({At(1, 75, 35), At(2, 75, 35), At(2, 30, 30), At(3, 30, 30)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 2);
    EXPECT_EQ(events[0].secondKeyAction, 2);
    EXPECT_EQ(events[0].secondKeyWindow, signing_);  // no owner given: the signing window
    // The next touch on the canvas draws again.
    const auto next = Feed({At(1, 30, 30)});
    ASSERT_EQ(next.size(), 1u);
    ExpectSample(next[0], 0.4f, 0.4f, 0.5f);
}

TEST_F(ZonesTest, StrokeLeavingTheCanvasEndsAtItsLastPointAndReentryStartsAnew) {
    const auto events =
        Feed({At(1, 20, 20), At(2, 35, 30), At(2, 65, 30), At(2, 66, 30), At(2, 40, 40)});
    ASSERT_EQ(events.size(), 5u);
    ExpectSample(events[0], 0.2f, 0.2f, 0.5f);
    ExpectSample(events[1], 0.5f, 0.4f, 0.5f);
    ExpectSample(events[2], 0.5f, 0.4f, 0.0f);  // pressure 0 at the last canvas point
    ExpectLifted(events[3]);
    ExpectSample(events[4], 0.6f, 0.6f, 0.5f);  // re-entering in contact starts a stroke
}

TEST_F(ZonesTest, PenStatusesTable) {
    struct Case {
        const char* name;
        std::vector<LibSignData> reports;
        std::vector<int> states;  // kind 1 states, or -N for a key action N
    };
    const Case cases[] = {
        {"down outside everything", {At(1, 90, 90), At(2, 90, 90), At(3, 90, 90)}, {}},
        {"up inside the canvas", {At(1, 20, 20), At(3, 30, 30)}, {1, 1}},
        {"up outside the canvas", {At(1, 20, 20), At(3, 90, 90)}, {1, 1}},
        {"out of range in a stroke", {At(1, 20, 20), At(4, 90, 90)}, {1, 1, 3}},
        {"status 0 in a stroke", {At(1, 20, 20), Pen(0, 0, 0, 0)}, {1, 1}},
        {"out of range without a stroke", {At(4, 20, 20)}, {}},
        {"unknown status", {At(1, 20, 20), At(7, 20, 20)}, {1}},
        {"zone edge right is outside", {At(1, 80, 15)}, {}},
        {"zone edge bottom is outside", {At(1, 75, 20)}, {}},
        {"zone edge left is inside", {At(1, 70, 15)}, {-1}},
        {"in contact without a down", {At(2, 20, 20)}, {1}},
    };
    for (const Case& c : cases) {
        // Each case re-enables the tracker, relying on Set to start it with no stroke or zone
        // touch left over from the previous case.
        Enable();
        std::vector<PenEvent> events;
        for (const LibSignData& d : c.reports) {
            PenEvent out[Ug1040Zones::kMaxEventsPerReport];
            const int n = zones_.OnPen(info_, screen_, d, out);
            events.insert(events.end(), out, out + n);
        }
        std::vector<int> got;
        for (const PenEvent& e : events)
            got.push_back(e.kind == 2 ? -e.secondKeyAction : e.sample.state);
        EXPECT_EQ(got, c.states) << c.name;
    }
}

TEST_F(ZonesTest, UpOutsideTheCanvasRepeatsTheLastPointWithoutPressure) {
    const auto events = Feed({At(1, 20, 20), At(3, 90, 90)});
    ASSERT_EQ(events.size(), 2u);
    ExpectSample(events[1], 0.2f, 0.2f, 0.0f);
}

TEST_F(ZonesTest, PressureIsClampedAndSmallRangesDivideByOne) {
    struct Case {
        uint32_t pressureMax;
        int32_t pressure;
        float expected;
    };
    // 5000 of 1000 clamps to 1 and -3 clamps to 0. With pressureMax 0 the divisor is 1, so 7
    // clamps to 1 and 0 stays 0.
    const Case cases[] = {{1000, 5000, 1.0f}, {1000, -3, 0.0f}, {1000, 250, 0.25f},
                          {0, 0, 0.0f},       {0, 7, 1.0f},     {1, 1, 1.0f}};
    for (const Case& c : cases) {
        // Set before Enable; OnPen reads info_ on every report anyway.
        info_.pressureMax = c.pressureMax;
        Enable();
        const auto events = Feed({At(1, 20, 20, c.pressure)});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_FLOAT_EQ(events[0].sample.pressure, c.expected)
            << c.pressureMax << "/" << c.pressure;
    }
}

TEST_F(ZonesTest, DisabledOrEmptyZonesDeliverNothing) {
    const PadRect zone{70, 10, 80, 20};
    struct Case {
        const char* name;
        bool enable;
        PadRect canvas;
        const PadRect* zones;
        int count;
        bool enabled;
    };
    // A count without rectangles or a negative count enables nothing, while zones alone, with an
    // empty canvas, do. There the canvas touch gives nothing and the zone-1 touch gives one key
    // action.
    const Case cases[] = {
        {"cleared", false, {10, 10, 60, 60}, &zone, 1, false},
        {"no canvas, no zones", true, {}, nullptr, 0, false},
        {"zone count without rectangles", true, {}, nullptr, 3, false},
        {"negative count", true, {}, &zone, -1, false},
        {"zones only", true, {}, &zone, 1, true},
    };
    for (const Case& c : cases) {
        zones_.Set(c.enable, c.canvas, c.zones, c.count, nullptr, signing_);
        EXPECT_EQ(zones_.Enabled(), c.enabled) << c.name;
        // While enabled and given no owner, the owner is the signing window; when disabled it is
        // null.
        EXPECT_EQ(zones_.Owner(), c.enabled ? signing_ : nullptr) << c.name;
        const auto events = Feed({At(1, 20, 20), At(1, 75, 15)});
        EXPECT_EQ(events.size(), c.enabled ? 1u : 0u) << c.name;
    }
}

TEST_F(ZonesTest, AtMostEightZonesAndTheGivenOwner) {
    PadRect many[10];
    // Ten 10-pixel squares in a row at y 70..80; only the first eight are kept, and the square at
    // 70..80 is the eighth, so its action number is 8.
    for (int i = 0; i < 10; ++i) many[i] = {i * 10, 70, i * 10 + 10, 80};
    const WindowHandle dialog = reinterpret_cast<WindowHandle>(0x2000);
    // With a dialog given as owner, key actions name it instead of the signing window.
    zones_.Set(true, {}, many, 10, dialog, signing_);
    EXPECT_EQ(zones_.ZoneCount(), 8);
    auto events = Feed({At(1, 75, 75), At(3, 75, 75), At(1, 85, 75)});
    ASSERT_EQ(events.size(), 1u);  // the ninth rectangle is not a zone
    EXPECT_EQ(events[0].secondKeyAction, 8);
    EXPECT_EQ(events[0].secondKeyWindow, dialog);
}

TEST_F(ZonesTest, AWithdrawnScreenGivesNothing) {
    // An empty screen rectangle makes the mapping fail, as in the "empty screen" mapping case, so
    // no report reaches the canvas or the zones.
    screen_ = PadRect();
    EXPECT_TRUE(Feed({At(1, 20, 20)}).empty());
}

TEST(BoundedPenQueue, DropsTheOldestAndSkipsOtherGenerations) {
    BoundedPenQueue queue(4);
    // With room for 4, the six pushes drop x 0 and 1, leaving 2, 3 and 4 of generation 1 and 5 of
    // generation 2.
    for (int i = 0; i < 6; ++i) {
        PenEvent e;
        e.kind = 1;
        e.sample.x = static_cast<float>(i);
        e.generation = i < 5 ? 1 : 2;
        queue.Push(e);
    }
    EXPECT_EQ(queue.Size(), 4u);
    EXPECT_EQ(queue.Dropped(), 2u);
    PenEvent e;
    ASSERT_TRUE(queue.Pop(2, e));  // events 2..4 are of the old generation
    EXPECT_EQ(e.sample.x, 5.0f);
    EXPECT_FALSE(queue.Pop(2, e));
    // A failed Pop resets e rather than leaving the previously popped event in it.
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(BoundedPenQueue, DefaultBoundIs4096) {
    BoundedPenQueue queue;
    // The events keep their default generation, which Pop with generation 0 accepts. The 4097th
    // push drops x 0, so the oldest left is x 1.
    for (int i = 0; i < 4097; ++i) {
        PenEvent e;
        e.sample.x = static_cast<float>(i);
        queue.Push(e);
    }
    EXPECT_EQ(queue.Size(), 4096u);
    PenEvent e;
    ASSERT_TRUE(queue.Pop(0, e));
    EXPECT_EQ(e.sample.x, 1.0f);
}

TEST(BoundedPenQueue, ProducersAndAConsumerNeitherLoseNorDuplicate) {
    // The bound of 65536 exceeds the 15000 events pushed, so a loss here cannot come from dropping
    // the oldest.
    BoundedPenQueue queue(1 << 16);
    constexpr int kProducers = 3;
    constexpr int kEach = 5000;
    std::atomic<bool> open{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p]() {
            for (int i = 0; i < kEach; ++i) {
                PenEvent e;
                // kind carries the producer's number plus one, so the consumer can check each
                // producer's order separately.
                e.kind = p + 1;
                e.sample.x = static_cast<float>(i);
                queue.PushIf(e, [&]() { return open.load(); });
            }
        });
    }
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    while (taken < kProducers * kEach) {
        PenEvent e;
        // The consumer polls and yields until it has taken every event.
        if (!queue.Pop(0, e)) {
            std::this_thread::yield();
            continue;
        }
        // Each producer's events arrive in its order.
        ASSERT_EQ(e.sample.x, static_cast<float>(next[e.kind - 1])) << e.kind;
        ++next[e.kind - 1];
        ++taken;
    }
    for (auto& t : producers) t.join();
    // Once the predicate returns false, PushIf refuses the event and the queue stays empty.
    open.store(false);
    PenEvent late;
    EXPECT_FALSE(queue.PushIf(late, [&]() { return open.load(); }));
    EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace

// The evidence record's values: the position in pad units from the device's minimum (as the
// mapping clamps it) and the pressure clamped into its range; a lift repeats the last point.
TEST_F(ZonesTest, CanvasSamplesCarryThePadUnitsAndALiftTheLastPointWithoutPressure) {
    // Pixel 20 is 200 pad units from the device minimum of 0. The raw pressure of 5000 clamps to
    // pressureMax, and the move to 66 leaves the canvas.
    const auto events = Feed({At(1, 20, 20, 400), At(2, 35, 30, 5000), At(2, 66, 30)});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[0].device.valid);
    EXPECT_EQ(events[0].device.x, 200);
    EXPECT_EQ(events[0].device.y, 200);
    EXPECT_EQ(events[0].device.pressure, 400);
    EXPECT_EQ(events[1].device.x, 350);
    EXPECT_EQ(events[1].device.pressure, 1000);  // clamped to pressureMax
    EXPECT_EQ(events[2].device.x, 350);          // the lift at the last canvas point
    EXPECT_EQ(events[2].device.y, 300);
    EXPECT_EQ(events[2].device.pressure, 0);
    EXPECT_FALSE(events[3].device.valid);  // state 3: nothing to draw
}

TEST(Ug1040Description, NamesThePadAndItsRangesFromZero) {
    // The ranges are reported from zero: x gives 1100-100 = 1000 and y gives 550-50 = 500. The
    // trailing space of the product is trimmed from the model.
    LibSignDeviceInfo info = Device(100, 1100, 50, 550, 2047);
    std::memcpy(info.product, "UG-1040 ", 8);
    std::memcpy(info.serial, "1040-7", 6);
    const PadDescription pad = DescribeUg1040(info);
    EXPECT_EQ(pad.family, "UG1040");
    EXPECT_EQ(pad.manufacturer, "UGEE");
    EXPECT_EQ(pad.model, "UG-1040");
    EXPECT_EQ(pad.serial, "1040-7");
    EXPECT_TRUE(pad.hasRanges);
    EXPECT_EQ(pad.xMax, 1000);
    EXPECT_EQ(pad.yMax, 500);
    EXPECT_EQ(pad.pressureMax, 2047);
    // A zeroed record, whose ranges are all empty, reports no ranges.
    EXPECT_FALSE(DescribeUg1040(LibSignDeviceInfo{}).hasRanges);
}
