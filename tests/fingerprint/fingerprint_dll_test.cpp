// The capture engine on the real libraries under Wine: the stand-in ZAZAPIt.dll and Ridgal.dll
// and Ridgeon.dll over its simulated scanner, reporting to a window of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "fingerprint/fingerprint_host_win.h"
#include "fpscan_sim.h"

using namespace fingerprint;

namespace {

// The scanner folders are appended straight onto this path with no separator, as in L"fpscan", so
// the tests rely on the trailing backslash it returns.
std::wstring BinFolder() {
    const std::wstring exe = ModulePath(L"");
    return exe;  // ends in a backslash
}

// One scanner folder with its stand-ins' script entry points.
struct Folder {
    explicit Folder(const wchar_t* name) : path(BinFolder() + name) {}
    std::wstring path;
};

template <class Fn>
Fn Entry(const std::wstring& dll, const char* name) {
    HMODULE module = LoadLibraryW(dll.c_str());  // kept for the whole run: state survives
    EXPECT_NE(module, nullptr) << "cannot load a stand-in";
    // The FARPROC passes through void* on its way to the entry point's own function type.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

// One WM_FP_EVENT as posted: wParam holds the event kind (kFpNewImage, kFpComplete and so on) and
// lParam the generation of the capture that posted it.
struct Event {
    WPARAM event;
    LPARAM generation;
};

class FingerprintDllTest : public ::testing::Test {
protected:
    // Runs once before any test in the suite. The settings go into this process's environment,
    // which the DLLs loaded later read from the same process.
    static void SetUpTestSuite() {
        SetEnvironmentVariableW(L"RIDGEON_SIM", L"E");
        SetEnvironmentVariableW(L"RIDGEON_SIM_EXCHANGE_MS", L"2");
    }
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"fp", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // The four entry points come from the complete fpscan folder, even when a test later
        // builds its capture on another folder.
        const std::wstring all = BinFolder() + L"fpscan\\";
        zazScript_ = Entry<SimScriptFn>(all + L"ZAZAPIt.dll", "ZazSim_Script");
        zazCount_ = Entry<SimCountFn>(all + L"ZAZAPIt.dll", "ZazSim_Count");
        ridgalScript_ = Entry<SimScriptFn>(all + L"Ridgal.dll", "RidgalSim_Script");
        ridgalCount_ = Entry<SimCountFn>(all + L"Ridgal.dll", "RidgalSim_Count");
        ASSERT_TRUE(zazScript_ && zazCount_ && ridgalScript_ && ridgalCount_);
        zazScript_("");
        ridgalScript_("");
    }
    void TearDown() override {
        // The capture is destroyed first, while the window it posts to still exists.
        capture_.reset();
        if (window_) DestroyWindow(window_);
    }

    // Replaces any earlier capture, destroying it, with a new engine that reports to window_ and
    // loads its libraries from the named folder.
    void Make(const wchar_t* folder = L"fpscan") {
        capture_ = MakeFingerprintCapture(window_, BinFolder() + folder);
    }

    // Collects WM_FP_EVENT until one that ends a capture (2, 3 or 4) or until `count` events.
    std::vector<Event> Pump(size_t count = 1000, DWORD timeoutMs = 20000) {
        // Events are kept in arrival order, so the expected kind sequences can be compared as
        // vectors.
        std::vector<Event> events;
        const DWORD start = GetTickCount();
        for (;;) {
            MSG msg;
            // Only WM_FP_EVENT for window_ is taken from the queue. A kind other than kFpNewImage
            // returns at once, as does reaching `count`. For example, Pump(3) on 1,1,1,2 returns
            // 1,1,1.
            while (PeekMessageW(&msg, window_, WM_FP_EVENT, WM_FP_EVENT, PM_REMOVE)) {
                events.push_back({msg.wParam, msg.lParam});
                if (msg.wParam != kFpNewImage || events.size() >= count) return events;
            }
            // The unsigned subtraction still gives the elapsed time when GetTickCount wraps.
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeoutMs) return events;
            // Sleeps until a posted message arrives or the time left runs out. With timeoutMs 300
            // and 120 already spent, it waits at most 180 ms.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent, QS_POSTMESSAGE);
        }
    }
    // What arrives within a short while after a capture has ended.
    std::vector<Event> Stragglers() { return Pump(1000, 300); }

    // Drops the generations so a whole run compares as a list of kinds.
    static std::vector<WPARAM> Kinds(const std::vector<Event>& events) {
        std::vector<WPARAM> kinds;
        for (const auto& e : events) kinds.push_back(e.event);
        return kinds;
    }

    HWND window_ = nullptr;
    std::unique_ptr<FingerprintCapture> capture_;
    SimScriptFn zazScript_ = nullptr, ridgalScript_ = nullptr;
    SimCountFn zazCount_ = nullptr, ridgalCount_ = nullptr;
};

}  // namespace

// Each case loads a fresh ZAZ script with an empty Ridgal one and builds a new engine. Only a pass
// that delivers 73728 bytes, the full 256 x 288 image, completes. A run that never gets one ends
// with kind 4 after three image reads.
TEST_F(FingerprintDllTest, ZazAcceptedOnEachPass) {
    const struct {
        const char* name;
        const char* script;
        std::vector<WPARAM> events;
        int getImageCalls;
    } cases[] = {
        {"first pass", "image=2,2,0;handle=0x123456789", {1, 2}, 3},
        {"second pass", "image=9,0;text=no finger read", {1, 2}, 2},
        {"third pass", "bytes=73727,73727,73728", {1, 2}, 3},
        {"never complete", "bytes=73727", {4}, 3},
        {"errors with a text that fills the buffer", "image=9;text=*", {4}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zazScript_(c.script);
        ridgalScript_("");
        Make();
        ASSERT_TRUE(capture_->StartCapture());
        // The generation is read right after starting, and every event of this capture must carry
        // it.
        const LPARAM generation = static_cast<LPARAM>(capture_->Generation());
        const std::vector<Event> events = Pump();
        EXPECT_EQ(Kinds(events), c.events);
        for (const auto& e : events) EXPECT_EQ(e.generation, generation);
        // Nothing may follow the ending event within the 300 ms that Stragglers waits.
        EXPECT_TRUE(Stragglers().empty());
        capture_->StopCapture();  // joins the worker: its last calls are done
        EXPECT_EQ(zazCount_("getimage"), c.getImageCalls);
        EXPECT_EQ(zazCount_("openhandles"), 0) << "every opened handle is closed";
        EXPECT_EQ(zazCount_("badclose"), 0) << "the handle keeps all its bits";
        EXPECT_EQ(ridgalCount_("begin"), 0) << "LIVESCAN is not tried";
        // The image is checked only when the run ended with kFpComplete (2).
        if (c.events.back() == kFpComplete) {
            int w = 0, h = 0;
            capture_->GetImageSize(&w, &h);
            EXPECT_EQ(w, 256);
            EXPECT_EQ(h, 288);
            EXPECT_EQ(capture_->GetImageSource(), ImageSource::Zaz288);
            const std::vector<uint8_t> image = capture_->CopyImage();
            // 256 x 288 = 73728 bytes, one byte per pixel.
            ASSERT_EQ(image.size(), size_t{73728});
            EXPECT_EQ(image[0], 0);
            EXPECT_EQ(image[4], 255);
            EXPECT_EQ(image[73727], 255);
        }
        // Destroying the engine here means the next case starts with a new one.
        capture_.reset();
    }
}

// Uses the host directly, with no capture or worker, to read the ZAZ error text for code 7 under
// each script.
TEST_F(FingerprintDllTest, ZazErrorTextsAreTerminatedAndConverted) {
    const struct {
        const char* script;
        std::wstring text;
    } cases[] = {
        {"text=sensor timeout", L"sensor timeout"},
        {"", L""},
        {"text=*", std::wstring(1023, L'E')},
    };
    auto host = MakeWindowsFingerprintHost(BinFolder() + L"fpscan");
    ASSERT_TRUE(host->BindZaz());
    for (const auto& c : cases) {
        zazScript_(c.script);
        // A script whose text fills the buffer comes back as exactly 1023 characters.
        EXPECT_EQ(host->ZazErrorText(7), c.text) << c.script;
    }
    // Once the libraries are unloaded, the text call and the image call both fall back to their
    // unbound results.
    host->UnloadAll();
    EXPECT_EQ(host->ZazErrorText(7), L"") << "no text without the library";
    EXPECT_EQ(host->ZazGetImage(nullptr), 1) << "an unbound ZAZ call reads as a failure";
}

// ZAZ fails to open for both types tried, so the engine turns to LIVESCAN. Scores 30 and 59 each
// post an image, and the third score, 60, completes: 1,1,1,2.
TEST_F(FingerprintDllTest, LivescanThresholdReached) {
    zazScript_("open=-1");  // no ZAZ module attached
    ridgalScript_("score=30,59,60");
    Make();
    ASSERT_TRUE(capture_->StartCapture());
    const LPARAM generation = static_cast<LPARAM>(capture_->Generation());
    const std::vector<Event> events = Pump();
    EXPECT_EQ(Kinds(events), (std::vector<WPARAM>{1, 1, 1, 2}));
    for (const auto& e : events) EXPECT_EQ(e.generation, generation);
    capture_->StopCapture();  // joins the worker: the session has been closed
    EXPECT_EQ(zazCount_("open"), 2) << "types 0 and 2";
    EXPECT_EQ(ridgalCount_("begin"), 1);
    EXPECT_EQ(ridgalCount_("score"), 3);
    EXPECT_EQ(ridgalCount_("end"), 1) << "the session ends with the attempt";
    int w = 0, h = 0;
    capture_->GetImageSize(&w, &h);
    EXPECT_EQ(w, 256);
    // A LIVESCAN image is 256 x 360, which gives the 92160 bytes checked below.
    EXPECT_EQ(h, 360);
    EXPECT_EQ(capture_->GetImageSource(), ImageSource::Livescan);
    const std::vector<uint8_t> image = capture_->CopyImage();
    ASSERT_EQ(image.size(), size_t{92160});
    int dark = 0;
    // Pixels below 128 count as dark.
    for (uint8_t p : image) dark += p < 128;
    EXPECT_GT(dark, 1000) << "the simulated finger's ridges";
}

TEST_F(FingerprintDllTest, LivescanNeverReachedUntilStopped) {
    zazScript_("open=-1");
    ridgalScript_("score=0,40;result=0,1");
    Make();
    ASSERT_TRUE(capture_->StartCapture());
    const LPARAM generation = static_cast<LPARAM>(capture_->Generation());
    // Pump(3) returns after three images, while the capture is still running.
    const std::vector<Event> events = Pump(3);
    ASSERT_EQ(Kinds(events), (std::vector<WPARAM>{1, 1, 1}));
    for (const auto& e : events) EXPECT_EQ(e.generation, generation);
    capture_->StopCapture();
    EXPECT_FALSE(capture_->IsBusy());
    // Stopping retires the generation, so any late event with it can be recognised as stale.
    EXPECT_FALSE(capture_->IsCurrentGeneration(static_cast<uint32_t>(generation)));
    // StopCapture itself ends the LIVESCAN session once.
    EXPECT_EQ(ridgalCount_("end"), 1);
    for (const auto& e : Stragglers()) {
        EXPECT_EQ(e.event, kFpNewImage) << "a stopped capture announces no outcome";
        EXPECT_EQ(e.generation, generation);
    }
    // Closing the scanner after a stop must not end the session a second time.
    capture_->CloseScanner();
    EXPECT_EQ(ridgalCount_("end"), 1) << "closed once";
}

TEST_F(FingerprintDllTest, StopWhileZazWaitsForAFinger) {
    zazScript_("image=2;delay=50");
    Make();
    ASSERT_TRUE(capture_->StartCapture());
    while (zazCount_("getimage") < 2) Sleep(10);
    // The wait above makes sure the worker is already inside its ZAZ read loop. The stop must then
    // return in under a second, even though each read is scripted to take time.
    const DWORD before = GetTickCount();
    capture_->StopCapture();
    EXPECT_LT(GetTickCount() - before, 1000u);
    EXPECT_TRUE(Stragglers().empty());
    EXPECT_EQ(zazCount_("openhandles"), 0);
}

// Each folder holds a different set of the libraries. Without a usable ZAZAPIt.dll the engine uses
// LIVESCAN alone, and when that is unusable too, the only event is kind 3.
TEST_F(FingerprintDllTest, MissingLibraries) {
    const struct {
        const wchar_t* folder;
        std::vector<WPARAM> events;
    } cases[] = {
        {L"fpscan_none", {3}},         // neither scanner
        {L"fpscan_noquality", {3}},    // Ridgeon.dll without its quality judge
        {L"fpscan_livescan", {1, 2}},  // no ZAZAPIt.dll: LIVESCAN alone
        {L"fpscan_badzaz", {1, 2}},    // a ZAZAPIt.dll without its exports: LIVESCAN
        {L"fpscan_badridgeon", {3}},   // a Ridgeon.dll without the LIVESCAN exports
        {L"fpscan_badquality", {3}},   // a Ridgal.dll without the quality exports
    };
    for (const auto& c : cases) {
        // Widens nothing: each wide character is narrowed on its own, which works for these ASCII
        // folder names.
        SCOPED_TRACE(std::string(c.folder, c.folder + wcslen(c.folder)));
        Make(c.folder);
        ASSERT_TRUE(capture_->StartCapture());
        const LPARAM generation = static_cast<LPARAM>(capture_->Generation());
        std::vector<Event> events = Pump();
        // Appending the stragglers makes any event after the ending one fail the comparison.
        for (const auto& e : Stragglers()) events.push_back(e);
        EXPECT_EQ(Kinds(events), c.events);
        for (const auto& e : events) EXPECT_EQ(e.generation, generation);
        capture_.reset();
    }
}

// The first capture, scored 40, never completes. After its first image the script changes and
// StartCapture runs again, giving a second generation.
TEST_F(FingerprintDllTest, RestartWhileCapturing) {
    zazScript_("open=-1");
    ridgalScript_("score=40");
    Make();
    ASSERT_TRUE(capture_->StartCapture());
    const LPARAM first = static_cast<LPARAM>(capture_->Generation());
    ASSERT_EQ(Pump(1).size(), 1u);
    ridgalScript_("score=40,99");
    ASSERT_TRUE(capture_->StartCapture());
    const LPARAM second = static_cast<LPARAM>(capture_->Generation());
    const std::vector<Event> events = Pump();
    ASSERT_FALSE(events.empty());
    // Only the second generation may end the run.
    EXPECT_EQ(events.back().event, kFpComplete);
    EXPECT_EQ(events.back().generation, second);
    EXPECT_TRUE(capture_->IsCurrentGeneration(static_cast<uint32_t>(second)));
    for (const auto& e : events) {
        EXPECT_TRUE(e.generation == first || e.generation == second);
        // Leftovers from the first capture may still arrive, but only as images, never as an
        // outcome.
        if (e.generation == first) {
            EXPECT_EQ(e.event, kFpNewImage);
        }
    }
}
