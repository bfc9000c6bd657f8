// The reader and dispatcher threads over the scripted pad: opening, identification,
// deliveries, losses, driver mode, stopping.
#include "scripted_pad.h"
#include "sign_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Delivery = sign::ScriptedPad::Delivery;

// What the callbacks saw, in order; they carry no context, so one process-wide record.
struct Seen {
    // Guards every field of the record; the callbacks add from the library's threads while the
    // test thread reads and waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;

    // The event is pushed under the lock and the notification goes out after it is released, so a
    // woken waiter can take the mutex at once and re-check its condition.
    void Add(std::string e)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            events.push_back(std::move(e));
        }
        changed.notify_all();
    }
    // Returns a copy taken under the lock, so the caller can compare it freely while callbacks
    // keep adding.
    std::vector<std::string> Snapshot()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    // The predicate runs under the lock, once before any waiting and again after each
    // notification, so a condition already met returns true at once; false means the timeout, 3000
    // ms by default, ran out first.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 int ms = 3000)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::milliseconds(ms),
                                [&] { return done(events); });
    }
    // At least n, not exactly n: WaitCount(2) is also satisfied when three events are already
    // recorded.
    bool WaitCount(size_t n, int ms = 3000)
    {
        return WaitFor([n](const std::vector<std::string>& e) { return e.size() >= n; }, ms);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.clear();
    }
};
// Shared by every test in this file; SetUp clears it, so each test's first event is its own.
Seen g_seen;

void SIGN_CALL OnStatus(int32_t status) { g_seen.Add("status " + std::to_string(status)); }
// Returning 1 lets later touch callbacks in the registry's list run for the same sample; a 0 would
// stop them.
int32_t SIGN_CALL OnTouch(int32_t x, int32_t y, int32_t p, int32_t b)
{
    g_seen.Add("touch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(p) +
               " " + std::to_string(b));
    return 1;
}
int32_t SIGN_CALL OnKey(int32_t code)
{
    // 32 bytes hold "key 0x" plus eight hex digits and the terminator; for example 0x1E0 is
    // written as "key 0x1E0".
    char text[32];
    std::snprintf(text, sizeof text, "key 0x%X", static_cast<unsigned>(code));
    g_seen.Add(text);
    // Key callbacks run whatever they return, so this 0 has no effect on delivery.
    return 0;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test's own events start from an empty record, which AttachAndWaitOpen relies on.
        g_seen.Clear();
        pad.SetModelString(u"PenPower RemoteGo A5H");
        // These are the values that OpenIdentifiesThePadAndFillsTheRecord reads back as
        // MonitorBounds[2], MonitorBounds[3] and pressureLevel.
        pad.SetParameters(42000, 29600, 8191);
    }
    // Also runs after tests that stopped the library themselves, so a second Stop has to be
    // harmless.
    void TearDown() override { lib.Stop(); }

    void StartWithCallbacks()
    {
        ASSERT_TRUE(lib.Start());
        // Registration right after start: nothing can have been delivered yet to nobody but
        // the status callbacks, which the tests register before attaching the pad.
        ASSERT_EQ(lib.registry().RegisterStatus(&OnStatus), SIGN_SUCCESS);
        ASSERT_EQ(lib.registry().RegisterTouch(&OnTouch), SIGN_SUCCESS);
        ASSERT_EQ(lib.registry().RegisterKey(&OnKey), SIGN_SUCCESS);
    }

    void AttachAndWaitOpen()
    {
        // The first recorded event must be "status 0", which holds only because no status was
        // delivered while no pad was attached.
        pad.SetAttached(true);
        ASSERT_TRUE(g_seen.WaitCount(1));
        ASSERT_EQ(g_seen.Snapshot().front(), "status 0");
    }

    bool WaitStatusWord(int32_t value, int ms = 3000)
    {
        // The status word has no notification, so it is polled every 5 ms; the default 3000 ms
        // allows about 600 polls.
        for (int waited = 0; waited < ms; waited += 5) {
            if (lib.StatusWord() == value)
                return true;
            sign::os::SleepMs(5);
        }
        return false;
    }

    sign::ScriptedPad pad;
    // Declared after pad, so it is built on an already constructed pad and destroyed before it.
    sign::SignLibrary lib{pad};
};

TEST_F(ReaderTest, StatusWordIsZeroUntilTheFirstOpenAttemptEndsThenOneWithoutAPad)
{
    // Before Start the status word is 0; after the first failed open attempt it becomes -1, which
    // GetDeviceStatus reports as 1.
    EXPECT_EQ(lib.GetDeviceStatus(), 0);
    StartWithCallbacks();
    ASSERT_TRUE(WaitStatusWord(-1));
    EXPECT_EQ(lib.GetDeviceStatus(), 1);
    DeviceInfo info;
    EXPECT_EQ(lib.GetDeviceInfo(&info), 1);
    // Even without a pad the call writes DeviceType -1 and vendorID 0, so the uninitialised record
    // is safe to check.
    EXPECT_EQ(info.DeviceType, -1);
    EXPECT_EQ(info.vendorID, 0) << "the record stays zero until a pad is opened";
    sign::os::SleepMs(50);
    // The 50 ms pause gives a wrong delivery time to show up.
    EXPECT_TRUE(g_seen.Snapshot().empty()) << "nothing is delivered while no pad is open";
}

TEST_F(ReaderTest, OpenIdentifiesThePadAndFillsTheRecord)
{
    StartWithCallbacks();
    AttachAndWaitOpen();
    // The open sends request 201 and then 200, in that order, once each.
    EXPECT_EQ(pad.RequestLog(), (std::vector<uint8_t>{201, 200}));
    DeviceInfo info;
    // Filling with 0x55 first makes sure every checked field was written by GetDeviceInfo and does
    // not match by chance.
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(lib.GetDeviceInfo(&info), 0);
    EXPECT_EQ(lib.GetDeviceStatus(), 0);
    EXPECT_STREQ(info.VendorName, "ZORUN");
    EXPECT_STREQ(info.ProductName, "RemoteGo A5H");
    EXPECT_STREQ(info.DllVersion, "1.0");
    EXPECT_EQ(info.MonitorBounds[2], 42000);
    EXPECT_EQ(info.MonitorBounds[3], 29600);
    EXPECT_EQ(info.pressureLevel, 8191);
    EXPECT_EQ(info.DeviceType, 0);
    EXPECT_EQ(info.productID, 0x006E);
}

TEST_F(ReaderTest, UnknownModelOutsideDriverModeOpensWithDefaults)
{
    pad.SetModelString(u"Mystery Pad 3000");
    StartWithCallbacks();
    // Driver mode is switched off before the pad is attached, so the open itself sees an unknown
    // model outside driver mode.
    lib.SetRunInDriverMode(0);
    AttachAndWaitOpen();
    DeviceInfo info;
    lib.GetDeviceInfo(&info);
    EXPECT_STREQ(info.ProductName, "UNKNOW");
    EXPECT_STREQ(info.VendorName, "ZORUN");
    EXPECT_EQ(info.MonitorBounds[2], 0);
    EXPECT_EQ(info.MonitorBounds[3], 0);
    EXPECT_EQ(info.pressureLevel, 0);
    // Unlike the identified pad, which got 201 then 200, request 200 is never sent here.
    EXPECT_EQ(pad.Requests(200), 0);
}

TEST_F(ReaderTest, ReportsAreDeliveredInOrderOnceTheirSuccessorArrives)
{
    StartWithCallbacks();
    AttachAndWaitOpen();
    pad.PushPen(0x80, 100, 200, 300);
    // Even after the pad has handed out the report and 60 more ms pass, only "status 0" is
    // recorded: the first pen report is held until a second arrives.
    ASSERT_TRUE(pad.WaitDrained(1000));
    sign::os::SleepMs(60);
    EXPECT_EQ(g_seen.Snapshot().size(), 1u) << "the newest report waits for its successor";

    // Its arrival releases the first report; 0x123456 and 0x0A0B0C appear later as 1193046 and
    // 658188.
    pad.PushPen(0x81, 0x123456, 0x0A0B0C, 4095, Delivery::WhileWaiting);
    ASSERT_TRUE(g_seen.WaitCount(2));
    EXPECT_EQ(g_seen.Snapshot()[1], "touch 100 200 300 -1");

    pad.PushKeys(0x100);
    // The all-zero report delivers nothing itself but is the successor that lets the key report
    // through, giving four events in all.
    pad.PushReport(std::vector<uint8_t>(12, 0).data(), 12);  // nothing to deliver
    ASSERT_TRUE(g_seen.WaitCount(4));
    EXPECT_EQ(g_seen.Snapshot(),
              (std::vector<std::string>{"status 0", "touch 100 200 300 -1",
                                        "touch 1193046 658188 4095 -1", "key 0x1E0"}));
}

TEST_F(ReaderTest, FaultyReadsLoseNothingAndKeepThePad)
{
    StartWithCallbacks();
    AttachAndWaitOpen();
    pad.PushPen(0x80, 1, 1, 1);
    pad.PushTransientFailure();
    // The short 5-byte read, the transient failure and the report with 0x83 produce no events, as
    // the expected list shows.
    pad.RunScript("short 5; transient; report 02 83 ff ff ff ff ff ff ff ff ff ff");
    pad.PushPen(0x80, 2, 2, 2);
    pad.PushPen(0x80, 3, 3, 3);
    ASSERT_TRUE(g_seen.WaitCount(3));
    // Extra time so that any late or duplicate event would be caught by the comparison below.
    sign::os::SleepMs(30);
    EXPECT_EQ(g_seen.Snapshot(), (std::vector<std::string>{"status 0", "touch 1 1 1 -1",
                                                           "touch 2 2 2 -1"}));
    // None of the faults counted as a loss: the pad was opened once and the status stays 0.
    EXPECT_EQ(pad.Opens(), 1);
    EXPECT_EQ(lib.GetDeviceStatus(), 0);
}

TEST_F(ReaderTest, LossGivesMinusTwoOnceAndReopenGivesZero)
{
    StartWithCallbacks();
    AttachAndWaitOpen();
    // The registry delivers only changes, so the repeated failed opens while detached give a
    // single "status -2".
    pad.SetAttached(false);
    ASSERT_TRUE(g_seen.WaitCount(2));
    ASSERT_TRUE(WaitStatusWord(-1));
    EXPECT_EQ(lib.GetDeviceStatus(), 1);
    sign::os::SleepMs(60);  // several failed open attempts: still one -2

    pad.SetAttached(true);
    ASSERT_TRUE(g_seen.WaitCount(3));
    EXPECT_EQ(lib.GetDeviceStatus(), 0);

    // A read failure is a loss as well; the reopen after it streams again.
    pad.PushReadFailure();
    ASSERT_TRUE(g_seen.WaitCount(4));
    pad.SetAttached(true);
    ASSERT_TRUE(g_seen.WaitCount(5));
    pad.PushPen(0x80, 7, 8, 9);
    // The pressure-0 report is held as the newest, so only "touch 7 8 9 -1" is delivered.
    pad.PushPen(0x80, 7, 8, 0);
    ASSERT_TRUE(g_seen.WaitCount(6));
    EXPECT_EQ(g_seen.Snapshot(),
              (std::vector<std::string>{"status 0", "status -2", "status 0", "status -2",
                                        "status 0", "touch 7 8 9 -1"}));
    // Three opens: the first attach, the reattach after the loss, and the reopen after the read
    // failure.
    EXPECT_EQ(pad.Opens(), 3);
}

TEST_F(ReaderTest, DriverModeOffDropsReadsCompletedWhileWaiting)
{
    StartWithCallbacks();
    AttachAndWaitOpen();
    EXPECT_EQ(lib.SetRunInDriverMode(0), 0);
    // The switch is sent within a read cycle (20 ms without reports).
    for (int i = 0; i < 100 && pad.Requests(205) == 0; ++i)
        sign::os::SleepMs(5);
    ASSERT_EQ(pad.Requests(205), 1);

    pad.PushPen(0x80, 1, 1, 1, Delivery::WhileWaiting);  // dropped
    ASSERT_TRUE(pad.WaitDrained(1000));
    pad.PushPen(0x80, 2, 2, 2, Delivery::AtOnce);  // counts
    // Held as the newest report, so only "touch 2 2 2 -1" follows the status.
    pad.PushPen(0x80, 3, 3, 3, Delivery::AtOnce);  // counts, waits for a successor
    ASSERT_TRUE(g_seen.WaitCount(2));
    sign::os::SleepMs(30);
    EXPECT_EQ(g_seen.Snapshot(),
              (std::vector<std::string>{"status 0", "touch 2 2 2 -1"}));

    // Switching back sends request 200 again; after that, a report completed while waiting is
    // accepted and releases "touch 3 3 3".
    EXPECT_EQ(lib.SetRunInDriverMode(1), 1);
    for (int i = 0; i < 100 && pad.Requests(200) < 2; ++i)
        sign::os::SleepMs(5);
    EXPECT_EQ(pad.Requests(200), 2) << "one at open, one for the switch back";
    pad.PushPen(0x80, 4, 4, 4, Delivery::WhileWaiting);
    ASSERT_TRUE(g_seen.WaitCount(3));
    EXPECT_EQ(g_seen.Snapshot()[2], "touch 3 3 3 -1");
}

TEST_F(ReaderTest, StoppingDeliversOneAndClosesThePad)
{
    StartWithCallbacks();
    AttachAndWaitOpen();
    lib.Stop();
    // Stop is synchronous: "status 1" is already recorded when it returns, without waiting.
    EXPECT_EQ(g_seen.Snapshot(), (std::vector<std::string>{"status 0", "status 1"}));
    EXPECT_FALSE(pad.IsOpen());
    EXPECT_FALSE(lib.reader().IsAlive());
    EXPECT_FALSE(lib.reader().dispatcher().IsAlive());
}

TEST_F(ReaderTest, StoppingWithoutEverOpeningReturnsPromptly)
{
    ASSERT_TRUE(lib.Start());
    auto begin = std::chrono::steady_clock::now();
    lib.Stop();
    // One second is the bound for Stop when the reader never opened a pad.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_FALSE(lib.reader().IsAlive());
}

int32_t SIGN_CALL CountingTouch(int32_t, int32_t, int32_t, int32_t);
// Counts calls across the whole test; only ClientsWorkConcurrentlyWithDeliveries registers
// CountingTouch.
std::atomic<int> g_counted{0};
int32_t SIGN_CALL CountingTouch(int32_t, int32_t, int32_t, int32_t)
{
    g_counted.fetch_add(1);
    return 1;
}

// Clients on other threads register, unregister and read the record while the pad streams
// and the reader reopens it; meant for the ThreadSanitizer build as much as for the result.
TEST_F(ReaderTest, ClientsWorkConcurrentlyWithDeliveries)
{
    std::atomic<uint32_t> sequence{0};
    // Each generated report is a pen report with pressure 1 and the sequence number's low 16 bits
    // as x; for n = 300, r[2] = 0x2C and r[3] = 0x01.
    pad.SetGenerator([&sequence](uint8_t r[12]) {
        uint32_t n = sequence.fetch_add(1) + 1;
        std::memset(r, 0, 12);
        r[1] = 0x80;
        r[2] = uint8_t(n);
        r[3] = uint8_t(n >> 8);
        r[6] = 1;
    });
    StartWithCallbacks();
    // Removes OnTouch, so touches reach only CountingTouch and the record keeps just statuses.
    ASSERT_EQ(lib.registry().UnregisterTouch(&OnTouch), SIGN_SUCCESS);
    AttachAndWaitOpen();

    std::atomic<bool> stop{false};
    std::atomic<int> registrations{0};
    std::thread registering([&] {
        while (!stop.load()) {
            // Only successful registrations are counted; a registration may be refused while the
            // other thread's unregistration has not run yet.
            if (lib.registry().RegisterTouch(&CountingTouch) == SIGN_SUCCESS)
                registrations.fetch_add(1);
            std::this_thread::yield();
            lib.registry().UnregisterTouch(&CountingTouch);
        }
    });
    std::thread reading([&] {
        while (!stop.load()) {
            DeviceInfo info;
            int32_t status = lib.GetDeviceInfo(&info);
            // Either no pad, or a complete record of one.
            if (status == 0 && info.vendorID != 0)
                EXPECT_STREQ(info.ProductName, "RemoteGo A5H");
        }
    });
    // Three loss and reopen cycles, 40 ms streaming and 20 ms detached each.
    for (int i = 0; i < 3; ++i) {
        sign::os::SleepMs(40);
        pad.SetAttached(false);
        sign::os::SleepMs(20);
        pad.SetAttached(true);
    }
    sign::os::SleepMs(40);
    stop.store(true);
    registering.join();
    reading.join();
    EXPECT_GT(registrations.load(), 0);
    EXPECT_GT(g_counted.load(), 0) << "touches reached the callback between registrations";
    lib.Stop();
    std::vector<std::string> statuses = g_seen.Snapshot();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "status 1");
    // The registry suppresses equal consecutive statuses, so no two neighbours in the record are
    // the same.
    for (size_t i = 1; i < statuses.size(); ++i)
        EXPECT_NE(statuses[i], statuses[i - 1]) << "a status repeated at " << i;
}

}  // namespace

namespace {

// Callbacks that notice being called after their client's unregistration returned.
std::atomic<int> g_inside{0};
// Set only after all three unregistrations have returned, and cleared at the start of each round.
std::atomic<bool> g_unregistered{false};
// Counts calls that began after g_unregistered was set.
std::atomic<int> g_late{0};
std::atomic<int> g_watchedCalls{0};

// g_inside is raised before g_unregistered is read; the test stores g_unregistered before reading
// g_inside, so with these sequentially consistent atomics any racing call shows up as a violation
// or as a late call.
void Enter()
{
    g_inside.fetch_add(1);
    if (g_unregistered.load())
        g_late.fetch_add(1);
    g_watchedCalls.fetch_add(1);
}
void SIGN_CALL WatchedStatus(int32_t)
{
    Enter();
    g_inside.fetch_sub(1);
}
int32_t SIGN_CALL WatchedTouch(int32_t, int32_t, int32_t, int32_t)
{
    Enter();
    std::this_thread::yield();  // stay a moment, so that unregistrations meet a running call
    g_inside.fetch_sub(1);
    return 1;
}
int32_t SIGN_CALL WatchedKey(int32_t)
{
    Enter();
    g_inside.fetch_sub(1);
    return 0;
}

// A client on its own thread unregisters while the dispatcher streams touches and keys and
// the reader loses and reopens the pad: once an unregistration has returned, its callback is
// not running and is never called again. Meant for the ThreadSanitizer build as well.
TEST_F(ReaderTest, NoCallbackRunsAfterItsUnregistrationReturned)
{
    std::atomic<uint32_t> sequence{0};
    // Every fourth report, for n = 3, 7, 11 and so on, is a key report with r[5] = 1; the rest are
    // pen reports.
    pad.SetGenerator([&sequence](uint8_t r[12]) {
        uint32_t n = sequence.fetch_add(1);
        std::memset(r, 0, 12);
        r[1] = n % 4 == 3 ? 0xE0 : 0x80;  // every fourth a key report (bit 8)
        r[5] = n % 4 == 3 ? 0x01 : 0x00;
        r[2] = uint8_t(n);
    });
    ASSERT_TRUE(lib.Start());
    pad.SetAttached(true);
    // No callbacks are registered yet, so the open is seen only through the status word.
    ASSERT_TRUE(WaitStatusWord(0));

    std::atomic<bool> stop{false};
    // Detaches for 2 ms and reattaches for 3 ms in a loop, so status deliveries, losses and
    // reopens overlap with the rounds.
    std::thread flapping([&] {
        while (!stop.load()) {
            pad.SetAttached(false);
            sign::os::SleepMs(2);
            pad.SetAttached(true);
            sign::os::SleepMs(3);
        }
    });
    auto& registry = lib.registry();
    int violations = 0;
    for (int round = 0; round < 100; ++round) {
        g_unregistered.store(false);
        ASSERT_EQ(registry.RegisterStatus(&WatchedStatus), SIGN_SUCCESS);
        ASSERT_EQ(registry.RegisterTouch(&WatchedTouch), SIGN_SUCCESS);
        ASSERT_EQ(registry.RegisterKey(&WatchedKey), SIGN_SUCCESS);
        // Waits for at least eight more decoded reports, giving up after 200 sleeps of about 1 ms
        // so that a stalled stream cannot hang the round.
        uint64_t decoded = lib.reader().dispatcher().Decoded();
        for (int i = 0; i < 200 && lib.reader().dispatcher().Decoded() < decoded + 8; ++i)
            sign::os::SleepMs(1);
        ASSERT_EQ(registry.UnregisterKey(&WatchedKey), SIGN_SUCCESS);
        ASSERT_EQ(registry.UnregisterTouch(&WatchedTouch), SIGN_SUCCESS);
        ASSERT_EQ(registry.UnregisterStatus(&WatchedStatus), SIGN_SUCCESS);
        g_unregistered.store(true);
        // A nonzero count right after the unregistrations means a callback was still running.
        if (g_inside.load() != 0)
            ++violations;
        // Let deliveries go on without the callbacks for a while.
        decoded = lib.reader().dispatcher().Decoded();
        for (int i = 0; i < 200 && lib.reader().dispatcher().Decoded() < decoded + 8; ++i)
            sign::os::SleepMs(1);
    }
    stop.store(true);
    flapping.join();
    EXPECT_EQ(violations, 0) << "a callback was still running after its unregistration returned";
    EXPECT_EQ(g_late.load(), 0) << "a callback was called after its unregistration returned";
    // More than 100 calls over 100 rounds shows the callbacks were actually reached.
    EXPECT_GT(g_watchedCalls.load(), 100) << "the callbacks were reached at all";
}

}  // namespace
