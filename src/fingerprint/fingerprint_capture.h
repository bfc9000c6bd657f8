// The fingerprint capture engine: one capture at a time on a worker thread, first from a
// ZAZ288 module, then from a LIVESCAN scanner judged by the quality library. Progress goes to
// one window as WM_FP_EVENT (wParam an FpEvent, lParam the capture's generation).
// Free of windows.h: the libraries, the window and the debugger output are reached through a
// FingerprintHost (fingerprint_host_win.h binds the real ones).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fingerprint/zazapi.h"

namespace fingerprint {

constexpr unsigned kFpEventMessage = 0x7E8;  // WM_FP_EVENT
enum FpEvent : uintptr_t { kFpNewImage = 1, kFpComplete = 2, kFpNoScanner = 3, kFpFailed = 4 };

enum class ImageSource : int32_t { Livescan = 0, Zaz288 = 1 };
enum class CaptureOutcome { Done = 0, Cancelled = 1, Unavailable = 2, Failed = 3 };

// The stored image as one consistent whole: its size, how to read it and its
// width x height bytes.
struct ImageSnapshot {
    int width = 0;
    int height = 0;
    ImageSource source = ImageSource::Livescan;
    std::vector<uint8_t> pixels;
};

constexpr int kStoreWidth = 256;
constexpr int kStoreHeight = 360;
constexpr int kStoreBytes = kStoreWidth * kStoreHeight;  // 92160, the larger of both scanners
constexpr int kZazWidth = 256;
constexpr int kZazHeight = 288;
static_assert(kZazWidth * kZazHeight == ZAZ_IMAGE_BYTES, "ZAZ image size");
constexpr int kDefaultQualityThreshold = 60;
constexpr int kPassWaitMs = 330;    // between ZAZ passes and finger polls
constexpr int kFrameRetryMs = 100;  // after a LIVESCAN frame without a score

// What the engine needs from the outside: the three libraries, the window and the log.
// Calls to an entry point that is not bound are skipped: ZAZ calls then return 1, LIVESCAN and
// quality calls 0.
class FingerprintHost {
public:
    virtual ~FingerprintHost() = default;

    // ZAZAPIt.dll, bound lazily and kept; a failed binding is retried by the next call.
    virtual bool BindZaz() = 0;
    virtual int ZazOpenDevice(int deviceType, ZAZHANDLE* handle) = 0;
    virtual int ZazCloseDevice(ZAZHANDLE handle) = 0;
    virtual int ZazGetImage(ZAZHANDLE handle) = 0;
    virtual int ZazUpImage(ZAZHANDLE handle, uint8_t* image, int* byteCount) = 0;
    // The text for a ZAZ error code; empty when there is none.
    virtual std::wstring ZazErrorText(int code) = 0;

    // Ridgeon.dll, then Ridgal.dll when Ridgeon.dll was bound.
    virtual void BindScannerLibraries() = 0;
    virtual bool LivescanBound() = 0;  // the five required entry points
    virtual bool QualityBound() = 0;   // all three
    virtual int LivescanInit() = 0;
    virtual int LivescanClose() = 0;
    virtual void LivescanGetDesc(uint8_t* desc1024) = 0;  // skipped when not bound
    virtual int LivescanBeginCapture(int channel) = 0;
    virtual int LivescanGetRawData(int channel, uint8_t* image) = 0;
    virtual int LivescanEndCapture(int channel) = 0;
    virtual int QualityBegin() = 0;
    virtual int QualityScore(const uint8_t* image, uint8_t* score) = 0;
    virtual int QualityEnd() = 0;

    // Unbinds all three libraries.
    virtual void UnloadAll() = 0;

    virtual bool IsLiveWindow(void* window) = 0;
    virtual void PostEvent(void* window, unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
    // One diagnostic line, with or without its "\r\n".
    virtual void Log(const std::wstring& line) = 0;
};

// An auto-reset event.
class StopSignal {
public:
    void Set();
    void Reset();
    // True when the signal came within the time (and consumes it).
    bool Wait(int milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

class FingerprintCapture {
public:
    FingerprintCapture(std::unique_ptr<FingerprintHost> host, void* window);
    ~FingerprintCapture();
    FingerprintCapture(const FingerprintCapture&) = delete;
    FingerprintCapture& operator=(const FingerprintCapture&) = delete;

    void SetNotifyWindow(void* window) { notifyWindow_.store(window); }
    // Kept within 0..255, the range of a score.
    void SetQualityThreshold(int threshold);
    int QualityThreshold() const { return qualityThreshold_.load(); }
    bool OpenScanner();
    bool StartCapture();
    void StopCapture();
    void CloseScanner();

    bool IsBusy() const { return busy_.load(); }
    bool IsScannerOpen() const { return scannerOpen_; }
    // No capture is to run: none was started, it was stopped, or its worker has said its last.
    bool IsStopRequested() const { return stopRequested_.load(); }
    bool IsCurrentGeneration(uint32_t value) const { return value == generation_.load(); }
    uint32_t Generation() const { return generation_.load(); }

    void GetImageSize(int* width, int* height);
    ImageSource GetImageSource();
    // imageWidth x imageHeight bytes of the store.
    std::vector<uint8_t> CopyImage();
    // Size, source and pixels under one lock, so that they belong to the same image even
    // while the worker stores the next one.
    ImageSnapshot SnapshotImage();

private:
    void BindLibraries();
    void Run();
    bool Superseded(uint32_t generation) const;
    // Waits kPassWaitMs; true when the attempt is to end as cancelled.
    bool WaitCancelled();
    void Post(uintptr_t event, uint32_t generation);
    void ReportZazError(const wchar_t* label, int code);
    CaptureOutcome CaptureWithZaz(uint32_t generation);
    CaptureOutcome CaptureWithLivescan(uint32_t generation);
    void CloseSession();

    std::unique_ptr<FingerprintHost> host_;
    std::atomic<int> qualityThreshold_{kDefaultQualityThreshold};
    bool librariesLoaded_ = false;
    bool scannerOpen_ = false;
    std::atomic<bool> stopRequested_{true};
    std::atomic<bool> busy_{false};
    std::atomic<bool> sessionOpen_{false};
    std::atomic<uint32_t> generation_{0};
    std::mutex mutex_;  // guards the four image fields
    int imageWidth_ = kStoreWidth;
    int imageHeight_ = kStoreHeight;
    ImageSource imageSource_ = ImageSource::Livescan;
    std::vector<uint8_t> pixels_;
    std::atomic<void*> notifyWindow_{nullptr};
    StopSignal stopEvent_;
    std::thread captureThread_;
};

}  // namespace fingerprint
