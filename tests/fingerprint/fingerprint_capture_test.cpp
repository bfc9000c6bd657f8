// The capture engine over a scripted host: the ZAZ passes, the LIVESCAN loop with its
// threshold, stops while capturing, generations and the image store.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fingerprint/fingerprint_capture.h"

using namespace fingerprint;

namespace {

// One PostEvent call as FakeHost records it: the wParam is kept as the event and the lParam as the
// generation, which Rig::Events checks against the capture that posted it.
struct Posted {
    uintptr_t event;
    intptr_t generation;
};

// One scanner call that does not come back (a module pulled out, a stalled driver) until the
// test lets it. It lives outside the host, which may go with the worker that holds it.
struct HangGate {
    std::string at;  // the host call that hangs; empty: none

    // Called by the host at the start of every call.
    void Pass(const char* call) {
        std::unique_lock<std::mutex> lock(m);
        if (at != call || released) return;
        ++entered;
        cv.notify_all();
        cv.wait(lock, [this] { return released; });
    }
    // Waits up to 20 s for a call to block here; returning false lets an ASSERT fail instead of
    // leaving the test stuck.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return entered > 0; });
    }
    // Sets `released` under the lock and wakes the blocked call; calling it twice does nothing
    // more.
    void Release() {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
    // The tests expect 1 after a stop, which shows that no second worker reached the hanging call.
    int Entered() {
        std::lock_guard<std::mutex> lock(m);
        return entered;
    }

    // m guards `entered` and `released`; cv serves both the blocked call and WaitEntered.
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    bool released = false;
};

// Scripted libraries; every list is taken from the front, its last entry repeats.
struct Script {
    bool zazBinds = true;
    std::vector<int> openResults = {0};  // per ZazOpenDevice call
    // Written to every ZazOpenDevice out-parameter; the fake counts an open handle only when the
    // result is 0 and this is neither 0 nor -1, matching the "handle 0" and "handle -1" fallback
    // cases.
    intptr_t handle = 7;
    std::vector<int> getImage = {0};
    std::vector<int> upResults = {0};
    // A count below ZAZ_IMAGE_BYTES makes the pass yield an incomplete image, as in the 73727-byte
    // cases of ZazPasses.
    std::vector<int> upCounts = {ZAZ_IMAGE_BYTES};
    std::wstring errorText = L"device error";
    bool livescan = true;
    bool quality = true;
    // 1 lets the LIVESCAN session start; the fallback table uses -4 for a missing device.
    int initResult = 1;
    // 0 makes the quality judge refuse, so the capture ends without frames.
    int beginResult = 1;
    // 0 is a failed frame read, which ends the LIVESCAN loop.
    std::vector<int> rawResults = {1};
    // 0 is a failed judgement; that frame is dropped whatever its score.
    std::vector<int> qualityResults = {1};
    // Compared with the engine's threshold (60 unless set); the first frame at or above it ends
    // the capture.
    std::vector<int> scores = {80};
};

// Every scanner call first passes the optional gate, then takes m_ to count itself, take its
// scripted result and wake WaitFor through cv_. Tests read the public counters only through Get,
// WaitFor or after the worker is joined.
class FakeHost : public FingerprintHost {
public:
    explicit FakeHost(Script script) : s_(std::move(script)) {}

    // The comma operator counts the call, then returns the scripted result.
    bool BindZaz() override { return Count(zazBinds_), s_.zazBinds; }
    // Each requested type is recorded; FallbackToLivescan expects type 0 and then type 2 when the
    // module is missing.
    int ZazOpenDevice(int type, ZAZHANDLE* handle) override {
        Hang("ZazOpenDevice");
        std::lock_guard<std::mutex> lock(m_);
        openTypes_.push_back(type);
        int r = Take(s_.openResults, openIndex_);
        *handle = reinterpret_cast<ZAZHANDLE>(s_.handle);
        // openHandles_ goes up only for a usable handle and down on each close, so 0 after a
        // capture means every counted open was closed.
        if (r == 0 && s_.handle != 0 && s_.handle != -1) ++openHandles_;
        return r;
    }
    int ZazCloseDevice(ZAZHANDLE) override {
        Hang("ZazCloseDevice");
        std::lock_guard<std::mutex> lock(m_);
        --openHandles_;
        return 0;
    }
    int ZazGetImage(ZAZHANDLE) override {
        Hang("ZazGetImage");
        std::lock_guard<std::mutex> lock(m_);
        ++getImageCalls_;
        cv_.notify_all();
        return Take(s_.getImage, getImageIndex_);
    }
    int ZazUpImage(ZAZHANDLE, uint8_t* image, int* count) override {
        Hang("ZazUpImage");
        std::lock_guard<std::mutex> lock(m_);
        // The i % 7 pattern lets tests recognise a ZAZ image: byte 8 is 1, byte 7 is 0.
        for (int i = 0; i < ZAZ_IMAGE_BYTES; ++i) image[i] = static_cast<uint8_t>(i % 7);
        *count = Take(s_.upCounts, upCountIndex_);
        return Take(s_.upResults, upIndex_);
    }
    std::wstring ZazErrorText(int) override { return Hang("ZazErrorText"), s_.errorText; }

    void BindScannerLibraries() override { Count(scannerBinds_); }
    bool LivescanBound() override { return s_.livescan; }
    bool QualityBound() override { return s_.quality; }
    int LivescanInit() override { return Hang("LivescanInit"), Count(inits_), s_.initResult; }
    int LivescanClose() override { return Hang("LivescanClose"), Count(closes_), 1; }
    void LivescanGetDesc(uint8_t* desc) override { Hang("LivescanGetDesc"), Count(descs_); }
    int LivescanBeginCapture(int) override {
        return Hang("LivescanBeginCapture"), Count(begins_), 1;
    }
    // Each frame's bytes are frames_ + i % 3, so successive frames differ; frames_ rises before
    // the frame is scored or posted.
    int LivescanGetRawData(int, uint8_t* image) override {
        Hang("LivescanGetRawData");
        std::lock_guard<std::mutex> lock(m_);
        ++frames_;
        cv_.notify_all();
        for (int i = 0; i < kStoreBytes; ++i) image[i] = static_cast<uint8_t>(frames_ + i % 3);
        return Take(s_.rawResults, rawIndex_);
    }
    int LivescanEndCapture(int) override { return Hang("LivescanEndCapture"), Count(ends_), 1; }
    // A LIVESCAN session reads its scores from QualityBegin on, so scores queued here apply to the
    // next session only and restart from their first entry.
    int QualityBegin() override {
        Hang("QualityBegin");
        std::lock_guard<std::mutex> lock(m_);
        ++qualityBegins_;
        if (!nextSessionScores_.empty()) {
            s_.scores = std::move(nextSessionScores_);
            // A moved-from vector is only valid-but-unspecified; clearing it makes the empty()
            // test above reliable for the following session.
            nextSessionScores_.clear();
            scoreIndex_ = 0;
        }
        return s_.beginResult;
    }
    // The score and the result come from separate lists, each advanced once per call.
    int QualityScore(const uint8_t*, uint8_t* score) override {
        Hang("QualityScore");
        std::lock_guard<std::mutex> lock(m_);
        *score = static_cast<uint8_t>(Take(s_.scores, scoreIndex_));
        return Take(s_.qualityResults, qualityIndex_);
    }
    // The scores of the next LIVESCAN session (the running one keeps its own).
    void SetNextSessionScores(std::vector<int> scores) {
        std::lock_guard<std::mutex> lock(m_);
        nextSessionScores_ = std::move(scores);
    }
    int QualityEnd() override { return Hang("QualityEnd"), Count(qualityEnds_), 1; }
    // The engine owns this host and may unload while destroying it, so the count is also written
    // to an atomic the test keeps.
    void UnloadAll() override {
        Count(unloads_);
        if (unloadsOut) ++*unloadsOut;  // outlives the host
    }

    // Only kWindow counts as live; the no-window test passes nullptr and another pointer to see
    // nothing posted.
    bool IsLiveWindow(void* window) override { return window == kWindow; }
    // Any other message fails the test; each post wakes WaitFor.
    void PostEvent(void* window, unsigned message, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard<std::mutex> lock(m_);
        EXPECT_EQ(message, kFpEventMessage);
        posted_.push_back({wParam, lParam});
        cv_.notify_all();
    }
    void Log(const std::wstring& line) override {
        std::lock_guard<std::mutex> lock(m_);
        log_.push_back(line);
    }

    // Holds m_ while evaluating pred, so pred may read the counters directly; waits in 10 ms
    // slices because engine flags such as IsStopRequested change without notifying cv_. Returns
    // false after 20 s.
    template <class Pred>
    bool WaitFor(Pred pred) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock<std::mutex> lock(m_);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            cv_.wait_for(lock, std::chrono::milliseconds(10));  // some flags change unannounced
        }
        return true;
    }
    // A copy taken under the lock, so callers iterate without racing the worker.
    std::vector<Posted> Posts() {
        std::lock_guard<std::mutex> lock(m_);
        return posted_;
    }
    std::vector<std::wstring> Lines() {
        std::lock_guard<std::mutex> lock(m_);
        return log_;
    }
    // Matches whole lines only.
    bool Logged(const std::wstring& line) {
        for (const auto& l : Lines())
            if (l == line) return true;
        return false;
    }
    // The counters are written from the worker thread, so reads take m_; pass the member itself,
    // e.g. Get(host->closes_).
    int Get(const int& counter) {
        std::lock_guard<std::mutex> lock(m_);
        return counter;
    }

    std::atomic<int>* unloadsOut = nullptr;  // outlives the host
    HangGate* gate = nullptr;                // outlives the host
    // Compared by address only, never dereferenced.
    static inline void* const kWindow = reinterpret_cast<void*>(0x1234);
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Posted> posted_;
    std::vector<std::wstring> log_;
    std::vector<int> openTypes_;
    // Call counters, each raised under m_ by the matching host call.
    int zazBinds_ = 0, scannerBinds_ = 0, inits_ = 0, closes_ = 0, descs_ = 0, begins_ = 0,
        ends_ = 0, frames_ = 0, qualityBegins_ = 0, qualityEnds_ = 0, unloads_ = 0,
        getImageCalls_ = 0, openHandles_ = 0;

private:
    void Hang(const char* call) {
        if (gate) gate->Pass(call);
    }
    // Returns the new count so calls can use it in comma expressions.
    int Count(int& counter) {
        std::lock_guard<std::mutex> lock(m_);
        return ++counter;
    }
    // The index is clamped to the last entry, so it repeats: for getImage {2, 2, 0} calls one and
    // two return 2 and every later call returns 0.
    static int Take(const std::vector<int>& list, size_t& index) {
        int v = list[std::min(index, list.size() - 1)];
        ++index;
        return v;
    }
    Script s_;
    std::vector<int> nextSessionScores_;
    size_t openIndex_ = 0, getImageIndex_ = 0, upIndex_ = 0, upCountIndex_ = 0, rawIndex_ = 0,
           qualityIndex_ = 0, scoreIndex_ = 0;
};

// Keeps a raw pointer to the host before ownership moves into the engine, so `host` is valid only
// while `capture` lives; the gate and the stop wait are handed on unchanged.
struct Rig {
    explicit Rig(Script script, HangGate* gate = nullptr, int stopWaitMs = kStopWaitMs) {
        auto owned = std::make_unique<FakeHost>(std::move(script));
        host = owned.get();
        host->gate = gate;
        capture =
            std::make_unique<FingerprintCapture>(std::move(owned), FakeHost::kWindow, stopWaitMs);
    }
    // Starts a capture and waits until its worker has finished by itself.
    uint32_t RunToEnd() {
        EXPECT_TRUE(capture->StartCapture());
        const uint32_t generation = capture->Generation();
        // The worker sets the stop flag when it ends by itself; waiting for it before StopCapture
        // makes the join immediate and the posts complete.
        EXPECT_TRUE(host->WaitFor([&] { return capture->IsStopRequested(); }));
        EXPECT_FALSE(capture->IsBusy());
        capture->StopCapture();  // joins the worker
        return generation;
    }
    // Also checks that every post carries the given generation.
    std::vector<uintptr_t> Events(uint32_t generation) {
        std::vector<uintptr_t> events;
        for (const auto& p : host->Posts()) {
            EXPECT_EQ(p.generation, static_cast<intptr_t>(generation));
            events.push_back(p.event);
        }
        return events;
    }
    FakeHost* host;
    std::unique_ptr<FingerprintCapture> capture;
};

using Events = std::vector<uintptr_t>;

}  // namespace

TEST(FingerprintCaptureTest, ConstructionBindsTheScannerLibrariesOnceAndStartsWhite) {
    Rig rig(Script{});
    // The scanner libraries are bound once by the constructor; OpenScanner does not bind again.
    EXPECT_EQ(rig.host->Get(rig.host->scannerBinds_), 1);
    EXPECT_TRUE(rig.capture->OpenScanner());
    EXPECT_EQ(rig.host->Get(rig.host->scannerBinds_), 1);  // never retried
    int w = 0, h = 0;
    rig.capture->GetImageSize(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 360);
    // Before any capture the store is a white 256 × 360 image of 255 bytes.
    EXPECT_EQ(rig.capture->CopyImage(), std::vector<uint8_t>(kStoreBytes, 255));
    EXPECT_EQ(rig.capture->QualityThreshold(), 60);
    // Set just before the reset, which destroys the host with the engine.
    std::atomic<int> unloads{0};
    rig.host->unloadsOut = &unloads;
    rig.capture.reset();
    EXPECT_EQ(unloads, 1);
}

TEST(FingerprintCaptureTest, QualityThresholdIsKeptWithinAScore) {
    const struct {
        // Kept within 0..255: 256 and 1000 become 255, -3 becomes 0.
        int set, kept;
    } cases[] = {{60, 60}, {99, 99}, {0, 0}, {255, 255}, {256, 255}, {1000, 255}, {-3, 0}};
    Rig rig(Script{});
    for (const auto& c : cases) {
        rig.capture->SetQualityThreshold(c.set);
        EXPECT_EQ(rig.capture->QualityThreshold(), c.kept) << c.set;
    }
}

// ZAZ288: the pass that succeeds, and what each earlier pass logs.
TEST(FingerprintCaptureTest, ZazPasses) {
    // getImage, upResults and upCounts are per-call lists (last entry repeats); events are the
    // posts expected; logged is a line the failing or succeeding pass must have written. A capture
    // makes at most three passes: "three short images fail" uploads 73727 bytes each time and
    // posts only 4.
    const struct {
        const char* name;
        std::vector<int> getImage, upResults, upCounts;
        Events events;
        int getImageCalls;
        const wchar_t* logged;
    } cases[] = {
        {"first pass after two polls",
         {2, 2, 0},
         {0},
         {ZAZ_IMAGE_BYTES},
         {1, 2},
         3,
         L"[ZAZ288] ZAZUpImage returned 73728 bytes"},
        {"second pass after a read error",
         {9, 0},
         {0},
         {ZAZ_IMAGE_BYTES},
         {1, 2},
         2,
         L"[ZAZ288] ZAZGetImage failed (9): device error"},
        {"third pass after two short images",
         {0},
         {0},
         {73727, 73727, ZAZ_IMAGE_BYTES},
         {1, 2},
         3,
         L"[ZAZ288] ZAZUpImage returned an incomplete image"},
        {"second pass after an upload error",
         {0},
         {5, 0},
         {0, ZAZ_IMAGE_BYTES},
         {1, 2},
         2,
         L"[ZAZ288] ZAZUpImage failed (5): device error"},
        {"three short images fail",
         {0},
         {0},
         {73727},
         {4},
         3,
         L"[ZAZ288] ZAZUpImage returned 73727 bytes"},
        {"three read errors fail",
         {31},
         {0},
         {ZAZ_IMAGE_BYTES},
         {4},
         3,
         L"[ZAZ288] ZAZGetImage failed (31): device error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.getImage = c.getImage;
        s.upResults = c.upResults;
        s.upCounts = c.upCounts;
        Rig rig(s);
        const uint32_t generation = rig.RunToEnd();
        EXPECT_EQ(rig.Events(generation), c.events);
        EXPECT_EQ(rig.host->getImageCalls_, c.getImageCalls);
        // A handle is opened and closed per capture whether the passes succeed or not.
        EXPECT_EQ(rig.host->openHandles_, 0) << "every opened handle is closed";
        EXPECT_TRUE(rig.host->Logged(c.logged));
        EXPECT_EQ(rig.host->inits_, 0) << "LIVESCAN is not tried after a ZAZ module opened";
        std::vector<uint8_t> image = rig.capture->CopyImage();
        int w = 0, h = 0;
        rig.capture->GetImageSize(&w, &h);
        // The last event tells success from failure: on success the store becomes the 256 × 288
        // ZAZ image, whose byte 8 is 8 % 7 = 1; on failure the white store stays.
        if (c.events.back() == kFpComplete) {
            EXPECT_EQ(w, 256);
            EXPECT_EQ(h, 288);
            EXPECT_EQ(rig.capture->GetImageSource(), ImageSource::Zaz288);
            ASSERT_EQ(image.size(), size_t{ZAZ_IMAGE_BYTES});
            EXPECT_EQ(image[8], 1);
        } else {
            EXPECT_EQ(h, 360);
            EXPECT_EQ(image, std::vector<uint8_t>(kStoreBytes, 255));
        }
    }
}

// A ZAZ image after a LIVESCAN one: size, source and the copy follow the new image.
TEST(FingerprintCaptureTest, ZazImageReplacesALivescanImage) {
    Script s;
    // The first capture tries types 0 and 2 and both fail, so LIVESCAN answers; the second
    // capture's first open returns 0, so the ZAZ module does.
    s.openResults = {-1, -1, 0};  // first capture: no module, LIVESCAN instead
    Rig rig(s);
    rig.RunToEnd();
    ASSERT_EQ(rig.capture->GetImageSource(), ImageSource::Livescan);
    ASSERT_EQ(rig.capture->CopyImage().size(), size_t{kStoreBytes});
    rig.RunToEnd();
    EXPECT_EQ(rig.capture->GetImageSource(), ImageSource::Zaz288);
    const std::vector<uint8_t> image = rig.capture->CopyImage();
    ASSERT_EQ(image.size(), size_t{ZAZ_IMAGE_BYTES});
    // Checks the ZAZ bytes, i % 7, replaced the LIVESCAN ones at both ends of the image.
    for (int i : {0, 1, 6, 7, ZAZ_IMAGE_BYTES - 1}) EXPECT_EQ(image[i], i % 7) << i;
}

// Which library answers, and what the window hears, when one or the other is missing.
TEST(FingerprintCaptureTest, FallbackToLivescan) {
    // events {1} marks the cases where LIVESCAN takes over; they are checked as {1, 2} with a
    // LIVESCAN image.
    const struct {
        const char* name;
        bool zazBinds;
        std::vector<int> openResults;
        intptr_t handle;
        bool livescan, quality;
        int initResult, beginResult;
        Events events;
        int qualityBegins, closes;
    } cases[] = {
        {"no ZAZ library", false, {0}, 7, true, true, 1, 1, {1}, 1, 1},
        {"no module of either type", true, {-3}, 7, true, true, 1, 1, {1}, 1, 1},
        {"handle 0", true, {0}, 0, true, true, 1, 1, {1}, 1, 1},
        {"handle -1", true, {0}, -1, true, true, 1, 1, {1}, 1, 1},
        {"neither scanner", false, {0}, 7, false, false, 1, 1, {3}, 0, 0},
        {"no quality judge", false, {0}, 7, true, false, 1, 1, {3}, 0, 0},
        {"no LIVESCAN device", false, {0}, 7, true, true, -4, 1, {3}, 0, 0},
        {"quality judge refuses", false, {0}, 7, true, true, 1, 0, {3}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.zazBinds = c.zazBinds;
        s.openResults = c.openResults;
        s.handle = c.handle;
        s.livescan = c.livescan;
        s.quality = c.quality;
        s.initResult = c.initResult;
        s.beginResult = c.beginResult;
        Rig rig(s);
        const uint32_t generation = rig.RunToEnd();
        Events events = rig.Events(generation);
        if (c.events == Events{1}) {
            EXPECT_EQ(events, (Events{1, 2}));
            EXPECT_EQ(rig.capture->GetImageSource(), ImageSource::Livescan);
        } else {
            EXPECT_EQ(events, c.events);
        }
        EXPECT_EQ(rig.host->qualityBegins_, c.qualityBegins);
        // closes counts LivescanClose calls: one when the session started, even if the quality
        // judge then refused.
        EXPECT_EQ(rig.host->closes_, c.closes) << "a LIVESCAN session lives for one attempt";
        // QualityEnd is expected only when both libraries are bound and both LivescanInit and
        // QualityBegin succeeded.
        EXPECT_EQ(rig.host->qualityEnds_,
                  c.initResult == 1 && c.beginResult == 1 && c.livescan && c.quality ? 1 : 0);
        if (c.zazBinds) {
            // Even a returned handle of 0 or -1 leads to the type 2 attempt, so the open list is
            // {0, 2} in every bound case.
            EXPECT_EQ(rig.host->openTypes_, (std::vector<int>{0, 2}));
            EXPECT_TRUE(rig.host->Logged(L"[ZAZ288] ZAZOpenDeviceEx(type=2) returned " +
                                         std::to_wstring(c.openResults[0])));
        }
        // Only the "no module" case has a nonzero open result, -3, hence the fixed text.
        if (c.zazBinds && c.openResults[0] != 0) {
            EXPECT_TRUE(
                rig.host->Logged(L"[ZAZ288] ZAZOpenDeviceEx(type=2) failed (-3): "
                                 L"device error"));
        }
        EXPECT_TRUE(rig.host->Logged(L"[Fingerprint] ZAZ unavailable; trying LIVESCAN fallback"));
    }
}

TEST(FingerprintCaptureTest, ZazBindingIsRetriedByEveryCapture) {
    Script s;
    s.zazBinds = false;
    Rig rig(s);
    rig.RunToEnd();
    rig.RunToEnd();
    // Unlike the scanner libraries, the ZAZ library is bound again by each capture: two captures,
    // two binds.
    EXPECT_EQ(rig.host->zazBinds_, 2);
}

// Frames below the threshold update the preview; the first at or above it ends the capture.
TEST(FingerprintCaptureTest, LivescanQualityThreshold) {
    const struct {
        const char* name;
        int threshold;
        std::vector<int> scores, qualityResults, rawResults;
        Events events;
        int frames;
    } cases[] = {
        {"59 then 60", 60, {59, 60}, {1}, {1}, {1, 1, 2}, 2},
        {"score 0 and a failed judgement are dropped", 60, {0, 90, 70}, {1, 0, 1}, {1}, {1, 2}, 3},
        {"threshold 255 takes a full score", 255, {254, 255}, {1}, {1}, {1, 1, 2}, 2},
        {"threshold 0 takes any score", 0, {1}, {1}, {1}, {1, 2}, 1},
        {"a read failure ends it", 60, {10}, {1}, {1, 0}, {1, 4}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.zazBinds = false;
        s.scores = c.scores;
        s.qualityResults = c.qualityResults;
        s.rawResults = c.rawResults;
        Rig rig(s);
        rig.capture->SetQualityThreshold(c.threshold);
        const uint32_t generation = rig.RunToEnd();
        EXPECT_EQ(rig.Events(generation), c.events);
        EXPECT_EQ(rig.host->frames_, c.frames);
        // Each frame is begun and ended once; the description is read, the session closed and the
        // judge ended once per capture.
        EXPECT_EQ(rig.host->begins_, c.frames);
        EXPECT_EQ(rig.host->ends_, c.frames) << "every begun capture is ended";
        EXPECT_EQ(rig.host->descs_, 1);
        EXPECT_EQ(rig.host->closes_, 1);
        EXPECT_EQ(rig.host->qualityEnds_, 1);
    }
}

TEST(FingerprintCaptureTest, StopWhileZazWaitsForAFinger) {
    Script s;
    // No finger ever arrives, so the ZAZ pass keeps polling until the stop.
    s.getImage = {ZAZ_NO_FINGER};
    Rig rig(s);
    ASSERT_TRUE(rig.capture->StartCapture());
    ASSERT_TRUE(rig.host->WaitFor([&] { return rig.host->getImageCalls_ >= 2; }));
    const auto before = std::chrono::steady_clock::now();
    rig.capture->StopCapture();
    // The stop must come back within three pass waits while ZazGetImage keeps polling.
    EXPECT_LT(std::chrono::steady_clock::now() - before,
              std::chrono::milliseconds(kPassWaitMs * 3));
    EXPECT_FALSE(rig.capture->IsBusy());
    EXPECT_TRUE(rig.host->Posts().empty());
    EXPECT_EQ(rig.host->openHandles_, 0);
    EXPECT_EQ(rig.host->inits_, 0);
}

TEST(FingerprintCaptureTest, StopWhileLivescanNeverReachesTheThreshold) {
    Script s;
    s.zazBinds = false;
    // 40 stays under the default 60, so only a stop ends the capture.
    s.scores = {40};
    Rig rig(s);
    ASSERT_TRUE(rig.capture->StartCapture());
    const uint32_t generation = rig.capture->Generation();
    ASSERT_TRUE(rig.host->WaitFor([&] { return rig.host->frames_ >= 5; }));
    rig.capture->StopCapture();
    const auto posts = rig.host->Posts();
    // Five frames were read but only four posts are required, since a frame is counted when read,
    // before its post.
    ASSERT_GE(posts.size(), 4u);
    for (const auto& p : posts) {
        EXPECT_EQ(p.event, kFpNewImage);
        EXPECT_EQ(p.generation, static_cast<intptr_t>(generation));
    }
    EXPECT_FALSE(rig.capture->IsCurrentGeneration(generation));
    EXPECT_EQ(rig.host->closes_, 1);
    EXPECT_EQ(rig.host->qualityEnds_, 1);
    EXPECT_EQ(rig.host->begins_, rig.host->ends_);
    // The worker already closed the session on the stop, so this adds no close.
    rig.capture->CloseScanner();  // the session is already closed
    EXPECT_EQ(rig.host->closes_, 1);
    EXPECT_FALSE(rig.capture->IsScannerOpen());
}

// CloseScanner stops a running capture as well and closes its session only once.
TEST(FingerprintCaptureTest, CloseScannerEndsACaptureAndItsSessionOnce) {
    Script s;
    s.zazBinds = false;
    s.scores = {40};
    Rig rig(s);
    ASSERT_TRUE(rig.capture->StartCapture());
    ASSERT_TRUE(rig.host->WaitFor([&] { return rig.host->frames_ >= 2; }));
    rig.capture->CloseScanner();
    EXPECT_FALSE(rig.capture->IsBusy());
    EXPECT_EQ(rig.host->closes_, 1);
    EXPECT_EQ(rig.host->qualityEnds_, 1);
}

// A new capture while the old one still runs: each message carries its own capture's
// generation, and only the newest generation is current.
TEST(FingerprintCaptureTest, RestartSupersedesTheOldCapture) {
    Script s;
    s.zazBinds = false;
    // The second session's scores come from SetNextSessionScores, taken at its QualityBegin: 40,
    // 40, then 90, which completes it.
    s.scores = {40};  // the first capture never ends by itself
    Rig rig(s);
    ASSERT_TRUE(rig.capture->StartCapture());
    const uint32_t first = rig.capture->Generation();
    ASSERT_TRUE(rig.host->WaitFor([&] { return rig.host->frames_ >= 3; }));
    rig.host->SetNextSessionScores({40, 40, 90});
    ASSERT_TRUE(rig.capture->StartCapture());
    const uint32_t second = rig.capture->Generation();
    EXPECT_NE(first, second);
    ASSERT_TRUE(rig.host->WaitFor([&] {
        // Reads posted_ directly because WaitFor holds m_ while evaluating.
        return !rig.host->posted_.empty() && rig.host->posted_.back().event == kFpComplete;
    }));
    rig.capture->StopCapture();
    bool sawSecond = false;
    for (const auto& p : rig.host->Posts()) {
        EXPECT_TRUE(p.generation == static_cast<intptr_t>(first) ||
                    p.generation == static_cast<intptr_t>(second));
        if (p.generation == static_cast<intptr_t>(second)) sawSecond = true;
        if (p.event == kFpComplete) {
            EXPECT_EQ(p.generation, static_cast<intptr_t>(second));
        }
        if (p.generation == static_cast<intptr_t>(first)) {
            // Once a second-generation post is seen, no first-generation post may follow.
            EXPECT_FALSE(sawSecond);
        }
    }
    EXPECT_EQ(rig.host->Posts().back().generation, static_cast<intptr_t>(second));
    // One LivescanClose per session, the superseded one included.
    EXPECT_EQ(rig.host->closes_, 2);
}

TEST(FingerprintCaptureTest, NothingIsPostedWithoutALiveWindow) {
    const struct {
        const char* name;
        void* window;
    } cases[] = {{"none", nullptr}, {"destroyed", reinterpret_cast<void*>(0x999)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Script{});
        rig.capture->SetNotifyWindow(c.window);
        rig.RunToEnd();
        EXPECT_TRUE(rig.host->Posts().empty());
        // The window check only affects posting; the image is stored anyway.
        EXPECT_EQ(rig.capture->GetImageSource(), ImageSource::Zaz288);  // captured all the same
    }
}

namespace {

// Scanners that take turns: the ZAZ288 module answers while `zazPresent` is set (its images
// all 0x11), otherwise the LIVESCAN scanner gives frames of 0x22 that pass at once.
class AlternatingHost : public FingerprintHost {
public:
    // Flipped by the test thread between captures.
    std::atomic<bool> zazPresent{true};

    bool BindZaz() override { return true; }
    int ZazOpenDevice(int, ZAZHANDLE* handle) override {
        *handle = reinterpret_cast<ZAZHANDLE>(intptr_t{5});
        return zazPresent.load() ? 0 : -1;
    }
    int ZazCloseDevice(ZAZHANDLE) override { return 0; }
    int ZazGetImage(ZAZHANDLE) override { return 0; }
    int ZazUpImage(ZAZHANDLE, uint8_t* image, int* count) override {
        std::fill(image, image + ZAZ_IMAGE_BYTES, uint8_t{0x11});
        *count = ZAZ_IMAGE_BYTES;
        return 0;
    }
    std::wstring ZazErrorText(int) override { return L""; }
    void BindScannerLibraries() override {}
    bool LivescanBound() override { return true; }
    bool QualityBound() override { return true; }
    int LivescanInit() override { return 1; }
    int LivescanClose() override { return 1; }
    void LivescanGetDesc(uint8_t*) override {}
    int LivescanBeginCapture(int) override { return 1; }
    int LivescanGetRawData(int, uint8_t* image) override {
        std::fill(image, image + kStoreBytes, uint8_t{0x22});
        return 1;
    }
    int LivescanEndCapture(int) override { return 1; }
    int QualityBegin() override { return 1; }
    int QualityScore(const uint8_t*, uint8_t* score) override {
        *score = 90;
        return 1;
    }
    int QualityEnd() override { return 1; }
    void UnloadAll() override {}
    // Nothing is posted, so the test waits on IsStopRequested instead.
    bool IsLiveWindow(void*) override { return false; }
    void PostEvent(void*, unsigned, uintptr_t, intptr_t) override {}
    void Log(const std::wstring&) override {}
};

}  // namespace

// The preview reads size, source and pixels in one call while the worker stores images of
// both scanners: every snapshot is one whole image, never the size of one and the bytes or
// source of the other.
TEST(FingerprintCaptureTest, SnapshotIsOneWholeImageWhileTheWorkerStores) {
    auto owned = std::make_unique<AlternatingHost>();
    AlternatingHost* host = owned.get();
    // No notify window and the default stop wait.
    FingerprintCapture capture(std::move(owned), nullptr);

    const ImageSnapshot first = capture.SnapshotImage();
    EXPECT_EQ(first.width, 256);
    EXPECT_EQ(first.height, 360);
    EXPECT_EQ(first.source, ImageSource::Livescan);
    EXPECT_EQ(first.pixels, std::vector<uint8_t>(kStoreBytes, 255));

    std::atomic<bool> done{false};
    std::atomic<int> zazSeen{0}, livescanSeen{0}, broken{0};
    std::thread reader([&] {
        while (!done.load()) {
            const ImageSnapshot s = capture.SnapshotImage();
            const size_t bytes = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
            // A snapshot is whole when its byte count equals width × height and size, source and
            // bytes belong to the same image.
            bool whole = s.pixels.size() == bytes;
            if (s.source == ImageSource::Zaz288) {
                whole = whole && s.width == 256 && s.height == 288 &&
                        std::all_of(s.pixels.begin(), s.pixels.end(),
                                    [](uint8_t p) { return p == 0x11; });
                ++zazSeen;
            } else {
                whole = whole && s.width == 256 && s.height == 360 &&
                        std::all_of(s.pixels.begin(), s.pixels.end(),
                                    [&](uint8_t p) { return p == s.pixels[0]; }) &&
                        (s.pixels[0] == 0x22 || s.pixels[0] == 255);
                ++livescanSeen;
            }
            if (!whole) ++broken;
        }
    });
    for (int i = 0; i < 60; ++i) {
        // Even i has the ZAZ module, odd i does not, so i = 59, the 60th capture, leaves a
        // LIVESCAN image.
        host->zazPresent.store(i % 2 == 0);
        ASSERT_TRUE(capture.StartCapture());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Spins until the worker ends by itself, so StopCapture then only joins.
        while (!capture.IsStopRequested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(capture.IsStopRequested());
        capture.StopCapture();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(zazSeen.load(), 0);
    EXPECT_GT(livescanSeen.load(), 0);
    const ImageSnapshot last = capture.SnapshotImage();
    EXPECT_EQ(last.source, ImageSource::Livescan);  // the 60th capture had no ZAZ module
    EXPECT_EQ(last.pixels, std::vector<uint8_t>(kStoreBytes, 0x22));
}

namespace {

// Also the 200 ms named in the abandoned-worker log line.
constexpr int kShortStopWaitMs = 200;

// Where a scanner call hangs, and how the worker gets there: some calls are only made
// while the worker winds down after the stop.
struct HangCase {
    const char* call;
    bool zaz;        // the ZAZ288 module answers (else LIVESCAN)
    bool afterStop;  // the call comes after the stop
    Script script;
};

// Each script makes the worker reach its call: a GetImage error (9) for ZazErrorText, endless
// polling for ZazCloseDevice and endless low scores for LivescanClose and QualityEnd, which are
// only reached after the stop.
std::vector<HangCase> HangCases() {
    Script zaz;
    Script zazNoFinger;
    zazNoFinger.getImage = {ZAZ_NO_FINGER};
    Script zazError;
    zazError.getImage = {9};
    Script livescan;
    livescan.zazBinds = false;
    Script livescanBelow = livescan;
    livescanBelow.scores = {40};  // the capture runs on until stopped
    return {
        {"ZazOpenDevice", true, false, zaz},
        {"ZazGetImage", true, false, zaz},
        {"ZazUpImage", true, false, zaz},
        {"ZazErrorText", true, false, zazError},
        {"ZazCloseDevice", true, true, zazNoFinger},
        {"LivescanInit", false, false, livescan},
        {"QualityBegin", false, false, livescan},
        {"LivescanGetDesc", false, false, livescan},
        {"LivescanBeginCapture", false, false, livescan},
        {"LivescanGetRawData", false, false, livescan},
        {"QualityScore", false, false, livescan},
        {"LivescanEndCapture", false, false, livescan},
        {"LivescanClose", false, true, livescanBelow},
        {"QualityEnd", false, true, livescanBelow},
    };
}

// Runs `call` on another thread and waits up to 20 s for it; on a hang it lets the scanner
// call return first, so that the test ends (and fails) instead of hanging.
::testing::AssertionResult ReturnsDespiteTheHang(const std::function<void()>& call, HangGate& gate,
                                                 long long* elapsedMs) {
    const auto start = std::chrono::steady_clock::now();
    std::future<void> done = std::async(std::launch::async, call);
    // elapsedMs is measured before any release, so it shows how long the call itself waited.
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    *elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    if (!returned) gate.Release();
    // get() blocks until the call returns, now that the gate is open, and rethrows anything it
    // threw.
    done.get();
    if (!returned) return ::testing::AssertionFailure() << "it waited for the hanging call";
    return ::testing::AssertionSuccess();
}

}  // namespace

// A scanner call that never comes back holds neither a stop nor the next capture for good:
// the stop gives up after its wait, nothing new starts while the worker is still inside
// the library, and once the call returns the worker posts nothing and a capture starts again.
TEST(FingerprintCaptureTest, AStopDoesNotWaitForAScannerCallThatHangs) {
    for (const HangCase& c : HangCases()) {
        SCOPED_TRACE(c.call);
        HangGate gate;
        gate.at = c.call;
        Rig rig(c.script, &gate, kShortStopWaitMs);
        ASSERT_TRUE(rig.capture->StartCapture());
        const uint32_t generation = rig.capture->Generation();
        // Calls before the stop are waited for inside the hang; for the others the capture loop
        // must be running, so the stop drives the worker into the hanging call during its
        // wind-down.
        if (!c.afterStop) {
            ASSERT_TRUE(gate.WaitEntered());
        } else if (c.zaz) {
            ASSERT_TRUE(rig.host->WaitFor([&] { return rig.host->getImageCalls_ >= 1; }));
        } else {
            ASSERT_TRUE(rig.host->WaitFor([&] { return rig.host->frames_ >= 1; }));
        }
        long long elapsed = 0;
        ASSERT_TRUE(ReturnsDespiteTheHang([&] { rig.capture->StopCapture(); }, gate, &elapsed));
        const size_t postsBefore = rig.host->Posts().size();
        // At least the stop wait passed before the stop gave up on the worker.
        EXPECT_GE(elapsed, kShortStopWaitMs) << "the stop waited for the worker first";
        EXPECT_EQ(gate.Entered(), 1);
        EXPECT_FALSE(rig.capture->IsBusy());
        EXPECT_FALSE(rig.capture->IsCurrentGeneration(generation));
        EXPECT_TRUE(rig.capture->IsAbandonedWorkerAlive());
        EXPECT_TRUE(rig.host->Logged(
            L"[Fingerprint] The capture thread did not end within 200 ms; it is left to end "
            L"by itself"));

        // No second worker meets the first one inside the library, and the scanner is not
        // closed under it: the worker closes its own session when it comes back.
        EXPECT_FALSE(rig.capture->StartCapture());
        EXPECT_FALSE(rig.capture->IsBusy());
        EXPECT_EQ(gate.Entered(), 1);
        const int closes = rig.host->Get(rig.host->closes_);
        rig.capture->CloseScanner();
        // LivescanClose must not run while the abandoned worker may still be inside the library.
        EXPECT_EQ(rig.host->Get(rig.host->closes_), closes) << "closed under the worker";
        EXPECT_FALSE(rig.capture->IsScannerOpen());

        // The call comes back: the worker notices the stop, closes what it opened and posts
        // nothing; the engine takes captures again.
        gate.Release();
        // The worker ends on its own once released; no post may follow the stop.
        ASSERT_TRUE(rig.host->WaitFor([&] { return !rig.capture->IsAbandonedWorkerAlive(); }));
        EXPECT_EQ(rig.host->Posts().size(), postsBefore);
        EXPECT_EQ(rig.host->Get(rig.host->openHandles_), 0);
        EXPECT_EQ(rig.host->Get(rig.host->begins_), rig.host->Get(rig.host->ends_));
        if (!c.zaz)
            EXPECT_EQ(rig.host->Get(rig.host->closes_),
                      rig.host->Get(rig.host->inits_) > 0 ? 1 : 0);
        // With the abandoned worker gone, captures start again and the next stop joins normally.
        EXPECT_TRUE(rig.capture->StartCapture()) << "the next capture is refused";
        rig.capture->StopCapture();
        EXPECT_FALSE(rig.capture->IsAbandonedWorkerAlive()) << "the next stop joins";
    }
}

// An engine destroyed while its worker hangs (the dialog goes at the program's exit): the
// destruction returns, and the libraries stay loaded until the worker has come back.
TEST(FingerprintCaptureTest, TheLibrariesStayLoadedUntilAHangingWorkerHasComeBack) {
    for (const char* call : {"ZazGetImage", "LivescanGetRawData"}) {
        SCOPED_TRACE(call);
        HangGate gate;
        gate.at = call;
        Script s;
        // A prefix test: the ZAZ call hangs with the ZAZ library bound, the LIVESCAN call with it
        // unbound, so that path is taken.
        s.zazBinds = std::string(call).rfind("Zaz", 0) == 0;
        std::atomic<int> unloads{0};
        Rig rig(s, &gate, kShortStopWaitMs);
        rig.host->unloadsOut = &unloads;
        ASSERT_TRUE(rig.capture->StartCapture());
        ASSERT_TRUE(gate.WaitEntered());

        long long elapsed = 0;
        // The reset must return although the worker is still blocked in the library, and nothing
        // may be unloaded yet.
        ASSERT_TRUE(ReturnsDespiteTheHang([&] { rig.capture.reset(); }, gate, &elapsed));
        EXPECT_EQ(unloads.load(), 0) << "unloaded under the worker";

        gate.Release();  // the worker comes back, lets go of the engine's state and unloads
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls for up to 20 s for the worker's single unload.
        while (unloads.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(unloads.load(), 1);
    }
}
