/*
 * Runs fingerprint captures on a worker thread: each attempt tries a ZAZ288 scanner first and
 * falls back to a LIVESCAN scanner with quality scoring, stores the newest grey image under a
 * mutex and posts events to a window. Engine and worker share one Context through shared_ptr, so a
 * worker stuck in a scanner call past stopWaitMs can be detached and still outlive the engine.
 * Every start and every stop increments the generation; the worker keeps the value it started
 * with, and Post drops events once that value is stale. Readers take copies of the image under the
 * same mutex the worker writes under.
 */
#include "fingerprint/fingerprint_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fingerprint {

namespace {

// Tried in this order on each pass; the first type that opens is used.
constexpr int kZazDeviceTypes[] = {0, 2};
// A pass opens the device, waits for a finger and reads the image; after this many passes the
// attempt ends as Failed.
constexpr int kZazPasses = 3;
constexpr int kDescBytes = 1024;

// vswprintf gives a negative count when the output does not fit the 1400-character buffer or
// cannot be encoded; an empty string is returned then.
std::wstring Format(const wchar_t* format, ...) {
    wchar_t line[1400];
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(line, sizeof line / sizeof line[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(line, static_cast<size_t>(n));
}

// Both a null handle and -1 count as not opened, even with ZAZ_OK.
bool HandleOpened(ZAZHANDLE handle) {
    const auto value = reinterpret_cast<intptr_t>(handle);
    return value != 0 && value != -1;
}

}  // namespace

// The flag stays set until Reset, or until a Wait on a signal that is not manual-reset consumes
// it.
void StopSignal::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
}

void StopSignal::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

// False on timeout; on a signal that is not manual-reset, the wait that sees the flag clears it.
bool StopSignal::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; }))
        return false;
    if (!manualReset_) signalled_ = false;
    return true;
}

// Reads the flag without consuming it.
bool StopSignal::IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

class FingerprintCapture::Context {
public:
    // The store starts at 255 in every byte; FingerprintPixel turns 255 transparent for both
    // sources, so a copy taken before any frame renders empty.
    explicit Context(std::unique_ptr<FingerprintHost> h)
        : host(std::move(h)), pixels(kStoreBytes, 255) {}
    // The last holder unloads the libraries: the engine, or a worker that came back from a
    // scanner call after the engine had given up on it (or was destroyed).
    ~Context() { host->UnloadAll(); }

    void Run();
    bool Superseded(uint32_t generation) const;
    // Waits kPassWaitMs; true when the attempt is to end as cancelled.
    bool WaitCancelled();
    void Post(uintptr_t event, uint32_t generation);
    void ReportZazError(const wchar_t* label, int code);
    CaptureOutcome CaptureWithZaz(uint32_t generation);
    CaptureOutcome CaptureWithLivescan(uint32_t generation);
    void CloseSession();

    const std::unique_ptr<FingerprintHost> host;
    std::atomic<int> qualityThreshold{kDefaultQualityThreshold};
    // True whenever no capture is running; only StartCapture clears it.
    std::atomic<bool> stopRequested{true};
    std::atomic<bool> busy{false};
    std::atomic<bool> sessionOpen{false};
    // A worker compares its own value with this to tell whether its capture is still current.
    std::atomic<uint32_t> generation{0};
    std::mutex mutex;  // guards the four image fields
    int imageWidth = kStoreWidth;
    int imageHeight = kStoreHeight;
    ImageSource imageSource = ImageSource::Livescan;
    std::vector<uint8_t> pixels;
    std::atomic<void*> notifyWindow{nullptr};
    StopSignal stopEvent;
    // Set by the worker as its last step; clear while one runs.
    StopSignal workerEnded{true};
};

// A negative wait is treated as 0. workerEnded is set at once, so WorkerAlive is false until the
// first start.
FingerprintCapture::FingerprintCapture(std::unique_ptr<FingerprintHost> host, void* window,
                                       int stopWaitMs)
    : ctx_(std::make_shared<Context>(std::move(host))), stopWaitMs_(std::max(stopWaitMs, 0)) {
    ctx_->workerEnded.Set();
    if (window) ctx_->notifyWindow.store(window);
    BindLibraries();
}

// The stop comes first so the worker sees it before the engine decides whether it may close the
// session.
FingerprintCapture::~FingerprintCapture() {
    StopCapture();
    if (captureThread_.joinable()) captureThread_.detach();  // only a stop on its own thread
    // A worker still inside a scanner call closes its own session when it comes back, and
    // the libraries stay loaded until it has let go of the context.
    if (!WorkerAlive()) ctx_->CloseSession();
}

void FingerprintCapture::SetNotifyWindow(void* window) {
    ctx_->notifyWindow.store(window);
}

// Scores are bytes, so the threshold is clamped to 0-255: 300 becomes 255, -5 becomes 0.
void FingerprintCapture::SetQualityThreshold(int threshold) {
    ctx_->qualityThreshold.store(std::clamp(threshold, 0, 255));
}

int FingerprintCapture::QualityThreshold() const {
    return ctx_->qualityThreshold.load();
}
bool FingerprintCapture::IsBusy() const {
    return ctx_->busy.load();
}
bool FingerprintCapture::IsStopRequested() const {
    return ctx_->stopRequested.load();
}
// The receiver checks the generation carried in an event's LPARAM against this; events from a
// stopped or restarted capture fail.
bool FingerprintCapture::IsCurrentGeneration(uint32_t value) const {
    return value == ctx_->generation.load();
}
uint32_t FingerprintCapture::Generation() const {
    return ctx_->generation.load();
}

bool FingerprintCapture::WorkerAlive() const {
    return !ctx_->workerEnded.IsSet();
}

// abandoned_ is set only when StopCapture gave up waiting for the worker.
bool FingerprintCapture::IsAbandonedWorkerAlive() const {
    return abandoned_ && WorkerAlive();
}

void FingerprintCapture::BindLibraries() {
    ctx_->host->BindScannerLibraries();
    librariesLoaded_ = true;
}

// The device itself is opened by the worker on each pass.
bool FingerprintCapture::OpenScanner() {
    if (!librariesLoaded_) BindLibraries();
    scannerOpen_ = true;
    return true;
}

// Starting always stops the running capture first; with the flags set before the thread is made,
// Run reads the new generation.
bool FingerprintCapture::StartCapture() {
    StopCapture();
    if (!scannerOpen_) OpenScanner();
    if (captureThread_.joinable()) return false;  // the last stop came from the worker itself
    if (IsAbandonedWorkerAlive()) {
        // It still uses the scanner (and the context); a second worker would meet it there.
        ctx_->host->Log(
            L"[Fingerprint] The capture thread that was given up on is still in a "
            L"scanner call; no new capture is started");
        return false;
    }
    abandoned_ = false;
    ctx_->stopRequested.store(false);
    ctx_->busy.store(true);
    ++ctx_->generation;
    // Clears the stop left set by StopCapture or by the previous worker's last step.
    ctx_->stopEvent.Reset();
    ctx_->workerEnded.Reset();
    // If the thread cannot be made, the flags go back to the stopped state, so IsBusy and
    // WorkerAlive report false.
    try {
        std::shared_ptr<Context> ctx = ctx_;
        captureThread_ = std::thread([ctx] { ctx->Run(); });
    } catch (const std::system_error&) {
        ctx_->workerEnded.Set();
        ctx_->stopRequested.store(true);
        ctx_->busy.store(false);
        return false;
    }
    return true;
}

// Incrementing the generation also invalidates events already queued, since their LPARAM no longer
// matches.
void FingerprintCapture::StopCapture() {
    ctx_->stopRequested.store(true);
    ++ctx_->generation;
    ctx_->stopEvent.Set();
    if (captureThread_.joinable()) {
        // A thread cannot join itself: the thread stays joinable, which makes the next
        // StartCapture return false.
        if (captureThread_.get_id() == std::this_thread::get_id()) return;
        if (ctx_->workerEnded.Wait(stopWaitMs_)) {
            captureThread_.join();
        } else {
            // A scanner call that does not come back (a module pulled out, a stalled driver)
            // must not hold the window, or the program's exit, for good. The worker keeps
            // the context alive, notices the stop when the call returns and posts nothing.
            ctx_->host->Log(L"[Fingerprint] The capture thread did not end within " +
                            std::to_wstring(stopWaitMs_) + L" ms; it is left to end by itself");
            captureThread_.detach();
            abandoned_ = true;
        }
        captureThread_ = std::thread();
    }
    ctx_->busy.store(false);
    // A worker left running may still wait on the event: it keeps it until it ends.
    if (!IsAbandonedWorkerAlive()) ctx_->stopEvent.Reset();
}

// With a worker still alive, its own LIVESCAN loop closes the session when it returns.
void FingerprintCapture::CloseScanner() {
    StopCapture();
    if (!WorkerAlive()) ctx_->CloseSession();
    scannerOpen_ = false;
}

// The exchange lets only one of engine and worker close a session.
void FingerprintCapture::Context::CloseSession() {
    if (sessionOpen.exchange(false)) {
        host->LivescanClose();
        host->QualityEnd();
    }
}

void FingerprintCapture::GetImageSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(ctx_->mutex);
    if (width) *width = ctx_->imageWidth;
    if (height) *height = ctx_->imageHeight;
}

ImageSource FingerprintCapture::GetImageSource() {
    std::lock_guard<std::mutex> lock(ctx_->mutex);
    return ctx_->imageSource;
}

// Copies width × height bytes, never more than the store holds, under the mutex so a half-written
// frame is never seen.
std::vector<uint8_t> FingerprintCapture::CopyImage() {
    std::lock_guard<std::mutex> lock(ctx_->mutex);
    const size_t bytes =
        static_cast<size_t>(ctx_->imageWidth) * static_cast<size_t>(ctx_->imageHeight);
    return std::vector<uint8_t>(ctx_->pixels.begin(),
                                ctx_->pixels.begin() + std::min(bytes, ctx_->pixels.size()));
}

// Size, source and pixels are read under one lock, so they always belong to the same frame.
ImageSnapshot FingerprintCapture::SnapshotImage() {
    std::lock_guard<std::mutex> lock(ctx_->mutex);
    ImageSnapshot snapshot;
    snapshot.width = ctx_->imageWidth;
    snapshot.height = ctx_->imageHeight;
    snapshot.source = ctx_->imageSource;
    const size_t bytes = static_cast<size_t>(snapshot.width) * static_cast<size_t>(snapshot.height);
    snapshot.pixels.assign(ctx_->pixels.begin(),
                           ctx_->pixels.begin() + std::min(bytes, ctx_->pixels.size()));
    return snapshot;
}

// Either a stop or a newer start ends the attempt that carries `g`.
bool FingerprintCapture::Context::Superseded(uint32_t g) const {
    return stopRequested.load() || generation.load() != g;
}

// Doubles as the pause between polls and passes: true when the stop signal comes within
// kPassWaitMs or the stop flag is set.
bool FingerprintCapture::Context::WaitCancelled() {
    return stopEvent.Wait(kPassWaitMs) || stopRequested.load();
}

// Nothing is posted for a stale generation, a missing window or one the host no longer sees as
// live.
void FingerprintCapture::Context::Post(uintptr_t event, uint32_t g) {
    void* window = notifyWindow.load();
    if (generation.load() != g || !window || !host->IsLiveWindow(window)) return;
    host->PostEvent(window, kFpEventMessage, event, static_cast<intptr_t>(g));
}

// Run reads the generation the StartCapture that made it set; a stop that came in already makes
// the attempt superseded at once.
void FingerprintCapture::Context::Run() {
    const uint32_t g = generation.load();
    CaptureOutcome outcome = CaptureWithZaz(g);
    if (outcome == CaptureOutcome::Unavailable && !Superseded(g)) {
        host->Log(L"[Fingerprint] ZAZ unavailable; trying LIVESCAN fallback");
        outcome = CaptureWithLivescan(g);
    }
    // Busy is left alone once a newer start owns it.
    if (generation.load() == g) busy.store(false);
    // A Done outcome has posted its own events and Cancelled posts none, so only Unavailable and
    // Failed are posted here, and only for a current capture.
    if (!Superseded(g)) {
        if (outcome == CaptureOutcome::Unavailable) Post(kFpNoScanner, g);
        if (outcome == CaptureOutcome::Failed) Post(kFpFailed, g);
    }
    stopRequested.store(true);
    stopEvent.Set();
    // Set last, so a StopCapture waiting on it joins only after all the worker's writes.
    workerEnded.Set();
}

void FingerprintCapture::Context::ReportZazError(const wchar_t* label, int code) {
    const std::wstring text = host->ZazErrorText(code);
    if (text.empty())
        host->Log(Format(L"[ZAZ288] %ls failed (%d)", label, code));
    else
        host->Log(Format(L"[ZAZ288] %ls failed (%d): %ls", label, code, text.c_str()));
}

// Unavailable when the library is not bound or no type opens on the first pass; once a device has
// opened, a later failure to open is retried. Example: pass 1 opens but reading fails, pass 2
// cannot open, pass 3 cannot open: Failed.
CaptureOutcome FingerprintCapture::Context::CaptureWithZaz(uint32_t g) {
    if (!host->BindZaz()) return CaptureOutcome::Unavailable;
    std::vector<uint8_t> image(ZAZ_IMAGE_BYTES, 0);
    bool everOpened = false;
    for (int pass = 1; pass <= kZazPasses; ++pass) {
        const bool lastPass = pass == kZazPasses;
        if (Superseded(g)) return CaptureOutcome::Cancelled;

        ZAZHANDLE handle = nullptr;
        bool opened = false;
        for (size_t i = 0; i < sizeof kZazDeviceTypes / sizeof kZazDeviceTypes[0]; ++i) {
            if (Superseded(g)) return CaptureOutcome::Cancelled;
            const int type = kZazDeviceTypes[i];
            ZAZHANDLE candidate = nullptr;
            const int result = host->ZazOpenDevice(type, &candidate);
            const std::wstring label = Format(L"ZAZOpenDeviceEx(type=%d)", type);
            host->Log(Format(L"[ZAZ288] %ls returned %d", label.c_str(), result));
            if (result == ZAZ_OK && HandleOpened(candidate)) {
                handle = candidate;
                opened = everOpened = true;
                break;
            }
            // The error is reported once, after the last type also failed; each result is already
            // logged above.
            if (i + 1 == sizeof kZazDeviceTypes / sizeof kZazDeviceTypes[0])
                ReportZazError(label.c_str(), result);
        }
        if (!opened) {
            if (!everOpened) return CaptureOutcome::Unavailable;
            if (lastPass) return CaptureOutcome::Failed;
            if (WaitCancelled()) return CaptureOutcome::Cancelled;
            continue;
        }

        int result;
        bool cancelled = false;
        // Polls while no finger is on the scanner, with no limit on polls; only a finger, an error
        // or a stop ends it.
        for (;;) {
            result = host->ZazGetImage(handle);
            host->Log(Format(L"[ZAZ288] ZAZGetImage returned %d", result));
            if (result != ZAZ_NO_FINGER) break;
            if (WaitCancelled()) {
                cancelled = true;
                break;
            }
        }
        // The open handle is closed before returning.
        if (cancelled || Superseded(g)) {
            host->ZazCloseDevice(handle);
            return CaptureOutcome::Cancelled;
        }
        bool failed = false;
        if (result != ZAZ_OK) {
            ReportZazError(L"ZAZGetImage", result);
            failed = true;
        } else {
            int count = 0;
            result = host->ZazUpImage(handle, image.data(), &count);
            if (result != ZAZ_OK) {
                ReportZazError(L"ZAZUpImage", result);
                failed = true;
            } else {
                host->Log(Format(L"[ZAZ288] ZAZUpImage returned %d bytes", count));
                // A short image counts as a failed pass: the device is closed and the next pass
                // tries again.
                if (count < ZAZ_IMAGE_BYTES) {
                    host->Log(L"[ZAZ288] ZAZUpImage returned an incomplete image");
                    host->ZazCloseDevice(handle);
                    if (lastPass) return CaptureOutcome::Failed;
                    if (WaitCancelled()) return CaptureOutcome::Cancelled;
                    continue;
                }
            }
        }
        if (failed) {
            host->ZazCloseDevice(handle);
            if (lastPass) return CaptureOutcome::Failed;
            if (WaitCancelled()) return CaptureOutcome::Cancelled;
            continue;
        }
        host->ZazCloseDevice(handle);
        if (Superseded(g)) return CaptureOutcome::Cancelled;
        {
            // The whole store is filled first so no byte of an earlier, larger LIVESCAN frame lies
            // past the ZAZ image.
            std::lock_guard<std::mutex> lock(mutex);
            std::fill(pixels.begin(), pixels.end(), 255);
            std::memcpy(pixels.data(), image.data(), ZAZ_IMAGE_BYTES);
            imageWidth = kZazWidth;
            imageHeight = kZazHeight;
            imageSource = ImageSource::Zaz288;
        }
        // Busy is cleared before the events go out, so a handler sees the capture as done; the new
        // image comes before the completion.
        busy.store(false);
        Post(kFpNewImage, g);
        Post(kFpComplete, g);
        return CaptureOutcome::Done;
    }
    return CaptureOutcome::Failed;
}

// Needs both libraries bound and both begin calls returning 1; when the quality begin fails, the
// LIVESCAN session is closed so no half session remains. sessionOpen is set only once both are
// open.
CaptureOutcome FingerprintCapture::Context::CaptureWithLivescan(uint32_t g) {
    if (!host->LivescanBound() || !host->QualityBound()) return CaptureOutcome::Unavailable;
    if (host->LivescanInit() != 1) return CaptureOutcome::Unavailable;
    if (host->QualityBegin() != 1) {
        host->LivescanClose();
        return CaptureOutcome::Unavailable;
    }
    sessionOpen.store(true);
    {
        // The description is read into a buffer that is then discarded.
        std::vector<uint8_t> desc(kDescBytes, 0);
        host->LivescanGetDesc(desc.data());
    }
    // Leaving the loop because the capture was superseded yields Cancelled.
    CaptureOutcome outcome = CaptureOutcome::Cancelled;
    std::vector<uint8_t> frame(kStoreBytes, 0);
    while (!Superseded(g)) {
        uint8_t score = 0;
        host->LivescanBeginCapture(0);
        if (host->LivescanGetRawData(0, frame.data()) < 1) {
            host->LivescanEndCapture(0);
            outcome = CaptureOutcome::Failed;
            break;
        }
        const int q = host->QualityScore(frame.data(), &score);
        host->LivescanEndCapture(0);
        // A frame that comes back after a stop belongs to no capture: it is not stored.
        if (Superseded(g)) break;
        // Every usable frame is stored and shown, even below the threshold. Threshold 60: score 45
        // posts a new image and loops again; score 72 posts it and completes.
        if (q > 0 && score != 0) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                std::memcpy(pixels.data(), frame.data(), kStoreBytes);
                imageWidth = kStoreWidth;
                imageHeight = kStoreHeight;
                imageSource = ImageSource::Livescan;
            }
            Post(kFpNewImage, g);
            if (static_cast<int>(score) >= qualityThreshold.load()) {
                busy.store(false);
                Post(kFpComplete, g);
                outcome = CaptureOutcome::Done;
                break;
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameRetryMs));
    }
    // Runs on every exit once the session is open; the exchange keeps CloseScanner from closing it
    // a second time.
    CloseSession();
    return outcome;
}

}  // namespace fingerprint
