// The status the clients end on when the pad is lost or reopened while the dispatcher is
// between noticing an open and announcing it. The core is built with its probe points, so
// the test can hold the dispatcher at a chosen point while the reader opens or loses the
// scripted pad, and then let it go on.
#include "scripted_pad.h"
#include "sign_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

using sign::ProbePoint;

// Statuses the clients saw, in order.
struct Statuses {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> seen;

    void Add(int32_t status)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            seen.push_back(status);
        }
        changed.notify_all();
    }
    std::vector<int32_t> Snapshot()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return seen;
    }
    bool WaitCount(size_t n, int ms = 3000)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::milliseconds(ms),
                                [&] { return seen.size() >= n; });
    }
};
Statuses g_statuses;

void SIGN_CALL OnStatus(int32_t status) { g_statuses.Add(status); }

// Holds the dispatcher at one armed probe point until released.
class Gate {
public:
    // On the dispatcher thread.
    void Hit(ProbePoint point)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!armed_ || point != armedAt_ || opened_)
            return;
        armed_ = false;
        parked_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return released_ || opened_; });
        released_ = false;
        parked_ = false;
        ++departures_;
        changed_.notify_all();
    }

    void Arm(ProbePoint point)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        armedAt_ = point;
        armed_ = true;
    }

    bool WaitParked()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(3), [&] { return parked_; });
    }

    // Lets the parked dispatcher go on; waits until it has left the gate.
    void Release()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        uint64_t before = departures_;
        released_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return departures_ != before; });
    }

    // Lets the parked dispatcher go on and holds it at the start of its next step, which
    // proves the step it was in has ended; then lets it run freely.
    bool ReleaseThroughStep()
    {
        Arm(ProbePoint::DispatcherStep);
        Release();
        if (!WaitParked())
            return false;
        Release();
        return true;
    }

    // Lets everything through from now on (a test that stopped half-way).
    void OpenForGood()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        opened_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    ProbePoint armedAt_ = ProbePoint::DispatcherStep;
    bool armed_ = false;
    bool parked_ = false;
    bool released_ = false;
    bool opened_ = false;
    uint64_t departures_ = 0;
};

class StatusRaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> guard(g_statuses.mutex);
            g_statuses.seen.clear();
        }
        pad.SetModelString(u"PenPower RemoteGo A5H");
        lib.SetProbe([this](ProbePoint point) { gate.Hit(point); });
    }
    void TearDown() override
    {
        gate.OpenForGood();
        lib.Stop();
    }

    void Start()
    {
        ASSERT_TRUE(lib.Start());
        ASSERT_EQ(lib.registry().RegisterStatus(&OnStatus), SIGN_SUCCESS);
    }

    // Waits until the reader has the pad open (or closed).
    bool WaitReader(bool open)
    {
        for (int i = 0; i < 600; ++i) {
            if (lib.reader().PadOpen() == open && (lib.StatusWord() == 0) == open)
                return true;
            sign::os::SleepMs(5);
        }
        return false;
    }

    // Open, then lost: the dispatcher is running and the clients are on -2.
    void OpenThenLose()
    {
        Start();
        pad.SetAttached(true);
        ASSERT_TRUE(g_statuses.WaitCount(1));
        pad.SetAttached(false);
        ASSERT_TRUE(g_statuses.WaitCount(2));
        ASSERT_TRUE(WaitReader(false));
        ASSERT_EQ(g_statuses.Snapshot(), (std::vector<int32_t>{0, -2}));
    }

    Gate gate;
    sign::ScriptedPad pad;
    sign::SignLibrary lib{pad};
};

// The dispatcher has looked at the pad (closed) when the reader reopens it and asks for the
// announcement: the reopen must still be announced.
TEST_F(StatusRaceTest, ReopenWhileTheDispatcherLooksIsAnnounced)
{
    OpenThenLose();
    gate.Arm(ProbePoint::DispatcherAnnouncing);
    ASSERT_TRUE(gate.WaitParked());
    pad.SetAttached(true);
    ASSERT_TRUE(WaitReader(true));
    gate.Release();

    ASSERT_TRUE(g_statuses.WaitCount(3)) << "the reopen was never announced";
    EXPECT_EQ(g_statuses.Snapshot(), (std::vector<int32_t>{0, -2, 0}));
    EXPECT_EQ(lib.GetDeviceStatus(), 0);
}

// The pad is reopened and lost again before the dispatcher announces the reopen: the
// clients stay on -2, the true state, and see nothing after it.
TEST_F(StatusRaceTest, LossBeforeTheAnnouncementLeavesClientsOnMinusTwo)
{
    OpenThenLose();
    gate.Arm(ProbePoint::DispatcherStep);
    ASSERT_TRUE(gate.WaitParked());
    pad.SetAttached(true);
    ASSERT_TRUE(WaitReader(true));
    gate.Arm(ProbePoint::DispatcherAnnouncing);
    gate.Release();
    ASSERT_TRUE(gate.WaitParked());
    pad.SetAttached(false);
    ASSERT_TRUE(WaitReader(false));
    ASSERT_TRUE(gate.ReleaseThroughStep());

    EXPECT_EQ(g_statuses.Snapshot(), (std::vector<int32_t>{0, -2}));
    EXPECT_EQ(lib.GetDeviceStatus(), 1);

    // The next reopen is announced as usual.
    pad.SetAttached(true);
    ASSERT_TRUE(g_statuses.WaitCount(3));
    EXPECT_EQ(g_statuses.Snapshot(), (std::vector<int32_t>{0, -2, 0}));
}

// The first open is lost before the new dispatcher thread has announced it: the clients see
// -2 alone, and 0 only when the pad is back.
TEST_F(StatusRaceTest, LossBeforeTheFirstAnnouncementIsTheLastWord)
{
    gate.Arm(ProbePoint::DispatcherStarting);
    Start();
    pad.SetAttached(true);
    ASSERT_TRUE(gate.WaitParked());
    pad.SetAttached(false);
    ASSERT_TRUE(g_statuses.WaitCount(1));
    ASSERT_TRUE(WaitReader(false));
    ASSERT_TRUE(gate.ReleaseThroughStep());

    EXPECT_EQ(g_statuses.Snapshot(), (std::vector<int32_t>{-2}));
    EXPECT_EQ(lib.GetDeviceStatus(), 1);

    pad.SetAttached(true);
    ASSERT_TRUE(g_statuses.WaitCount(2));
    EXPECT_EQ(g_statuses.Snapshot(), (std::vector<int32_t>{-2, 0}));
    EXPECT_EQ(lib.GetDeviceStatus(), 0);
}

}  // namespace
