// Several SDK threads flood the backend with a million reports while the window's thread
// drains, stops, discards, restarts and reopens, and while it closes and destroys backends
// whose callback is still running (the fake SDK, like a real one may, does not wait for a
// running callback when it unregisters it). Built for ThreadSanitizer; the checks hold in
// any build: no event of an old generation is returned, each producer's events
// arrive in order, and nothing is lost but what the drop-oldest bound removes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "fake_libsign.h"

using namespace velqorn;

namespace {

constexpr int kProducers = 4;
constexpr int kPerProducer = 250000;  // a million in all

// Producer p reports x = its running number, y = p, in contact: kPerProducer reports, and
// on while `more` (when given) holds.
void Produce(int producer, std::atomic<bool>& go, std::atomic<int>* atQuota,
             const std::atomic<bool>* more) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 1; i <= kPerProducer || (more && more->load()); ++i) {
        if (i == kPerProducer + 1 && atQuota) atQuota->fetch_add(1);
        LibSignData d{};
        d.type = 1;
        d.penStatus = 2;
        d.x = i;
        d.y = producer;
        d.pressure = 1 + (i & 7);
        CS06CS03Backend::DataCallback(d);
    }
}

class FloodTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_sdk::Reset();
        fake_sdk::SetDevice("CS06", 0, 1u << 30, 0, 64, 8191);
    }
    fake_sdk::Rig rig;
};

TEST_F(FloodTest, StopsDiscardsRestartsAndReopensNeverReturnStaleEvents) {
    auto backend = rig.Make();
    ASSERT_TRUE(backend->MaintainConnection());
    ASSERT_TRUE(backend->StartSession());

    // The producers go on until the window thread has run all its rounds.
    constexpr unsigned kRounds = 300;
    std::atomic<bool> go{false};
    std::atomic<bool> more{true};
    std::atomic<int> atQuota{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(Produce, p, std::ref(go), &atQuota, &more);
    go.store(true);

    std::vector<int32_t> lastSeen(kProducers, 0);
    long popped = 0;
    long reopenings = 0;
    unsigned round = 0;
    auto lastChange = std::chrono::steady_clock::now();
    while (round < kRounds || atQuota.load() < kProducers) {
        BackendEvent e;
        int got = 0;
        for (; got < 64 && backend->PopEvent(e); ++got) {
            ++popped;
            ASSERT_EQ(e.generation, backend->Generation());
            ASSERT_GE(e.y, 0);
            ASSERT_LT(e.y, kProducers);
            ASSERT_GT(e.x, lastSeen[e.y]) << "producer " << e.y << " out of order";
            lastSeen[e.y] = e.x;
        }
        // Give the producers time to fill the queue before the next change of generation.
        if (got == 0 && std::chrono::steady_clock::now() - lastChange < std::chrono::milliseconds(1)) {
            std::this_thread::yield();
            continue;
        }
        lastChange = std::chrono::steady_clock::now();
        switch (round++ % 7) {
        case 1:
            backend->StopSession();
            ASSERT_FALSE(backend->PopEvent(e));
            break;
        case 2: ASSERT_TRUE(backend->StartSession()); break;
        case 3: ASSERT_TRUE(backend->DiscardPending()); break;
        case 5:
            if (round % 5 == 0) {
                backend->Close();
                ASSERT_FALSE(backend->PopEvent(e));
                ASSERT_TRUE(backend->MaintainConnection());
                ++reopenings;
            }
            ASSERT_TRUE(backend->StartSession());
            break;
        default: break;
        }
    }
    more.store(false);
    for (auto& t : producers) t.join();
    EXPECT_GT(popped, 0);
    EXPECT_GT(reopenings, 0);
    EXPECT_LE(backend->QueuedCount(), CS06CS03Backend::kQueueLimit);
}

// The window side as the program runs it: it drains only when woken, through the adapter.
// Every report is either drained or counted as dropped by the bound, and the wake-ups stay
// far below the reports.
class WakePoster : public IWindowPoster {
public:
    bool IsWindow(WindowHandle) override { return true; }
    bool PostWake(WindowHandle) override {
        posted.fetch_add(1);
        return true;
    }
    std::atomic<long> posted{0};
};

TEST_F(FloodTest, NothingIsLostButByTheBoundAndNoWakeUpIsMissed) {
    auto poster = std::make_unique<WakePoster>();
    WakePoster* wakes = poster.get();
    auto owned = rig.Make();
    CS06CS03Backend* backend = owned.get();
    BackendAdapter adapter(std::move(owned), std::move(poster));
    adapter.SetWindow(reinterpret_cast<WindowHandle>(0x10));
    ASSERT_TRUE(adapter.MaintainConnection());
    ASSERT_TRUE(adapter.StartSession());

    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(Produce, p, std::ref(go), nullptr, nullptr);
    go.store(true);

    long handled = 0;
    long drained = 0;
    auto drainIfWoken = [&] {
        if (wakes->posted.load() == handled) return false;
        ++handled;
        PenEvent e;
        while (adapter.NextPenEvent(e)) ++drained;
        return true;
    };
    std::atomic<int> done{0};
    std::thread joiner([&] {
        for (auto& t : producers) t.join();
        done.store(1);
    });
    while (done.load() == 0) {
        if (!drainIfWoken()) std::this_thread::yield();
    }
    joiner.join();
    while (drainIfWoken()) {
    }
    const long total = static_cast<long>(kProducers) * kPerProducer;
    EXPECT_EQ(drained + static_cast<long>(backend->DroppedByBound()), total);
    EXPECT_EQ(backend->QueuedCount(), 0u);
    EXPECT_FALSE(adapter.MessagePosted());
    EXPECT_LT(wakes->posted.load(), total);
}

// A report whose callback is still running when the window's thread closes or destroys the
// backend: the close returns only once the callback has ended, and the callback's second
// event (the out-of-range after the up) never reaches a destroyed backend. The notifier
// holds the callback after its first event until the window's thread says that the close
// has returned, or for at most the hold time; a close that waits runs into the hold time.
TEST_F(FloodTest, CloseAndDestroyWaitForACallbackStillRunning) {
    constexpr auto kHold = std::chrono::milliseconds(200);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        auto backend = rig.Make();
        ASSERT_TRUE(backend->MaintainConnection());
        ASSERT_TRUE(backend->StartSession());
        ASSERT_EQ(fake_sdk::S().callback(fake_sdk::Pen(1, 10, 10, 100)), 0);

        std::promise<void> entered;
        std::promise<void> closed;
        std::shared_future<void> closedSignal = closed.get_future().share();
        std::atomic<int> notified{0};
        std::atomic<bool> ranAfterClose{false};
        backend->SetEventNotifier([&] {
            if (notified.fetch_add(1) != 0) return;
            entered.set_value();
            if (closedSignal.wait_for(kHold) == std::future_status::ready)
                ranAfterClose.store(true);
        });
        const LibSignDataCallback callback = fake_sdk::S().callback;
        std::thread sdk([callback] { callback(fake_sdk::Pen(4, 0, 0, 0)); });
        entered.get_future().wait();
        if (destroy)
            backend.reset();
        else
            backend->Close();
        closed.set_value();
        sdk.join();
        EXPECT_FALSE(ranAfterClose.load()) << "the close returned while the callback ran";
        EXPECT_EQ(notified.load(), 1);  // the out-of-range event came after the close
        EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
    }
}

// SDK threads report without pause while the window's thread builds, opens, starts and
// destroys one adapter after another (with it the backend and the notifier's target). A
// callback that outlived its backend's close would touch freed memory, which the sanitizers
// report; the reports of every adapter's session still arrive.
TEST_F(FloodTest, AdaptersDestroyedWhileTheSdkReportsAreNeverTouchedAfterwards) {
    constexpr int kAdapters = 200;
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> sdk;
    for (int p = 0; p < 2; ++p) {
        sdk.emplace_back([&, p] {
            for (int i = 1; !stop.load(); ++i) {
                CS06CS03Backend::DataCallback(fake_sdk::Pen(i % 3 == 0 ? 4 : 2, i, p, 5));
                calls.fetch_add(1);
            }
        });
    }
    long woken = 0;
    for (int n = 0; n < kAdapters; ++n) {
        auto poster = std::make_unique<WakePoster>();
        WakePoster* wakes = poster.get();
        {
            BackendAdapter adapter(rig.Make(), std::move(poster));
            adapter.SetWindow(reinterpret_cast<WindowHandle>(0x10));
            ASSERT_TRUE(adapter.MaintainConnection());
            ASSERT_TRUE(adapter.StartSession());
            // Destroyed as soon as the SDK has reached it, mid-report as often as not.
            const long before = calls.load();
            while (calls.load() < before + 4) std::this_thread::yield();
            woken += wakes->posted.load() > 0 ? 1 : 0;
        }
        EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
    }
    stop.store(true);
    for (auto& t : sdk) t.join();
    EXPECT_GT(woken, 0);
}

}  // namespace
