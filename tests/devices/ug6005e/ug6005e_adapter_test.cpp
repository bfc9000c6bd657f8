// The UG-6005E adapter under Wine against the stand-in ZCSignDll.dll: connection in
// standby, sessions, record batches and their faults, and an SDK that fails or hangs in
// each of its calls.
#include "devices/ug6005e/ug6005e_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/messages.h"
#include "win_driver.h"
#include "zcsign_control.h"

using namespace velqorn;

namespace {

struct Sim {
    HMODULE module = nullptr;
    decltype(&ZcSimReset) reset = nullptr;
    decltype(&ZcSimScript) script = nullptr;
    decltype(&ZcSimReleaseHangs) release = nullptr;
    decltype(&ZcSimCalls) calls = nullptr;
    decltype(&ZcSimCallerThreads) callerThreads = nullptr;
    decltype(&ZcSimWindow) window = nullptr;
    decltype(&ZcSimMode) mode = nullptr;
    decltype(&ZcSimPostBatch) post = nullptr;
    decltype(&ZcSimInfoBytes) infoBytes = nullptr;
};

std::wstring SimFolder() {
    return testing_win::ExecutableFolder() + L"\\zcsign";
}

// The test keeps its own reference, so the stand-in's counts survive the adapter's unloads.
Sim& TheSim() {
    static Sim sim = [] {
        Sim s;
        s.module = LoadLibraryW((SimFolder() + L"\\ZCSignDll.dll").c_str());
        if (!s.module) return s;
        auto get = [&](const char* name) { return GetProcAddress(s.module, name); };
        s.reset = reinterpret_cast<decltype(s.reset)>(get("ZcSimReset"));
        s.script = reinterpret_cast<decltype(s.script)>(get("ZcSimScript"));
        s.release = reinterpret_cast<decltype(s.release)>(get("ZcSimReleaseHangs"));
        s.calls = reinterpret_cast<decltype(s.calls)>(get("ZcSimCalls"));
        s.callerThreads = reinterpret_cast<decltype(s.callerThreads)>(get("ZcSimCallerThreads"));
        s.window = reinterpret_cast<decltype(s.window)>(get("ZcSimWindow"));
        s.mode = reinterpret_cast<decltype(s.mode)>(get("ZcSimMode"));
        s.post = reinterpret_cast<decltype(s.post)>(get("ZcSimPostBatch"));
        s.infoBytes = reinterpret_cast<decltype(s.infoBytes)>(get("ZcSimInfoBytes"));
        return s;
    }();
    return sim;
}

const HidDeviceRecord kPad{0x28BD, 0x6005, L"", L"USB Input Device", L"ZC-0042"};

struct Got {
    int32_t kind;
    float x, y, pressure;
    bool operator==(const Got& o) const {
        return kind == o.kind && x == o.x && y == o.y && pressure == o.pressure;
    }
};
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{" << g.kind << "," << g.x << "," << g.y << "," << g.pressure << "}";
}

class Ug6005eAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TheSim().module, nullptr) << "stand-in ZCSignDll.dll not found";
        sim().reset();
        window = CreateWindowExW(0, L"STATIC", L"signing", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        adapter = std::make_unique<Ug6005eAdapter>(Env(SimFolder()));
        adapter->SetWindow(window);
    }
    void TearDown() override {
        if (TheSim().module) sim().release();
        adapter.reset();
        if (window) DestroyWindow(window);
    }
    Sim& sim() { return TheSim(); }

    Ug6005eAdapter::Environment Env(const std::wstring& folder) {
        Ug6005eAdapter::Environment env;
        env.devices = [this] { return devices; };
        env.tickMs = [this] { return now; };
        env.log = [this](const std::wstring& line) {
            std::lock_guard<std::mutex> lock(logLock);
            logs.push_back(line);
        };
        env.libraryFolder = folder;
        return env;
    }
    bool Logged(const std::wstring& line) {
        std::lock_guard<std::mutex> lock(logLock);
        return std::count(logs.begin(), logs.end(), line) > 0;
    }
    int Count(const std::wstring& line) {
        std::lock_guard<std::mutex> lock(logLock);
        return static_cast<int>(std::count(logs.begin(), logs.end(), line));
    }
    // Drains the adapter on each WM_SIGN_UG6005E, as the signing window does, until `count`
    // events arrived or the time is up.
    std::vector<Got> Take(size_t count, DWORD ms = 5000) {
        std::vector<Got> got;
        const DWORD start = GetTickCount();
        MSG msg;
        while (got.size() < count && GetTickCount() - start < ms) {
            if (PeekMessageW(&msg, window, WM_SIGN_UG6005E, WM_SIGN_UG6005E, PM_REMOVE)) {
                PenEvent e;
                while (adapter->PopEvent(e))
                    got.push_back({e.kind, e.sample.x, e.sample.y, e.sample.pressure});
                continue;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
        }
        return got;
    }
    bool Connect() {
        devices = {kPad};
        return adapter->UpdatePresence();
    }
    bool Post(const std::vector<ZcRecord>& records, int32_t size = 16) {
        std::vector<uint8_t> bytes(records.size() * size, 0xAB);
        for (size_t i = 0; i < records.size(); ++i)
            memcpy(bytes.data() + i * size, &records[i], sizeof(ZcRecord));
        return sim().post(size, bytes.data(), static_cast<uint32_t>(records.size()), kZcSimRecords);
    }

    HWND window = nullptr;
    std::vector<HidDeviceRecord> devices;
    uint64_t now = 100000;
    std::mutex logLock;
    std::vector<std::wstring> logs;
    std::unique_ptr<Ug6005eAdapter> adapter;
};

TEST_F(Ug6005eAdapterTest, ConnectsInStandbyAndTurnsBatchesIntoEvents) {
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(
        Logged(L"Connected in illuminated standby (VID=28BD PID=6005, product=\"UG-6005E\", "
               L"serial=\"ZC-0042\", X=2400 Y=1480 Pressure=4096)."));
    EXPECT_EQ(adapter->WorkerState(), kUgWorkerStandby);
    EXPECT_EQ(sim().mode(), 0);
    EXPECT_EQ(sim().window(), adapter->WorkerWindow());
    EXPECT_FALSE(IsWindowVisible(adapter->WorkerWindow()));
    EXPECT_FALSE(adapter->IsSessionInUse());
    // Present and connected: no new attempt.
    EXPECT_TRUE(adapter->UpdatePresence());
    EXPECT_EQ(sim().calls(kZcSimInitalize), 1);

    ASSERT_TRUE(adapter->StartSession());
    EXPECT_TRUE(adapter->IsSessionActive());
    EXPECT_TRUE(adapter->StartSession());  // already active: no rebuild
    EXPECT_EQ(sim().calls(kZcSimInitalize), 2);

    ASSERT_TRUE(Post({{0, 1400, 889, 2048}, {0, 2600, 149, 5000}, {3, 0, 0, 0}}));
    EXPECT_EQ(Take(3), (std::vector<Got>{
                           {1, 0.5f, 0.5f, 0.5f}, {1, 1.0f, 0.0f, 1.0f}, {1, 1.0f, 0.0f, 0.0f}}));
    ASSERT_TRUE(Post({{0, 100, 2000, 0}, {2, 0, 0, 0}, {0, 1400, 889, 1}}, 20));
    EXPECT_EQ(Take(3), (std::vector<Got>{
                           {1, 0.0f, 1.0f, 1.0f / 4096}, {1, 0.0f, 1.0f, 0.0f}, {3, 0, 0, 0}}));
    EXPECT_EQ(adapter->WorkerState(), kUgWorkerEnded);
    EXPECT_TRUE(adapter->IsSessionInUse());
    EXPECT_FALSE(adapter->IsSessionActive());

    // The next signature: the SDK is cleared and bound again.
    ASSERT_TRUE(adapter->RestartSession());
    EXPECT_EQ(sim().calls(kZcSimClearContent), 2);
    EXPECT_TRUE(adapter->IsSessionActive());
    ASSERT_TRUE(adapter->ReturnToStandbyResult());
    EXPECT_EQ(adapter->WorkerState(), kUgWorkerStandby);
    EXPECT_TRUE(adapter->ReturnToStandbyResult());  // already there
    EXPECT_EQ(sim().calls(kZcSimInitalize), 4);
}

TEST_F(Ug6005eAdapterTest, FaultyBatchesAreLoggedAndLoseNothingAfterThem) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(adapter->StartSession());
    struct Case {
        const char* name;
        uint32_t count;
        int32_t address;
        std::wstring line;
    } cases[] = {
        {"null", 3, kZcSimNull, L""},
        {"unreadable", 3, kZcSimUnreadable, L"Ignoring an unreadable SDK record pointer."},
        {"over-long", 4097, kZcSimRecords,
         L"Ignoring an SDK record batch whose count exceeds 4096."},
        {"unknown type", 1, kZcSimRecords, L"Ignoring unknown SDK record type 4."},
    };
    std::vector<ZcRecord> records(4097, ZcRecord{0, 1400, 889, 2048});
    records[0].type = 4;
    for (const Case& c : cases) {
        logs.clear();
        ASSERT_TRUE(sim().post(16, records.data(), c.count, c.address)) << c.name;
        // A good batch after it: its events show that the worker went on.
        ASSERT_TRUE(Post({{0, 2600, 1629, 4096}}));
        EXPECT_EQ(Take(1), (std::vector<Got>{{1, 1.0f, 1.0f, 1.0f}})) << c.name;
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line)) << c.name;
        }
        EXPECT_EQ(logs.size(), c.line.empty() ? 0u : 1u) << c.name;
    }
    // A batch of exactly 4096 records is taken whole.
    records[0].type = 0;
    ASSERT_TRUE(sim().post(16, records.data(), 4096, kZcSimRecords));
    EXPECT_EQ(Take(4096).size(), 4096u);
}

TEST_F(Ug6005eAdapterTest, StandbyKeysRebuildTheStandbyScreenOnce) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Post({{1, 0, 0, 0}, {2, 0, 0, 0}, {5, 0, 0, 0}, {0, 1400, 889, 10}}));
    ASSERT_TRUE(testing_win::WaitUntil([&] { return sim().calls(kZcSimInitalize) == 2; }, 5000));
    // A command goes through the worker's queue after anything the batch asked for.
    ASSERT_TRUE(adapter->StartSession());
    EXPECT_EQ(sim().calls(kZcSimInitalize), 3);
    EXPECT_EQ(sim().calls(kZcSimClearContent), 2);
    EXPECT_TRUE(Take(1, 200).empty());  // standby queued no events
}

TEST_F(Ug6005eAdapterTest, StartUpFailuresAreRetriedEvery3000Ms) {
    testing_win::TempFolder empty;
    struct Case {
        const char* name;
        std::wstring folder;
        int32_t call, result;
        std::wstring line;
        int finalizes;
    } cases[] = {
        {"missing library", empty.Path(), kZcSimInitalize, 0,
         L"ZCSignDll.dll is missing from the executable directory.", 0},
        {"initialise fails", SimFolder(), kZcSimInitalize, 7, L"ZCInitalize failed (result=7).", 0},
        {"mode fails", SimFolder(), kZcSimSetMode, 3, L"ZCSetMode(0) failed (result=3).", 1},
    };
    for (const Case& c : cases) {
        adapter.reset();  // the previous case's worker finalizes before the counts restart
        sim().reset();
        logs.clear();
        sim().script(c.call, c.result, 0);
        adapter = std::make_unique<Ug6005eAdapter>(Env(c.folder));
        adapter->SetWindow(window);
        EXPECT_FALSE(Connect()) << c.name;
        EXPECT_TRUE(Logged(c.line)) << c.name;
        EXPECT_TRUE(
            Logged(L"The SDK worker could not initialize; only UG-6005E support is "
                   L"unavailable."))
            << c.name;
        EXPECT_EQ(sim().calls(kZcSimFinalize), c.finalizes) << c.name;
        const int inits = sim().calls(kZcSimInitalize);
        now += 2999;
        EXPECT_FALSE(adapter->UpdatePresence()) << c.name;
        EXPECT_EQ(sim().calls(kZcSimInitalize), inits) << c.name;
        sim().script(c.call, 0, 0);
        now += 1;
        EXPECT_EQ(adapter->UpdatePresence(), c.folder == SimFolder()) << c.name;
    }
}

TEST_F(Ug6005eAdapterTest, UnplugFinalizesAndAQuickReplugReconnects) {
    ASSERT_TRUE(Connect());
    devices.clear();
    EXPECT_FALSE(adapter->UpdatePresence());
    EXPECT_TRUE(Logged(L"Disconnected and finalized the SDK worker."));
    EXPECT_EQ(sim().calls(kZcSimFinalize), 1);
    EXPECT_EQ(adapter->WorkerWindow(), nullptr);
    now += 100;
    EXPECT_TRUE(Connect());
    EXPECT_EQ(sim().calls(kZcSimInitalize), 2);
}

// The SDK is called on the worker thread that owns its window, and on no other: at start-up,
// in every session command and at the finalizing shutdown.
TEST_F(Ug6005eAdapterTest, EverySdkCallIsMadeOnTheWorkerThread) {
    ASSERT_TRUE(Connect());
    const DWORD worker = GetWindowThreadProcessId(adapter->WorkerWindow(), nullptr);
    ASSERT_NE(worker, 0u);
    ASSERT_NE(worker, GetCurrentThreadId());
    ASSERT_TRUE(adapter->StartSession());
    ASSERT_TRUE(adapter->RestartSession());
    ASSERT_TRUE(adapter->ReturnToStandbyResult());
    devices.clear();
    EXPECT_FALSE(adapter->UpdatePresence());
    ASSERT_TRUE(Logged(L"Disconnected and finalized the SDK worker."));
    for (int32_t call = 0; call < kZcSimCallCount; ++call)
        EXPECT_GT(sim().calls(call), 0) << "entry point " << call << " was not called";

    DWORD threads[8] = {};
    const int32_t count = sim().callerThreads(threads, 8);
    EXPECT_EQ(std::vector<DWORD>(threads, threads + std::min<int32_t>(count, 8)),
              std::vector<DWORD>{worker});
}

TEST_F(Ug6005eAdapterTest, ACsPadWithTheSameProductIdIsNotAUg6005e) {
    devices = {{0x28BD, 0x6005, L"UGEE Cs06 Signature Pad", L"", L"X"}};
    EXPECT_FALSE(adapter->UpdatePresence());
    EXPECT_EQ(sim().calls(kZcSimInitalize), 0);
}

TEST_F(Ug6005eAdapterTest, ShutdownKeepsTheStandbyScreenWithoutFinalizing) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(adapter->StartSession());
    ASSERT_TRUE(Post({{0, 1400, 889, 2048}}));
    const int finalizes = sim().calls(kZcSimFinalize);
    adapter->ShutdownPreservingStandby();
    // Command 3 rebuilt the standby state once (one finalize inside the rebuild); the quit
    // left the SDK bound.
    EXPECT_EQ(sim().calls(kZcSimFinalize), finalizes + 1);
    EXPECT_EQ(sim().calls(kZcSimClearContent), 2);
    EXPECT_NE(sim().window(), nullptr);
    EXPECT_TRUE(Logged(L"The SDK worker exited while preserving the illuminated standby screen."));
    EXPECT_FALSE(adapter->IsConnected());
    // Nothing of the ended session reaches the window.
    PenEvent e;
    EXPECT_FALSE(adapter->PopEvent(e));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, window, WM_SIGN_UG6005E, WM_SIGN_UG6005E, PM_REMOVE));
    adapter.reset();  // destroying the adapter now finalizes nothing more
    EXPECT_EQ(sim().calls(kZcSimFinalize), finalizes + 1);
}

// An SDK that hangs in one call: the adapter answers within the bound, the late result is
// discarded, and no second worker starts while the hung one lives.
TEST_F(Ug6005eAdapterTest, AHangingSdkCallIsBoundedAndDetached) {
    struct Case {
        const char* name;
        int32_t call;
        std::wstring line;
    } cases[] = {
        {"initialise", kZcSimInitalize,
         L"SDK worker startup timed out; the detached context is retained for process safety."},
        {"set mode", kZcSimSetMode,
         L"SDK worker startup timed out; the detached context is retained for process safety."},
        {"clear", kZcSimClearContent, L"An SDK worker command timed out."},
        {"finalize", kZcSimFinalize,
         L"SDK shutdown timed out; the detached context is retained for process safety."},
    };
    for (const Case& c : cases) {
        adapter.reset();  // the previous case's worker finalizes before the counts restart
        sim().reset();
        logs.clear();
        now += 10000;
        adapter = std::make_unique<Ug6005eAdapter>(Env(SimFolder()));
        adapter->SetWindow(window);
        const bool atStartUp = c.call == kZcSimInitalize || c.call == kZcSimSetMode;
        if (!atStartUp) {
            ASSERT_TRUE(Connect()) << c.name;
        }
        if (c.call == kZcSimClearContent) {
            ASSERT_TRUE(adapter->StartSession()) << c.name;
        }
        sim().script(c.call, 0, -1);
        const DWORD start = GetTickCount();
        if (atStartUp) {
            EXPECT_FALSE(Connect()) << c.name;
        } else if (c.call == kZcSimClearContent) {
            EXPECT_FALSE(adapter->RestartSession()) << c.name;
        } else {
            devices.clear();
            EXPECT_FALSE(adapter->UpdatePresence()) << c.name;
        }
        // One bounded wait, or two for a shutdown (the command, then the thread's end).
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_TRUE(Logged(c.line)) << c.name;
        EXPECT_LT(elapsed, c.call == kZcSimFinalize ? 11500u : 6500u) << c.name;
        EXPECT_GE(elapsed, 4900u) << c.name;
        if (c.call == kZcSimClearContent) {
            // Unplugged: the quit command waits behind the hang, and the worker is detached.
            devices.clear();
            EXPECT_FALSE(adapter->UpdatePresence()) << c.name;
            EXPECT_TRUE(
                Logged(L"SDK shutdown timed out; the detached context is retained for "
                       L"process safety."))
                << c.name;
        }
        EXPECT_FALSE(adapter->IsConnected()) << c.name;
        ASSERT_TRUE(adapter->DetachedWorkerAlive()) << c.name;

        // Present again: no new worker while the hung one lives, and one line about it.
        devices = {kPad};
        const int inits = sim().calls(kZcSimInitalize);
        for (int i = 0; i < 2; ++i) {
            now += 3000;
            EXPECT_FALSE(adapter->UpdatePresence()) << c.name;
        }
        EXPECT_EQ(sim().calls(kZcSimInitalize), inits) << c.name;
        EXPECT_EQ(Count(L"A detached SDK worker is still running; reconnecting once it has ended."),
                  1)
            << c.name;

        // The SDK comes back: the detached worker ends and the pad reconnects.
        sim().script(c.call, 0, 0);
        sim().release();
        ASSERT_TRUE(testing_win::WaitUntil([&] { return !adapter->DetachedWorkerAlive(); }, 5000))
            << c.name;
        now += 3000;
        EXPECT_TRUE(adapter->UpdatePresence()) << c.name;
    }
}

// ZCInitalize fills its output block; an SDK version that writes more than the documented
// 128 bytes changes nothing of the worker's own state.
TEST_F(Ug6005eAdapterTest, AnSdkWritingPastItsInfoBlockLeavesTheWorkerIntact) {
    sim().infoBytes(512);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(adapter->StartSession()) << "the worker is gone";
    ASSERT_TRUE(adapter->RestartSession());
    ASSERT_TRUE(Post({{0, 1400, 889, 2048}}));
    EXPECT_EQ(Take(1), (std::vector<Got>{{1, 0.5f, 0.5f, 0.5f}}));
    // Unplugged: the worker finalizes, so it did not take itself for a display-preserving
    // or detached one.
    devices.clear();
    EXPECT_FALSE(adapter->UpdatePresence());
    EXPECT_TRUE(Logged(L"Disconnected and finalized the SDK worker."));
    EXPECT_EQ(sim().calls(kZcSimFinalize), 3);  // two rebuilds and the unplugging
    EXPECT_EQ(sim().window(), nullptr);
}

// The display-preserving shutdown with the SDK hanging in the standby rebuild, under an
// overall limit (the end of a Windows session): the shutdown gives up within the limit and
// detaches the worker, which, once the SDK returns, still leaves the SDK bound (no
// ZCFinalize) so that the pad keeps its standby screen.
TEST_F(Ug6005eAdapterTest, AWorkerDetachedInTheStandbyShutdownStillSkipsZCFinalize) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(adapter->StartSession());
    sim().script(kZcSimClearContent, 0, -1);
    const DWORD start = GetTickCount();
    adapter->ShutdownPreservingStandby(300);
    EXPECT_LT(GetTickCount() - start, 4000u) << "the overall limit was not kept";
    EXPECT_TRUE(Logged(L"An SDK worker command timed out."));
    EXPECT_TRUE(Logged(L"Could not refresh the illuminated standby screen before application "
                       L"shutdown."));
    EXPECT_TRUE(
        Logged(L"SDK shutdown timed out; the detached context is retained for process safety."));
    ASSERT_TRUE(adapter->DetachedWorkerAlive());

    const int finalizes = sim().calls(kZcSimFinalize);
    sim().script(kZcSimClearContent, 0, 0);
    sim().release();
    ASSERT_TRUE(testing_win::WaitUntil([&] { return !adapter->DetachedWorkerAlive(); }, 5000));
    // The rebuild that was under way finalized and bound the SDK again; the worker's end
    // left it bound.
    EXPECT_EQ(sim().calls(kZcSimFinalize), finalizes + 1);
    EXPECT_NE(sim().window(), nullptr) << "the detached worker finalized the SDK";
    EXPECT_EQ(sim().mode(), 0);
}


}  // namespace
