/*
 * Checks the pen-display locator against FakeDisplays, a desktop that each test builds field by
 * field: the system version, the attached displays, an older-style monitor list and the monitor
 * areas. The fake records every listing, every nearest-monitor question and every trace line.
 * Tests can therefore assert on what the locator asked and how often, as well as on the rectangle
 * it answered. Add keeps attached records and monitor areas in step. A test that assigns monitors
 * afterwards makes the nearest-monitor answers independent of the listed displays.
 */
#include "devices/pen_display_locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A desktop made of the monitors a test lists.
class FakeDisplays : public IDisplaySystem {
public:
    // The locator reads this to pick its listing. RecognisesNothingBeforeVista lowers it to 5 and
    // then expects the record from desktopMonitors, not those in attached, to be reported.
    int major = 10;
    std::vector<DisplayRecord> attached;
    std::vector<DisplayRecord> desktopMonitors;
    std::vector<ScreenRect> monitors;  // for the nearest-monitor question
    std::vector<std::string> trace;
    std::vector<ScreenRect> nearestAsked;
    // Counts calls to both listing methods, so tests can show that each LocatePadScreen call lists
    // afresh and that a lone monitor is never listed.
    int listings = 0;

    int MajorVersion() override { return major; }
    std::vector<DisplayRecord> AttachedDisplays() override {
        ++listings;
        return attached;
    }
    std::vector<DisplayRecord> DesktopMonitors() override {
        ++listings;
        return desktopMonitors;
    }
    // Answers from monitors, not attached, so a test can hold attached records while the system
    // reports one monitor or none.
    int MonitorCount() override { return static_cast<int>(monitors.size()); }
    bool NearestMonitorArea(const ScreenRect& rect, ScreenRect* area) override {
        nearestAsked.push_back(rect);
        // With no monitors the fake leaves *area as it was, so a cleared rectangle seen by a test
        // was cleared by the locator.
        if (monitors.empty()) return false;
        // Largest overlap, else the nearest centre: good enough for a fake desktop.
        const ScreenRect* best = &monitors[0];
        // Starting below zero lets the first monitor win even without overlap. Because the
        // comparison is strictly greater-than, ties keep the earlier monitor, so a hint touching
        // no monitor is answered with monitors[0].
        long long bestScore = -1;
        for (const ScreenRect& m : monitors) {
            // For kMain and the hint {0, 0, 1280, 800}, w = 1280 and h = 800, giving a score of
            // 1024000. For kSecond, w = 1280 - 1920 = -640, so it scores 0.
            long long w = std::min(m.right, rect.right) - std::max(m.left, rect.left);
            long long h = std::min(m.bottom, rect.bottom) - std::max(m.top, rect.top);
            long long score = (w > 0 && h > 0) ? w * h : 0;
            if (score > bestScore) {
                bestScore = score;
                best = &m;
            }
        }
        *area = *best;
        return true;
    }
    void Trace(const std::string& text) override { trace.push_back(text); }

    // Adds an attached display with the given monitor device id.
    DisplayRecord& Add(const std::wstring& deviceId, ScreenRect rect, bool primary = false,
                       bool onDesktop = true) {
        DisplayRecord r;
        std::wstring name = L"\\\\.\\DISPLAY" + std::to_wstring(attached.size() + 1);
        SetDisplayText(r.deviceName, name);
        SetDisplayText(r.deviceId, deviceId);
        SetDisplayText(r.deviceString, L"Generic PnP Monitor");
        r.monitorRect = rect;
        r.primary = primary;
        r.attachedToDesktop = onDesktop;
        attached.push_back(r);
        // Also recorded as a monitor area, so nearest-monitor answers match the attached displays
        // unless a test replaces monitors.
        monitors.push_back(rect);
        // The reference holds only until the next Add, since push_back may reallocate attached.
        return attached.back();
    }
};

// kSecond lies right of kMain and kThird left of it at negative x, so no two of them overlap.
const ScreenRect kMain = {0, 0, 1920, 1080};
const ScreenRect kSecond = {1920, 0, 3200, 800};
const ScreenRect kThird = {-1280, 0, 0, 1024};

// pnp becomes the second backslash-separated part, which DeriveMonitorId is expected to extract; n
// only changes the last part.
std::wstring Id(const std::wstring& pnp, int n) {
    return L"MONITOR\\" + pnp + L"\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\000" +
           std::to_wstring(n);
}

// The table pins the rule: the monitor id starts after the first eight characters, whatever they
// are. It runs to the next backslash found at index 9 or later, or to the end. Ids of eight
// characters or fewer give an empty monitor id.
TEST(DeriveMonitorId, TakesThePnpIdOutOfTheDeviceId) {
    struct Case {
        std::wstring deviceId;
        std::wstring monitorId;
    } cases[] = {
        {L"MONITOR\\VKK0001\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", L"VKK0001"},
        {L"MONITOR\\VKK0001", L"VKK0001"},  // no backslash after it: to the end
        {L"MONITOR\\", L""},                // exactly 8 characters
        {L"MONITOR", L""},
        {L"", L""},
        {L"MONITOR\\A", L"A"},             // 9 characters
        {L"MONITOR\\\\ABC\\x", L"\\ABC"},  // a backslash at index 8 does not end it
        {L"DISPLAY\\XYZ1234\\5&1", L"XYZ1234"},
    };
    for (const Case& c : cases) {
        DisplayRecord r;
        // A stale value shows that an empty result overwrites the field.
        SetDisplayText(r.monitorId, L"stale");
        SetDisplayText(r.deviceId, c.deviceId);
        DeriveMonitorId(r);
        EXPECT_EQ(std::wstring(r.monitorId), c.monitorId);
    }
}

TEST(DisplayText, IsCutToTheFieldSizeLessOne) {
    DisplayRecord r;
    SetDisplayText(r.deviceName, std::wstring(40, L'x'));
    EXPECT_EQ(std::wcslen(r.deviceName), 31u);
    // A device id of 127 characters keeps all of them and still yields its monitor id.
    std::wstring longId = L"MONITOR\\" + std::wstring(119, L'Q');
    SetDisplayText(r.deviceId, longId + L"tail");
    EXPECT_EQ(std::wstring(r.deviceId), longId);
    DeriveMonitorId(r);
    EXPECT_EQ(std::wstring(r.monitorId), std::wstring(119, L'Q'));
}

TEST(ListDisplays, FillsMonitorIdsAndSaysWhichWayItListed) {
    FakeDisplays d;
    d.Add(Id(L"DEL40F3", 1), kMain, true);
    d.Add(L"", kSecond);
    PenDisplayLocator locator(d);
    // Starting with one record shows ListDisplays appends, so the two listed displays land at
    // indices 1 and 2.
    std::vector<DisplayRecord> out(1);  // appends
    locator.ListDisplays(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(std::wstring(out[1].monitorId), L"DEL40F3");
    EXPECT_TRUE(out[1].primary);
    EXPECT_EQ(std::wstring(out[2].monitorId), L"");
    EXPECT_EQ(out[2].monitorRect, kSecond);
    ASSERT_EQ(d.trace.size(), 1u);
    // Each listing writes one trace line naming the path taken; version 10 gives this one.
    EXPECT_EQ(d.trace[0], "XP 以上系统\n");
}

TEST(LocatePadScreen, FindsThePenDisplayAmongSeveralMonitors) {
    FakeDisplays d;
    d.Add(Id(L"DEL40F3", 1), kMain, true);
    d.Add(Id(L"SAM0B54", 2), kThird);
    d.Add(Id(L"VKK0002", 3), kSecond);
    PenDisplayLocator locator(d);
    EXPECT_EQ(locator.LocatePadScreen(), kSecond);
    // Nothing is cached: the pad unplugged is seen at the next call.
    d.attached.pop_back();
    EXPECT_EQ(locator.LocatePadScreen(), ScreenRect{});
    EXPECT_EQ(d.listings, 2);
}

// The cases fix the rule. The search ends at the first id containing VKK (all upper or all lower
// case) or at RTK2A3B. A ROW0000 display is remembered, a later one replacing it, and is answered
// only if no such match follows.
TEST(LocatePadScreen, TakesAFallbackDisplayOnlyWhenNothingLaterMatches) {
    struct Case {
        const char* what;
        std::vector<std::wstring> ids;
        int expected;  // index of the display whose area is answered, -1 for none
    } cases[] = {
        {"ROW0000 then VKK", {L"ROW0000", L"VKK0002"}, 1},
        {"VKK then ROW0000", {L"VKK0002", L"ROW0000"}, 0},
        {"a single ROW0000", {L"ROW0000"}, 0},
        {"two ROW0000: the later", {L"ROW0000", L"ROW0000"}, 1},
        {"first VKK wins", {L"DEL40F3", L"VKK0001", L"vkk0002"}, 1},
        {"lower-case vkk", {L"DEL40F3", L"vkk1234"}, 1},
        {"mixed case does not match", {L"Vkk1234", L"vKK1234"}, -1},
        {"RTK2A3B", {L"DEL40F3", L"RTK2A3B"}, 1},
        {"fragment inside the id", {L"XVKK"}, 0},
        {"ROW0000 then RTK then VKK", {L"ROW0000", L"RTK2A3B", L"VKK0001"}, 1},
        {"none", {L"DEL40F3", L"SAM0B54"}, -1},
    };
    // Distinct areas let the answered rectangle name the matching display's index.
    const ScreenRect areas[] = {{0, 0, 100, 100}, {100, 0, 200, 100}, {200, 0, 300, 100}};
    for (const Case& c : cases) {
        FakeDisplays d;
        for (size_t i = 0; i < c.ids.size(); ++i) d.Add(Id(c.ids[i], int(i)), areas[i]);
        PenDisplayLocator locator(d);
        ScreenRect expected = c.expected < 0 ? ScreenRect{} : areas[c.expected];
        EXPECT_EQ(locator.LocatePadScreen(), expected) << c.what;
    }
}

TEST(PenDisplayLocator, RecognisesNothingBeforeVista) {
    FakeDisplays d;
    d.major = 5;
    DisplayRecord old;
    SetDisplayText(old.deviceName, L"\\\\.\\DISPLAY2");
    old.monitorRect = kSecond;
    d.desktopMonitors = {old};
    // Ids that would match if the listing used them.
    d.Add(Id(L"VKK0001", 1), kSecond);
    d.Add(Id(L"AAA0000", 2), kSecond);
    d.monitors = {kMain, kSecond};
    PenDisplayLocator locator(d);

    EXPECT_EQ(locator.LocatePadScreen(), ScreenRect{});
    ASSERT_GE(d.trace.size(), 2u);
    EXPECT_EQ(d.trace[0], "XP 系统\n");
    EXPECT_NE(d.trace[1].find("\\\\.\\DISPLAY2"), std::string::npos);

    std::vector<DisplayRecord> pads;
    locator.FindPadDisplays(pads);
    ASSERT_EQ(pads.size(), 1u);  // every monitor, none of them a pad screen
    EXPECT_FALSE(pads[0].attachedToDesktop);

    ScreenRect out;
    // The only listed record is not on the desktop, so the hint itself is asked; in the fake it
    // overlaps only kMain.
    EXPECT_TRUE(locator.ChoosePadMonitor({0, 0, 10, 10}, &out));
    EXPECT_EQ(out, kMain);  // the hint's monitor, not the pad display
}

// Only ids equal, character for character, to a listed pad id are kept, in listing order.
// Different case, an extra character or a missing one each exclude a record.
TEST(FindPadDisplays, ComparesWholeIdsExactly) {
    FakeDisplays d;
    d.Add(Id(L"DEL40F3", 1), kMain, true);
    d.Add(Id(L"REG0622", 2), kSecond);
    d.Add(Id(L"aaa0000", 3), kThird);   // wrong case
    d.Add(Id(L"AAA00001", 4), kThird);  // longer
    d.Add(Id(L"AAA000", 5), kThird);    // shorter
    d.Add(Id(L"UGD1301", 6), kThird);
    d.Add(Id(L"PRO1010", 7), kThird);
    d.Add(Id(L"AAA0000", 8), kThird);
    PenDisplayLocator locator(d);
    std::vector<DisplayRecord> out;
    locator.FindPadDisplays(out);
    std::vector<std::wstring> ids;
    for (const DisplayRecord& r : out) ids.push_back(r.monitorId);
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"REG0622", L"UGD1301", L"PRO1010", L"AAA0000"}));
}

TEST(ChoosePadMonitor, TakesTheSecondaryUg1040Screen) {
    FakeDisplays d;
    d.Add(Id(L"DEL40F3", 1), kMain, true);
    d.Add(Id(L"AAA0000", 2), kSecond);
    PenDisplayLocator locator(d);
    ScreenRect out;
    // The SDK's hint lies on the main screen; the pad's own monitor is chosen instead.
    EXPECT_TRUE(locator.ChoosePadMonitor({0, 0, 1280, 800}, &out));
    EXPECT_EQ(out, kSecond);
    EXPECT_EQ(d.nearestAsked.back(), kSecond);
}

// Each case makes the second display ineligible in one way, so the locator asks with the hint,
// which in the fake overlaps only kMain.
TEST(ChoosePadMonitor, SkipsScreensThatCannotBeThePad) {
    struct Case {
        const char* what;
        bool primary;
        bool onDesktop;
        std::wstring id;
        ScreenRect rect;
    } cases[] = {
        {"primary", true, true, L"AAA0000", kSecond},
        {"not on the desktop", false, false, L"AAA0000", kSecond},
        {"another pad id", false, true, L"REG0622", kSecond},
        {"lower case is not listed", false, true, L"aaa0000", kSecond},
        {"empty area", false, true, L"AAA0000", {1920, 0, 1920, 800}},
    };
    for (const Case& c : cases) {
        FakeDisplays d;
        d.Add(Id(L"DEL40F3", 1), kMain, !c.primary);
        d.Add(Id(c.id, 2), c.rect, c.primary, c.onDesktop);
        // Reset so the last case's zero-width area is not a candidate answer.
        d.monitors = {kMain, kSecond};
        PenDisplayLocator locator(d);
        ScreenRect out;
        EXPECT_TRUE(locator.ChoosePadMonitor({10, 10, 500, 500}, &out)) << c.what;
        EXPECT_EQ(out, kMain) << c.what;
        EXPECT_EQ(d.nearestAsked.back(), (ScreenRect{10, 10, 500, 500})) << c.what;
    }
}

// With MonitorCount at 1 nothing is listed and the hint goes straight to the nearest-monitor
// question.
TEST(ChoosePadMonitor, WithOneMonitorListsNothing) {
    FakeDisplays d;
    d.Add(Id(L"AAA0000", 1), kMain);  // non-primary by the record, but alone
    PenDisplayLocator locator(d);
    ScreenRect out;
    EXPECT_TRUE(locator.ChoosePadMonitor({100, 100, 200, 200}, &out));
    EXPECT_EQ(out, kMain);
    EXPECT_EQ(d.listings, 0);
    EXPECT_EQ(d.nearestAsked.back(), (ScreenRect{100, 100, 200, 200}));
}

TEST(ChoosePadMonitor, AnswersFalseWithoutAMonitor) {
    FakeDisplays d;
    PenDisplayLocator locator(d);
    ScreenRect out = {1, 2, 3, 4};
    EXPECT_FALSE(locator.ChoosePadMonitor({0, 0, 10, 10}, &out));
    EXPECT_EQ(out, ScreenRect{});
    // The zero-width area is passed out but still answered false.
    d.monitors = {{5, 5, 5, 900}};  // a monitor that answers an empty area
    EXPECT_FALSE(locator.ChoosePadMonitor({0, 0, 10, 10}, &out));
    EXPECT_EQ(out, (ScreenRect{5, 5, 5, 900}));
}

}  // namespace
