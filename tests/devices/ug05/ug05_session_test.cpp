// The UG05's event rules: report decoding and scaling, the pen-up and hover rules, the
// keys, the picture callback and its owner, and that a session ends exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devices/ug05/ug05_session.h"

using namespace velqorn;

namespace {

using Report = uint8_t[kUg05ReportSize];

void PenReport(Report& r, uint8_t status, uint16_t x, uint16_t y, uint16_t pressure) {
    std::memset(r, 0, kUg05ReportSize);
    r[0] = 2;
    r[1] = status;
    r[2] = static_cast<uint8_t>(x);
    r[3] = static_cast<uint8_t>(x >> 8);
    r[4] = static_cast<uint8_t>(y);
    r[5] = static_cast<uint8_t>(y >> 8);
    r[6] = static_cast<uint8_t>(pressure);
    r[7] = static_cast<uint8_t>(pressure >> 8);
}

void KeyReport(Report& r, const char* letters) {
    std::memset(r, 0, kUg05ReportSize);
    r[0] = 0x02;
    r[1] = 0x80;
    std::memcpy(r + 2, letters, std::strlen(letters));
}

struct Recorder {
    std::atomic<int> notified{0};
    std::vector<std::wstring> lines;
    Ug05Session session{[this] { ++notified; },
                        [this](const std::wstring& l) { lines.push_back(l); }};

    std::vector<PenEvent> Drain() {
        std::vector<PenEvent> out;
        PenEvent e;
        while (session.PopEvent(e)) out.push_back(e);
        return out;
    }
};

TEST(Ug05Reports, ScalesWithIntegerArithmeticAndClamps) {
    struct Case {
        uint16_t x, y, pressure;
        float ex, ey, ep;
    } cases[] = {
        {12000, 6750, 1023, 1.0f, 1.0f, 1.0f},
        {10240, 9000, 512, 1.0f, 1.0f, 0.5f},  // 512 * 1024 / 1023 = 512
        {5120, 3375, 1, 0.5f, 0.5f, 1.0f / 1024.0f},
        // 100 * 800 / 10240 = 7 (truncated), 100 * 420 / 6750 = 6
        {100, 100, 65535, 7.0f / 800.0f, 6.0f / 420.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Ug05PenReport pen;
        pen.x = c.x;
        pen.y = c.y;
        pen.pressure = c.pressure;
        PenSample s = Ug05Sample(pen, true);
        EXPECT_EQ(s.state, kSampleDraw);
        EXPECT_FLOAT_EQ(s.x, c.ex) << c.x;
        EXPECT_FLOAT_EQ(s.y, c.ey) << c.y;
        EXPECT_FLOAT_EQ(s.pressure, c.ep) << c.pressure;
        EXPECT_EQ(s.keyWindow, nullptr);
        EXPECT_EQ(s.keyAction, 0);
        EXPECT_FLOAT_EQ(Ug05Sample(pen, false).pressure, 0.0f);
    }
}

TEST(Ug05Reports, ClassifiesKeysOnlyWhenTheRestIsZero) {
    Report r;
    KeyReport(r, "CNCL");
    EXPECT_EQ(ClassifyUg05Report(r), Ug05ReportType::Cancel);
    KeyReport(r, "CL");
    EXPECT_EQ(ClassifyUg05Report(r), Ug05ReportType::Clear);
    for (size_t i : {4u, 6u, 63u}) {
        KeyReport(r, "CL");
        r[i] = 1;
        EXPECT_EQ(ClassifyUg05Report(r), Ug05ReportType::Pen) << "byte " << i;
    }
    KeyReport(r, "CNCL");
    r[40] = 7;
    EXPECT_EQ(ClassifyUg05Report(r), Ug05ReportType::Pen);
    PenReport(r, 1, 1, 1, 1);
    r[0] = 3;
    EXPECT_EQ(ClassifyUg05Report(r), Ug05ReportType::Other);
}

// The flags the session picture's path is converted with, per ANSI code page. With UTF-8
// (65001) Windows takes only 0 or WC_ERR_INVALID_CHARS and no used-default pointer, and
// fails every other call; the others convert without best-fit substitutes.
TEST(Ug05Reports, PathConversionFlagsTheSystemTakes) {
    struct Case {
        uint32_t codePage;
        uint32_t flags;
        bool askUsedDefault;
    } cases[] = {
        {936, kWcNoBestFitChars, true},
        {1252, kWcNoBestFitChars, true},
        {932, kWcNoBestFitChars, true},
        {65001, kWcErrInvalidChars, false},
    };
    for (const Case& c : cases) {
        const Ug05PathConversion how = Ug05PathConversionFor(c.codePage);
        EXPECT_EQ(how.flags, c.flags) << c.codePage;
        EXPECT_EQ(how.askUsedDefault, c.askUsedDefault) << c.codePage;
    }
}

TEST(Ug05Reports, PngSignature) {
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    EXPECT_TRUE(HasPngSignature(png, 8));
    EXPECT_TRUE(HasPngSignature(png, 9));
    EXPECT_FALSE(HasPngSignature(png, 7));
    EXPECT_FALSE(HasPngSignature(nullptr, 8));
    const uint8_t bmp[] = {'B', 'M', 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(HasPngSignature(bmp, 8));
}

TEST(Ug05Presence, TakesTheMi01Col02InterfaceAndItsStrings) {
    auto dev = [](uint16_t vid, uint16_t pid, const wchar_t* path, const wchar_t* product,
                  const wchar_t* serial) {
        HidDeviceRecord d;
        d.vendorId = vid;
        d.productId = pid;
        d.path = path;
        d.product = product;
        d.serial = serial;
        return d;
    };
    const auto other =
        dev(0x28BD, 0x0920, L"\\\\?\\hid#vid_28bd&pid_0920&mi_01&col02#1", L"CS06", L"");
    const auto mi00 =
        dev(0x28BD, 0x600C, L"\\\\?\\hid#vid_28bd&pid_600c&mi_00#1", L"UG05 kbd", L"K");
    const auto col02 =
        dev(0x28BD, 0x600C, L"\\\\?\\HID#VID_28BD&PID_600C&MI_01&COL02#2", L"UG05", L"S1");
    const auto col02NoText =
        dev(0x28BD, 0x600C, L"\\\\?\\hid#vid_28bd&pid_600c&mi_01&col02#3", L"", L"");
    const auto foreign = dev(0x1234, 0x600C, L"\\\\?\\hid#mi_01&col02#4", L"Other", L"X");

    struct Case {
        std::vector<HidDeviceRecord> devices;
        bool present;
        std::wstring path, product, serial;
    } cases[] = {
        {{}, false, L"", L"", L""},
        {{other, foreign}, false, L"", L"", L""},
        {{mi00}, true, L"", L"", L""},  // present, but no interface to read
        {{mi00, col02}, true, col02.path, L"UG05", L"S1"},
        // A later matching interface replaces the path; empty strings keep the earlier ones.
        {{col02, col02NoText}, true, col02NoText.path, L"UG05", L"S1"},
    };
    for (const Case& c : cases) {
        Ug05Presence p = FindUg05(c.devices);
        EXPECT_EQ(p.present, c.present);
        EXPECT_EQ(p.devicePath, c.path);
        EXPECT_EQ(p.product, c.product);
        EXPECT_EQ(p.serial, c.serial);
    }
}

TEST(Ug05Session, PenDownUpAndHoverRules) {
    // Each step: status, pressure, and whether a sample comes (with which pressure).
    struct Step {
        uint8_t status;
        uint16_t pressure;
        bool sample;
        float expected;
    } steps[] = {
        {0, 0, false, 0},           // hovering: nothing
        {1, 0, true, 0.0f},         // tip pressed, no pressure yet: down, pressure 0
        {0, 5, true, 5.0f / 1024},  // pressure alone is down (5 * 1024 / 1023 = 5)
        {1, 1023, true, 1.0f},     {0, 0, true, 0.0f},  // the lift: one sample with pressure 0
        {0, 0, false, 0},                               // then hovering again
    };
    Recorder r;
    r.session.Arm();
    Report rep;
    for (const Step& s : steps) {
        PenReport(rep, s.status, 5120, 3375, s.pressure);
        EXPECT_TRUE(r.session.ParseReport(rep));
        auto events = r.Drain();
        ASSERT_EQ(events.size(), s.sample ? 1u : 0u) << int(s.status) << "/" << s.pressure;
        if (s.sample) {
            EXPECT_EQ(events[0].kind, kUg05Pen);
            EXPECT_FLOAT_EQ(events[0].sample.x, 0.5f);
            EXPECT_FLOAT_EQ(events[0].sample.pressure, s.expected);
        }
    }
    EXPECT_EQ(r.notified.load(), 4) << "one announcement per queued event";
}

// A session's first report: the pen above the pad, so that its next contact is drawn.
void Hover(Recorder& r) {
    Report rep;
    PenReport(rep, 0, 0, 0, 0);
    r.session.ParseReport(rep);
}

TEST(Ug05Session, NotAClearKeyIsAPenReportWithStatus0x80) {
    Recorder r;
    r.session.Arm();
    Hover(r);
    Report rep;
    KeyReport(rep, "CL");
    rep[6] = 0x10;  // pressure 16: the pen is down
    EXPECT_TRUE(r.session.ParseReport(rep));
    auto events = r.Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kUg05Pen);
    EXPECT_FLOAT_EQ(events[0].sample.x, 1.0f);  // 0x4C43 is beyond the area
    EXPECT_FLOAT_EQ(events[0].sample.pressure, 16.0f / 1024.0f);
}

TEST(Ug05Session, ClearKeyQueuesKind2AndLiftsThePen) {
    Recorder r;
    r.session.Arm();
    Hover(r);
    Report rep;
    PenReport(rep, 1, 10, 10, 300);
    r.session.ParseReport(rep);
    KeyReport(rep, "CL");
    EXPECT_TRUE(r.session.ParseReport(rep));
    EXPECT_FALSE(r.session.penDown());
    PenReport(rep, 0, 10, 10, 0);  // hovering after the clear: no lift sample
    r.session.ParseReport(rep);
    auto events = r.Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, kUg05Clear);
    EXPECT_TRUE(IsEmptySample(events[1].sample));
    EXPECT_EQ(r.session.state(), kUg05Active);
}

TEST(Ug05Session, CancelKeyEndsTheSessionOnce) {
    Recorder r;
    r.session.Arm();
    Report rep;
    KeyReport(rep, "CNCL");
    EXPECT_FALSE(r.session.ParseReport(rep)) << "the reader ends";
    EXPECT_EQ(r.session.state(), kUg05Ended);
    EXPECT_FALSE(r.session.armed());
    EXPECT_FALSE(r.session.ParseReport(rep)) << "pressed again: nothing";
    PenReport(rep, 1, 1, 1, 100);
    EXPECT_FALSE(r.session.ParseReport(rep)) << "no pen either";
    r.session.OnPicture("iVBORw0KGgo=");
    auto events = r.Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kUg05Cancel);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], L"The UG05 physical cancel key ended the signature session.");
    // The next start begins afresh.
    r.session.Arm();
    Hover(r);
    EXPECT_TRUE(r.session.ParseReport(rep));
    EXPECT_EQ(r.Drain().size(), 1u);
}

// The pen may still rest on the pad when the next session arms (the previous signature was
// confirmed a moment ago): that contact draws nothing, however long it lasts; the first
// contact after the pen was seen up or hovering does.
TEST(Ug05Session, APenDownWhenArmedDrawsNothingUntilItWasUp) {
    struct Report_ {
        uint8_t status;
        uint16_t x;
        uint16_t pressure;
    };
    struct Case {
        const char* name;
        std::vector<Report_> reports;
        std::vector<float> drawnX;  // x of each pen sample queued, in order
    } cases[] = {
        {"resting pen, then lifted and down again",
         {{1, 1024, 300}, {1, 2048, 300}, {0, 2048, 0}, {1, 5120, 500}, {0, 5120, 0}},
         {0.5f, 0.5f}},
        {"pressure alone still counts as down", {{0, 1024, 40}, {0, 1024, 0}, {0, 10240, 40}},
         {1.0f}},
        {"hovering first: the next contact draws", {{0, 0, 0}, {1, 1024, 300}}, {0.1f}},
        {"never lifted", {{1, 1024, 300}, {1, 2048, 600}, {1, 3072, 900}}, {}},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.session.Arm();
        Report rep;
        for (const Report_& p : c.reports) {
            PenReport(rep, p.status, p.x, 100, p.pressure);
            EXPECT_TRUE(r.session.ParseReport(rep)) << c.name;
        }
        std::vector<float> drawn;
        for (const PenEvent& e : r.Drain()) {
            EXPECT_EQ(e.kind, kUg05Pen) << c.name;
            drawn.push_back(e.sample.x);
        }
        EXPECT_EQ(drawn, c.drawnX) << c.name;
        EXPECT_EQ(r.session.state(), kUg05Active) << c.name;
    }
}

// Every arming is a new generation: what an earlier session queued and the window has not
// taken yet is not handed out in the next one.
TEST(Ug05Session, EventsOfAnEarlierSessionAreDroppedOnceTheNextIsArmed) {
    Recorder r;
    r.session.Arm();
    Hover(r);
    Report rep;
    PenReport(rep, 1, 5120, 3375, 500);
    r.session.ParseReport(rep);
    KeyReport(rep, "CL");
    r.session.ParseReport(rep);
    ASSERT_EQ(r.session.QueuedCount(), 2u);
    const uint64_t first = r.session.generation();

    r.session.Arm();
    EXPECT_NE(r.session.generation(), first);
    PenEvent e;
    EXPECT_FALSE(r.session.PopEvent(e)) << "the earlier session's events were handed out";
    // The new session's own events come through, stamped with its generation.
    Hover(r);
    PenReport(rep, 1, 0, 0, 100);
    r.session.ParseReport(rep);
    ASSERT_TRUE(r.session.PopEvent(e));
    EXPECT_EQ(e.generation, r.session.generation());
    // An end of the session stays visible after it (the window reads it after the close).
    r.session.EndSession(kUg05Failure, nullptr);
    r.session.Disarm();
    ASSERT_TRUE(r.session.PopEvent(e));
    EXPECT_EQ(e.kind, kUg05Failure);
}

TEST(Ug05Session, ReportsWithoutAnActiveSessionEndTheReader) {
    Recorder r;
    Report rep;
    PenReport(rep, 1, 1, 1, 100);
    EXPECT_FALSE(r.session.ParseReport(rep));
    r.session.Arm();
    r.session.Disarm();
    EXPECT_FALSE(r.session.ParseReport(rep));
    EXPECT_EQ(r.session.QueuedCount(), 0u);
}

TEST(Ug05Session, PictureCallbackCases) {
    const std::string big(64, 'A');
    struct Case {
        const char* name;
        const char* text;
        bool arm;
        int calls;
        int32_t kind;  // 0: nothing queued
        std::string expectedText;
    } cases[] = {
        {"valid", "iVBORw0KGgo=", true, 1, kUg05Picture, "iVBORw0KGgo="},
        {"null", nullptr, true, 1, kUg05Picture, ""},
        {"empty", "", true, 1, kUg05Picture, ""},
        {"twice", "QUFB", true, 2, kUg05Picture, "QUFB"},
        {"not armed", "QUFB", false, 1, 0, ""},
        {"too long", big.c_str(), true, 1, kUg05PictureLost, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> lines;
        Ug05Session session([] {}, [&](const std::wstring& l) { lines.push_back(l); }, 32);
        session.SetPicturePath(L"C:\\rt\\sign-1.png");
        if (c.arm) session.Arm();
        for (int i = 0; i < c.calls; ++i) session.OnPicture(c.text);
        PenEvent e;
        if (c.kind == 0) {
            EXPECT_FALSE(session.PopEvent(e)) << c.name;
            continue;
        }
        ASSERT_TRUE(session.PopEvent(e)) << c.name;
        EXPECT_EQ(e.kind, c.kind) << c.name;
        EXPECT_EQ(e.base64Png, c.expectedText) << c.name;
        EXPECT_FALSE(session.PopEvent(e)) << c.name << ": one event only";
        EXPECT_FALSE(session.armed());
        if (c.kind == kUg05Picture) {
            EXPECT_EQ(e.picturePath, L"C:\\rt\\sign-1.png") << c.name;
            EXPECT_EQ(session.state(), kUg05Completed);
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_TRUE(e.picturePath.empty());
            EXPECT_EQ(session.state(), kUg05Ended);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0],
                      L"Copying the UG05 Base64 callback failed; the signature was cancelled.");
        }
    }
}

TEST(Ug05Session, OnlyTheClaimingSessionReceivesThePicture) {
    Recorder a, b;
    a.session.Arm();
    b.session.Arm();
    ASSERT_TRUE(ClaimUg05Callback(&a.session));
    EXPECT_TRUE(ClaimUg05Callback(&a.session)) << "claiming again is harmless";
    EXPECT_FALSE(ClaimUg05Callback(&b.session));
    DeliverUg05Picture("QUFB");
    EXPECT_EQ(a.session.QueuedCount(), 1u);
    EXPECT_EQ(b.session.QueuedCount(), 0u);
    ReleaseUg05Callback(&b.session);  // not the owner: no effect
    EXPECT_FALSE(ClaimUg05Callback(&b.session));
    ReleaseUg05Callback(&a.session);
    DeliverUg05Picture("QUFB");  // no owner: dropped
    EXPECT_EQ(b.session.QueuedCount(), 0u);
    ASSERT_TRUE(ClaimUg05Callback(&b.session));
    DeliverUg05Picture("QUFB");
    EXPECT_EQ(b.session.QueuedCount(), 1u);
    ReleaseUg05Callback(&b.session);
}

// The reader, the SDK's thread and the window race to end the session: exactly one of them
// does.
TEST(Ug05Session, ExactlyOneEndUnderRaces) {
    for (int round = 0; round < 200; ++round) {
        Recorder r;
        r.session.Arm();
        ASSERT_TRUE(ClaimUg05Callback(&r.session));
        std::atomic<bool> go{false};
        std::thread reader([&] {
            while (!go) std::this_thread::yield();
            Report rep;
            PenReport(rep, 0, 0, 1, 0);  // hovering first, so that the contacts are drawn
            if (!r.session.ParseReport(rep)) return;
            for (int i = 0; i < 50; ++i) {
                PenReport(rep, 1, static_cast<uint16_t>(i), 1, 100);
                if (!r.session.ParseReport(rep)) return;
            }
            KeyReport(rep, "CNCL");
            r.session.ParseReport(rep);
        });
        std::thread sdk([&] {
            while (!go) std::this_thread::yield();
            DeliverUg05Picture("QUFB");
            DeliverUg05Picture("QUFB");
        });
        go = true;
        r.session.EndSession(kUg05Failure, nullptr);
        reader.join();
        sdk.join();
        ReleaseUg05Callback(&r.session);
        auto events = r.Drain();
        int ends = 0;
        for (const PenEvent& e : events)
            if (e.kind != kUg05Pen) ++ends;
        EXPECT_EQ(ends, 1) << "round " << round;
        EXPECT_NE(r.session.state(), kUg05Active);
    }
}

}  // namespace

namespace velqorn {
namespace {

// The evidence record's values: the report's own units, clamped to the pad's ranges, and
// pressure 0 while the pen is up.
TEST(Ug05Reports, DevicePointInThePadsOwnUnits) {
    struct Case {
        uint16_t x, y, p;
        bool down;
        int32_t dx, dy, dp;
    } cases[] = {
        {12000, 6750, 1023, true, 10240, 6750, 1023},
        {512, 100, 2000, true, 512, 100, 1023},
        {512, 100, 300, false, 512, 100, 0},
    };
    for (const Case& c : cases) {
        Ug05PenReport pen;
        pen.x = c.x;
        pen.y = c.y;
        pen.pressure = c.p;
        const DevicePoint d = Ug05DevicePoint(pen, c.down, 77);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.x, c.dx);
        EXPECT_EQ(d.y, c.dy);
        EXPECT_EQ(d.pressure, c.dp);
        EXPECT_EQ(d.arrivalUs, 77);
    }
    const PadDescription pad = DescribeUg05("UG05", "123");
    EXPECT_EQ(pad.family, "UG05");
    EXPECT_EQ(pad.xMax, 10240);
    EXPECT_EQ(pad.yMax, 6750);
    EXPECT_EQ(pad.pressureMax, 1023);
}

}  // namespace
}  // namespace velqorn
