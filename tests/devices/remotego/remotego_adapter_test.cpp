// The RemoteGo adapter of the program against the Windows Sign.dll over the scripted pad:
// connection, ranges, strokes and keys through the window's message queue, key bounces,
// ownership of the library's callbacks, disconnection.
#include "devices/remotego/remotego_adapter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/messages.h"

namespace {

using velqorn::RemoteGoAdapter;

std::wstring BinFolder()
{
    // Holds the executable's full path; a path longer than MAX_PATH is cut short, and the result
    // is built from the n characters written.
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // Keeps everything up to and including the last slash or backslash, so names can be appended
    // directly; with no separator, npos + 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The suite loads the simulator library once, and each test gets a fresh window; adapters read
// present, now, folder and log through lambdas, so a test can change these after creating an
// adapter.
class RemoteGoAdapterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The test drives this simulator through SignSim_Run scripts and reads its state through
        // GetDeviceStatus; the handle stays loaded for the whole suite.
        library = LoadLibraryW((BinFolder() + L"signsim\\Sign.dll").c_str());
        ASSERT_NE(library, nullptr);
        simRun = reinterpret_cast<int(__stdcall*)(const char*)>(
            reinterpret_cast<void*>(GetProcAddress(library, "SignSim_Run")));
        getStatus = reinterpret_cast<int32_t(__stdcall*)()>(
            reinterpret_cast<void*>(GetProcAddress(library, "GetDeviceStatus")));
        ASSERT_NE(simRun, nullptr);
        ASSERT_NE(getStatus, nullptr);
    }

    void SetUp() override
    {
        // A plain STATIC window is enough because it only receives the posted WM_SIGN_REMOTEGO
        // messages, and the tests read those straight from the queue.
        window = CreateWindowExW(0, L"STATIC", L"signing window", 0, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The adapters are destroyed first, so none still holds the window when it goes away.
        adapters.clear();
        DestroyWindow(window);
    }

    RemoteGoAdapter& NewAdapter()
    {
        RemoteGoAdapter::Environment env;
        env.padPresent = [this] { return present; };
        env.tickMs = [this] { return now; };
        env.log = [this](const std::wstring& line) { log.push_back(line); };
        // The folder is copied into the environment here, so changing it later affects only
        // adapters created after the change.
        env.libraryFolder = folder.empty() ? BinFolder() + L"signsim" : folder;
        // Each adapter sits behind a unique_ptr, so the references NewAdapter returns stay valid
        // as the vector grows, until TearDown or an explicit clear.
        adapters.push_back(std::make_unique<RemoteGoAdapter>(env));
        adapters.back()->SetWindow(window);
        return *adapters.back();
    }

    // Waits until n WM_SIGN_REMOTEGO messages have arrived; answers how many did.
    int PumpRemoteGo(int n, DWORD ms = 3000)
    {
        int seen = 0;
        // waited counts only the 5 ms sleeps, so the default 3000 allows at most 600 rounds; each
        // round drains every pending message, so the result can exceed n.
        for (DWORD waited = 0; waited < ms && seen < n; waited += 5) {
            MSG msg;
            // The messages are removed without being dispatched; the tests read the adapter's
            // events separately through PopEvent.
            while (PeekMessageW(&msg, window, WM_SIGN_REMOTEGO, WM_SIGN_REMOTEGO, PM_REMOVE))
                ++seen;
            if (seen < n)
                Sleep(5);
        }
        return seen;
    }

    static bool WaitStatus(int32_t value)
    {
        // 600 checks 5 ms apart give the simulator about three seconds to reach the wanted status.
        for (int i = 0; i < 600; ++i) {
            if (getStatus() == value)
                return true;
            Sleep(5);
        }
        return false;
    }

    static HMODULE library;
    static int(__stdcall* simRun)(const char*);
    static int32_t(__stdcall* getStatus)();
    HWND window = nullptr;
    bool present = true;
    uint64_t now = 1000;
    std::wstring folder;
    std::vector<std::wstring> log;
    std::vector<std::unique_ptr<RemoteGoAdapter>> adapters;
};
HMODULE RemoteGoAdapterTest::library = nullptr;
int(__stdcall* RemoteGoAdapterTest::simRun)(const char*) = nullptr;
int32_t(__stdcall* RemoteGoAdapterTest::getStatus)() = nullptr;

// Runs first: the library has not opened a pad yet, so its record is all zero.
TEST_F(RemoteGoAdapterTest, AZeroRecordGivesTheDefaultRangesAndStillConnects)
{
    // This relies on gtest running the tests in the order they are written, before any test sends
    // attach to the simulator.
    ASSERT_TRUE(WaitStatus(1));
    RemoteGoAdapter& a = NewAdapter();
    ASSERT_TRUE(a.TryConnect());
    EXPECT_EQ(a.XMax(), 42000u);
    EXPECT_EQ(a.YMax(), 29600u);
    EXPECT_EQ(a.PressureMax(), 8191u);
    EXPECT_TRUE(a.KeysRegistered());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], L"GetDeviceInfo failed (result=1).");
    EXPECT_EQ(log.back(), L"Connected: PenPower RemoteGo LCD Writing Pad (VID=256C PID=006D, "
                          L"X=42000 Y=29600 Pressure=8191).");
}

TEST_F(RemoteGoAdapterTest, StrokesAndKeysReachTheWindowQueue)
{
    // The script sets the pad's ranges and attaches it; the adapter should then report exactly
    // these values as its maxima.
    ASSERT_EQ(simRun("params 30000 20000 1023; attach"), 0);
    ASSERT_TRUE(WaitStatus(0));
    RemoteGoAdapter& a = NewAdapter();
    ASSERT_TRUE(a.TryConnect());
    EXPECT_EQ(a.XMax(), 30000u);
    EXPECT_EQ(a.YMax(), 20000u);
    EXPECT_EQ(a.PressureMax(), 1023u);

    // Two samples of a stroke, one beyond the pad's range, the pen lift, then the three keys.
    ASSERT_EQ(simRun("pen 15000 5000 512; pen 40000 20000 2000; pen 40000 20000 0;"
                     "key 0x100; key 0x1000; key 0x200; pen 0 0 0"),
              0);
    // The seven scripted inputs are expected to give six messages: the last pen 0 0 0, after the
    // lift, produces neither a message nor an event.
    ASSERT_EQ(PumpRemoteGo(6), 6) << "one message per input";

    PenEvent e;
    ASSERT_TRUE(a.PopEvent(e));
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.sample.state, 1);
    // Each value is divided by its maximum: 15000/30000 = 0.5, 5000/20000 = 0.25, and pressure
    // 512/1023.
    EXPECT_FLOAT_EQ(e.sample.x, 0.5f);
    EXPECT_FLOAT_EQ(e.sample.y, 0.25f);
    EXPECT_FLOAT_EQ(e.sample.pressure, 512.0f / 1023.0f);
    ASSERT_TRUE(a.PopEvent(e));
    // Values above the maximum are clamped: 40000 over 30000 gives 1.0, and pressure 2000 over
    // 1023 gives 1.0.
    EXPECT_FLOAT_EQ(e.sample.x, 1.0f);
    EXPECT_FLOAT_EQ(e.sample.y, 1.0f);
    EXPECT_FLOAT_EQ(e.sample.pressure, 1.0f);
    ASSERT_TRUE(a.PopEvent(e));
    EXPECT_FLOAT_EQ(e.sample.pressure, 0.0f);
    std::vector<int> kinds;
    while (a.PopEvent(e))
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int>{2, 3, 4})) << "cancel, re-sign, confirm";
}

TEST_F(RemoteGoAdapterTest, KeyBouncesUnknownKeysAndNegativeValues)
{
    RemoteGoAdapter& a = NewAdapter();
    ASSERT_TRUE(a.TryConnect());
    PenEvent e;
    struct Step {
        uint64_t at;
        int32_t code;
        int expectedKind;  // 0: dropped
    } steps[] = {
        {5000, 0x1E0, 2},
        {5199, 0x1E0, 0},  // 199 ms after the accepted press
        {5200, 0x1E0, 2},  // 200 ms after it
        {5201, 0x2E0, 4},  // another key has its own time
        {5300, 0x82, 0},   // a pen button is not one of the pad's keys
    };
    for (const Step& s : steps) {
        now = s.at;
        // Because the log is cleared at every step, only the last step's message remains for the
        // check after the loop.
        log.clear();
        // OnKey and OnTouch are static entry points, so calling them directly reaches whichever
        // adapter is currently connected.
        RemoteGoAdapter::OnKey(s.code);
        bool popped = a.PopEvent(e);
        // Repeats of the same code within 199 ms of the last accepted press are dropped; at 200 ms
        // the press is accepted again. Each code keeps its own time.
        EXPECT_EQ(popped ? e.kind : 0, s.expectedKind) << "code " << s.code << " at " << s.at;
    }
    EXPECT_EQ(log, (std::vector<std::wstring>{L"Ignoring unknown physical key code 0x82."}));

    // Negative coordinates and pressure are clamped to 0.
    RemoteGoAdapter::OnTouch(-5, -1, -100, -1);
    ASSERT_TRUE(a.PopEvent(e));
    EXPECT_EQ(e.kind, 1);
    EXPECT_FLOAT_EQ(e.sample.x, 0.0f);
    EXPECT_FLOAT_EQ(e.sample.y, 0.0f);
    EXPECT_FLOAT_EQ(e.sample.pressure, 0.0f);
    EXPECT_FALSE(a.PopEvent(e));
}

TEST_F(RemoteGoAdapterTest, OneOwnerAtATimeAndNothingLeftAfterDisconnect)
{
    RemoteGoAdapter& first = NewAdapter();
    RemoteGoAdapter& second = NewAdapter();
    ASSERT_TRUE(first.TryConnect());
    log.clear();
    // Callbacks are static, so only one adapter can own them; the second adapter is refused and
    // logs why until the first one lets go.
    EXPECT_FALSE(second.TryConnect());
    EXPECT_EQ(log, (std::vector<std::wstring>{L"Another adapter instance is already receiving callbacks."}));

    RemoteGoAdapter::OnTouch(1, 2, 3, -1);
    RemoteGoAdapter::OnTouch(4, 5, 6, -1);
    // The two touches queued just before this call must be purged by Disconnect, both as posted
    // messages and as pending events.
    first.Disconnect();
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, window, WM_SIGN_REMOTEGO, WM_SIGN_REMOTEGO, PM_NOREMOVE))
        << "no WM_SIGN_REMOTEGO of the adapter remains";
    PenEvent e;
    EXPECT_FALSE(first.PopEvent(e));
    RemoteGoAdapter::OnTouch(7, 8, 9, -1);  // the library's callbacks are gone; nothing queues
    EXPECT_FALSE(first.PopEvent(e));

    // Released ownership: the second one connects now.
    EXPECT_TRUE(second.TryConnect());
}

// The pad streams without pause while the signing window disconnects the adapter and
// destroys it: after Disconnect returns nothing of it is queued or posted, the library goes
// on delivering, and a new adapter connects and receives the stream.
TEST_F(RemoteGoAdapterTest, DisconnectAndDestroyWhileTheLibraryIsDelivering)
{
    ASSERT_EQ(simRun("params 30000 20000 1023; attach"), 0);
    ASSERT_TRUE(WaitStatus(0));
    std::atomic<bool> stop{false};
    std::atomic<int> batches{0};
    std::thread pen([&] {
        // Each batch sends ten samples in one script, so many deliveries arrive while Disconnect
        // and destruction are running.
        std::string batch;
        for (int i = 0; i < 10; ++i)
            batch += "pen " + std::to_string(100 + i) + " 200 300;";
        while (!stop.load()) {
            if (simRun(batch.c_str()) == 0)
                batches.fetch_add(1);
            Sleep(1);
        }
    });

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        RemoteGoAdapter& a = NewAdapter();
        ASSERT_TRUE(a.TryConnect());
        // Waits for five messages but only needs one, since the stream may be slow to start.
        ASSERT_GT(PumpRemoteGo(5), 0) << "the stream reaches the adapter";
        a.Disconnect();
        MSG msg;
        EXPECT_FALSE(PeekMessageW(&msg, window, WM_SIGN_REMOTEGO, WM_SIGN_REMOTEGO, PM_NOREMOVE))
            << "a message was posted after Disconnect returned";
        PenEvent e;
        EXPECT_FALSE(a.PopEvent(e));
        // Waits for two more whole batches to be accepted after Disconnect, so that deliveries
        // surely happen while no adapter is connected.
        int before = batches.load();
        while (batches.load() < before + 2)
            Sleep(1);  // the library delivers on, to nobody
        EXPECT_FALSE(PeekMessageW(&msg, window, WM_SIGN_REMOTEGO, WM_SIGN_REMOTEGO, PM_NOREMOVE));
        EXPECT_FALSE(a.PopEvent(e));
        adapters.clear();  // destroyed while the library keeps delivering
    }
    stop.store(true);
    pen.join();
    EXPECT_EQ(getStatus(), 0) << "the pad stayed open throughout";
}

TEST_F(RemoteGoAdapterTest, AbsentPadMissingLibraryOrWindowDoNotConnect)
{
    RemoteGoAdapter& a = NewAdapter();
    ASSERT_TRUE(a.TryConnect());
    present = false;
    // Even after a successful connect, a pad reported absent makes TryConnect fail and leaves the
    // adapter disconnected.
    EXPECT_FALSE(a.TryConnect());
    EXPECT_FALSE(a.IsConnected());

    present = true;
    folder = BinFolder() + L"no-such-folder";
    RemoteGoAdapter& b = NewAdapter();
    log.clear();
    EXPECT_FALSE(b.TryConnect());
    ASSERT_EQ(log.size(), 1u);
    // rfind starting at 0 tests for a prefix; the wide log line is narrowed character by character
    // only for the failure message.
    EXPECT_EQ(log[0].rfind(L"Could not load ", 0), 0u) << std::string(log[0].begin(), log[0].end());
    EXPECT_NE(log[0].find(L"no-such-folder\\Sign.dll (Win32 error="), std::wstring::npos);

    folder.clear();
    RemoteGoAdapter& c = NewAdapter();
    // Without a window to post to, the adapter refuses to connect.
    c.SetWindow(nullptr);
    EXPECT_FALSE(c.TryConnect());
}

TEST_F(RemoteGoAdapterTest, ALibraryWithoutKeyExportsGivesPenInputOnly)
{
    folder = BinFolder() + L"signstub_pen_only";
    // Held by the test too, so that it stays loaded when the adapter lets it go.
    HMODULE stub = LoadLibraryW((folder + L"\\Sign.dll").c_str());
    ASSERT_NE(stub, nullptr);
    RemoteGoAdapter& a = NewAdapter();
    ASSERT_TRUE(a.TryConnect());
    EXPECT_FALSE(a.KeysRegistered());
    EXPECT_EQ(a.XMax(), 1000u);
    EXPECT_EQ(a.YMax(), 500u);
    EXPECT_EQ(a.PressureMax(), 8191u) << "0 pressure levels take the default";
    EXPECT_EQ(log, (std::vector<std::wstring>{
                       L"Sign.dll key callback exports are unavailable; pen input remains "
                       L"available.",
                       L"Connected: PenPower RemoteGo LCD Writing Pad (VID=256C PID=006D, "
                       L"X=1000 Y=500 Pressure=8191)."}));

    auto touch = reinterpret_cast<int32_t(__stdcall*)(int32_t, int32_t, int32_t)>(
        reinterpret_cast<void*>(GetProcAddress(stub, "StubTouch")));
    auto mode = reinterpret_cast<int32_t(__stdcall*)()>(
        reinterpret_cast<void*>(GetProcAddress(stub, "StubMode")));
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(mode(), 1) << "driver mode is switched on at connection";
    EXPECT_EQ(touch(250, 500, 8191), 0) << "the adapter's callback answers 0";
    EXPECT_EQ(PumpRemoteGo(1), 1);
    PenEvent e;
    ASSERT_TRUE(a.PopEvent(e));
    // With ranges 1000 x 500 and the default pressure maximum: 250/1000 = 0.25, 500/500 = 1.0,
    // 8191/8191 = 1.0.
    EXPECT_FLOAT_EQ(e.sample.x, 0.25f);
    EXPECT_FLOAT_EQ(e.sample.y, 1.0f);
    EXPECT_FLOAT_EQ(e.sample.pressure, 1.0f);
    a.Disconnect();
    // The stub returns -1 once no touch callback is registered, which shows that Disconnect
    // removed it.
    EXPECT_EQ(touch(1, 1, 1), -1) << "the touch callback was unregistered";
    FreeLibrary(stub);
}

TEST_F(RemoteGoAdapterTest, ALibraryMissingARequiredExportIsNotUsed)
{
    folder = BinFolder() + L"signstub_broken";
    RemoteGoAdapter& a = NewAdapter();
    EXPECT_FALSE(a.TryConnect());
    EXPECT_EQ(log, (std::vector<std::wstring>{
                       L"Sign.dll is missing one or more required touch exports."}));
    // GetModuleHandleW returns null only when no module by that path is loaded in the process.
    EXPECT_EQ(GetModuleHandleW((folder + L"\\Sign.dll").c_str()), nullptr)
        << "the library is unloaded at once";
}

}  // namespace
