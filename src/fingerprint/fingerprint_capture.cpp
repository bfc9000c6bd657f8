#include "fingerprint/fingerprint_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fingerprint {

namespace {

constexpr int kZazDeviceTypes[] = {0, 2};
constexpr int kZazPasses = 3;
constexpr int kDescBytes = 1024;

std::wstring Format(const wchar_t* format, ...) {
    wchar_t line[1400];
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(line, sizeof line / sizeof line[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(line, static_cast<size_t>(n));
}

bool HandleOpened(ZAZHANDLE handle) {
    const auto value = reinterpret_cast<intptr_t>(handle);
    return value != 0 && value != -1;
}

}  // namespace

void StopSignal::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
}

void StopSignal::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool StopSignal::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}

FingerprintCapture::FingerprintCapture(std::unique_ptr<FingerprintHost> host, void* window)
    : host_(std::move(host)), pixels_(kStoreBytes, 255) {
    if (window) notifyWindow_.store(window);
    BindLibraries();
}

FingerprintCapture::~FingerprintCapture() {
    StopCapture();
    if (captureThread_.joinable()) captureThread_.detach();  // only a stop on its own thread
    CloseSession();
    host_->UnloadAll();
}

void FingerprintCapture::SetQualityThreshold(int threshold) {
    qualityThreshold_.store(std::clamp(threshold, 0, 255));
}

void FingerprintCapture::BindLibraries() {
    host_->BindScannerLibraries();
    librariesLoaded_ = true;
}

bool FingerprintCapture::OpenScanner() {
    if (!librariesLoaded_) BindLibraries();
    scannerOpen_ = true;
    return true;
}

bool FingerprintCapture::StartCapture() {
    StopCapture();
    if (!scannerOpen_) OpenScanner();
    if (captureThread_.joinable()) return false;  // the last stop came from the worker itself
    stopRequested_.store(false);
    busy_.store(true);
    ++generation_;
    stopEvent_.Reset();
    try {
        captureThread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        stopRequested_.store(true);
        busy_.store(false);
        return false;
    }
    return true;
}

void FingerprintCapture::StopCapture() {
    stopRequested_.store(true);
    ++generation_;
    stopEvent_.Set();
    if (captureThread_.joinable()) {
        if (captureThread_.get_id() == std::this_thread::get_id()) return;
        captureThread_.join();
        captureThread_ = std::thread();
    }
    busy_.store(false);
    stopEvent_.Reset();
}

void FingerprintCapture::CloseScanner() {
    StopCapture();
    CloseSession();
    scannerOpen_ = false;
}

void FingerprintCapture::CloseSession() {
    if (sessionOpen_.exchange(false)) {
        host_->LivescanClose();
        host_->QualityEnd();
    }
}

void FingerprintCapture::GetImageSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (width) *width = imageWidth_;
    if (height) *height = imageHeight_;
}

ImageSource FingerprintCapture::GetImageSource() {
    std::lock_guard<std::mutex> lock(mutex_);
    return imageSource_;
}

std::vector<uint8_t> FingerprintCapture::CopyImage() {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t bytes = static_cast<size_t>(imageWidth_) * static_cast<size_t>(imageHeight_);
    return std::vector<uint8_t>(pixels_.begin(), pixels_.begin() + std::min(bytes, pixels_.size()));
}

ImageSnapshot FingerprintCapture::SnapshotImage() {
    std::lock_guard<std::mutex> lock(mutex_);
    ImageSnapshot snapshot;
    snapshot.width = imageWidth_;
    snapshot.height = imageHeight_;
    snapshot.source = imageSource_;
    const size_t bytes = static_cast<size_t>(imageWidth_) * static_cast<size_t>(imageHeight_);
    snapshot.pixels.assign(pixels_.begin(), pixels_.begin() + std::min(bytes, pixels_.size()));
    return snapshot;
}

bool FingerprintCapture::Superseded(uint32_t generation) const {
    return stopRequested_.load() || generation_.load() != generation;
}

bool FingerprintCapture::WaitCancelled() {
    return stopEvent_.Wait(kPassWaitMs) || stopRequested_.load();
}

void FingerprintCapture::Post(uintptr_t event, uint32_t generation) {
    void* window = notifyWindow_.load();
    if (generation_.load() != generation || !window || !host_->IsLiveWindow(window)) return;
    host_->PostEvent(window, kFpEventMessage, event, static_cast<intptr_t>(generation));
}

void FingerprintCapture::Run() {
    const uint32_t generation = generation_.load();
    CaptureOutcome outcome = CaptureWithZaz(generation);
    if (outcome == CaptureOutcome::Unavailable && !Superseded(generation)) {
        host_->Log(L"[Fingerprint] ZAZ unavailable; trying LIVESCAN fallback");
        outcome = CaptureWithLivescan(generation);
    }
    busy_.store(false);
    if (!Superseded(generation)) {
        if (outcome == CaptureOutcome::Unavailable) Post(kFpNoScanner, generation);
        if (outcome == CaptureOutcome::Failed) Post(kFpFailed, generation);
    }
    stopRequested_.store(true);
    stopEvent_.Set();
}

void FingerprintCapture::ReportZazError(const wchar_t* label, int code) {
    const std::wstring text = host_->ZazErrorText(code);
    if (text.empty())
        host_->Log(Format(L"[ZAZ288] %ls failed (%d)", label, code));
    else
        host_->Log(Format(L"[ZAZ288] %ls failed (%d): %ls", label, code, text.c_str()));
}

CaptureOutcome FingerprintCapture::CaptureWithZaz(uint32_t generation) {
    if (!host_->BindZaz()) return CaptureOutcome::Unavailable;
    std::vector<uint8_t> image(ZAZ_IMAGE_BYTES, 0);
    bool everOpened = false;
    for (int pass = 1; pass <= kZazPasses; ++pass) {
        const bool lastPass = pass == kZazPasses;
        if (Superseded(generation)) return CaptureOutcome::Cancelled;

        ZAZHANDLE handle = nullptr;
        bool opened = false;
        for (size_t i = 0; i < sizeof kZazDeviceTypes / sizeof kZazDeviceTypes[0]; ++i) {
            if (Superseded(generation)) return CaptureOutcome::Cancelled;
            const int type = kZazDeviceTypes[i];
            ZAZHANDLE candidate = nullptr;
            const int result = host_->ZazOpenDevice(type, &candidate);
            const std::wstring label = Format(L"ZAZOpenDeviceEx(type=%d)", type);
            host_->Log(Format(L"[ZAZ288] %ls returned %d", label.c_str(), result));
            if (result == ZAZ_OK && HandleOpened(candidate)) {
                handle = candidate;
                opened = everOpened = true;
                break;
            }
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
        for (;;) {
            result = host_->ZazGetImage(handle);
            host_->Log(Format(L"[ZAZ288] ZAZGetImage returned %d", result));
            if (result != ZAZ_NO_FINGER) break;
            if (WaitCancelled()) {
                cancelled = true;
                break;
            }
        }
        if (cancelled || Superseded(generation)) {
            host_->ZazCloseDevice(handle);
            return CaptureOutcome::Cancelled;
        }
        bool failed = false;
        if (result != ZAZ_OK) {
            ReportZazError(L"ZAZGetImage", result);
            failed = true;
        } else {
            int count = 0;
            result = host_->ZazUpImage(handle, image.data(), &count);
            if (result != ZAZ_OK) {
                ReportZazError(L"ZAZUpImage", result);
                failed = true;
            } else {
                host_->Log(Format(L"[ZAZ288] ZAZUpImage returned %d bytes", count));
                if (count < ZAZ_IMAGE_BYTES) {
                    host_->Log(L"[ZAZ288] ZAZUpImage returned an incomplete image");
                    host_->ZazCloseDevice(handle);
                    if (lastPass) return CaptureOutcome::Failed;
                    if (WaitCancelled()) return CaptureOutcome::Cancelled;
                    continue;
                }
            }
        }
        if (failed) {
            host_->ZazCloseDevice(handle);
            if (lastPass) return CaptureOutcome::Failed;
            if (WaitCancelled()) return CaptureOutcome::Cancelled;
            continue;
        }
        host_->ZazCloseDevice(handle);
        if (Superseded(generation)) return CaptureOutcome::Cancelled;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::fill(pixels_.begin(), pixels_.end(), 255);
            std::memcpy(pixels_.data(), image.data(), ZAZ_IMAGE_BYTES);
            imageWidth_ = kZazWidth;
            imageHeight_ = kZazHeight;
            imageSource_ = ImageSource::Zaz288;
        }
        busy_.store(false);
        Post(kFpNewImage, generation);
        Post(kFpComplete, generation);
        return CaptureOutcome::Done;
    }
    return CaptureOutcome::Failed;
}

CaptureOutcome FingerprintCapture::CaptureWithLivescan(uint32_t generation) {
    if (!host_->LivescanBound() || !host_->QualityBound()) return CaptureOutcome::Unavailable;
    if (host_->LivescanInit() != 1) return CaptureOutcome::Unavailable;
    if (host_->QualityBegin() != 1) {
        host_->LivescanClose();
        return CaptureOutcome::Unavailable;
    }
    sessionOpen_.store(true);
    {
        std::vector<uint8_t> desc(kDescBytes, 0);
        host_->LivescanGetDesc(desc.data());
    }
    CaptureOutcome outcome = CaptureOutcome::Cancelled;
    std::vector<uint8_t> frame(kStoreBytes, 0);
    while (!Superseded(generation)) {
        uint8_t score = 0;
        host_->LivescanBeginCapture(0);
        if (host_->LivescanGetRawData(0, frame.data()) < 1) {
            host_->LivescanEndCapture(0);
            outcome = CaptureOutcome::Failed;
            break;
        }
        const int q = host_->QualityScore(frame.data(), &score);
        host_->LivescanEndCapture(0);
        if (q > 0 && score != 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::memcpy(pixels_.data(), frame.data(), kStoreBytes);
                imageWidth_ = kStoreWidth;
                imageHeight_ = kStoreHeight;
                imageSource_ = ImageSource::Livescan;
            }
            Post(kFpNewImage, generation);
            if (static_cast<int>(score) >= qualityThreshold_.load()) {
                busy_.store(false);
                Post(kFpComplete, generation);
                outcome = CaptureOutcome::Done;
                break;
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameRetryMs));
    }
    CloseSession();
    return outcome;
}

}  // namespace fingerprint
