/*
 * Exercises the UG6005E session core, where raw ZcRecord batches become queued pen events for a
 * window thread to drain. A fixture builds a session whose hooks record wake posts, refresh
 * requests and log lines into its own fields, so tests can check side effects next to the queued
 * events. Feed packs records into a byte buffer at a chosen stride and runs ProcessRecords. Drain
 * pops everything into comparable Seen tuples. Free tests cover the batch-length check, presence
 * classification, connect spacing, the shared release count, and a two-thread run over one queue.
 */
#include "devices/ug6005e/ug6005e_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace velqorn;

namespace {

WindowHandle FakeWindow() {
    // Any fixed non-null handle would do; the fixture's isWindow recognises only this one, so
    // other handles count as dead windows.
    return reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(0x1234));
}

// Floats are compared exactly, so every expected value in these tests is an exact binary fraction
// such as 0.5 or 1/4096.
struct Seen {
    int32_t kind;
    int32_t state;
    float x, y, pressure;
    bool operator==(const Seen& o) const {
        return kind == o.kind && state == o.state && x == o.x && y == o.y && pressure == o.pressure;
    }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.kind << "," << s.state << "," << s.x << "," << s.y << "," << s.pressure
              << "}";
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() : session(Hooks()) {
        session.notifyWindow = FakeWindow();
        session.generation = 1;
    }
    // isWindow succeeds only while windowAlive is set and the handle matches; postWake counts
    // every attempt but reports postSucceeds, which lets tests make a post fail.
    Ug6005eSession::Hooks Hooks() {
        Ug6005eSession::Hooks h;
        h.isWindow = [this](WindowHandle w) { return windowAlive && w == FakeWindow(); };
        h.postWake = [this](WindowHandle) {
            ++wakes;
            return postSucceeds;
        };
        h.postRefresh = [this] { ++refreshes; };
        h.log = [this](const std::wstring& t) { logs.push_back(t); };
        return h;
    }
    void Activate() {
        session.workerState = kUgWorkerActive;
        session.accepting = true;
    }
    // Each slot is size bytes filled with 0xEE, and the record is copied into its start, so a
    // stride above sizeof(ZcRecord) leaves junk the session must skip; size must be at least
    // sizeof(ZcRecord).
    void Feed(const std::vector<ZcRecord>& records, uint64_t now = 1000, size_t size = 16) {
        std::vector<uint8_t> bytes(records.size() * size, 0xEE);
        for (size_t i = 0; i < records.size(); ++i)
            std::memcpy(bytes.data() + i * size, &records[i], sizeof(ZcRecord));
        session.ProcessRecords(bytes.data(), records.size(), size, now);
    }
    std::vector<Seen> Drain() {
        std::vector<Seen> out;
        PenEvent e;
        while (session.PopEvent(e))
            out.push_back({e.kind, e.sample.state, e.sample.x, e.sample.y, e.sample.pressure});
        return out;
    }

    bool windowAlive = true;
    bool postSucceeds = true;
    int wakes = 0;
    int refreshes = 0;
    std::vector<std::wstring> logs;
    Ug6005eSession session;
};

// Worked example: raw (1400, 889) minus offsets (200, 149) gives (1200, 740), and dividing by 2400
// and 1480 gives (0.5, 0.5). Pressure is clamped to 1..4096 and divided by 4096, so 0 becomes
// 1/4096, 5000 becomes 1.0, and 0xFFFFFFFF clamps x to 1.0.
TEST_F(SessionTest, PointsAreClampedAndScaledToThePadArea) {
    struct Case {
        uint32_t x, y, p;
        float fx, fy, fp;
    } cases[] = {
        {100, 2000, 0, 0.0f, 1.0f, 1.0f / 4096},      {2600, 149, 5000, 1.0f, 0.0f, 1.0f},
        {1400, 889, 2048, 0.5f, 0.5f, 0.5f},          {200, 1629, 4096, 0.0f, 1.0f, 1.0f},
        {0xFFFFFFFFu, 0, 1, 1.0f, 0.0f, 1.0f / 4096},
    };
    Activate();
    for (const Case& c : cases) {
        Feed({{0, c.x, c.y, c.p}});
        EXPECT_EQ(Drain(), (std::vector<Seen>{{1, 1, c.fx, c.fy, c.fp}}))
            << "raw " << c.x << "," << c.y << "," << c.p;
    }
}

// Record type 0 queues a point of kind 1. Type 3 lifts, repeating the last point at pressure 0,
// and does nothing without a point. Types 2, 1 and 5 end the session with kinds 3, 2 and 5 after
// any lift, and drop the rest of the batch. Types 4 and 6 are logged and skipped.
TEST_F(SessionTest, BatchesBecomeEventsAndEndingRecordsEndTheSession) {
    const ZcRecord pA{0, 1400, 889, 2048}, pB{0, 2600, 149, 4096};
    const Seen a{1, 1, 0.5f, 0.5f, 0.5f}, liftA{1, 1, 0.5f, 0.5f, 0.0f}, b{1, 1, 1.0f, 0.0f, 1.0f};
    const Seen liftB{1, 1, 1.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        std::vector<ZcRecord> batch;
        std::vector<Seen> events;
        int32_t state;
        size_t logLines;
    } cases[] = {
        {"lift without a point", {{3, 0, 0, 0}}, {}, kUgWorkerActive, 0},
        {"point then lift", {pA, {3, 9, 9, 9}}, {a, liftA}, kUgWorkerActive, 0},
        {"lift twice", {pA, {3, 0, 0, 0}, {3, 0, 0, 0}}, {a, liftA}, kUgWorkerActive, 0},
        {"confirm ends and ignores the rest",
         {pA, {2, 0, 0, 0}, pB},
         {a, liftA, {3, 0, 0, 0, 0}},
         kUgWorkerEnded,
         0},
        {"type 1", {pB, {1, 0, 0, 0}}, {b, liftB, {2, 0, 0, 0, 0}}, kUgWorkerEnded, 0},
        {"type 5 without a point", {{5, 0, 0, 0}, pA}, {{5, 0, 0, 0, 0}}, kUgWorkerEnded, 0},
        {"type 4 and 6 are logged and skipped",
         {{4, 0, 0, 0}, pA, {6, 0, 0, 0}},
         {a},
         kUgWorkerActive,
         2},
    };
    for (const Case& c : cases) {
        // BeginRebuild clears the queue and forgets the last point, so each case starts with no
        // pen down; Activate then reopens the session.
        SessionTest::SetUp();
        session.BeginRebuild();
        Activate();
        logs.clear();
        Feed(c.batch);
        EXPECT_EQ(Drain(), c.events) << c.name;
        EXPECT_EQ(session.workerState.load(), c.state) << c.name;
        EXPECT_EQ(logs.size(), c.logLines) << c.name;
    }
    // After the loop, logs holds only the last case's two lines, so this checks the wording for
    // type 6.
    EXPECT_EQ(logs.back(), L"Ignoring unknown SDK record type 6.");
}

// Once an ending record sets the Ended state, later points queue nothing until BeginRebuild and
// Activate.
TEST_F(SessionTest, AnEndedSessionIgnoresLaterBatches) {
    Activate();
    Feed({{2, 0, 0, 0}});
    Feed({{0, 1400, 889, 100}});
    EXPECT_EQ(Drain(), (std::vector<Seen>{{3, 0, 0, 0, 0}}));
    // A rebuild accepts again.
    session.BeginRebuild();
    Activate();
    Feed({{0, 1400, 889, 4096}});
    EXPECT_EQ(Drain(), (std::vector<Seen>{{1, 1, 0.5f, 0.5f, 1.0f}}));
}

// With a 20-byte stride, (200, 149) maps to (0, 0) and (2600, 1629) to (1, 1). A 16-byte read
// would land in the 0xEE filler.
TEST_F(SessionTest, TwentyByteRecordsAreReadAtTheirStride) {
    Activate();
    Feed({{0, 200, 149, 4096}, {0, 2600, 1629, 4096}, {3, 0, 0, 0}}, 1000, 20);
    EXPECT_EQ(Drain(),
              (std::vector<Seen>{
                  {1, 1, 0.0f, 0.0f, 1.0f}, {1, 1, 1.0f, 1.0f, 1.0f}, {1, 1, 1.0f, 1.0f, 0.0f}}));
}

// Queuing needs both the Active state and accepting set; the loop covers every other state, then
// Active with accepting cleared.
TEST_F(SessionTest, RecordsOutsideAnAcceptingSessionQueueNothing) {
    for (int32_t state : {kUgWorkerStopped, kUgWorkerStandby, kUgWorkerEnded, kUgWorkerFailed}) {
        session.workerState = state;
        session.accepting = true;
        Feed({{0, 1400, 889, 10}, {3, 0, 0, 0}});
        EXPECT_TRUE(Drain().empty()) << state;
    }
    session.workerState = kUgWorkerActive;
    session.accepting = false;
    Feed({{0, 1400, 889, 10}, {2, 0, 0, 0}});
    EXPECT_TRUE(Drain().empty());
}

// In Standby, types 1, 2 and 5 count as keys and may call postRefresh only when none is pending
// and at least 500 ms have passed since the last request. Trace: 10000 requests; 10100 is 100 ms
// later; after refreshPending is cleared, 10499 is still too soon; 10600 has no keys; 10500 is
// exactly 500 ms later and requests.
TEST_F(SessionTest, StandbyKeysRequestOneRefreshPer500Ms) {
    session.workerState = kUgWorkerStandby;
    // Three presses within 500 ms: one request.
    Feed({{1, 0, 0, 0}}, 10000);
    Feed({{2, 0, 0, 0}, {5, 0, 0, 0}}, 10100);
    EXPECT_EQ(refreshes, 1);
    // Handled, but too soon for another.
    session.refreshPending = false;
    Feed({{5, 0, 0, 0}}, 10499);
    EXPECT_EQ(refreshes, 1);
    Feed({{0, 1, 1, 1}, {3, 0, 0, 0}, {4, 0, 0, 0}}, 10600);  // not keys
    EXPECT_EQ(refreshes, 1);
    Feed({{2, 0, 0, 0}}, 10500);
    EXPECT_EQ(refreshes, 2);
    // Still pending: no new request however late.
    Feed({{1, 0, 0, 0}}, 20000);
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(logs.empty());
}

// A wake is posted only when none is in flight, so 2000 events make one post. Draining clears the
// flag, and the next event posts again.
TEST_F(SessionTest, OneWakeUpInFlightUntilTheQueueIsDrained) {
    Activate();
    std::vector<ZcRecord> many(1000, ZcRecord{0, 1400, 889, 2048});
    Feed(many);
    Feed(many);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(Drain().size(), 2000u);
    EXPECT_FALSE(session.MessagePosted());
    Feed({{0, 1400, 889, 1}});
    EXPECT_EQ(wakes, 2);
}

// A failed post leaves no wake in flight, so the next event tries again; the first event stays
// queued.
TEST_F(SessionTest, AFailedPostLetsTheNextEventPostAgain) {
    Activate();
    postSucceeds = false;
    Feed({{0, 1400, 889, 1}});
    EXPECT_FALSE(session.MessagePosted());
    postSucceeds = true;
    Feed({{0, 1400, 889, 1}});
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(Drain().size(), 2u);
}

// With a null handle or a window that isWindow rejects, events are not queued and no wake is
// posted.
TEST_F(SessionTest, WithoutALiveReceiverEventsAreDropped) {
    Activate();
    session.notifyWindow = nullptr;
    Feed({{0, 1400, 889, 1}});
    session.notifyWindow = FakeWindow();
    windowAlive = false;
    Feed({{0, 1400, 889, 1}});
    EXPECT_EQ(session.QueuedCount(), 0u);
    EXPECT_EQ(wakes, 0);
}

// IncrementGeneration makes the two queued events stale, and PopEvent skips them. After
// BeginRebuild, a lift finds no point and queues nothing. A failed PopEvent resets the event, so
// kind 9 reads back as 0.
TEST_F(SessionTest, EventsOfAnEarlierGenerationAreDropped) {
    Activate();
    Feed({{0, 1400, 889, 1}, {0, 1400, 889, 2}});
    session.IncrementGeneration();  // queued before this: stale
    Feed({{0, 2600, 149, 4096}});
    EXPECT_EQ(Drain(), (std::vector<Seen>{{1, 1, 1.0f, 0.0f, 1.0f}}));
    // A rebuild empties the queue and forgets the pen.
    Feed({{0, 1400, 889, 1}});
    session.BeginRebuild();
    EXPECT_EQ(session.QueuedCount(), 0u);
    Activate();
    Feed({{3, 0, 0, 0}});
    EXPECT_TRUE(Drain().empty());
    PenEvent e;
    e.kind = 9;
    EXPECT_FALSE(session.PopEvent(e));
    EXPECT_EQ(e.kind, 0);
}

// FailSession clears accepting, moves to Ended and queues a kind-5 event with no point.
TEST_F(SessionTest, AFailedBatchEndsTheSessionWithKindFive) {
    Activate();
    session.FailSession();
    EXPECT_FALSE(session.accepting.load());
    EXPECT_EQ(session.workerState.load(), kUgWorkerEnded);
    EXPECT_EQ(Drain(), (std::vector<Seen>{{5, 0, 0, 0, 0}}));
}

// A null address or a zero count means nothing to do; counts from 1 to 4096 are processed;
// anything above, up to the largest uintptr_t, is too long.
TEST(Ug6005eBatchCheck, NullEmptyAndOverLongBatches) {
    int dummy = 0;
    struct Case {
        const void* address;
        uintptr_t count;
        Ug6005eBatchCheck result;
    } cases[] = {
        {nullptr, 5, Ug6005eBatchCheck::kNothing},
        {&dummy, 0, Ug6005eBatchCheck::kNothing},
        {&dummy, 1, Ug6005eBatchCheck::kProcess},
        {&dummy, 4096, Ug6005eBatchCheck::kProcess},
        {&dummy, 4097, Ug6005eBatchCheck::kTooLong},
        {&dummy, ~uintptr_t(0), Ug6005eBatchCheck::kTooLong},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckBatch(c.address, c.count), c.result) << c.count;
}

// Only records with both vendor 0x28BD and product 0x6005 count. The product falls back to
// "UG-6005E" when no product string is given, and the first product and serial found win. A
// matching record named cs06 in its product, or Cs03 in its description, makes the whole result
// absent.
TEST(Ug6005ePresenceTest, OnlyTheUg6005eThatIsNoCsPad) {
    const HidDeviceRecord plain{0x28BD, 0x6005, L"", L"USB Input Device", L"SN1"};
    const HidDeviceRecord named{0x28BD, 0x6005, L"UGEE Pad", L"", L"SN2"};
    struct Case {
        const char* name;
        std::vector<HidDeviceRecord> devices;
        bool present;
        std::wstring product, serial;
    } cases[] = {
        {"none", {}, false, L"", L""},
        {"other product id", {{0x28BD, 0x0920, L"UG", L"", L"X"}}, false, L"", L""},
        {"other vendor", {{0x1234, 0x6005, L"UG", L"", L"X"}}, false, L"", L""},
        {"no product string", {plain}, true, L"UG-6005E", L"SN1"},
        {"first product, first serial", {plain, named}, true, L"UGEE Pad", L"SN1"},
        {"names itself cs06", {named, {0x28BD, 0x6005, L"ugee cs06", L"", L""}}, false, L"", L""},
        {"description says CS03", {{0x28BD, 0x6005, L"", L"Pad Cs03 HID", L""}}, false, L"", L""},
    };
    for (const Case& c : cases) {
        Ug6005ePresence p = ClassifyUg6005e(c.devices);
        EXPECT_EQ(p.present, c.present) << c.name;
        EXPECT_EQ(p.product, c.product) << c.name;
        EXPECT_EQ(p.serial, c.serial) << c.name;
    }
}

// Attempts must be at least 3000 ms apart, and a clock that goes back is refused. Absent resets
// the spacing, so a replug may connect at once. While a detached worker lives, attempts are
// refused, with one notice per stretch of refusals.
TEST(Ug6005eConnectGateTest, AttemptsAreSpacedAndWaitForADetachedWorker) {
    Ug6005eConnectGate gate;
    struct Step {
        const char* what;
        uint64_t now;
        bool absent;
        bool detachedAlive;
        bool allowed;
        bool notice;
    } steps[] = {
        {"first", 5000, false, false, true, false},
        {"too soon", 7999, false, false, false, false},
        {"clock went back", 100, false, false, false, false},
        {"3000 ms later", 8000, false, false, true, false},
        {"unplugged", 8100, true, false, false, false},
        {"replugged at once", 8200, false, false, true, false},
        {"detached worker alive", 20000, false, true, false, true},
        {"still alive: one notice", 30000, false, true, false, false},
        {"detached worker ended", 30001, false, false, true, false},
        {"alive again: a new notice", 40000, false, true, false, true},
    };
    for (const Step& s : steps) {
        if (s.absent) {
            gate.Absent();
            continue;
        }
        EXPECT_EQ(gate.TryBegin(s.now, s.detachedAlive), s.allowed) << s.what;
        EXPECT_EQ(gate.TakeDetachedNotice(), s.notice) << s.what;
    }
}

// Release returns true only for the caller that drops the last reference. Two hundred rounds give
// the two threads many chances to interleave, and exactly one must free.
TEST(Ug6005eCommandRefsTest, TheLastOfTwoConcurrentReleasesFrees) {
    for (int round = 0; round < 200; ++round) {
        auto* refs = new Ug6005eCommandRefs;
        std::atomic<int> lastCount{0};
        auto release = [&] {
            if (refs->Release()) {
                ++lastCount;
                delete refs;
            }
        };
        std::thread worker(release);
        release();
        worker.join();
        ASSERT_EQ(lastCount.load(), 1);
    }
}

// The worker queues while the window's thread drains and rebuilds; every event handed out
// carries the generation current at hand-out, and nothing is lost within a generation.
TEST(Ug6005eSessionThreads, ProducerAndConsumerShareTheQueue) {
    // The hooks here count atomically, since postWake runs on the worker thread while the test
    // thread reads the count.
    std::atomic<int> wakes{0};
    Ug6005eSession::Hooks h;
    h.isWindow = [](WindowHandle) { return true; };
    h.postWake = [&](WindowHandle) {
        ++wakes;
        return true;
    };
    Ug6005eSession s(h);
    s.notifyWindow = FakeWindow();
    s.generation = 1;
    s.workerState = kUgWorkerActive;
    s.accepting = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ZcRecord r{0, 1400, 889, 2048};
        for (int i = 0; i < 20000; ++i)
            s.ProcessRecords(reinterpret_cast<const uint8_t*>(&r), 1, 16, 1000);
        done = true;
    });
    size_t popped = 0;
    PenEvent e;
    // The loop stops only once the worker is done and the queue is empty, so events queued after
    // the last pop are not missed. Each popped event must carry the current generation.
    while (!done || s.QueuedCount() > 0) {
        while (s.PopEvent(e)) {
            ASSERT_EQ(e.generation, s.generation.load());
            ++popped;
        }
        std::this_thread::yield();
    }
    worker.join();
    while (s.PopEvent(e)) ++popped;
    EXPECT_EQ(popped, 20000u);
    // Coalescing lets many events share one wake, so wakes fall between 1 and the number popped.
    EXPECT_GE(wakes.load(), 1);
    EXPECT_LE(static_cast<size_t>(wakes.load()), popped);
}

}  // namespace

// The evidence record's values: the point after the offsets, the pressure as clamped, and a
// lift at the last point without pressure; all stamped with the batch's arrival.
TEST_F(SessionTest, PenEventsCarryThePadUnitsAndTheirArrival) {
    // In pad units, pressure 5000 clamps to 4096 and 0 to 1. Raw (100, 2000) clamps to (0, 1480)
    // after the offsets. The lift repeats that point at pressure 0.
    Activate();
    const int64_t before = MonotonicMicros();
    Feed({{0, 1400, 889, 5000}, {0, 100, 2000, 0}, {3, 0, 0, 0}});
    std::vector<PenEvent> events;
    PenEvent e;
    while (session.PopEvent(e)) events.push_back(e);
    ASSERT_EQ(events.size(), 3u);
    const int32_t expected[3][3] = {{1200, 740, 4096}, {0, 1480, 1}, {0, 1480, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(events[i].device.valid);
        EXPECT_EQ(events[i].device.x, expected[i][0]);
        EXPECT_EQ(events[i].device.y, expected[i][1]);
        EXPECT_EQ(events[i].device.pressure, expected[i][2]);
        EXPECT_GE(events[i].device.arrivalUs, before);
    }
    // These ranges are the divisors used for the scaled values in the tests above.
    const PadDescription pad = DescribeUg6005e("UG-6005E", "S1");
    EXPECT_EQ(pad.family, "UG-6005E");
    EXPECT_EQ(pad.xMax, 2400);
    EXPECT_EQ(pad.yMax, 1480);
    EXPECT_EQ(pad.pressureMax, 4096);
}
