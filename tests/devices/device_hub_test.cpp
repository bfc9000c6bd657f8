// The device hub with fake adapters and a fake window: the order of priority, what
// happens on a change of the active device, and the drain handlers.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "devices/device_hub.h"

using namespace velqorn;

namespace {

using Trace = std::vector<std::string>;

// The fake window logs x times 100, truncated, so Draw(0.5f, …) shows up as "win.Draw(50)".
PenSample Draw(float x, float y, float p) {
    PenSample s;
    s.state = kSampleDraw;
    s.x = x;
    s.y = y;
    s.pressure = p;
    return s;
}
// Only the state is set; position and pressure keep PenSample's defaults.
PenSample Lifted() {
    PenSample s;
    s.state = kSampleLifted;
    return s;
}
// In these tests kind 1 carries a sample; what kinds 2 to 9 mean depends on the family's drain
// handler, as the expected traces below show.
PenEvent Ev(int kind, PenSample s = PenSample()) {
    PenEvent e;
    e.kind = kind;
    e.sample = s;
    return e;
}

// The fakes' queues: the oldest event first, false when empty.
bool PopFront(std::deque<PenEvent>& events, PenEvent& out) {
    // Every fake's PopEvent is this, so each drain sees its queue in insertion order and stops
    // when the queue is empty.
    if (events.empty()) return false;
    out = events.front();
    events.pop_front();
    return true;
}

// TryConnect connects only when attached is set, and OnDeviceChange sets connected to whether the
// code is nonzero. PopSample always reports the same device point, with x 1, pressure 3 and
// arrivalUs 4, which the DevicePoint test checks for.
struct FakeYz : AbsentYzPenAdapter {
    explicit FakeYz(Trace& l) : log(l) {}
    void TryConnect() override {
        log.push_back("yz.TryConnect");
        if (attached) connected = true;
    }
    bool IsConnected() override { return connected; }
    void OnDeviceChange(int c) override {
        log.push_back("yz.OnDeviceChange(" + std::to_string(c) + ")");
        connected = c != 0;
    }
    bool PopSample(PenSample& out, DevicePoint* device) override {
        if (samples.empty()) return false;
        out = samples.front();
        samples.pop_front();
        if (device) *device = DevicePoint{true, 1, 2, 3, 4};
        return true;
    }
    Trace& log;
    bool attached = false;
    bool connected = false;
    std::deque<PenSample> samples;
};

struct FakeRemoteGo : AbsentRemoteGoAdapter {
    explicit FakeRemoteGo(Trace& l) : log(l) {}
    bool IsConnected() override { return connected; }
    // Connecting succeeds exactly when attached is set, and the result is also returned.
    bool TryConnect() override {
        log.push_back("rg.TryConnect");
        connected = attached;
        return connected;
    }
    void Disconnect() override {
        log.push_back("rg.Disconnect");
        connected = false;
    }
    bool PopEvent(PenEvent& out) override {
        return PopFront(events, out);
    }
    Trace& log;
    bool attached = false;
    bool connected = false;
    std::deque<PenEvent> events;
};

// Presence follows the present flag directly. CloseSession only leaves a mark in the trace.
struct FakeUg05 : AbsentUg05Adapter {
    explicit FakeUg05(Trace& l) : log(l) {}
    bool UpdatePresence() override { return present; }
    void CloseSession() override { log.push_back("ug05.CloseSession"); }
    bool PopEvent(PenEvent& out) override {
        return PopFront(events, out);
    }
    Trace& log;
    bool present = false;
    std::deque<PenEvent> events;
};

struct FakeUg6005e : AbsentUg6005eAdapter {
    explicit FakeUg6005e(Trace& l) : log(l) {}
    bool UpdatePresence() override { return present; }
    bool IsSessionInUse() override { return inUse; }
    bool IsSessionActive() override { return active; }
    // Standby clears inUse, so a second ReturnToStandby is never needed for the same session.
    void ReturnToStandby() override {
        log.push_back("u6.ReturnToStandby");
        inUse = false;
    }
    bool PopEvent(PenEvent& out) override {
        return PopFront(events, out);
    }
    Trace& log;
    bool present = false;
    bool inUse = false;
    bool active = false;
    std::deque<PenEvent> events;
};

// canAttempt = false stands for a retry pause, but an open device can always be asked.
// MaintainConnection opens only when the device is present and opens is set.
struct FakeUg1040 : AbsentUg1040Adapter {
    explicit FakeUg1040(Trace& l) : log(l) {}
    bool IsPresent() override { return present; }
    bool IsOpen() override { return open; }
    bool CanAttemptConnect() override { return open || canAttempt; }
    bool MaintainConnection() override {
        log.push_back("ug1040.MaintainConnection");
        open = present && opens;
        return open;
    }
    void Close() override {
        log.push_back("ug1040.Close");
        open = false;
    }
    // The trace records the enable flag, the zone count and whether the canvas is valid. Turning
    // zones off on unplug therefore reads "ug1040.SetZones(off,0,empty)".
    void SetZones(bool enable, const PadRect& canvas, const PadRect*, int count,
                  WindowHandle) override {
        log.push_back(std::string("ug1040.SetZones(") + (enable ? "on" : "off") + "," +
                      std::to_string(count) + "," + (IsValidRect(canvas) ? "canvas" : "empty") +
                      ")");
    }
    bool PopEvent(PenEvent& out) override {
        return PopFront(events, out);
    }
    Trace& log;
    bool present = false;
    bool opens = true;
    bool canAttempt = true;
    bool open = false;
    std::deque<PenEvent> events;
};

// Same opening rules as FakeUg1040. Describe returns whatever description the test has set.
struct FakeCs : AbsentCsAdapter {
    explicit FakeCs(Trace& l) : log(l) {}
    bool IsDevicePresent() override { return present; }
    bool IsOpen() override { return open; }
    bool CanAttemptConnect() override { return open || canAttempt; }
    bool MaintainConnection() override {
        log.push_back("cs.MaintainConnection");
        open = present && opens;
        return open;
    }
    void Close() override {
        log.push_back("cs.Close");
        open = false;
    }
    void StopSession() override { log.push_back("cs.StopSession"); }
    bool NextPenEvent(PenEvent& out) override {
        return PopFront(events, out);
    }
    PadDescription Describe() override { return description; }
    PadDescription description;
    Trace& log;
    bool present = false;
    bool opens = true;
    bool canAttempt = true;
    bool open = false;
    std::deque<PenEvent> events;
};

// Every window call is appended to the shared trace, so window and adapter calls show up in one
// interleaved order.
struct FakeWindow : IHubWindow {
    explicit FakeWindow(Trace& l) : log(l) {}
    bool IsVisible() override { return visible; }
    bool IsVisibleAndNotMinimised() override { return visible && !minimised; }
    void Hide() override {
        log.push_back("win.Hide");
        visible = false;
    }
    // Besides logging x times 100, the device point and source family are kept in drawn for the
    // tests that check them.
    void DrawSample(const PenSample& s, const DevicePoint& device, DeviceKind source) override {
        log.push_back("win.Draw(" + std::to_string(static_cast<int>(s.x * 100)) + ")");
        drawn.push_back({device, source});
    }
    struct Drawn {
        DevicePoint device;
        DeviceKind source;
    };
    std::vector<Drawn> drawn;
    void PresentCanvas(bool force) override {
        log.push_back(std::string("win.Present(") + (force ? "force" : "plain") + ")");
    }
    void ClearCanvas() override { log.push_back("win.ClearCanvas"); }
    void ResetLastSample() override { log.push_back("win.ResetLastSample"); }
    void DestroyCanvas() override { log.push_back("win.DestroyCanvas"); }
    void EnableConfirm(bool e) override {
        log.push_back(e ? "win.EnableConfirm" : "win.DisableConfirm");
    }
    void LayoutAndPlace() override {
        log.push_back("win.LayoutAndPlace");
        visible = true;
    }
    void StartSessionTimer() override { log.push_back("win.Timer1"); }
    // A non-null target logs as "other" and a null one as "self".
    void PostKeyAction(WindowHandle target, int32_t code) override {
        log.push_back("win.PostKey(" + std::string(target ? "other" : "self") + "," +
                      std::to_string(code) + ")");
    }
    // Only liveWindow counts as existing; it is null by default, so no posted window exists until
    // a test sets one.
    bool WindowExists(WindowHandle w) override { return w == liveWindow; }
    void ConfirmCommand() override { log.push_back("win.Confirm"); }
    void ResignCommand() override { log.push_back("win.Resign"); }
    void CancelCommand() override { log.push_back("win.Cancel"); }
    void OpenFingerprintDialog() override { log.push_back("win.Fingerprint"); }
    void ToggleAutoFit() override { log.push_back("win.ToggleAutoFit"); }
    void ShowSettingsDialog() override { log.push_back("win.Settings"); }
    void Minimise() override { log.push_back("win.Minimise"); }
    void SetUg05Finished(bool f) override {
        log.push_back(f ? "win.Ug05Finished" : "win.Ug05NotFinished");
    }
    void SetFingerprintZones(bool o) override {
        log.push_back(o ? "win.FpZones" : "win.NoFpZones");
    }
    // The import result follows importOk, so a test can force the failure path.
    bool ImportUg05Picture(const PenEvent&) override {
        log.push_back("win.Import");
        return importOk;
    }
    // Log lines are kept apart from the trace, so expected traces never contain log text.
    void Log(const wchar_t* line) override { lines.push_back(line); }
    Trace& log;
    bool visible = false;
    bool minimised = false;
    bool importOk = true;
    WindowHandle liveWindow = nullptr;
    std::vector<std::wstring> lines;
};

// Every fake and the window write into the one log, so a returned Trace shows the order of calls
// across all of them. The members are declared log first, then the fakes, then the hub, because
// members are built in declaration order and each needs the ones before it.
class HubTest : public ::testing::Test {
public:
    // Polls and returns what the poll did.
    Trace Poll() {
        // Clearing first makes the returned trace hold only what this poll did.
        log.clear();
        hub.PollDevices();
        return log;
    }
    // The drain handler is passed as a member pointer so one helper serves all family drains.
    Trace Run(void (DeviceHub::*drain)()) {
        log.clear();
        (hub.*drain)();
        return log;
    }
    static bool Has(const Trace& l, const std::string& entry) {
        for (const auto& e : l)
            if (e == entry) return true;
        return false;
    }
    Trace log;
    FakeYz yz{log};
    FakeRemoteGo rg{log};
    FakeUg05 ug05{log};
    FakeUg6005e u6{log};
    FakeUg1040 ug1040{log};
    FakeCs cs{log};
    FakeWindow win{log};
    DeviceHub hub{win, yz, rg, ug05, u6, ug1040, cs};
};

// These window calls are expected to end any poll that switches to a new active device.
const Trace kEnter = {"win.EnableConfirm", "win.ResetLastSample", "win.DestroyCanvas",
                      "win.LayoutAndPlace", "win.Timer1"};

// At most n entries from the end; asking for 5 of a 3-entry trace returns all 3 without going
// before begin().
Trace Tail(const Trace& l, size_t n) {
    return Trace(l.end() - std::min(n, l.size()), l.end());
}

// One row per rule of the choice; each starts from no active device with a RemoteGo and a
// YZ pad attached wherever that shows who is pushed aside.
TEST_F(HubTest, ChoosesTheActiveDeviceByPriority) {
    // attach sets up the fakes; mustHappen and mustNotHappen are trace entries checked in either
    // direction.
    struct Row {
        const char* name;
        std::function<void(HubTest&)> attach;
        DeviceKind expected;
        std::vector<std::string> mustHappen;
        std::vector<std::string> mustNotHappen;
    };
    const Row rows[] = {
        {"UG05 beats everything and closes the CS backend",
         [](HubTest& t) {
             // Everything is attached and busy so the row can check that the UG05 shuts out every
             // other family: UG1040 and CS closed, UG-6005E sent to standby, YZ and RemoteGo
             // disconnected.
             t.ug05.present = t.u6.present = t.ug1040.present = t.cs.present = true;
             t.cs.open = true;
             t.u6.inUse = true;
             t.rg.connected = t.yz.connected = true;
         },
         kDeviceUg05,
         {"ug1040.Close", "cs.Close", "u6.ReturnToStandby", "yz.OnDeviceChange(0)",
          "rg.Disconnect"},
         {"ug1040.MaintainConnection", "cs.MaintainConnection"}},
        {"UG-6005E next",
         [](HubTest& t) {
             t.u6.present = t.ug1040.present = t.cs.present = true;
             t.rg.connected = t.yz.connected = true;
         },
         kDeviceUg6005e,
         {"yz.OnDeviceChange(0)", "rg.Disconnect"},
         {"ug1040.MaintainConnection", "cs.MaintainConnection", "u6.ReturnToStandby"}},
        {"UG1040 before the CS pad",
         [](HubTest& t) {
             t.ug1040.present = t.cs.present = true;
             t.rg.connected = t.yz.connected = true;
         },
         kDeviceUg1040,
         {"yz.OnDeviceChange(0)", "ug1040.MaintainConnection", "rg.Disconnect"},
         {"cs.MaintainConnection"}},
        {"a UG1040 that cannot be opened leaves the RemoteGo its chance",
         [](HubTest& t) {
             // The UG1040 is asked but fails to open, so the hub goes on to YZ and then RemoteGo,
             // and the attached RemoteGo wins.
             t.ug1040.present = true;
             t.ug1040.opens = false;
             t.rg.attached = true;
         },
         kDeviceRemoteGo,
         {"ug1040.MaintainConnection", "yz.TryConnect", "rg.TryConnect"},
         {}},
        {"a UG1040 within its retry pause is not asked",
         [](HubTest& t) {
             // With the UG1040 not allowed to try, the hub skips it and opens the CS pad instead.
             t.ug1040.present = true;
             t.ug1040.canAttempt = false;
             t.cs.present = true;
         },
         kDeviceCs06,
         {"cs.MaintainConnection"},
         {"ug1040.MaintainConnection"}},
        {"CS pad open",
         [](HubTest& t) {
             t.cs.present = true;
             t.rg.connected = t.yz.connected = true;
         },
         kDeviceCs06,
         {"yz.OnDeviceChange(0)", "cs.MaintainConnection", "rg.Disconnect"},
         {"yz.TryConnect", "rg.TryConnect"}},
        {"an attached CS pad that fails to open keeps YZ and RemoteGo out",
         [](HubTest& t) {
             // The CS pad is present but will not open. The expected result is no active device,
             // with the connected RemoteGo dropped and neither YZ nor RemoteGo tried.
             t.cs.present = true;
             t.cs.opens = false;
             t.rg.attached = t.rg.connected = true;
             t.yz.attached = true;
         },
         kDeviceNone,
         {"cs.MaintainConnection", "rg.Disconnect"},
         {"yz.TryConnect", "rg.TryConnect"}},
        {"a CS pad within its retry pause also keeps them out",
         [](HubTest& t) {
             // The CS pad is never asked here, yet its presence still disconnects the connected YZ
             // pad through OnDeviceChange(0).
             t.cs.present = true;
             t.cs.canAttempt = false;
             t.yz.attached = t.yz.connected = true;
         },
         kDeviceNone,
         {"yz.OnDeviceChange(0)"},
         {"cs.MaintainConnection", "yz.TryConnect", "rg.TryConnect"}},
        {"YZ pad before RemoteGo",
         [](HubTest& t) {
             t.yz.attached = true;
             t.rg.attached = t.rg.connected = true;
         },
         kDeviceYz,
         {"yz.TryConnect", "rg.Disconnect"},
         {"rg.TryConnect"}},
        {"RemoteGo last",
         [](HubTest& t) { t.rg.attached = true; },
         kDeviceRemoteGo,
         {"yz.TryConnect", "rg.TryConnect"},
         {}},
        {"nothing attached", [](HubTest&) {}, kDeviceNone, {"yz.TryConnect", "rg.TryConnect"}, {}},
    };
    // Each row builds its own fixture so no state leaks from one row to the next. Fresh exists
    // because ::testing::Test declares TestBody pure virtual.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        struct Fresh : HubTest {
            void TestBody() override {}
        } t;
        row.attach(t);
        // Only the UG05 row has both present, so only there is the UG1040 already open, which
        // gives "ug1040.Close" something to close.
        t.ug1040.open = t.ug1040.present && t.ug05.present;  // an open UG1040 for the UG05 to close
        const Trace l = t.Poll();
        const DeviceHub& h = t.hub;
        EXPECT_EQ(h.ActiveDevice(), row.expected);
        for (const auto& e : row.mustHappen) EXPECT_TRUE(Has(l, e)) << e;
        for (const auto& e : row.mustNotHappen) EXPECT_FALSE(Has(l, e)) << e;
        // A switch ends with the kEnter calls; staying at no device must never lay the window out.
        if (row.expected != kDeviceNone) {
            EXPECT_EQ(Tail(l, kEnter.size()), kEnter);
        } else {
            EXPECT_FALSE(Has(l, "win.LayoutAndPlace"));
        }
    }
}

// Polling again with the same device must not lay the window out or stop the CS session.
TEST_F(HubTest, UnchangedDeviceDoesNothingMore) {
    cs.present = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceCs06);
    const Trace second = Poll();
    EXPECT_EQ(hub.ActiveDevice(), kDeviceCs06);
    EXPECT_FALSE(Has(second, "win.LayoutAndPlace"));
    EXPECT_FALSE(Has(second, "cs.StopSession"));
    // A connected YZ pad is not asked again while it stays the active device.
    cs.present = false;
    // The CS pad is marked closed as well as absent, so the next poll falls through to YZ.
    cs.open = false;
    yz.attached = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceYz);
    EXPECT_FALSE(Has(Poll(), "yz.TryConnect"));
}

// While the UG05 is active the CS pad stays closed. Once the UG05 goes, the hub ends its session,
// marks it unfinished and enters the CS pad with the full kEnter sequence.
TEST_F(HubTest, UnpluggingTheUg05HandsOverToTheCsPad) {
    ug05.present = true;
    cs.present = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceUg05);
    EXPECT_FALSE(cs.open);
    ug05.present = false;
    const Trace l = Poll();
    EXPECT_EQ(hub.ActiveDevice(), kDeviceCs06);
    EXPECT_TRUE(Has(l, "win.Ug05NotFinished"));
    EXPECT_TRUE(Has(l, "ug05.CloseSession"));
    EXPECT_EQ(Tail(l, kEnter.size()), kEnter);
}

// A present CS pad that fails to open still drops the RemoteGo. The last call is disabling
// confirm, because no device is left.
TEST_F(HubTest, FailingCs03DropsTheRemoteGoAndDisablesConfirm) {
    rg.attached = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceRemoteGo);
    cs.present = true;
    cs.opens = false;
    const Trace l = Poll();
    EXPECT_EQ(hub.ActiveDevice(), kDeviceNone);
    EXPECT_TRUE(Has(l, "rg.Disconnect"));
    EXPECT_EQ(l.back(), "win.DisableConfirm");
}

// Each case runs with the window both visible and hidden. Only a visible window gets hidden and
// reset, but confirm is disabled either way.
TEST_F(HubTest, PadVanishingMidSignatureHidesTheWindow) {
    struct Case {
        const char* name;
        std::function<void(HubTest&)> attach;
        std::function<void(HubTest&)> unplug;
        DeviceKind from;
        std::vector<std::string> leave;
    };
    const Case cases[] = {
        {"CS pad",
         [](HubTest& t) { t.cs.present = true; },
         [](HubTest& t) { t.cs.present = false; },
         kDeviceCs06,
         {"cs.Close", "cs.StopSession"}},
        {"UG1040",
         [](HubTest& t) { t.ug1040.present = true; },
         [](HubTest& t) { t.ug1040.present = false; },
         kDeviceUg1040,
         {"ug1040.SetZones(off,0,empty)", "win.NoFpZones", "ug1040.Close"}},
        {"UG-6005E in a session",
         [](HubTest& t) { t.u6.present = true; },
         [](HubTest& t) {
             // Marking the session in use is what makes this case hide the window; without it see
             // Ug6005eWithoutASessionGoesQuietly.
             t.u6.inUse = true;  // the session was running when it went
             t.u6.present = false;
         },
         kDeviceUg6005e,
         {}},
        {"YZ pad",
         [](HubTest& t) { t.yz.attached = true; },
         [](HubTest& t) {
             // The library's device-change callback has already disconnected it.
             t.yz.attached = false;
             // connected is cleared as well as attached, so the poll's yz.TryConnect finds nothing
             // and the hub lands on no device.
             t.yz.connected = false;
         },
         kDeviceYz,
         {"yz.TryConnect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool visible : {true, false}) {
            SCOPED_TRACE(visible ? "visible" : "hidden");
            struct Fresh : HubTest {
                void TestBody() override {}
            } t;
            c.attach(t);
            t.hub.PollDevices();
            ASSERT_EQ(t.hub.ActiveDevice(), c.from);
            t.win.visible = visible;
            c.unplug(t);
            const Trace after = t.Poll();
            EXPECT_EQ(t.hub.ActiveDevice(), kDeviceNone);
            for (const auto& e : c.leave) EXPECT_TRUE(Has(after, e)) << e;
            EXPECT_EQ(Has(after, "win.Hide"), visible);
            EXPECT_EQ(Has(after, "win.ResetLastSample"), visible);
            EXPECT_EQ(after.back(), "win.DisableConfirm");
        }
    }
}

// The UG-6005E leaves with no session in use, so a visible window stays shown.
TEST_F(HubTest, Ug6005eWithoutASessionGoesQuietly) {
    u6.present = true;
    Poll();
    win.visible = true;
    u6.present = false;
    const Trace l = Poll();
    EXPECT_FALSE(Has(l, "win.Hide"));
    EXPECT_FALSE(Has(l, "u6.ReturnToStandby"));  // only while it is still there
}

TEST_F(HubTest, Ug05ArrivingWhileUg6005eIsActiveSendsItToStandby) {
    u6.present = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceUg6005e);
    ug05.present = true;
    const Trace l = Poll();
    EXPECT_EQ(hub.ActiveDevice(), kDeviceUg05);
    EXPECT_TRUE(Has(l, "u6.ReturnToStandby"));
}

// Message 100 runs the device choice and picks the YZ pad. Message 0 takes a single sample: of two
// queued samples, x 0.1 is drawn as "win.Draw(10)" and presented, and one sample stays queued.
TEST_F(HubTest, YzMessage100PollsAndMessage0TakesOneSample) {
    yz.attached = true;
    hub.OnYzPenMessage(100);
    ASSERT_EQ(hub.ActiveDevice(), kDeviceYz);
    yz.samples = {Draw(0.1f, 0.1f, 0.5f), Draw(0.2f, 0.2f, 0.5f)};
    log.clear();
    hub.OnYzPenMessage(0);
    EXPECT_EQ(log, (Trace{"win.Draw(10)", "win.Present(plain)"}));
    EXPECT_EQ(yz.samples.size(), 1u);
}

// Samples reach the window only when it is visible and not minimised, but key samples are posted
// in every case. Expected trace when shown: the draw gets a plain present, the lift a forced
// present, the alternate-key sample posts code 1 to the window itself, and state 7 does nothing.
// When minimised, only the key is posted.
TEST_F(HubTest, SamplesAreDrawnOnlyWhenVisibleKeysAlways) {
    rg.attached = true;
    Poll();
    PenSample key;
    key.state = kSampleKeyAlt;
    key.keyAction = kKeyCancel;
    PenSample other;
    other.state = 7;
    for (bool minimised : {false, true}) {
        win.minimised = minimised;
        rg.events = {Ev(1, Draw(0.5f, 0.5f, 0.3f)), Ev(1, Lifted()), Ev(1, key), Ev(1, other)};
        const Trace l = Run(&DeviceHub::DrainRemoteGo);
        if (!minimised) {
            EXPECT_EQ(l, (Trace{"win.Draw(50)", "win.Present(plain)", "win.Present(force)",
                                "win.PostKey(self,1)"}));
        } else {
            EXPECT_EQ(l, (Trace{"win.PostKey(self,1)"}));
        }
    }
    // With the window hidden, a key sample naming another window is still posted there with its
    // own action code, 2.
    win.visible = false;
    PenSample toOther = key;
    toOther.state = kSampleKey;
    toOther.keyWindow = reinterpret_cast<WindowHandle>(0x99);
    toOther.keyAction = 2;
    rg.events = {Ev(1, toOther)};
    EXPECT_EQ(Run(&DeviceHub::DrainRemoteGo), (Trace{"win.PostKey(other,2)"}));
}

// The evidence record needs each drawn sample in the pad's own terms and the family it came
// from; the hub passes both through as the adapter gave them.
TEST_F(HubTest, DrawnSamplesCarryTheirDevicePointAndFamily) {
    // Each row can attach and detach one family, queue an event for it and drain it through that
    // family's handler.
    struct Row {
        DeviceKind kind;
        std::function<void(HubTest&, bool)> attach;
        std::function<void(HubTest&, const PenEvent&)> queue;
        void (DeviceHub::*drain)();
    } rows[] = {
        {kDeviceRemoteGo, [](HubTest& t, bool on) { t.rg.attached = on; },
         [](HubTest& t, const PenEvent& e) { t.rg.events = {e}; }, &DeviceHub::DrainRemoteGo},
        {kDeviceUg05, [](HubTest& t, bool on) { t.ug05.present = on; },
         [](HubTest& t, const PenEvent& e) { t.ug05.events = {e}; }, &DeviceHub::DrainUg05},
        {kDeviceUg6005e, [](HubTest& t, bool on) { t.u6.present = on; },
         [](HubTest& t, const PenEvent& e) { t.u6.events = {e}; }, &DeviceHub::DrainUg6005e},
        {kDeviceUg1040, [](HubTest& t, bool on) { t.ug1040.present = on; },
         [](HubTest& t, const PenEvent& e) { t.ug1040.events = {e}; }, &DeviceHub::DrainUg1040},
        {kDeviceCs06, [](HubTest& t, bool on) { t.cs.present = on; },
         [](HubTest& t, const PenEvent& e) { t.cs.events = {e}; }, &DeviceHub::DrainCs06},
    };
    for (const Row& row : rows) {
        row.attach(*this, true);
        Poll();
        ASSERT_EQ(hub.ActiveDevice(), row.kind);
        win.visible = true;
        win.drawn.clear();
        PenEvent e = Ev(1, Draw(0.5f, 0.5f, 0.5f));
        // x is 100 plus the kind, so a device point passed to the wrong family would show a
        // different x; arrivalUs 400 checks the timestamp is passed through too.
        e.device = DevicePoint{true, 100 + row.kind, 200, 300, 400};
        row.queue(*this, e);
        (hub.*row.drain)();
        ASSERT_EQ(win.drawn.size(), 1u) << row.kind;
        EXPECT_EQ(win.drawn[0].source, row.kind);
        EXPECT_TRUE(win.drawn[0].device.valid);
        EXPECT_EQ(win.drawn[0].device.x, 100 + row.kind);
        EXPECT_EQ(win.drawn[0].device.arrivalUs, 400);
        // Detaching before the next row lets the next poll switch to the next family rather than
        // keep this one.
        row.attach(*this, false);
    }
    // YZ is fed through OnYzPenMessage and not a drain handler. Its device pressure of 3 comes
    // from FakeYz's fixed device point, not from the sample.
    yz.attached = true;
    hub.OnYzPenMessage(100);
    ASSERT_EQ(hub.ActiveDevice(), kDeviceYz);
    win.visible = true;
    win.drawn.clear();
    yz.samples = {Draw(0.1f, 0.1f, 0.5f)};
    hub.OnYzPenMessage(0);
    ASSERT_EQ(win.drawn.size(), 1u);
    EXPECT_EQ(win.drawn[0].source, kDeviceYz);
    EXPECT_EQ(win.drawn[0].device.pressure, 3);
}

// The hub fills in the family name for every kind and gives an empty one for no device. For the CS
// pad it keeps the adapter's own model and xMax.
TEST_F(HubTest, DescribePadNamesTheFamilyWhereTheAdapterDoesNot) {
    EXPECT_EQ(hub.DescribePad(kDeviceYz).family, "YZ");
    EXPECT_EQ(hub.DescribePad(kDeviceRemoteGo).family, "RemoteGo");
    EXPECT_EQ(hub.DescribePad(kDeviceUg05).family, "UG05");
    EXPECT_EQ(hub.DescribePad(kDeviceUg6005e).family, "UG-6005E");
    EXPECT_EQ(hub.DescribePad(kDeviceUg1040).family, "UG1040");
    EXPECT_EQ(hub.DescribePad(kDeviceCs06).family, "CS06/CS03");
    EXPECT_EQ(hub.DescribePad(kDeviceNone).family, "");
    cs.description.model = "CS03";
    cs.description.xMax = 9;
    EXPECT_EQ(hub.DescribePad(kDeviceCs06).model, "CS03");
    EXPECT_EQ(hub.DescribePad(kDeviceCs06).xMax, 9);
}

// RemoteGo commands are handled even while the CS pad is active: kinds 2, 3 and 4 map to Cancel,
// Resign and Confirm, and kind 9 is ignored.
TEST_F(HubTest, RemoteGoKeysWorkWhateverIsActive) {
    cs.present = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceCs06);
    rg.events = {Ev(2), Ev(3), Ev(4), Ev(9)};
    EXPECT_EQ(Run(&DeviceHub::DrainRemoteGo), (Trace{"win.Cancel", "win.Resign", "win.Confirm"}));
}

// A CS drain draws every sample, then presents once at the end. The present is forced when the
// batch holds a lift or a zero-pressure sample. A command first presents what was drawn before it:
// for the CS pad, kind 2 confirms, 3 resigns and 4 cancels.
TEST_F(HubTest, CsBatchIsPresentedOnceAndBeforeEachCommand) {
    cs.present = true;
    Poll();
    win.visible = true;
    struct Case {
        const char* name;
        std::vector<PenEvent> events;
        Trace expected;
    };
    const Case cases[] = {
        {"a moving pen: one plain present",
         {Ev(1, Draw(0.1f, 0, 0.5f)), Ev(1, Draw(0.2f, 0, 0.5f)), Ev(1, Draw(0.3f, 0, 0.5f))},
         {"win.Draw(10)", "win.Draw(20)", "win.Draw(30)", "win.Present(plain)"}},
        {"a lift in the batch forces the present",
         {Ev(1, Draw(0.1f, 0, 0.5f)), Ev(1, Draw(0.2f, 0, 0.0f)), Ev(1, Draw(0.3f, 0, 0.5f))},
         {"win.Draw(10)", "win.Draw(20)", "win.Draw(30)", "win.Present(force)"}},
        {"out of range forces too", {Ev(1, Lifted())}, {"win.Present(force)"}},
        {"commands present what came before them",
         {Ev(1, Draw(0.1f, 0, 0.0f)), Ev(2), Ev(1, Draw(0.2f, 0, 0.5f)), Ev(3), Ev(4), Ev(9)},
         {"win.Draw(10)", "win.Present(force)", "win.Confirm", "win.Draw(20)", "win.Present(plain)",
          "win.Resign", "win.Cancel"}},
        {"nothing drawn, nothing presented", {Ev(7)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cs.events.assign(c.events.begin(), c.events.end());
        EXPECT_EQ(Run(&DeviceHub::DrainCs06), c.expected);
    }
    // Hidden: nothing drawn, commands still run.
    win.visible = false;
    // With the window hidden the draw is skipped and no present is made, but the cancel command
    // still runs.
    cs.events = {Ev(1, Draw(0.1f, 0, 0.5f)), Ev(4)};
    EXPECT_EQ(Run(&DeviceHub::DrainCs06), (Trace{"win.Cancel"}));
}

// Events from families that are not active are drained without effect, and their queues end up
// empty.
TEST_F(HubTest, FamilyHandlersDropEventsOfAnInactiveDevice) {
    rg.attached = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceRemoteGo);
    win.visible = true;
    PenEvent second = Ev(2);
    second.secondKeyAction = 3;
    cs.events = {Ev(1, Draw(0.1f, 0, 0.5f)), Ev(2)};
    u6.events = {Ev(1, Draw(0.1f, 0, 0.5f)), Ev(3), Ev(5)};
    ug1040.events = {Ev(1, Draw(0.1f, 0, 0.5f)), second};
    ug05.events = {Ev(1, Draw(0.1f, 0, 0.5f)), Ev(2), Ev(4)};
    EXPECT_TRUE(Run(&DeviceHub::DrainCs06).empty());
    EXPECT_TRUE(Run(&DeviceHub::DrainUg6005e).empty());
    EXPECT_TRUE(Run(&DeviceHub::DrainUg1040).empty());
    // The UG05's ending events cancel in any state; a picture without the UG05 active too.
    EXPECT_EQ(Run(&DeviceHub::DrainUg05),
              (Trace{"ug05.CloseSession", "win.Ug05NotFinished", "win.Cancel"}));
    EXPECT_TRUE(cs.events.empty() && u6.events.empty() && ug1040.events.empty());
}

// Expected UG05 trace: kind 2 clears the canvas, resets the last sample and marks the session
// unfinished, while kinds 0 and 7 do nothing. Kind 4 imports the picture: on success it closes the
// session, marks it finished and confirms; on failure it marks it unfinished, cancels and logs one
// line. Kinds 3, 5 and 6 each close and cancel.
TEST_F(HubTest, Ug05Events) {
    ug05.present = true;
    Poll();
    win.visible = true;
    ug05.events = {Ev(1, Draw(0.4f, 0, 0.5f)), Ev(2), Ev(0), Ev(7)};
    EXPECT_EQ(Run(&DeviceHub::DrainUg05),
              (Trace{"win.Draw(40)", "win.Present(plain)", "win.ClearCanvas", "win.ResetLastSample",
                     "win.Ug05NotFinished"}));
    ug05.events = {Ev(4)};
    EXPECT_EQ(Run(&DeviceHub::DrainUg05),
              (Trace{"win.Import", "ug05.CloseSession", "win.Ug05Finished", "win.Confirm"}));
    win.importOk = false;
    ug05.events = {Ev(4)};
    EXPECT_EQ(Run(&DeviceHub::DrainUg05),
              (Trace{"win.Import", "ug05.CloseSession", "win.Ug05NotFinished", "win.Cancel"}));
    ASSERT_EQ(win.lines.size(), 1u);
    EXPECT_EQ(win.lines[0],
              L"[UG05] Invalid Base64 PNG and PNG-file fallback failed; cancelling the "
              L"signature.\r\n");
    for (int kind : {3, 5, 6}) {
        ug05.events = {Ev(kind)};
        EXPECT_EQ(Run(&DeviceHub::DrainUg05),
                  (Trace{"ug05.CloseSession", "win.Ug05NotFinished", "win.Cancel"}));
    }
}

// While the session is active a draw is presented plainly and kind 3 confirms. Afterwards kind 3
// still confirms, kind 2 sends the pad to standby, and kinds 4, 5 and 6 each cancel.
TEST_F(HubTest, Ug6005eEvents) {
    u6.present = true;
    Poll();
    win.visible = true;
    u6.active = true;
    u6.events = {Ev(1, Draw(0.2f, 0, 0.5f)), Ev(3)};
    EXPECT_EQ(Run(&DeviceHub::DrainUg6005e),
              (Trace{"win.Draw(20)", "win.Present(plain)", "win.Confirm"}));
    u6.active = false;
    u6.events = {Ev(3), Ev(2), Ev(4), Ev(5), Ev(6)};
    EXPECT_EQ(Run(&DeviceHub::DrainUg6005e), (Trace{"win.Confirm", "u6.ReturnToStandby",
                                                    "win.Cancel", "win.Cancel", "win.Cancel"}));
}

// A key action aimed at another window is posted only if that window still exists, so the one sent
// to 0x52 is dropped. A null window posts to the hub's own window, and kind 3 adds nothing to the
// trace.
TEST_F(HubTest, Ug1040KeyActionsGoToLiveWindowsOnly) {
    ug1040.present = true;
    Poll();
    ASSERT_EQ(hub.ActiveDevice(), kDeviceUg1040);
    const WindowHandle dialog = reinterpret_cast<WindowHandle>(0x51);
    win.liveWindow = dialog;
    PenEvent toDialog = Ev(2);
    toDialog.secondKeyAction = 2;
    toDialog.secondKeyWindow = dialog;
    PenEvent toGone = toDialog;
    toGone.secondKeyWindow = reinterpret_cast<WindowHandle>(0x52);
    PenEvent toSelf = Ev(2);
    toSelf.secondKeyAction = 8;
    ug1040.events = {toDialog, toGone, toSelf, Ev(3)};
    EXPECT_EQ(Run(&DeviceHub::DrainUg1040), (Trace{"win.PostKey(other,2)", "win.PostKey(self,8)"}));
}

// Codes 1 to 8 each press exactly one button; 0, 9 and 100 are ignored.
TEST_F(HubTest, KeyActionCodesPressTheirButtons) {
    const std::pair<uintptr_t, const char*> table[] = {
        {1, "win.Cancel"},        {2, "win.Resign"},   {3, "win.Confirm"},  {4, "win.Fingerprint"},
        {5, "win.ToggleAutoFit"}, {6, "win.Settings"}, {7, "win.Minimise"}, {8, "win.Hide"},
    };
    for (const auto& row : table) {
        log.clear();
        hub.HandleKeyAction(row.first);
        EXPECT_EQ(log, Trace{row.second}) << row.first;
    }
    for (uintptr_t code : {0u, 9u, 100u}) {
        log.clear();
        hub.HandleKeyAction(code);
        EXPECT_TRUE(log.empty()) << code;
    }
}

}  // namespace
