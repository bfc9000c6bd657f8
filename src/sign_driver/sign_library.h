// The library's state and its two threads: the reader (ZRReadThread), which finds and
// opens the pad and reads its reports into the ring, and the dispatcher (ZRDispatchThread),
// which decodes them and calls the clients back.
#pragma once

#include "Sign.h"
#include "callback_registry.h"
#include "pad_identity.h"
#include "pad_transport.h"
#include "report_decoder.h"
#include "report_ring.h"
#include "sign_thread.h"

#include <atomic>
#include <cstdint>
#ifdef SIGN_THREAD_PROBES
#include <functional>
#endif

namespace sign {

class SignLibrary;

// Places in the dispatcher where a test build (SIGN_THREAD_PROBES) can hold the thread to
// force an interleaving with the reader. In the library they compile to nothing.
enum class ProbePoint {
    DispatcherStarting,    // onStart, before status 0 is announced
    DispatcherStep,        // the start of each step
    DispatcherAnnouncing,  // a step, before a pending reopen is announced
};
#ifdef SIGN_THREAD_PROBES
#define SIGN_PROBE(lib, point) (lib).Probe(point)
#else
#define SIGN_PROBE(lib, point) ((void)0)
#endif

class ZRDispatchThread : public Thread, private IReportSink {
public:
    explicit ZRDispatchThread(SignLibrary& lib) : lib_(lib) {}
    // The reader asks for status 0 to be delivered on this thread after a reopen.
    void AnnounceOpen()
    {
        announceOpen_.store(true);
        Wake();
    }
    uint64_t Decoded() const { return decoded_.load(std::memory_order_relaxed); }

protected:
    bool OnStart() override;
    void OnExit() override;
    void Step() override;

private:
    void OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId) override;
    void OnKey(int32_t keyCode) override;
    // Delivers status 0 when the reader has the pad open.
    void AnnounceIfOpen();

    SignLibrary& lib_;
    std::atomic<bool> announceOpen_{false};
    std::atomic<uint64_t> decoded_{0};
    uint8_t report_[kReportSize] = {};
    ReportDecoder decoder_;
};

class ZRReadThread : public Thread {
public:
    explicit ZRReadThread(SignLibrary& lib) : lib_(lib), dispatcher_(lib) {}
    ZRDispatchThread& dispatcher() { return dispatcher_; }
    bool PadOpen() const { return padOpen_.load(); }

protected:
    bool OnStart() override;
    void OnExit() override;
    void Step() override;

private:
    bool OpenPad();
    void LosePad();
    void SendPendingModeChange();
    void Count(size_t bytes);

    SignLibrary& lib_;
    ZRDispatchThread dispatcher_;
    std::atomic<bool> padOpen_{false};
    ModelIdentity identity_;
    PadParameters parameters_;
};

class SignLibrary {
public:
    explicit SignLibrary(IPadTransport& transport);
    ~SignLibrary();
    SignLibrary(const SignLibrary&) = delete;
    SignLibrary& operator=(const SignLibrary&) = delete;

    // Resets the record, the ring and the registry and starts the reader.
    bool Start();
    // Stops the reader, which stops the dispatcher (status 1) and closes the pad.
    void Stop();
    // At process exit: the threads may already be gone; only ask them to end.
    void AbandonAtExit();

    int32_t GetDeviceStatus() const;
    int32_t GetDeviceInfo(DeviceInfo* info) const;
    int32_t SetRunInDriverMode(int32_t mode);
    int32_t StatusWord() const { return statusWord_.load(); }

    CallbackRegistry& registry() { return registry_; }
    ReportRing& ring() { return ring_; }
    IPadTransport& transport() { return transport_; }
    ZRReadThread& reader() { return reader_; }

#ifdef SIGN_THREAD_PROBES
    // Set before Start; called on the thread that reaches the point.
    void SetProbe(std::function<void(ProbePoint)> probe) { probe_ = std::move(probe); }
    void Probe(ProbePoint point)
    {
        if (probe_)
            probe_(point);
    }
#endif

    bool RunInDriverMode() const { return runInDriverMode_.load() != 0; }
    bool TakeModeChange() { return modeChangePending_.exchange(0) != 0; }

private:
    friend class ZRReadThread;
    void PublishRecord(const DeviceInfo& info);
    void SetStatusWord(int32_t status) { statusWord_.store(status); }

    IPadTransport& transport_;
    CallbackRegistry registry_;
    ReportRing ring_;
    std::atomic<int32_t> runInDriverMode_{1};
    std::atomic<int32_t> modeChangePending_{0};
    std::atomic<int32_t> statusWord_{0};
    // The record, published word by word under a sequence count: a reader (who takes no lock)
    // copies it again if the reader thread rewrote it meanwhile, so it never sees one
    // half-written.
    static constexpr size_t kRecordWords = sizeof(DeviceInfo) / sizeof(uint32_t);
    std::atomic<uint32_t> recordWords_[kRecordWords];
    std::atomic<uint32_t> recordSequence_{0};
#ifdef SIGN_THREAD_PROBES
    std::function<void(ProbePoint)> probe_;
#endif
    ZRReadThread reader_;
};

// The process's one library instance, over DefaultTransport().
SignLibrary& TheLibrary();

}  // namespace sign
