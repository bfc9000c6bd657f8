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

// An event, auto-reset (a wait consumes it) or manual-reset (it stays set until reset).
class StopSignal {
public:
    explicit StopSignal(bool manualReset = false) : manualReset_(manualReset) {}
    void Set();
    void Reset();
    // True when the signal came within the time (an auto-reset signal is consumed).
    bool Wait(int milliseconds);
    bool IsSet();

private:
    const bool manualReset_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// How long a stop waits for the worker to leave before it gives up on it, as the UG-6005E's
// SDK worker is waited on.
constexpr int kStopWaitMs = 5000;

class FingerprintCapture {
public:
    // `stopWaitMs`: how long StopCapture waits for a worker that is inside a scanner call.
    FingerprintCapture(std::unique_ptr<FingerprintHost> host, void* window,
                       int stopWaitMs = kStopWaitMs);
    ~FingerprintCapture();
    FingerprintCapture(const FingerprintCapture&) = delete;
    FingerprintCapture& operator=(const FingerprintCapture&) = delete;

    void SetNotifyWindow(void* window);
    // Kept within 0..255, the range of a score.
    void SetQualityThreshold(int threshold);
    int QualityThreshold() const;
    bool OpenScanner();
    // False when no worker could be started, also while a worker that a stop gave up on is
    // still inside a scanner call.
    bool StartCapture();
    // Ends the capture. Waits at most `stopWaitMs` for the worker; a worker that does not
    // leave its scanner call by then is left to end by itself (it then posts nothing more).
    void StopCapture();
    void CloseScanner();

    bool IsBusy() const;
    bool IsScannerOpen() const { return scannerOpen_; }
    // No capture is to run: none was started, it was stopped, or its worker has said its last.
    bool IsStopRequested() const;
    bool IsCurrentGeneration(uint32_t value) const;
    uint32_t Generation() const;
    // A worker that a stop gave up on has not come back from its scanner call yet.
    bool IsAbandonedWorkerAlive() const;

    void GetImageSize(int* width, int* height);
    ImageSource GetImageSource();
    // imageWidth x imageHeight bytes of the store.
    std::vector<uint8_t> CopyImage();
    // Size, source and pixels under one lock, so that they belong to the same image even
    // while the worker stores the next one.
    ImageSnapshot SnapshotImage();

private:
    // Everything the worker touches. The worker holds it as well, so that a worker left
    // inside a hanging scanner call never outlives what it uses; whoever lets go of it last
    // unloads the libraries.
    class Context;

    void BindLibraries();
    bool WorkerAlive() const;

    std::shared_ptr<Context> ctx_;
    const int stopWaitMs_;
    bool librariesLoaded_ = false;
    bool scannerOpen_ = false;
    std::thread captureThread_;
    bool abandoned_ = false;  // the last worker was left running by a stop
};

}  // namespace fingerprint
