// The YZ pad adapter against a scripted library: connection, conversion of reports into
// samples (keys, zones, the canvas area), the bounded queue and the absent library.
#include <gtest/gtest.h>

#include <thread>

#include "fake_yzpen.h"

using namespace velqorn;

namespace {

WindowHandle W(uintptr_t v) {
    return reinterpret_cast<WindowHandle>(v);
}
const WindowHandle kSigning = W(0x100);

// An adapter over the fake, connected to a pad of the given model.
struct Fixture {
    std::shared_ptr<fake_yz::Loader> loader = std::make_shared<fake_yz::Loader>();
    fake_yz::Window window;
    std::unique_ptr<YzPenAdapter> adapter;

    explicit Fixture(const char* model = "YZ1560", uint32_t xMax = 1000, uint32_t yMax = 500,
                     bool connect = true) {
        fake_yz::Reset(model, xMax, yMax, 100);
        adapter = std::make_unique<YzPenAdapter>(window.Environment(loader));
        adapter->SetWindow(kSigning);
        if (connect) adapter->TryConnect();
    }
    // Pops one record; `ok` is PopSample's answer.
    PenSample Pop(bool* ok = nullptr) {
        PenSample s;
        bool r = adapter->PopSample(s);
        if (ok) *ok = r;
        return s;
    }
};

TEST(YzPenAdapter, ConnectsAndDisconnectsWithTheLibrarysCalls) {
    Fixture f("YZ1560", 1000, 500, false);
    EXPECT_TRUE(f.adapter->IsAvailable());
    EXPECT_EQ(fake_yz::Calls(), std::vector<int>({7}));
    f.adapter->TryConnect();
    EXPECT_TRUE(f.adapter->IsConnected());
    EXPECT_TRUE(f.adapter->HasScreen());
    EXPECT_FLOAT_EQ(f.adapter->AspectRatio(), 2.0f);
    EXPECT_EQ(f.window.Count(100), 1u);
    f.adapter->OnDeviceChange(0);
    EXPECT_FALSE(f.adapter->IsConnected());
    EXPECT_FALSE(f.adapter->HasScreen());
    EXPECT_FLOAT_EQ(f.adapter->AspectRatio(), 1.0f);
    EXPECT_EQ(fake_yz::Calls(), std::vector<int>({7, 1, 2, 3, 6, 8, 4}));
    EXPECT_EQ(f.window.Count(100), 2u);
    f.adapter->RequestResign();
    EXPECT_EQ(fake_yz::Calls().back(), 16);
}

TEST(YzPenAdapter, FailedOpenLeavesTheAdapterAsItWasWithoutPolling) {
    struct Case {
        int32_t attached, open, info;
        std::vector<int> calls;
    };
    const Case cases[] = {
        {0, 1, 1, {7, 1}},
        {1, 0, 1, {7, 1, 2}},
        {1, 1, 0, {7, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Fixture f("YZ1560", 1000, 500, false);
        fake_yz::S().attached = c.attached;
        fake_yz::S().openResult = c.open;
        fake_yz::S().infoResult = c.info;
        f.adapter->TryConnect();
        EXPECT_FALSE(f.adapter->IsConnected());
        EXPECT_EQ(fake_yz::Calls(), c.calls);
        // The window asked; nothing changed, so no new poll is requested.
        EXPECT_EQ(f.window.Count(100), 0u);
    }
}

TEST(YzPenAdapter, LibraryDeviceChangesConnectAndAlwaysMakeTheWindowPoll) {
    Fixture f("YZ1160", 1000, 500, false);
    fake_yz::S().openResult = 0;
    fake_yz::S().deviceChange(1);
    EXPECT_FALSE(f.adapter->IsConnected());
    EXPECT_EQ(f.window.Count(100), 1u);
    fake_yz::S().openResult = 1;
    fake_yz::S().deviceChange(1);
    EXPECT_TRUE(f.adapter->IsConnected());
    fake_yz::S().deviceChange(0);
    EXPECT_FALSE(f.adapter->IsConnected());
    EXPECT_EQ(f.window.Count(100), 3u);
}

TEST(YzPenAdapter, OnlyTheThreeModelsWithAScreenCountExactly) {
    struct Case {
        const char* model;
        bool screen;
    };
    const Case cases[] = {{"YZ1160", true}, {"YZ1560", true},  {"YZ2150", true}, {"YZ1160A", false},
                          {"YZ116", false}, {"yz1560", false}, {"", false},      {"YZ0800", false}};
    for (const Case& c : cases) {
        Fixture f(c.model);
        EXPECT_TRUE(f.adapter->IsConnected()) << c.model;
        EXPECT_EQ(f.adapter->HasScreen(), c.screen) << c.model;
    }
    // A name filling all 32 bytes without its NUL is read within the record.
    char full[33];
    std::memset(full, 'Y', 32);
    full[32] = '\0';
    Fixture f("x");
    std::memcpy(fake_yz::S().info.model, full, 32);
    f.adapter->OnDeviceChange(1);
    EXPECT_FALSE(f.adapter->HasScreen());
}

TEST(YzPenAdapter, KeysActOnReleaseOfThePressedCode) {
    struct Case {
        std::vector<std::pair<int, bool>> keys;  // code, pressed
        bool delivered;
        int32_t action;
    };
    const Case cases[] = {
        {{{3, true}, {3, false}}, true, 3},
        {{{3, true}, {2, false}}, false, 0},
        {{{3, true}, {2, true}, {2, false}}, true, 2},
        {{{3, false}}, false, 0},  // released without a press
        {{{4096 * 2 + 5, true}, {4096 * 2 + 5, false}}, true, 4096 * 2 + 5},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (auto [code, pressed] : c.keys) fake_yz::Key(code, pressed);
        bool ok = false;
        PenSample s;
        for (size_t i = 0; i < c.keys.size(); ++i) s = f.Pop(&ok);
        EXPECT_EQ(ok, c.delivered);
        if (c.delivered) {
            EXPECT_EQ(s.state, kSampleKey);
            EXPECT_EQ(s.keyAction, c.action);
            EXPECT_EQ(s.keyWindow, nullptr);
        }
    }
    // A key release with an unknown key state or an oversized code yields nothing.
    Fixture f;
    fake_yz::Send(1, 0, 1, 0, 0x7FFFFFFF, 0, 0, 0);
    fake_yz::Send(1, 0, 0, 0, 0x7FFFFFFF, 0, 0, 0);
    bool ok = true;
    f.Pop(&ok);
    EXPECT_FALSE(ok);
    f.Pop(&ok);
    EXPECT_FALSE(ok);
}

TEST(YzPenAdapter, OtherReportTypesGiveAnUntouchedSample) {
    Fixture f;
    fake_yz::Send(2, 1, 1, 1, 1, 10, 10, 10);
    bool ok = false;
    PenSample s = f.Pop(&ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(IsEmptySample(s));
    f.Pop(&ok);
    EXPECT_FALSE(ok);  // nothing queued
}

TEST(YzPenAdapter, ZonesActWhenLiftedInTheZoneWhereThePenWasPressed) {
    for (const char* model : {"YZ1560", "YZ0800"}) {  // with and without a screen
        Fixture f(model);
        // Five zones of the signing window across the bottom tenth, one of another window.
        PadRectF zones[5];
        for (int i = 0; i < 5; ++i) zones[i] = {i * 0.2f, 0.9f, i * 0.2f + 0.1f, 1.0f};
        f.adapter->RegisterZones(kSigning, 5, zones);
        PadRectF other = {0.9f, 0.0f, 1.0f, 0.1f};
        f.adapter->RegisterZones(W(0x200), 1, &other);
        bool ok = true;
        fake_yz::Pen(250, 475, 50);  // press in zone 2 (x 0.25, y 0.95)
        f.Pop(&ok);
        EXPECT_FALSE(ok);
        fake_yz::Pen(850, 475, 0);  // lift in zone 5
        f.Pop(&ok);
        EXPECT_FALSE(ok);
        fake_yz::Pen(250, 475, 50);
        f.Pop(&ok);
        fake_yz::Pen(240, 450, 0);  // lift back in zone 2, on its top edge
        PenSample s = f.Pop(&ok);
        EXPECT_TRUE(ok) << model;
        EXPECT_EQ(s.state, kSampleKeyAlt);
        EXPECT_EQ(s.keyAction, 2);
        EXPECT_EQ(s.keyWindow, kSigning);
        fake_yz::Pen(240, 450, 0);  // a second lift acts no more
        f.Pop(&ok);
        EXPECT_FALSE(ok);
        fake_yz::Pen(950, 25, 10);  // the other window's zone
        fake_yz::Pen(950, 25, 0);
        f.Pop(&ok);
        s = f.Pop(&ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(s.keyAction, 1);
        EXPECT_EQ(s.keyWindow, W(0x200));
        // Removed zones no longer act.
        f.adapter->RegisterZones(W(0x200), 0, nullptr);
        fake_yz::Pen(950, 25, 10);
        fake_yz::Pen(950, 25, 0);
        f.Pop(&ok);
        s = f.Pop(&ok);
        EXPECT_EQ(s.keyAction, 0);
    }
}

TEST(YzPenAdapter, CanvasAreaMapsTouchesAndEndsStrokesThatLeaveIt) {
    Fixture f;  // 1000 x 500, pressure 100, with a screen
    f.adapter->SetCanvasArea({0.2f, 0.2f, 0.6f, 0.7f});
    struct Step {
        int32_t x, y, pressure, status;
        bool ok;
        int32_t state;
        float sx, sy;
    };
    const Step steps[] = {
        {100, 50, 50, 1, false, 0, 0, 0},        // outside, never inside: dropped
        {200, 100, 50, 1, true, 1, 0.0f, 0.0f},  // top-left edge
        {400, 225, 25, 1, true, 1, 0.5f, 0.5f},  // centre
        {600, 350, 50, 1, true, 1, 1.0f, 1.0f},  // bottom-right edge
        {800, 350, 50, 1, true, 3, 0.8f, 0.7f},  // leaves: one lift, unmapped
        {900, 400, 50, 1, false, 0, 0, 0},       // still outside: nothing
        {400, 225, 50, 4, true, 3, 0.5f, 0.5f},  // back in, out of range: lift, mapped
    };
    for (const Step& st : steps) {
        fake_yz::Pen(st.x, st.y, st.pressure, st.status);
        bool ok = false;
        PenSample s = f.Pop(&ok);
        ASSERT_EQ(ok, st.ok) << st.x << "," << st.y;
        if (!st.ok) continue;
        EXPECT_EQ(s.state, st.state);
        EXPECT_NEAR(s.x, st.sx, 1e-5);
        EXPECT_NEAR(s.y, st.sy, 1e-5);
        EXPECT_NEAR(s.pressure, st.pressure / 100.0f, 1e-6);
    }
}

TEST(YzPenAdapter, WithdrawnOrDegenerateCanvasAreaContainsNoPoint) {
    const PadRectF areas[] = {{0, 0, 0, 0}, {0.5f, 0.2f, 0.5f, 0.8f}, {0.6f, 0.2f, 0.2f, 0.8f}};
    for (const PadRectF& area : areas) {
        Fixture f;
        f.adapter->SetCanvasArea(area);
        fake_yz::Pen(0, 0, 10);
        fake_yz::Pen(500, 250, 10);
        bool ok = true;
        f.Pop(&ok);
        EXPECT_FALSE(ok);
        f.Pop(&ok);
        EXPECT_FALSE(ok);
    }
}

TEST(YzPenAdapter, PadWithoutScreenKeepsPositionsAndZeroRangesNeverDivide) {
    struct Case {
        uint32_t xMax, yMax;
        int32_t x, y;
        float sx, sy, aspect;
    };
    const Case cases[] = {
        {1000, 500, 250, 400, 0.25f, 0.8f, 2.0f},
        {0, 500, 250, 400, 0.0f, 0.8f, 0.0f},
        {1000, 0, 250, 400, 0.25f, 0.0f, 0.0f},
        // Coordinates read as unsigned: -1 is the largest value, no clamping.
        {0xFFFFFFFFu, 1, -1, 1, 1.0f, 1.0f, 4294967296.0f},
    };
    for (const Case& c : cases) {
        Fixture f("YZ0800", c.xMax, c.yMax);
        f.adapter->SetCanvasArea({0.5f, 0.5f, 0.6f, 0.6f});  // ignored without a screen
        EXPECT_FLOAT_EQ(f.adapter->AspectRatio(), c.aspect);
        fake_yz::Pen(c.x, c.y, 50);
        bool ok = false;
        PenSample s = f.Pop(&ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(s.state, kSampleDraw);
        EXPECT_FLOAT_EQ(s.x, c.sx);
        EXPECT_FLOAT_EQ(s.y, c.sy);
    }
}

TEST(YzPenAdapter, ZoneTablesHoldTenWindowsAndADisconnectClearsThem) {
    Fixture f("YZ0800");
    PadRectF zone = {0.0f, 0.0f, 1.0f, 1.0f};
    for (uintptr_t w = 1; w <= 11; ++w) f.adapter->RegisterZones(W(w), 1, &zone);
    // Every touch hits; the tables are walked from index 0, and the first window took the
    // highest index, so the last lift reported is the first window's.
    for (int i = 0; i < 2; ++i) {
        fake_yz::Pen(10, 10, i == 0 ? 10 : 0);
    }
    bool ok = false;
    f.Pop(&ok);
    PenSample s = f.Pop(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.keyWindow, W(1));
    // Window 11 found no table; freeing one lets it in.
    f.adapter->RegisterZones(W(1), 0, nullptr);
    f.adapter->RegisterZones(W(11), 1, &zone);
    fake_yz::Pen(10, 10, 10);
    fake_yz::Pen(10, 10, 0);
    f.Pop(&ok);
    s = f.Pop(&ok);
    EXPECT_EQ(s.keyWindow, W(11));
    // Re-registering keeps the pressed zone; a disconnect removes everything.
    fake_yz::Pen(10, 10, 10);
    f.Pop(&ok);
    f.adapter->RegisterZones(W(11), 1, &zone);
    f.adapter->OnDeviceChange(0);
    f.adapter->OnDeviceChange(1);
    fake_yz::Pen(10, 10, 10);
    fake_yz::Pen(10, 10, 0);
    f.Pop(&ok);
    s = f.Pop(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.state, kSampleDraw);  // no zone, no screen: a plain sample
}

TEST(YzPenAdapter, QueueKeepsTheNewest4096AndDropsRecordsWhosePostFails) {
    Fixture f("YZ0800", 100000, 100000);
    for (int i = 0; i < 5000; ++i) fake_yz::Pen(i, 0, 1);
    EXPECT_EQ(f.adapter->QueuedCount(), YzPenAdapter::kQueueLimit);
    EXPECT_EQ(f.window.Count(0), 5000u);
    PenSample s = f.Pop();
    EXPECT_FLOAT_EQ(s.x, (5000 - 4096) / 100000.0f);
    f.window.postFails = true;
    fake_yz::Pen(1, 1, 1);
    EXPECT_EQ(f.adapter->QueuedCount(), YzPenAdapter::kQueueLimit - 1);
    // Nothing is queued before the window is known.
    f.window.postFails = false;
    f.adapter->SetWindow(nullptr);
    fake_yz::Pen(1, 1, 1);
    EXPECT_EQ(f.adapter->QueuedCount(), YzPenAdapter::kQueueLimit - 1);
}

TEST(YzPenAdapter, MissingLibraryOrEntryPointMakesTheFamilyAbsentLoggedOnce) {
    for (bool incomplete : {false, true}) {
        fake_yz::Reset();
        auto loader = std::make_shared<fake_yz::Loader>();
        loader->fail = !incomplete;
        loader->incomplete = incomplete;
        fake_yz::Window window;
        YzPenAdapter adapter(window.Environment(loader));
        adapter.SetWindow(kSigning);
        for (int i = 0; i < 3; ++i) {
            adapter.TryConnect();
            adapter.OnDeviceChange(1);
            adapter.RequestResign();
        }
        EXPECT_FALSE(adapter.IsAvailable());
        EXPECT_FALSE(adapter.IsConnected());
        EXPECT_EQ(loader->loads, 1);
        EXPECT_EQ(window.logs.size(), 1u);
        EXPECT_TRUE(fake_yz::Calls().empty());
        EXPECT_TRUE(window.posts.empty());
    }
}

TEST(YzPenAdapter, SecondAdapterReceivesNoCallbacks) {
    Fixture first;
    fake_yz::Window window;
    YzPenAdapter second(window.Environment(std::make_shared<fake_yz::Loader>()));
    EXPECT_FALSE(second.IsAvailable());
    EXPECT_EQ(window.logs.size(), 1u);
    EXPECT_TRUE(first.adapter->IsConnected());
}

// The library calls back into the adapter while it is being opened: the adapter holds no
// lock across its calls into the library.
TEST(YzPenAdapter, LibraryMayCallTheAdapterDuringItsOwnCalls) {
    Fixture f("YZ1560", 1000, 500, false);
    PadRectF zone = {0, 0, 1, 1};
    fake_yz::S().duringOpen = [&] {
        f.adapter->RegisterZones(kSigning, 1, &zone);
        (void)f.adapter->HasScreen();
        (void)f.adapter->IsConnected();
        fake_yz::Pen(1, 1, 1);
    };
    f.adapter->TryConnect();
    EXPECT_TRUE(f.adapter->IsConnected());
}

// Connections are not serialised between the window thread and the library's thread. Each
// row runs the library's device-change callback to its end on a thread of its own while the
// window thread is inside one of its own calls into the library: the change that began later
// decides, and a removal always wins over a connection it overlapped. The adapter never counts
// a pad as connected that the library was told to close, and never leaves the data callback
// registered for a pad it counts as disconnected.
TEST(YzPenAdapter, ConnectionsOvertakenOnTheLibrarysThreadAreNotMarked) {
    auto library = [](int32_t state) {
        return [state] { std::thread([state] { fake_yz::S().deviceChange(state); }).join(); };
    };
    {
        SCOPED_TRACE("the pad is removed while the window thread opens it");
        Fixture f("YZ1560", 1000, 500, false);
        fake_yz::S().duringOpen = library(0);
        f.adapter->TryConnect();
        EXPECT_FALSE(f.adapter->IsConnected());
        EXPECT_FALSE(f.adapter->HasScreen());
        EXPECT_FALSE(fake_yz::DataRegistered());
        EXPECT_GE(f.window.Count(100), 1u);  // the library's change makes the window poll
        fake_yz::Pen(100, 100, 50);
        EXPECT_EQ(f.adapter->QueuedCount(), 0u);
    }
    {
        SCOPED_TRACE("the pad is announced while the window thread disconnects it");
        Fixture f("YZ1560", 1000, 500, true);
        ASSERT_TRUE(f.adapter->IsConnected());
        fake_yz::S().duringClose = library(1);
        f.adapter->OnDeviceChange(0);
        fake_yz::S().duringClose = nullptr;
        EXPECT_FALSE(f.adapter->IsConnected());
        EXPECT_FALSE(fake_yz::DataRegistered());
        fake_yz::Pen(100, 100, 50);
        EXPECT_EQ(f.adapter->QueuedCount(), 0u);
        // The poll that the library's announcement asks for connects the pad.
        f.adapter->TryConnect();
        EXPECT_TRUE(f.adapter->IsConnected());
        EXPECT_TRUE(fake_yz::DataRegistered());
    }
}

// The device-change callback on the library's thread races the window thread's zone
// registrations, canvas changes and conversions (run under ThreadSanitizer).
TEST(YzPenAdapter, DeviceChangesRaceTheWindowThread) {
    Fixture f;
    std::atomic<bool> stop{false};
    std::atomic<bool> windowThreadBusy{false};
    std::thread library([&] {
        // Only once the window thread is at work, so that the two really overlap (on a busy
        // machine this thread could otherwise be done before the other one is scheduled).
        while (!windowThreadBusy) std::this_thread::yield();
        for (int i = 0; i < 300; ++i) {
            fake_yz::S().deviceChange(i % 2 == 0 ? 0 : 1);
            for (int k = 0; k < 5; ++k) fake_yz::Pen(100 * k, 50 * k, k);
        }
        stop = true;
    });
    PadRectF zones[8];
    for (int i = 0; i < 8; ++i) zones[i] = {i / 8.0f, 0.9f, (i + 1) / 8.0f, 1.0f};
    size_t rounds = 0;
    while (!stop) {
        windowThreadBusy = true;
        f.adapter->SetCanvasArea({0.1f, 0.1f, 0.8f, 0.8f});
        f.adapter->RegisterZones(kSigning, 8, zones);
        PenSample s;
        while (f.adapter->PopSample(s)) s = PenSample();
        (void)f.adapter->HasScreen();
        (void)f.adapter->AspectRatio();
        f.adapter->RegisterZones(kSigning, 0, nullptr);
        ++rounds;
    }
    library.join();
    EXPECT_GT(rounds, 0u);
    EXPECT_TRUE(f.adapter->IsConnected());  // the last change (i = 299) attached the pad
}

}  // namespace

namespace {

// The evidence record's values: the report's own position and pressure, clamped into the
// ranges the pad reported, and the model the library named.
TEST(YzPenAdapter, SamplesCarryThePadsOwnUnitsAndThePadIsDescribed) {
    Fixture f("YZ0800", 1000, 500);
    const int64_t before = MonotonicMicros();
    fake_yz::Pen(1200, 300, 150);
    fake_yz::Pen(250, -1, 40);
    PenSample s;
    DevicePoint d;
    ASSERT_TRUE(f.adapter->PopSample(s, &d));
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.x, 1000);
    EXPECT_EQ(d.y, 300);
    EXPECT_EQ(d.pressure, 100);
    EXPECT_GE(d.arrivalUs, before);
    ASSERT_TRUE(f.adapter->PopSample(s, &d));
    EXPECT_EQ(d.x, 250);
    EXPECT_EQ(d.y, 500);  // -1 read as unsigned: past the largest y
    EXPECT_EQ(d.pressure, 40);

    PadDescription pad = f.adapter->Describe();
    EXPECT_EQ(pad.family, "YZ");
    EXPECT_EQ(pad.model, "YZ0800");
    EXPECT_TRUE(pad.hasRanges);
    EXPECT_EQ(pad.xMax, 1000);
    EXPECT_EQ(pad.yMax, 500);
    EXPECT_EQ(pad.pressureMax, 100);
    f.adapter->OnDeviceChange(0);
    pad = f.adapter->Describe();
    EXPECT_FALSE(pad.hasRanges);
    EXPECT_EQ(pad.model, "");
}

}  // namespace
