// The UG1040 adapter against the stand-in libSign.dll, loaded the program's way, with a
// window that drains on WM_SIGN_UG1040; and its change-over with the CS06/CS03 adapter.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/messages.h"
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/device_hub.h"
#include "devices/ug1040/ug1040_adapter.h"
#include "win_driver.h"

using namespace velqorn;

namespace {

// The stand-in's own controls; holds a reference of its own so the counters survive the
// adapter's unloading.
struct SimControls {
    HMODULE module = nullptr;
    void(__stdcall* release)() = nullptr;
    int32_t(__stdcall* callCount)(const char*) = nullptr;
    int32_t(__stdcall* history)(char*, int32_t) = nullptr;
    int32_t(__stdcall* waitFinished)(int32_t) = nullptr;
    int32_t(__stdcall* calls)(char*, int32_t) = nullptr;

    SimControls() {
        module = LoadLibraryW((testing_win::ExecutableFolder() + L"\\libSign.dll").c_str());
        release = reinterpret_cast<decltype(release)>(GetProcAddress(module, "SimLibSign_Release"));
        callCount =
            reinterpret_cast<decltype(callCount)>(GetProcAddress(module, "SimLibSign_CallCount"));
        history = reinterpret_cast<decltype(history)>(GetProcAddress(module, "SimLibSign_History"));
        waitFinished = reinterpret_cast<decltype(waitFinished)>(
            GetProcAddress(module, "SimLibSign_WaitFinished"));
        calls = reinterpret_cast<decltype(calls)>(GetProcAddress(module, "SimLibSign_Calls"));
    }
    ~SimControls() {
        if (module) FreeLibrary(module);
    }
    bool Ok() const { return module && release && callCount && history && waitFinished && calls; }
    // Every export called since the stand-in was loaded, in order, separated by spaces.
    std::string Calls() const {
        std::string text(static_cast<size_t>(calls(nullptr, 0)) + 1, '\0');
        text.resize(static_cast<size_t>(calls(&text[0], static_cast<int32_t>(text.size()))));
        return text;
    }
    // The calls after the first `mark` characters of the record.
    std::string CallsSince(size_t mark) const {
        const std::string all = Calls();
        return mark < all.size() ? all.substr(all[mark] == ' ' ? mark + 1 : mark) : "";
    }
    std::string History() const {
        char text[512];
        history(text, sizeof(text));
        return text;
    }
};

// A window that drains the adapter on every WM_SIGN_UG1040, as the signing window does.
class DrainWindow {
public:
    explicit DrainWindow(std::function<void()> drain) : drain_(std::move(drain)) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &DrainWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"Ug1040DrainWindow";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowW(L"Ug1040DrainWindow", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~DrainWindow() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }
    bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
        const DWORD until = GetTickCount() + ms;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (done()) return true;
            if (static_cast<int>(until - GetTickCount()) <= 0) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    int messages = 0;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<DrainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && (message == WM_SIGN_UG1040 || message == WM_SIGN_CS06)) {
            ++self->messages;
            self->drain_();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    std::function<void()> drain_;
    HWND hwnd_ = nullptr;
};

const char kUg1040Pad[] =
    "instance id=\"USB\\VID_28BD&PID_000A\\1040A0042\"\n"
    "device product=\"UGEE UG1040\" serial=\"U-7\" x=0..1000 y=0..1000 pressure=1000\n"
    "screen left=1280 top=0 right=2560 bottom=800\n";

const char kCs06Pad[] =
    "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06 Signature Pad\" description=\"USB Input\"\n"
    "device product=\"UGEE CS06\" serial=\"CS06-0001\" x=0..32000 y=0..20000 pressure=8191\n";

class Ug1040LibSignTest : public ::testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", nullptr); }
    void Scenario(const std::string& text) {
        ASSERT_TRUE(testing_win::WriteFileBytes(folder / L"pad.scenario", text));
        SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", (folder / L"pad.scenario").c_str());
    }
    std::unique_ptr<Ug1040Adapter> Make(const std::wstring& libraryFolder = L"") {
        return std::make_unique<Ug1040Adapter>(
            CreateUg1040LibSignLoader(libraryFolder), CreateDeviceInstanceIdSource(),
            CreateUg1040WindowLink(), [this] { return now; },
            [this](const std::wstring& m) { log.push_back(m); });
    }
    bool Logged(const std::wstring& m) const {
        for (const auto& l : log)
            if (l == m) return true;
        return false;
    }
    std::wstring LastLog() const { return log.empty() ? L"" : log.back(); }

    testing_win::TempFolder folder;
    uint64_t now = 500000;
    std::vector<std::wstring> log;
};

TEST_F(Ug1040LibSignTest, TouchesOnTheCanvasAndAZoneArriveAndClosingHandsThePadBack) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    Scenario(std::string(kUg1040Pad) +
             "gate\n"
             "pen status=1 x=500 y=500 pressure=500\n"
             "pen status=2 x=600 y=500 pressure=2000\n"
             "pen status=3 x=600 y=500 pressure=0\n"
             "pen status=1 x=990 y=990 pressure=300\n"  // the confirm zone
             "pen status=3 x=990 y=990 pressure=0\n"
             "key code=8 state=1\n");  // keys are not this pad's
    auto a = Make();
    std::vector<PenEvent> events;
    DrainWindow window([&] {
        PenEvent e;
        while (a->PopEvent(e)) events.push_back(e);
    });
    a->SetWindow(window.Handle());
    ASSERT_TRUE(a->IsPresent());
    ASSERT_TRUE(a->MaintainConnection()) << LastLog();
    EXPECT_EQ(sim.History(), "mode=2 mouse=0");
    PadRect area;
    ASSERT_TRUE(a->GetScreenArea(area));
    EXPECT_EQ(area.left, 1280);
    EXPECT_EQ(area.bottom, 800);
    EXPECT_TRUE(
        Logged(L"Connected product=UGEE UG1040 serial=U-7 X=0..1000 Y=0..1000 "
               L"pressure=1000 screen=(1280,0)-(2560,800)."));

    const PadRect canvas{1280, 0, 2560, 700};
    const PadRect zones[3] = {
        {1280, 700, 1400, 800}, {1400, 700, 1500, 800}, {2400, 700, 2560, 800}};
    a->SetZones(true, canvas, zones, 3, nullptr);
    sim.release();
    ASSERT_EQ(sim.waitFinished(5000), 1);
    ASSERT_TRUE(window.PumpUntil([&] { return events.size() >= 4; }, 5000));
    window.PumpUntil([] { return false; }, 50);  // nothing more may come
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(window.messages, 4);  // one message per event
    EXPECT_EQ(events[0].kind, 1);
    EXPECT_NEAR(events[0].sample.x, 640.0 / 1280, 1e-3);
    EXPECT_NEAR(events[0].sample.y, 400.0 / 700, 1e-3);
    EXPECT_FLOAT_EQ(events[0].sample.pressure, 0.5f);
    EXPECT_FLOAT_EQ(events[1].sample.pressure, 1.0f);
    EXPECT_FLOAT_EQ(events[2].sample.pressure, 0.0f);
    EXPECT_EQ(events[3].kind, 2);
    EXPECT_EQ(events[3].secondKeyAction, 3);
    EXPECT_EQ(events[3].secondKeyWindow, window.Handle());

    a->Close();
    EXPECT_EQ(sim.History(), "mode=2 mouse=0 mode=3 mouse=1");
    EXPECT_EQ(sim.callCount("signClean"), 1);
    EXPECT_FALSE(a->GetScreenArea(area));
}

TEST_F(Ug1040LibSignTest, ZonesChangedOnTheWindowThreadTakeBackPendingWakeUps) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    Scenario(std::string(kUg1040Pad) + "gate\npen status=1 x=500 y=500 pressure=500 repeat=5\n");
    auto a = Make();
    DrainWindow window([] {});
    a->SetWindow(window.Handle());
    ASSERT_TRUE(a->MaintainConnection()) << LastLog();
    a->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
    sim.release();
    ASSERT_EQ(sim.waitFinished(5000), 1);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window.Handle(), WM_SIGN_UG1040, WM_SIGN_UG1040, PM_NOREMOVE));
    a->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
    EXPECT_FALSE(PeekMessageW(&msg, window.Handle(), WM_SIGN_UG1040, WM_SIGN_UG1040, PM_NOREMOVE));
    PenEvent e;
    EXPECT_FALSE(a->PopEvent(e));
}

TEST_F(Ug1040LibSignTest, OpenFailuresAndTheScreenRetry) {
    struct Case {
        const char* name;
        std::string scenario;
        bool opens;
        std::wstring message;
        int screenCalls;
    };
    const Case cases[] = {
        {"screen fails once", std::string(kUg1040Pad) + "once signGetScreenRect=-4\n", true, L"",
         2},
        {"screen fails twice",
         std::string(kUg1040Pad) + "once signGetScreenRect=-4\nonce signGetScreenRect=-6\n", false,
         L"signGetScreenRect failed (result=-6).", 2},
        {"no screen", "instance id=\"USB\\VID_28BD&PID_000A\\1040B\"\ndevice product=\"UG1040\"\n",
         false, L"signGetScreenRect failed (result=0).", 2},
        {"a CS06 behind the UG1040's id",
         std::string("instance id=\"USB\\VID_28BD&PID_000A\\1040C\"\n") + kCs06Pad +
             "screen left=0 top=0 right=800 bottom=480\n",
         false, L"libSign opened a non-UG1040 device; leaving it to the existing backend.", 1},
        {"open fails", std::string(kUg1040Pad) + "result signOpenDevice=-3\n", false,
         L"signOpenDevice failed (result=-3).", 1},
    };
    for (const Case& c : cases) {
        log.clear();
        SimControls sim;
        ASSERT_TRUE(sim.Ok());
        Scenario(c.scenario);
        auto a = Make();
        DrainWindow window([] {});
        a->SetWindow(window.Handle());
        EXPECT_EQ(a->MaintainConnection(), c.opens)
            << c.name << ": " << std::string(LastLog().begin(), LastLog().end());
        if (!c.message.empty()) EXPECT_TRUE(Logged(c.message)) << c.name;
        EXPECT_EQ(sim.callCount("signGetScreenRect"), c.screenCalls) << c.name;
        a->Close();
        // Only an open pad is handed back.
        EXPECT_EQ(sim.History(), c.opens ? "mode=2 mouse=0 mode=3 mouse=1" : "") << c.name;
    }
}

TEST_F(Ug1040LibSignTest, ALibraryWithoutTheScreenExportsMakesThePadAbsent) {
    Scenario(kUg1040Pad);
    auto a = Make(testing_win::ExecutableFolder() + L"\\libsign-noscreen");
    DrainWindow window([] {});
    a->SetWindow(window.Handle());
    ASSERT_TRUE(a->IsPresent());
    EXPECT_FALSE(a->MaintainConnection());
    EXPECT_TRUE(Logged(L"libSign.dll is missing one or more required exports.")) << LastLog();
    EXPECT_EQ(GetModuleHandleW(L"libSign.dll"), nullptr);
}

// The two owners of libSign take the same library over from each other.
TEST_F(Ug1040LibSignTest, ChangeOverBetweenAUg1040AndACs06InBothDirections) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    auto ug = Make();
    BackendAdapter cs(std::make_unique<CS06CS03Backend>(
                          CreateLibSignLoader(), CreateHidDeviceSource(), [this] { return now; },
                          [this](const std::wstring& m) { log.push_back(m); }),
                      CreateWindowPoster());
    std::vector<PenEvent> ugEvents, csEvents;
    DrainWindow window([&] {
        PenEvent e;
        while (ug->PopEvent(e)) ugEvents.push_back(e);
        while (cs.NextPenEvent(e)) csEvents.push_back(e);
    });
    ug->SetWindow(window.Handle());
    cs.SetWindow(window.Handle());
    const std::string ugReport = "gate\npen status=1 x=500 y=500 pressure=500\n";
    const std::string csReport = "gate\npen status=1 x=16000 y=10000 pressure=4000\n";

    for (int round = 0; round < 2; ++round) {
        // The UG1040 attached, the CS06 not.
        Scenario(kUg1040Pad + ugReport);
        EXPECT_FALSE(cs.IsDevicePresent());
        ASSERT_TRUE(ug->MaintainConnection()) << round;
        ug->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
        sim.release();
        ASSERT_EQ(sim.waitFinished(5000), 1);
        ASSERT_TRUE(window.PumpUntil([&] { return ugEvents.size() == 1; }, 5000)) << round;

        // Swapped: the UG1040 sees it is gone and hands the pad back; the CS06 opens.
        Scenario(kCs06Pad + csReport);
        EXPECT_FALSE(ug->MaintainConnection()) << round;
        ASSERT_TRUE(cs.IsDevicePresent());
        ASSERT_TRUE(cs.MaintainConnection()) << round;
        ASSERT_TRUE(cs.StartSession());
        sim.release();
        ASSERT_EQ(sim.waitFinished(5000), 1);
        ASSERT_TRUE(window.PumpUntil([&] { return csEvents.size() == 1; }, 5000)) << round;
        EXPECT_EQ(ugEvents.size(), 1u);
        EXPECT_FLOAT_EQ(csEvents[0].sample.x, 0.5f);

        // And back: the CS06 goes, the UG1040 comes again.
        Scenario(kUg1040Pad);
        EXPECT_FALSE(cs.MaintainConnection()) << round;
        EXPECT_FALSE(cs.IsOpen());
        ugEvents.clear();
        csEvents.clear();
    }
    ASSERT_TRUE(ug->MaintainConnection());
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), ug.get());
    ug->Close();
    EXPECT_EQ(sim.callCount("signMouseControl"), 6);  // three opens, three hand-backs
}

// The window link of a test that holds the SDK's thread at a wake-up.
class HoldingLink : public IUg1040WindowLink {
public:
    explicit HoldingLink(std::function<void()> onWake) : onWake_(std::move(onWake)) {}
    bool IsWindow(WindowHandle window) override { return ::IsWindow(window) != FALSE; }
    bool PostWake(WindowHandle) override {
        onWake_();
        return true;
    }
    void RemovePendingWakes(WindowHandle) override {}

private:
    std::function<void()> onWake_;
};

// An SDK need not wait for a report under way when it is told to stop (the stand-in's
// "nowait"): closing or destroying the adapter while its callback runs on the SDK's thread
// still returns only after the callback has left the adapter, and the callback's last event
// (the out-of-range after the lift's pressure-0 sample) is not queued after the close. The
// link holds the callback at its second wake-up until the test's thread says that the close
// has returned, or for at most the hold time; a close that waits runs into the hold time.
TEST_F(Ug1040LibSignTest, CloseAndDestroyWaitForACallbackStillRunningInTheSdk) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    constexpr DWORD kHoldMs = 300;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        Scenario(std::string(kUg1040Pad) +
                 "nowait\n"
                 "gate\n"
                 "pen status=1 x=500 y=500 pressure=500\n"
                 "pen status=4 x=0 y=0 pressure=0\n");
        HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE left = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> wakeUps{0};
        std::atomic<bool> ranAfterClose{false};
        DrainWindow window([] {});
        auto a = std::make_unique<Ug1040Adapter>(
            CreateUg1040LibSignLoader(), CreateDeviceInstanceIdSource(),
            std::make_unique<HoldingLink>([&] {
                if (wakeUps.fetch_add(1) != 1) return;  // the lift's pressure-0 sample
                SetEvent(entered);
                if (WaitForSingleObject(closed, kHoldMs) == WAIT_OBJECT_0)
                    ranAfterClose.store(true);
                SetEvent(left);
            }),
            [this] { return now; }, [this](const std::wstring& m) { log.push_back(m); });
        a->SetWindow(window.Handle());
        ASSERT_TRUE(a->MaintainConnection()) << std::string(LastLog().begin(), LastLog().end());
        a->SetZones(true, {1280, 0, 2560, 800}, nullptr, 0, nullptr);
        sim.release();
        ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
        if (destroy)
            a.reset();
        else
            a->Close();
        SetEvent(closed);
        EXPECT_EQ(WaitForSingleObject(left, 5000), WAIT_OBJECT_0);
        EXPECT_FALSE(ranAfterClose.load()) << "the close returned while the callback ran";
        EXPECT_EQ(wakeUps.load(), 2);  // the out-of-range event came after the close
        EXPECT_EQ(Ug1040Adapter::CallbackOwner(), nullptr);
        a.reset();
        CloseHandle(entered);
        CloseHandle(closed);
        CloseHandle(left);
    }
}

// The signing window as far as the hub needs it here.
struct QuietWindow : IHubWindow {
    bool IsVisible() override { return visible; }
    bool IsVisibleAndNotMinimised() override { return visible; }
    void Hide() override { visible = false; }
    void DrawSample(const PenSample&) override {}
    void PresentCanvas(bool) override {}
    void ClearCanvas() override {}
    void ResetLastSample() override {}
    void DestroyCanvas() override {}
    void EnableConfirm(bool) override {}
    void LayoutAndPlace() override {
        visible = true;
        ++placements;
    }
    void StartSessionTimer() override {}
    void RenewPadZones() override {}
    void PostKeyAction(WindowHandle, int32_t) override {}
    bool WindowExists(WindowHandle) override { return false; }
    void ConfirmCommand() override {}
    void ResignCommand() override {}
    void CancelCommand() override {}
    void OpenFingerprintDialog() override {}
    void ToggleAutoFit() override {}
    void ShowSettingsDialog() override {}
    void Minimise() override {}
    void SetUg05Finished(bool) override {}
    void SetFingerprintZones(bool) override {}
    bool ImportUg05Picture(const PenEvent&) override { return false; }
    void Log(const wchar_t*) override {}
    bool visible = false;
    int placements = 0;
};

// libSign.dll's one session in the stand-in's record of calls: each signInitialize comes with
// no session open, and every other call inside one. Answers the offending calls.
std::vector<std::string> CallsOutsideOneSession(const std::string& record) {
    std::vector<std::string> wrong;
    std::istringstream calls(record);
    std::string call;
    bool open = false;
    for (int i = 0; calls >> call; ++i) {
        const bool misplaced = call == "signInitialize" ? open : !open;
        if (misplaced) wrong.push_back("#" + std::to_string(i) + " " + call);
        if (call == "signInitialize") open = true;
        if (call == "signClean") open = false;
    }
    return wrong;
}

// A CS06 and a UG1040 both attached, driven by the hub: libSign's one session is handed from
// one pad to the other, the holder closing it before the other opens one. Both ways: the
// UG1040 arriving beside the active CS06, and leaving again. And a UG1040 that cannot be
// opened beside the active CS06 (libSign's session opens the CS06 whoever asks): it is tried
// once, after the CS06 let go of the library, and then left alone while the CS06 keeps it.
TEST_F(Ug1040LibSignTest, TheHubHandsLibSignOverBetweenACs06AndAUg1040) {
    SimControls sim;
    ASSERT_TRUE(sim.Ok());
    const std::string ug1040Present = "instance id=\"USB\\VID_28BD&PID_000A\\1040B0007\"\n";
    const std::string cs06Present =
        "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06 Signature Pad\" description=\"USB "
        "Input\"\n";
    const std::string opensCs06 =
        "device product=\"UGEE CS06\" serial=\"CS06-0001\" x=0..32000 y=0..20000 "
        "pressure=8191\nscreen left=1280 top=0 right=2560 bottom=800\n";
    const std::string opensUg1040 =
        "device product=\"UGEE UG1040\" serial=\"U-7\" x=0..1000 y=0..1000 pressure=1000\n"
        "screen left=1280 top=0 right=2560 bottom=800\n";

    auto ug = Make();
    BackendAdapter cs(std::make_unique<CS06CS03Backend>(
                          CreateLibSignLoader(), CreateHidDeviceSource(), [this] { return now; },
                          [this](const std::wstring& m) { log.push_back(m); }),
                      CreateWindowPoster());
    DrainWindow drain([] {});
    ug->SetWindow(drain.Handle());
    cs.SetWindow(drain.Handle());
    AbsentYzPenAdapter yz;
    AbsentRemoteGoAdapter remoteGo;
    AbsentUg05Adapter ug05;
    AbsentUg6005eAdapter ug6005e;
    QuietWindow window;
    DeviceHub hub(window, yz, remoteGo, ug05, ug6005e, *ug, cs);
    const size_t start = sim.Calls().size();
    auto poll = [&](uint64_t after) {
        now += after;
        const size_t mark = sim.Calls().size();
        hub.PollDevices();
        return sim.CallsSince(mark);
    };
    const std::string csOpens =
        "signInitialize signGetDeviceStatus signOpenDevice signGetDeviceInfo "
        "signRegisterDataCallBack signChangeDeviceMode";
    const std::string csCloses = "signUnregisterDataCallBack signCloseDevice signClean";

    Scenario(cs06Present + opensCs06);
    EXPECT_EQ(poll(0), csOpens);
    ASSERT_EQ(hub.ActiveDevice(), kDeviceCs06);

    // The UG1040 plugged in beside it, and libSign's session now opens the UG1040.
    Scenario(ug1040Present + cs06Present + opensUg1040);
    EXPECT_EQ(poll(500), csCloses +
                             " signInitialize signGetDeviceStatus signGetScreenRect "
                             "signOpenDevice signGetDeviceInfo signRegisterDataCallBack "
                             "signChangeDeviceMode signMouseControl");
    EXPECT_EQ(hub.ActiveDevice(), kDeviceUg1040);
    EXPECT_EQ(Ug1040Adapter::CallbackOwner(), ug.get());

    // The UG1040 unplugged: it hands the pad back and closes before the CS06 opens.
    Scenario(cs06Present + opensCs06);
    EXPECT_EQ(poll(500),
              "signUnregisterDataCallBack signChangeDeviceMode signMouseControl signCloseDevice "
              "signClean " +
                  csOpens);
    EXPECT_EQ(hub.ActiveDevice(), kDeviceCs06);

    // A UG1040 that libSign does not open (it opens the CS06 for it): one change-over try.
    Scenario(ug1040Present + cs06Present + opensCs06);
    const int placements = window.placements;
    EXPECT_EQ(poll(500), csCloses +
                             " signInitialize signGetDeviceStatus signGetScreenRect "
                             "signOpenDevice signGetDeviceInfo signCloseDevice signClean " +
                             csOpens);
    EXPECT_TRUE(Logged(L"libSign opened a non-UG1040 device; leaving it to the existing backend."));
    EXPECT_EQ(hub.ActiveDevice(), kDeviceCs06);
    EXPECT_EQ(window.placements, placements + 1);  // the CS06 starts afresh
    // Then only the CS06's health check, however long the UG1040 stays attached.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(2000), "signGetDeviceStatus") << i;
    EXPECT_EQ(hub.ActiveDevice(), kDeviceCs06);
    EXPECT_EQ(CS06CS03Backend::CallbackOwner(), &static_cast<CS06CS03Backend&>(cs.Backend()));

    const std::vector<std::string> wrong = CallsOutsideOneSession(sim.CallsSince(start));
    EXPECT_TRUE(wrong.empty()) << wrong.front() << " in " << sim.CallsSince(start);
    cs.Close();
}

}  // namespace
