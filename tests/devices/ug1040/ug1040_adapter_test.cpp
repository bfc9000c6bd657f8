// The UG1040 adapter over a scripted libSign (the CS06/CS03 tests' fake, grown by the two
// screen exports), and its change-over with the CS06/CS03 backend on the same SDK.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/ug1040/ug1040_adapter.h"
#include "fake_libsign.h"

using namespace velqorn;
using fake_sdk::Pen;

namespace {

struct ScreenState {
    LibSignScreenRect rect{1280, 0, 2560, 800};
    std::deque<std::pair<int32_t, LibSignScreenRect>> oneShots;  // answered first, in order
    std::vector<int32_t> mouse;
};
ScreenState& Screen() {
    static ScreenState state;
    return state;
}

int32_t LIBSIGN_CALL GetScreenRect(LibSignScreenRect* rect) {
    fake_sdk::S().calls.push_back("signGetScreenRect");
    if (!Screen().oneShots.empty()) {
        const auto shot = Screen().oneShots.front();
        Screen().oneShots.pop_front();
        *rect = shot.second;
        return shot.first;
    }
    *rect = Screen().rect;
    return 0;
}
int32_t LIBSIGN_CALL MouseControl(int32_t mode) {
    fake_sdk::S().calls.push_back("signMouseControl");
    Screen().mouse.push_back(mode);
    return 0;
}

// Binds the fake's nine entry points and the two screen ones.
class ScreenLoader : public fake_sdk::Loader {
public:
    using fake_sdk::Loader::Loader;
    bool Load(LibSignApi& api, const DiagSink& log) override {
        if (!fake_sdk::Loader::Load(api, log)) return false;
        api.signGetScreenRect = GetScreenRect;
        api.signMouseControl = MouseControl;
        return true;
    }
};

// The signing window's side: counts the wake-ups posted and still pending. Hooks let a test
// run a report on either side of the removal of pending wake-ups, or hold a report's wake-up.
struct Link : IUg1040WindowLink {
    bool IsWindow(WindowHandle window) override { return window != nullptr && alive; }
    bool PostWake(WindowHandle) override {
        ++posted;
        if (onPost) onPost();
        ++pending;
        return true;
    }
    void RemovePendingWakes(WindowHandle) override {
        ++removals;
        if (beforeRemoval) beforeRemoval();
        pending = 0;
        if (afterRemoval) afterRemoval();
    }
    bool alive = true;
    std::atomic<int> posted{0};
    std::atomic<int> pending{0};
    std::atomic<int> removals{0};
    std::function<void()> onPost;  // on the SDK's thread
    std::function<void()> beforeRemoval;
    std::function<void()> afterRemoval;
};

struct Ids : IDeviceInstanceIdSource {
    explicit Ids(std::shared_ptr<std::vector<std::wstring>> l) : list(std::move(l)) {}
    std::vector<std::wstring> PresentInstanceIds() override { return *list; }
    std::shared_ptr<std::vector<std::wstring>> list;
};

const WindowHandle kWindow = reinterpret_cast<WindowHandle>(0x4000);

class Ug1040AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_sdk::Reset();
        Screen() = ScreenState();
        fake_sdk::SetDevice("UGEE UG1040  ", 0, 1000, 0, 1000, 1000, "SN-9");
    }
    std::unique_ptr<Ug1040Adapter> Make() {
        auto link = std::make_unique<Link>();
        links.push_back(link.get());
        auto now_ = rig.now;
        auto log_ = rig.log;
        auto lock_ = rig.logLock;
        auto a = std::make_unique<Ug1040Adapter>(
            std::make_unique<ScreenLoader>(rig.loader), std::make_unique<Ids>(ids), std::move(link),
            [now_]() { return *now_; },
            [log_, lock_](const std::wstring& m) {
                std::lock_guard<std::mutex> g(*lock_);
                log_->push_back(m);
            });
        a->SetWindow(kWindow);
        return a;
    }
    static void Feed(const LibSignData& d) { ASSERT_EQ(fake_sdk::S().callback(d), 0); }
    static std::vector<PenEvent> Drain(Ug1040Adapter& a) {
        std::vector<PenEvent> out;
        PenEvent e;
        while (a.PopEvent(e)) out.push_back(e);
        return out;
    }
    bool HandedBack() const {
        const auto& modes = fake_sdk::S().modes;
        return std::find(modes.begin(), modes.end(), 3) != modes.end() ||
               std::find(Screen().mouse.begin(), Screen().mouse.end(), 1) != Screen().mouse.end();
    }

    fake_sdk::Rig rig;
    std::shared_ptr<std::vector<std::wstring>> ids = std::make_shared<std::vector<std::wstring>>(
        std::vector<std::wstring>{L"PCI\\VEN_8086", L"usb\\vid_28bd&pid_000a\\1040000123"});
    std::vector<Link*> links;
};

TEST_F(Ug1040AdapterTest, OpensWithTheScreenInPenModeWithoutTheMouse) {
    auto a = Make();
    ASSERT_TRUE(a->IsPresent());
    ASSERT_TRUE(a->MaintainConnection());
    EXPECT_TRUE(a->IsOpen());
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), a.get());
    const std::vector<std::string> order = {"signInitialize",       "signGetDeviceStatus",
                                            "signGetScreenRect",    "signOpenDevice",
                                            "signGetDeviceInfo",    "signRegisterDataCallBack",
                                            "signChangeDeviceMode", "signMouseControl"};
    EXPECT_EQ(fake_sdk::S().calls, order);
    EXPECT_EQ(fake_sdk::S().modes, std::vector<int32_t>{2});
    EXPECT_EQ(Screen().mouse, std::vector<int32_t>{0});
    PadRect area;
    ASSERT_TRUE(a->GetScreenArea(area));
    EXPECT_EQ(area.left, 1280);
    EXPECT_EQ(area.right, 2560);
    EXPECT_EQ(area.bottom, 800);
    EXPECT_TRUE(
        rig.Logged(L"Connected product=UGEE UG1040 serial=SN-9 X=0..1000 Y=0..1000 pressure=1000 "
                   L"screen=(1280,0)-(2560,800)."));
}

TEST_F(Ug1040AdapterTest, CloseHandsThePadBackAndForgetsEverything) {
    auto a = Make();
    ASSERT_TRUE(a->MaintainConnection());
    fake_sdk::S().calls.clear();
    a->Close();
    const std::vector<std::string> order = {"signUnregisterDataCallBack", "signChangeDeviceMode",
                                            "signMouseControl", "signCloseDevice", "signClean"};
    EXPECT_EQ(fake_sdk::S().calls, order);
    EXPECT_EQ(fake_sdk::S().modes, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Screen().mouse, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(fake_sdk::S().unregisteredHandle, 7);
    EXPECT_EQ(rig.loader->unloads, 1);
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), nullptr);
    PadRect area;
    EXPECT_FALSE(a->GetScreenArea(area));
    EXPECT_FALSE(a->QuerySdkScreenRect(area));
    EXPECT_FALSE(a->SetScreenArea({0, 0, 10, 10}));
}

TEST_F(Ug1040AdapterTest, FailedOpensCloseWithoutHandingBack) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::wstring message;
    };
    const LibSignScreenRect flat{0, 0, 1280, 0};
    const Case cases[] = {
        {"initialize", [] { fake_sdk::S().initializeResult = -1; },
         L"signInitialize failed (result=-1)."},
        {"status", [] { fake_sdk::S().statusResult = -2; },
         L"signGetDeviceStatus failed (result=-2)."},
        {"open", [] { fake_sdk::S().openResult = -5; }, L"signOpenDevice failed (result=-5)."},
        {"info", [] { fake_sdk::S().infoResult = 4; }, L"signGetDeviceInfo failed (result=4)."},
        {"not a UG1040", [] { fake_sdk::SetDevice("UGEE CS06", 0, 1000, 0, 1000, 1000, "1040"); },
         L"libSign opened a non-UG1040 device; leaving it to the existing backend."},
        {"screen fails twice",
         [flat] {
             Screen().oneShots = {{-7, flat}, {-8, flat}};
         },
         L"signGetScreenRect failed (result=-8)."},
        {"screen empty twice",
         [flat] {
             Screen().oneShots = {{0, flat}, {0, flat}};
         },
         L"signGetScreenRect failed (result=0)."},
        {"no callback handle", [] { fake_sdk::S().registerHandle = 0; },
         L"signRegisterDataCallBack did not return a valid handler."},
    };
    for (const Case& c : cases) {
        SetUp();
        rig.log->clear();
        c.arrange();
        auto a = Make();
        EXPECT_FALSE(a->MaintainConnection()) << c.name;
        EXPECT_FALSE(a->IsOpen()) << c.name;
        EXPECT_TRUE(rig.Logged(c.message)) << c.name;
        EXPECT_FALSE(HandedBack()) << c.name;
        EXPECT_EQ(Ug1040Adapter::CallbackOwner(), nullptr) << c.name;
        // signClean follows every successful signInitialize.
        const bool initialized = std::string(c.name) != "initialize";
        EXPECT_EQ(fake_sdk::S().calls.back(), initialized ? "signClean" : "signInitialize")
            << c.name;
        EXPECT_FALSE(a->CanAttemptConnect()) << c.name;  // the next try waits 2000 ms
    }
}

TEST_F(Ug1040AdapterTest, AScreenRectFailingOnceIsAskedAgainAfterTheOpen) {
    Screen().oneShots = {{-7, LibSignScreenRect{}}};
    auto a = Make();
    ASSERT_TRUE(a->MaintainConnection());
    const auto& calls = fake_sdk::S().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "signGetScreenRect"), 2);
    PadRect area;
    ASSERT_TRUE(a->GetScreenArea(area));
    EXPECT_EQ(area.left, 1280);
}

TEST_F(Ug1040AdapterTest, RetriesEvery2000MsWhilePresentAndClosesWhenUnplugged) {
    fake_sdk::S().openResult = -1;
    auto a = Make();
    EXPECT_TRUE(a->CanAttemptConnect());
    EXPECT_FALSE(a->MaintainConnection());
    *rig.now += 1999;
    EXPECT_FALSE(a->CanAttemptConnect());
    const size_t calls = fake_sdk::S().calls.size();
    EXPECT_FALSE(a->MaintainConnection());
    EXPECT_EQ(fake_sdk::S().calls.size(), calls);  // no attempt made
    *rig.now += 1;
    fake_sdk::S().openResult = 0;
    EXPECT_TRUE(a->CanAttemptConnect());
    ASSERT_TRUE(a->MaintainConnection());

    ids->clear();  // unplugged
    EXPECT_FALSE(a->IsPresent());
    EXPECT_FALSE(a->MaintainConnection());
    EXPECT_FALSE(a->IsOpen());
    EXPECT_TRUE(HandedBack());
    EXPECT_TRUE(a->CanAttemptConnect());
}

TEST_F(Ug1040AdapterTest, NeedsALiveWindowAndThePad) {
    auto a = Make();
    links.back()->alive = false;
    EXPECT_FALSE(a->MaintainConnection());
    EXPECT_TRUE(fake_sdk::S().calls.empty());
    links.back()->alive = true;
    a->SetWindow(nullptr);
    *rig.now += 2000;
    EXPECT_FALSE(a->MaintainConnection());
    EXPECT_TRUE(fake_sdk::S().calls.empty());
}

TEST_F(Ug1040AdapterTest, AFailingStatusWhileOpenClosesAndHandsBack) {
    auto a = Make();
    ASSERT_TRUE(a->MaintainConnection());
    EXPECT_TRUE(a->MaintainConnection());
    fake_sdk::S().statusResult = -4;
    EXPECT_FALSE(a->MaintainConnection());
    EXPECT_FALSE(a->IsOpen());
    EXPECT_TRUE(HandedBack());
    EXPECT_TRUE(rig.Logged(L"signGetDeviceStatus failed (result=-4)."));
}

TEST_F(Ug1040AdapterTest, TouchesBecomeCanvasSamplesAndZoneActionsOfTheCurrentZones) {
    auto a = Make();
    ASSERT_TRUE(a->MaintainConnection());
    // Screen 1280..2560 x 0..800; the pad's 0..1000 maps 1279 and 799 pixels across.
    Feed(Pen(1, 500, 500, 500));
    EXPECT_EQ(a->QueuedCount(), 0u);  // no zones yet: nothing at all
    EXPECT_EQ(links.back()->posted.load(), 0);

    const PadRect canvas{1280, 0, 2560, 700};
    const PadRect confirm{2400, 700, 2560, 800};
    a->SetZones(true, canvas, &confirm, 1, nullptr);
    Feed(Pen(1, 500, 500, 500));
    Feed(Pen(2, 500, 500, 1500));
    Feed(Pen(3, 500, 500, 0));
    Feed(Pen(1, 990, 990, 300));                // on the confirm zone
    EXPECT_EQ(links.back()->posted.load(), 4);  // one message per event
    auto events = Drain(*a);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, 1);
    EXPECT_NEAR(events[0].sample.x, 640.0 / 1280, 1e-3);
    EXPECT_NEAR(events[0].sample.y, 400.0 / 700, 1e-3);
    EXPECT_FLOAT_EQ(events[0].sample.pressure, 0.5f);
    EXPECT_FLOAT_EQ(events[1].sample.pressure, 1.0f);
    EXPECT_FLOAT_EQ(events[2].sample.pressure, 0.0f);
    EXPECT_EQ(events[3].kind, 2);
    EXPECT_EQ(events[3].secondKeyAction, 1);
    EXPECT_EQ(events[3].secondKeyWindow, kWindow);
    EXPECT_EQ(events[3].generation, a->Generation());

    // Events taken under the old zones are never returned.
    Feed(Pen(1, 500, 500, 500));
    const int removals = links.back()->removals.load();
    a->SetZones(true, canvas, &confirm, 1, nullptr);
    EXPECT_EQ(links.back()->removals.load(), removals + 1);
    EXPECT_TRUE(Drain(*a).empty());

    // Moving the window's area moves the mapping.
    ASSERT_TRUE(a->SetScreenArea({0, 0, 1280, 800}));
    a->SetZones(true, {0, 0, 1280, 700}, nullptr, 0, nullptr);
    Feed(Pen(1, 0, 0, 500));
    events = Drain(*a);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FLOAT_EQ(events[0].sample.x, 0.0f);
    EXPECT_FALSE(a->SetScreenArea({10, 0, 10, 800}));

    // Cleared zones: nothing, even while open.
    a->SetZones(false, canvas, &confirm, 1, nullptr);
    Feed(Pen(1, 500, 500, 500));
    EXPECT_EQ(a->QueuedCount(), 0u);
}

TEST_F(Ug1040AdapterTest, TheQueueKeepsTheNewest4096) {
    auto a = Make();
    ASSERT_TRUE(a->MaintainConnection());
    a->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
    for (int i = 0; i < 4100; ++i) Feed(Pen(2, i % 1000, 10, 500));
    EXPECT_EQ(a->QueuedCount(), 4096u);
    EXPECT_EQ(a->DroppedByBound(), 4u);
}

TEST_F(Ug1040AdapterTest, QuerySdkScreenRectFallsBackToTheLastGoodOne) {
    auto a = Make();
    ASSERT_TRUE(a->MaintainConnection());
    Screen().rect = {0, 0, 1920, 1080};
    PadRect r;
    ASSERT_TRUE(a->QuerySdkScreenRect(r));
    EXPECT_EQ(r.right, 1920);
    Screen().oneShots = {{-9, LibSignScreenRect{}}};
    ASSERT_TRUE(a->QuerySdkScreenRect(r));
    EXPECT_EQ(r.right, 1920);
    EXPECT_TRUE(rig.Logged(L"signGetScreenRect failed (result=-9)."));
}

TEST_F(Ug1040AdapterTest, ASecondAdapterCannotTakeTheCallback) {
    auto first = Make();
    ASSERT_TRUE(first->MaintainConnection());
    auto second = Make();
    EXPECT_FALSE(second->MaintainConnection());
    EXPECT_TRUE(rig.Logged(L"Another UG1040 adapter instance is already receiving callbacks."));
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), first.get());
}

// The CS06/CS03 backend and the UG1040 adapter share the SDK but not its callback: each
// takes the pad over after the other closed, in both directions.
TEST_F(Ug1040AdapterTest, ChangeOverWithTheCsBackend) {
    auto ug = Make();
    auto cs = rig.Make();
    // A UG1040 first.
    ASSERT_TRUE(ug->MaintainConnection());
    ug->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
    Feed(Pen(1, 500, 500, 500));
    EXPECT_EQ(Drain(*ug).size(), 1u);
    ug->Close();

    // Then a CS06: the UG1040 sees nothing of its reports.
    ids->clear();
    fake_sdk::SetDevice("UGEE CS06", 0, 32000, 0, 20000, 8191, "C1");
    ASSERT_TRUE(cs->MaintainConnection());
    ASSERT_TRUE(cs->StartSession());
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), nullptr);
    Feed(Pen(1, 100, 100, 100));
    BackendEvent be;
    EXPECT_TRUE(cs->PopEvent(be));
    EXPECT_EQ(ug->QueuedCount(), 0u);
    // The UG1040 adapter refuses a CS06 that libSign opens, without handing it back.
    ids->push_back(L"USB\\VID_28BD&PID_000A\\1040XYZ");
    cs->Close();
    fake_sdk::S().modes.clear();
    Screen().mouse.clear();
    *rig.now += 5000;
    EXPECT_FALSE(ug->MaintainConnection());
    EXPECT_FALSE(HandedBack());

    // And back to a UG1040.
    fake_sdk::SetDevice("UG-10X0", 0, 1000, 0, 1000, 1000, "1040-1");
    *rig.now += 2000;
    ASSERT_TRUE(ug->MaintainConnection());
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), ug.get());
    ug->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
    Feed(Pen(1, 500, 500, 500));
    EXPECT_EQ(Drain(*ug).size(), 1u);
    EXPECT_FALSE(cs->PopEvent(be));
}

// The zones change while the SDK's thread reports: a report handled just before or just after
// the pending wake-ups are taken back must not leave an event queued without its wake-up,
// or a tap on a zone would wait for the next pen activity. The link runs the tap at the
// moment in question, on the window thread, as the SDK's thread could.
TEST_F(Ug1040AdapterTest, ATapDuringAZoneChangeIsNeverLeftWithoutItsWakeUp) {
    const PadRect canvas{1280, 0, 2560, 700};
    const PadRect confirm{2400, 700, 2560, 800};
    for (const bool beforeRemoval : {true, false}) {
        SCOPED_TRACE(beforeRemoval ? "tap before the wake-ups are removed" : "tap after it");
        auto a = Make();
        Link& link = *links.back();
        ASSERT_TRUE(a->MaintainConnection());
        a->SetZones(true, canvas, &confirm, 1, nullptr);
        int taps = 0;
        auto tap = [&] {
            if (taps++ == 0) Feed(Pen(1, 990, 990, 300));  // on the confirm zone
        };
        (beforeRemoval ? link.beforeRemoval : link.afterRemoval) = tap;
        a->SetZones(true, canvas, &confirm, 1, nullptr);
        link.beforeRemoval = link.afterRemoval = nullptr;
        ASSERT_EQ(taps, 1);
        if (a->QueuedCount() > 0) {
            EXPECT_GT(link.pending.load(), 0) << "an event is queued with no wake-up to drain it";
            const auto events = Drain(*a);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, 2);
            EXPECT_EQ(events[0].secondKeyAction, 1);
        }
    }
}

// libSign need not wait for a callback still running when it is unregistered or cleaned:
// closing or destroying the adapter while its callback runs on the SDK's thread returns only
// once the callback has left the adapter, and the callback's last event (the lift's
// out-of-range after its pressure-0 sample) is not queued after the close. The window link
// holds the callback at its second wake-up until the test says that the close returned, or
// for at most the hold time; a close that waits runs into the hold time.
TEST_F(Ug1040AdapterTest, CloseAndDestroyWaitForACallbackStillRunning) {
    constexpr auto kHold = std::chrono::milliseconds(300);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        struct Hold {
            std::mutex lock;
            std::condition_variable changed;
            int wakeUps = 0;
            bool entered = false, closed = false, left = false, ranAfterClose = false;
        } hold;
        auto a = Make();
        Link& link = *links.back();
        ASSERT_TRUE(a->MaintainConnection());
        a->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
        link.onPost = [&hold, kHold] {
            std::unique_lock<std::mutex> lock(hold.lock);
            if (++hold.wakeUps != 2) return;  // the pressure-0 sample of the lift
            hold.entered = true;
            hold.changed.notify_all();
            if (hold.changed.wait_for(lock, kHold, [&] { return hold.closed; }))
                hold.ranAfterClose = true;
            hold.left = true;
            hold.changed.notify_all();
        };
        const LibSignDataCallback callback = fake_sdk::S().callback;
        std::thread sdk([callback] {
            callback(Pen(1, 500, 500, 500));
            callback(Pen(4, 0, 0, 0));  // a lift with a stroke open: two events
        });
        {
            std::unique_lock<std::mutex> lock(hold.lock);
            ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(10),
                                              [&] { return hold.entered; }));
        }
        if (destroy)
            a.reset();
        else
            a->Close();
        {
            std::unique_lock<std::mutex> lock(hold.lock);
            hold.closed = true;
            hold.changed.notify_all();
        }
        sdk.join();
        EXPECT_TRUE(hold.left);
        EXPECT_FALSE(hold.ranAfterClose) << "the close returned while the callback ran";
        EXPECT_EQ(hold.wakeUps, 2);  // the out-of-range event came after the close
        EXPECT_EQ(Ug1040Adapter::CallbackOwner(), nullptr);
        links.pop_back();
    }
}

// libSign.dll keeps one session for the whole process: while the CS06/CS03 backend holds
// it, an attempt to open the UG1040 makes no call into the library (its signCloseDevice and
// signClean would end the backend's session), and the other way round.
TEST_F(Ug1040AdapterTest, NeitherUserOfLibSignOpensItWhileTheOtherHoldsIt) {
    auto cs = rig.Make();
    auto ug = Make();
    // Both pads attached; libSign's session has the CS06 open.
    fake_sdk::SetDevice("UGEE CS06", 0, 32000, 0, 20000, 8191, "C1");
    ASSERT_TRUE(cs->MaintainConnection());
    fake_sdk::S().calls.clear();
    EXPECT_FALSE(ug->MaintainConnection());
    EXPECT_TRUE(fake_sdk::S().calls.empty());
    EXPECT_TRUE(rig.Logged(L"libSign.dll is in use by the CS06/CS03 backend."));
    EXPECT_TRUE(cs->IsOpen());
    EXPECT_TRUE(cs->MaintainConnection());

    // The backend let go: the UG1040 opens, and now the backend is the one kept out.
    cs->Close();
    fake_sdk::SetDevice("UGEE UG1040", 0, 1000, 0, 1000, 1000, "U1");
    *rig.now += 2000;
    ASSERT_TRUE(ug->MaintainConnection());
    fake_sdk::S().calls.clear();
    *rig.now += 2000;
    EXPECT_FALSE(cs->MaintainConnection());
    EXPECT_TRUE(fake_sdk::S().calls.empty());
    EXPECT_TRUE(rig.Logged(L"libSign.dll is in use by the UG1040 adapter."));
    EXPECT_TRUE(ug->IsOpen());
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), ug.get());
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
}

}  // namespace

namespace {

// The SDK's thread reports without pause while the window thread moves the zones and the
// screen and drains: every event taken belongs to the zones current when it was taken.
TEST_F(Ug1040AdapterTest, ReportsRacingZoneChangesNeverCrossGenerations) {
    auto a = Make();
    ASSERT_TRUE(a->MaintainConnection());
    const LibSignDataCallback callback = fake_sdk::S().callback;
    std::atomic<bool> stop{false};
    std::thread sdk([&]() {
        for (int i = 0; !stop.load(); ++i) {
            callback(Pen(i % 3 == 0 ? 1 : 2, i % 1000, (i * 7) % 1000, 500));
            if (i % 50 == 0) callback(Pen(4, 0, 0, 0));
        }
    });
    int taken = 0;
    for (int round = 0; round < 2000; ++round) {
        const bool left = round % 2 == 0;
        const PadRect canvas = left ? PadRect{1280, 0, 1920, 800} : PadRect{1920, 0, 2560, 800};
        a->SetZones(true, canvas, &canvas, 1, nullptr);
        if (round % 7 == 0)
            a->SetScreenArea(left ? PadRect{1280, 0, 2560, 800} : PadRect{0, 0, 1280, 800});
        PenEvent e;
        while (a->PopEvent(e)) {
            ASSERT_EQ(e.generation, a->Generation());
            ++taken;
        }
    }
    stop.store(true);
    sdk.join();
    a->Close();
    EXPECT_EQ(a->QueuedCount(), 0u);
    EXPECT_GE(taken, 0);
}

}  // namespace
