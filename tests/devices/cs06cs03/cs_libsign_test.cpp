// The CS06/CS03 backend against the stand-in libSign.dll, loaded the program's way from
// the executable's folder, with a window that drains on WM_SIGN_CS06.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/messages.h"
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "scenario.h"
#include "win_driver.h"

using namespace velqorn;

namespace {

// The stand-in's own controls, reached through the library the backend loaded.
struct SimControls {
    HMODULE module = nullptr;
    void(__stdcall* release)() = nullptr;
    int32_t(__stdcall* callCount)(const char*) = nullptr;
    int32_t(__stdcall* lastMode)() = nullptr;
    int32_t(__stdcall* waitFinished)(int32_t) = nullptr;

    // Holds a reference of its own so that counters survive the backend's unloading.
    SimControls() {
        // Loads by full path from the test executable's folder, which is the file the backend
        // loads, so the counters read here are the ones the backend's calls changed; the extra
        // reference keeps the module, and its counters, in memory after the backend frees its own.
        module = LoadLibraryW((testing_win::ExecutableFolder() + L"\\libSign.dll").c_str());
        release = reinterpret_cast<decltype(release)>(GetProcAddress(module, "SimLibSign_Release"));
        callCount =
            reinterpret_cast<decltype(callCount)>(GetProcAddress(module, "SimLibSign_CallCount"));
        lastMode =
            reinterpret_cast<decltype(lastMode)>(GetProcAddress(module, "SimLibSign_LastMode"));
        waitFinished = reinterpret_cast<decltype(waitFinished)>(
            GetProcAddress(module, "SimLibSign_WaitFinished"));
    }
    ~SimControls() {
        if (module) FreeLibrary(module);
    }
    // False when the load failed or any export was not found; callers that check it avoid calling
    // a null function pointer.
    bool Ok() const { return module && release && callCount && lastMode && waitFinished; }
};

// A window that drains the adapter on every WM_SIGN_CS06, as the signing window does.
class DrainWindow {
public:
    // A message-only window (HWND_MESSAGE) with its own class; on a second construction in the
    // same process RegisterClassW fails because the class exists, and CreateWindowW still uses
    // that class.
    explicit DrainWindow(BackendAdapter& adapter) : adapter_(adapter) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &DrainWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PenDrainWindow";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowW(L"PenDrainWindow", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                              wc.hInstance, this);
        // The this pointer is stored only after CreateWindowW returns, so messages sent during
        // creation find a null pointer in Proc and go to DefWindowProcW.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~DrainWindow() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }
    // Pumps messages until `done` or the time is up.
    bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
        // The deadline is checked through a signed difference, so a GetTickCount wrap during the
        // wait still ends it on time; with until=5 after a wrap and a tick of 0xFFFFFFF0, the
        // difference is 21 ms left.
        const DWORD until = GetTickCount() + ms;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            // done is checked after each full drain of the queue, so a condition met by the last
            // dispatched message returns at once.
            if (done()) return true;
            if (static_cast<int>(until - GetTickCount()) <= 0) return false;
            // Sleeps at most 5 ms, or less if any message arrives for this thread, so posted
            // WM_SIGN_CS06 messages are handled promptly without spinning.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    // Every event taken from the adapter, in arrival order.
    std::vector<PenEvent> events;
    // Counts WM_SIGN_CS06 deliveries, not events, since one delivery can drain many events.
    int messages = 0;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<DrainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // One wake-up drains everything queued so far, so a whole batch of reports can cost a
        // single message; this is why the first test allows between 1 and 7 messages for 7 events.
        if (self && message == WM_SIGN_CS06) {
            ++self->messages;
            PenEvent e;
            while (self->adapter_.NextPenEvent(e)) self->events.push_back(e);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    BackendAdapter& adapter_;
    HWND hwnd_ = nullptr;
};

class CsLibSignTest : public ::testing::Test {
protected:
    // Passing nullptr deletes the variable, so the next test does not inherit this test's script.
    void TearDown() override { SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr); }

    // Writes the script into the test's temporary folder and points SIGVANE_LIBSIGN_SCENARIO at
    // it; a second call overwrites the same file, which the retry test uses to change the script
    // between two connection attempts.
    void Scenario(const std::string& text) {
        ASSERT_TRUE(testing_win::WriteFileBytes(folder / L"pad.scenario", text));
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", (folder / L"pad.scenario").c_str());
    }
    // A backend with the program's loader and (scripted) device list, a settable clock
    // and its diagnostics collected.
    std::unique_ptr<CS06CS03Backend> MakeBackend() {
        // The clock lambda reads the fixture's now on every call, so a test moves time by
        // assigning now; the log lambda appends each diagnostic for Logged to search.
        return std::make_unique<CS06CS03Backend>(
            CreateLibSignLoader(), CreateHidDeviceSource(), [this] { return now; },
            [this](const std::wstring& m) { log.push_back(m); });
    }
    // Exact whole-string match against any line logged since the last log.clear().
    bool Logged(const std::wstring& m) const {
        for (const auto& l : log)
            if (l == m) return true;
        return false;
    }
    // True while any reference to libSign.dll remains in the process; tests holding SimControls
    // keep one themselves, so only tests without it can use this to see that the backend unloaded
    // the library.
    static bool LibraryLoaded() { return GetModuleHandleW(L"libSign.dll") != nullptr; }

    testing_win::TempFolder folder;
    uint64_t now = 500000;
    std::vector<std::wstring> log;
};

// Axes span 100..32100 and 0..20000, so a normalized x is (raw - 100) / 32000 and a normalized y
// is raw / 20000.
const char kCs06Pad[] =
    "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06 Signature Pad\" description=\"USB Input\" "
    "serial=\"HID-1\"\n"
    "device product=\"UGEE CS06\" serial=\"CS06-0001\" x=100..32100 y=0..20000 pressure=8191\n";

TEST_F(CsLibSignTest, PenAndKeysArriveThroughOneWakeUpPerBatch) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    // The gate holds the scripted reports until sim.release(), so they reach the backend only
    // after the window is set and the session has started.
    Scenario(std::string(kCs06Pad) +
             "gate\n"
             "pen status=1 x=16100 y=5000 pressure=8191\n"
             "pen status=2 x=40000 y=20000 pressure=9000\n"  // clamped to the edges
             "pen status=2 x=200 y=10 pressure=0\n"          // contact without pressure
             "pen status=4 x=0 y=0 pressure=0\n"             // up, then out of range
             "key code=8 state=1\nkey code=8 state=1\nkey code=8 state=0\n"
             "key code=11 state=1\nkey code=9 state=1\nkey code=9 state=0\n"
             "key code=10 state=1\n");
    BackendAdapter adapter(MakeBackend(), CreateWindowPoster());
    DrainWindow window(adapter);
    adapter.SetWindow(window.Handle());
    ASSERT_TRUE(adapter.IsDevicePresent());
    ASSERT_TRUE(adapter.MaintainConnection()) << (log.empty() ? L"" : log.back());
    EXPECT_EQ(sim.lastMode(), 2);
    ASSERT_TRUE(adapter.StartSession());
    // 32100 - 100 gives 32000, and 20000 - 0 gives 20000.
    EXPECT_EQ(adapter.XRange(), 32000u);
    EXPECT_EQ(adapter.YRange(), 20000u);
    sim.release();
    // Waits until the library has delivered every scripted report, then pumps until the seven
    // expected events are in.
    ASSERT_EQ(sim.waitFinished(5000), 1);
    ASSERT_TRUE(window.PumpUntil([&] { return window.events.size() >= 7; }, 5000));
    // A further 50 ms of pumping gives any eighth event time to show before the count is checked.
    window.PumpUntil([] { return false; }, 50);  // nothing more may come

    ASSERT_EQ(window.events.size(), 7u);
    const auto& e = window.events;
    EXPECT_EQ(e[0].kind, 1);
    EXPECT_EQ(e[0].sample.state, 1);
    // (16100 - 100) / 32000 = 0.5 and 5000 / 20000 = 0.25; a pressure of 8191 out of 8191 gives
    // 1.0.
    EXPECT_FLOAT_EQ(e[0].sample.x, 0.5f);
    EXPECT_FLOAT_EQ(e[0].sample.y, 0.25f);
    EXPECT_FLOAT_EQ(e[0].sample.pressure, 1.0f);
    // Raw x=40000 and pressure 9000 exceed their maxima and y=20000 sits at it; each comes out as
    // 1.0.
    EXPECT_FLOAT_EQ(e[1].sample.x, 1.0f);
    EXPECT_FLOAT_EQ(e[1].sample.y, 1.0f);
    EXPECT_FLOAT_EQ(e[1].sample.pressure, 1.0f);
    // Seven events in all: the pressure-0 contact at x=200 adds none, so this up carries x=1.0
    // from e[1].
    EXPECT_EQ(e[2].sample.state, 1);  // the up, at the last point
    EXPECT_FLOAT_EQ(e[2].sample.x, 1.0f);
    EXPECT_EQ(e[2].sample.pressure, 0.0f);
    EXPECT_EQ(e[3].sample.state, 3);
    EXPECT_EQ(e[4].kind, 2);  // one confirm for two presses
    EXPECT_EQ(e[5].kind, 3);  // code 11 did not block the re-sign key
    // Code 10 gives kind 4 on its press alone, with no release in the script.
    EXPECT_EQ(e[6].kind, 4);
    EXPECT_GE(window.messages, 1);
    EXPECT_LE(window.messages, 7);
    // Once the window has drained everything, no wake-up remains pending in the adapter.
    EXPECT_FALSE(adapter.MessagePosted());

    // Close must unregister the callback and clean the library exactly once each; the counters
    // stay readable through SimControls' own reference.
    adapter.Close();
    EXPECT_EQ(sim.callCount("signUnregisterDataCallBack"), 1);
    EXPECT_EQ(sim.callCount("signClean"), 1);
}

TEST_F(CsLibSignTest, RefusedDevicesLeaveTheLibraryUnloaded) {
    struct Case {
        const char* name;
        std::string scenario;
        std::wstring message;
    };
    // Each case passes discovery but fails at a different step of MaintainConnection; whichever
    // step fails, the backend must end closed, with the library unloaded and no static callback
    // owner.
    const Case cases[] = {
        {"product id 0x0376 is a CS03, libSign says CS06",
         "hid vid=0x28BD pid=0x0376 product=\"Pen Tablet\" description=\"HID device\"\n"
         "device product=\"UGEE CS06\" x=0..32000 y=0..20000 pressure=8191\n",
         L"libSign opened a non-CS or mismatched UGEE device; refusing it."},
        {"zero x range",
         "hid vid=0x28BD pid=0x0920 product=\"CS06\"\n"
         "device product=\"CS06\" x=500..500 y=0..20000 pressure=8191\n",
         L"libSign returned invalid CS axis or pressure ranges."},
        {"zero pressure",
         "hid vid=0x28BD pid=0x0920 product=\"CS06\"\n"
         "device product=\"CS06\" x=0..100 y=0..100 pressure=0\n",
         L"libSign returned invalid CS axis or pressure ranges."},
        {"signInitialize fails",
         "hid vid=0x28BD pid=0x0920 product=\"CS06\"\ndevice product=\"CS06\"\n"
         "result signInitialize=-9\n",
         L"signInitialize failed (result=-9)."},
        {"invalid handle",
         "hid vid=0x28BD pid=0x0920 product=\"CS06\"\ndevice product=\"CS06\"\n"
         "result signRegisterDataCallBack=0\n",
         L"signRegisterDataCallBack did not return a valid handler."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario(c.scenario);
        // log is cleared per case so Logged sees only that case's messages; each backend is
        // destroyed at the end of its iteration.
        log.clear();
        auto backend = MakeBackend();
        ASSERT_TRUE(backend->IsDevicePresent());
        EXPECT_FALSE(backend->MaintainConnection());
        EXPECT_TRUE(Logged(c.message));
        EXPECT_FALSE(backend->IsOpen());
        // No SimControls is held in this test, so the check reflects only the backend's own load.
        EXPECT_FALSE(LibraryLoaded());
        EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
    }
}

TEST_F(CsLibSignTest, NoPadNoLibrary) {
    // The vendor id differs from the pad's, so discovery finds nothing, and nothing is loaded or
    // logged.
    Scenario("hid vid=0x1234 pid=0x0376 product=\"CS06\"\n");  // another maker's device
    auto backend = MakeBackend();
    EXPECT_FALSE(backend->IsDevicePresent());
    EXPECT_FALSE(backend->MaintainConnection());
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_TRUE(log.empty());
}

TEST_F(CsLibSignTest, SecondBackendIsRefusedWhileTheFirstHoldsTheCallback) {
    Scenario(kCs06Pad);
    auto first = MakeBackend();
    // While first owns the static callback slot, second's attempt fails with the logged message
    // and leaves first open with its library loaded.
    ASSERT_TRUE(first->MaintainConnection());
    auto second = MakeBackend();
    EXPECT_FALSE(second->MaintainConnection());
    EXPECT_TRUE(Logged(L"Another CS06/CS03 backend is already receiving callbacks."));
    EXPECT_TRUE(first->IsOpen());
    EXPECT_TRUE(LibraryLoaded());  // still the first one's
}

TEST_F(CsLibSignTest, RetriesTheOpenAfter2000Ms) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    Scenario(std::string(kCs06Pad) + "result signOpenDevice=-4\n");
    auto backend = MakeBackend();
    // Counts are compared with this reading rather than with zero.
    const int before = sim.callCount("signInitialize");
    EXPECT_FALSE(backend->MaintainConnection());
    EXPECT_TRUE(Logged(L"signOpenDevice failed (result=-4)."));
    EXPECT_EQ(sim.callCount("signInitialize"), before + 1);
    // At 1999 ms after the failure the retry window is still closed: CanAttemptConnect is false,
    // and MaintainConnection returns false without calling signInitialize.
    now += 1999;
    EXPECT_FALSE(backend->CanAttemptConnect());
    EXPECT_FALSE(backend->MaintainConnection());
    EXPECT_EQ(sim.callCount("signInitialize"), before + 1);
    // The failing signOpenDevice result is removed from the script before the retry, and at
    // exactly 2000 ms the next MaintainConnection initializes again and succeeds.
    Scenario(kCs06Pad);
    now += 1;
    EXPECT_TRUE(backend->MaintainConnection());
    EXPECT_EQ(sim.callCount("signInitialize"), before + 2);
}

TEST_F(CsLibSignTest, Cs03KeysGiveNothingAndPenWorks) {
    SimControls sim;
    // x spans 0..10000 here, so raw 5000 gives 0.5; the two key reports give no event, so the
    // single event is the pen down.
    Scenario(
        "hid vid=0x28BD pid=0x0376 product=\"Signature Pad\"\n"
        "device product=\"UGEE CS03\" x=0..10000 y=0..5000 pressure=1023\n"
        "gate\nkey code=8 state=1\nkey code=8 state=0\npen status=1 x=5000 y=2500 pressure=1023\n");
    BackendAdapter adapter(MakeBackend(), CreateWindowPoster());
    DrainWindow window(adapter);
    adapter.SetWindow(window.Handle());
    // The mode-change count is read before connecting, and neither the connection nor StartSession
    // may change it for this pad.
    const int modes = sim.callCount("signChangeDeviceMode");
    ASSERT_TRUE(adapter.MaintainConnection());
    EXPECT_TRUE(Logged(L"CS03 is using the SDK default run mode."));
    ASSERT_TRUE(adapter.StartSession());
    EXPECT_EQ(sim.callCount("signChangeDeviceMode"), modes);
    sim.release();
    ASSERT_EQ(sim.waitFinished(5000), 1);
    window.PumpUntil([&] { return !window.events.empty(); }, 2000);
    window.PumpUntil([] { return false; }, 50);
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].kind, 1);
    EXPECT_FLOAT_EQ(window.events[0].sample.x, 0.5f);
}

TEST_F(CsLibSignTest, FullQueueDropsTheOldestAndDiscardDropsTheRest) {
    SimControls sim;
    // 4097 reports at x = 100, 101, ..., 4196, one more than the queue holds.
    Scenario(std::string(kCs06Pad) +
             "gate\npen status=2 x=100 y=0 pressure=5 repeat=4097 step=1\n");
    BackendAdapter adapter(MakeBackend(), CreateWindowPoster());
    DrainWindow window(adapter);
    adapter.SetWindow(window.Handle());
    ASSERT_TRUE(adapter.MaintainConnection());
    ASSERT_TRUE(adapter.StartSession());
    sim.release();
    // Nothing pumps messages during this wait, so all 4097 reports are queued before any drain.
    ASSERT_EQ(sim.waitFinished(10000), 1);  // nobody drains meanwhile
    auto& backend = static_cast<CS06CS03Backend&>(adapter.Backend());
    // The queue is capped at 4096 and drops the oldest entry on overflow.
    EXPECT_EQ(backend.QueuedCount(), 4096u);
    window.PumpUntil([&] { return window.events.size() >= 4096; }, 5000);
    ASSERT_EQ(window.events.size(), 4096u);
    // Report 0 at raw x=100 would map to 0.0; the first kept report is x=101, giving (101 - 100) /
    // 32000.
    EXPECT_FLOAT_EQ(window.events.front().sample.x, 1.0f / 32000.0f);  // report 0 was dropped
    // The whole backlog was announced by a single wake-up.
    EXPECT_EQ(window.messages, 1);

    // Reports taken before DiscardPending never arrive.
    Scenario(std::string(kCs06Pad) + "gate\npen status=2 x=100 y=0 pressure=5 repeat=50 step=1\n");
    adapter.Close();
    window.events.clear();
    ASSERT_TRUE(adapter.MaintainConnection());
    ASSERT_TRUE(adapter.StartSession());
    sim.release();
    ASSERT_EQ(sim.waitFinished(5000), 1);
    // With 50 reports queued, DiscardPending drops them, and 100 ms of pumping then shows that
    // none arrive, even if a wake-up was already posted.
    EXPECT_TRUE(adapter.DiscardPending());
    window.PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(window.events.empty());
}

TEST_F(CsLibSignTest, QueryInfoDefaultsBeforeAnyDevice) {
    // An empty script gives no device, so QueryInfo returns its defaults without any connection.
    Scenario("");
    BackendAdapter adapter(MakeBackend(), CreateWindowPoster());
    const BackendDeviceInfo info = adapter.Backend().QueryInfo();
    EXPECT_EQ(info.model, "CS06/CS03");
    EXPECT_EQ(info.xRange, 32000u);
    EXPECT_EQ(info.yRange, 20000u);
    EXPECT_EQ(info.pressureMax, 8191u);
    EXPECT_EQ(info.backendId, "cs06-cs03");
}

// An SDK need not wait for a report under way when it is told to stop (the stand-in's
// "nowait"): closing or destroying the backend while its callback runs on the SDK's thread
// still returns only after the callback has ended, and the callback's second event (the
// out-of-range after the up) never reaches a destroyed backend. The notifier holds the
// callback at the up until the test's thread says that the close has returned, or for at
// most the hold time; a close that waits runs into the hold time.
TEST_F(CsLibSignTest, CloseAndDestroyWaitForACallbackStillRunningInTheSdk) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    // A close that waits for the held callback returns only after this hold expires, so closed is
    // set too late for the wait inside the notifier to see it.
    constexpr DWORD kHoldMs = 300;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        Scenario(std::string(kCs06Pad) +
                 "nowait\n"
                 "gate\n"
                 "pen status=1 x=16100 y=5000 pressure=8191\n"
                 "pen status=4 x=0 y=0 pressure=0\n");
        auto backend = MakeBackend();
        ASSERT_TRUE(backend->MaintainConnection()) << (log.empty() ? L"" : log.back());
        ASSERT_TRUE(backend->StartSession());
        // Manual-reset events: entered is set when the callback reaches the up, closed after Close
        // or reset returns, and left when the callback finishes.
        HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE left = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> notified{0};
        std::atomic<bool> ranAfterClose{false};
        backend->SetEventNotifier([&] {
            // fetch_add returns the old count: 0 is the down, which returns at once, 1 is the up,
            // which is held, and a third call would be the out-of-range event.
            if (notified.fetch_add(1) != 1) return;  // the up
            SetEvent(entered);
            // Seeing closed within the hold means that the close returned while this callback was
            // still running.
            if (WaitForSingleObject(closed, kHoldMs) == WAIT_OBJECT_0) ranAfterClose.store(true);
            SetEvent(left);
        });
        sim.release();
        // Close or destroy starts only once the callback is running on the SDK's thread and held.
        ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
        if (destroy)
            backend.reset();
        else
            backend->Close();
        SetEvent(closed);
        EXPECT_EQ(WaitForSingleObject(left, 5000), WAIT_OBJECT_0);
        EXPECT_FALSE(ranAfterClose.load()) << "the close returned while the callback ran";
        EXPECT_EQ(notified.load(), 2);  // the out-of-range event came after the close
        EXPECT_EQ(CS06CS03Backend::CallbackOwner(), nullptr);
        // Destroys the closed backend in the close pass; it is a no-op in the destroy pass.
        backend.reset();
        CloseHandle(entered);
        CloseHandle(closed);
        CloseHandle(left);
    }
}

}  // namespace

namespace {

TEST(LibSignScenario, ReadsStatementsAndReportsWhatItCannotRead) {
    const libsign_sim::Scenario s = libsign_sim::ParseScenario(
        "# a comment\r\n"
        "hid vid=0x28BD pid=0x0376 product=\"Pad # 1\" serial=\"S\"\n"
        "device product=\"UGEE CS03\" x=10..2010 y=5..1005 pressure=1023   # trailing\n"
        "result signOpenDevice=-3 signRegisterDataCallBack=0\n"
        "gate\npace ms=4\nwait ms=20\npen status=1 x=1 y=2 pressure=3 repeat=5 step=10\n"
        "key code=8 state=1\nstream rate=500 count=7\n"
        "pen status=one\n"
        "device x=5..\n"
        "blink\n");
    // The quoted product keeps its '#', so a comment starts only outside quotes; the \r\n ending
    // and the trailing comment are accepted too.
    ASSERT_EQ(s.hid.size(), 1u);
    EXPECT_EQ(s.hid[0].productId, 0x0376);
    EXPECT_EQ(s.hid[0].product, L"Pad # 1");
    EXPECT_EQ(s.product, "UGEE CS03");
    EXPECT_EQ(s.xMin, 10u);
    EXPECT_EQ(s.xMax, 2010u);
    EXPECT_EQ(s.yMax, 1005u);
    EXPECT_EQ(s.pressureMax, 1023u);
    // Result returns the scripted value when there is one and the given default otherwise, as
    // signInitialize shows; the scripted 0 wins over a default of 1.
    EXPECT_EQ(s.Result("signOpenDevice", 0), -3);
    EXPECT_EQ(s.Result("signRegisterDataCallBack", 1), 0);
    EXPECT_EQ(s.Result("signInitialize", 0), 0);
    // The kept steps are gate, pace, wait, pen, key and stream, at indices 0 to 5.
    ASSERT_EQ(s.steps.size(), 6u);  // the unreadable pen report is left out
    EXPECT_EQ(s.steps[3].kind, libsign_sim::Step::Pen);
    EXPECT_EQ(s.steps[3].repeat, 5);
    EXPECT_EQ(s.steps[3].stepX, 10);
    EXPECT_EQ(s.steps[5].count, 7);
    EXPECT_EQ(s.errors.size(), 3u);  // "status=one", "x=5..", "blink"
    // waitForCallbacks is true unless the script contains nowait.
    EXPECT_TRUE(s.waitForCallbacks);
    EXPECT_FALSE(libsign_sim::ParseScenario("nowait\n").waitForCallbacks);
}

TEST(LibSignScenario, ReadsGateFilesAndTouchesInOwnedDialogs) {
    const libsign_sim::Scenario s = libsign_sim::ParseScenario(
        "gate file=\"touch 1.go\"\ngate\n"
        "touch control=203 window=owned\ntouch control=201 pressure=900\n"
        "touch control=205 window=other\n");
    // Two gates and two touches are kept; window=owned sets owned, a touch without a window leaves
    // it false, and window=other is rejected.
    ASSERT_EQ(s.steps.size(), 4u);  // the touch in an unknown window is left out
    EXPECT_EQ(s.steps[0].kind, libsign_sim::Step::Gate);
    EXPECT_EQ(s.steps[0].file, L"touch 1.go");
    EXPECT_TRUE(s.steps[1].file.empty());
    EXPECT_EQ(s.steps[2].kind, libsign_sim::Step::Touch);
    EXPECT_EQ(s.steps[2].control, 203);
    EXPECT_TRUE(s.steps[2].owned);
    EXPECT_FALSE(s.steps[3].owned);
    EXPECT_EQ(s.steps[3].pressure, 900);
    ASSERT_EQ(s.errors.size(), 1u);
    // An error holds the rejected line's text exactly as written.
    EXPECT_EQ(s.errors[0], "touch control=205 window=other");
}

TEST(LibSignScenario, ShippedScenariosAreClean) {
    // Scenario files are looked up in the scenarios folder beside the test executable.
    const std::wstring folder = testing_win::ExecutableFolder() + L"\\scenarios";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.scenario").c_str(), &found);
    // Fails when no file matches, so an empty folder cannot pass unnoticed.
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no scenario files beside the tests";
    int files = 0;
    do {
        const std::string text = testing_win::ReadFileBytes(folder + L"\\" + found.cFileName);
        const libsign_sim::Scenario s = libsign_sim::ParseScenario(text);
        // The streamed message is evaluated only when the expectation fails, that is, only when
        // errors is non-empty.
        EXPECT_TRUE(s.errors.empty()) << s.errors.front();
        EXPECT_FALSE(s.hid.empty());
        EXPECT_TRUE(s.hasDevice);
        ++files;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    EXPECT_GE(files, 1);
}

}  // namespace
