#include "sign_library.h"

#include <cstring>

namespace sign {

// ---------------------------------------------------------------- dispatcher

bool ZRDispatchThread::OnStart()
{
    lib_.ring().SetReadIndex(0);
    announceOpen_.store(false);
    SIGN_PROBE(lib_, ProbePoint::DispatcherStarting);
    AnnounceIfOpen();
    return true;
}

// The reader changes padOpen and delivers -2 under the registry lock, so whether the pad is
// open cannot change between this look and the delivery: a pad lost before the
// announcement leaves the clients on -2, and 0 never follows a -2 of a pad that is gone.
void ZRDispatchThread::AnnounceIfOpen()
{
    os::LockGuard guard(lib_.registry().lock());
    if (lib_.reader().PadOpen())
        lib_.registry().DeliverStatus(SIGN_SUCCESS);
}

void ZRDispatchThread::OnExit() { lib_.registry().DeliverStatus(SIGN_NO_DEVICE); }

void ZRDispatchThread::Step()
{
    SIGN_PROBE(lib_, ProbePoint::DispatcherStep);
    // The request is taken before the pad is looked at: a reopen after this point asks
    // again and is announced by the next step.
    bool announce = announceOpen_.exchange(false);
    SIGN_PROBE(lib_, ProbePoint::DispatcherAnnouncing);
    if (announce)
        AnnounceIfOpen();
    bool padOpen = lib_.reader().PadOpen();
    if (!lib_.ring().Take(report_)) {
        // Nothing to decode: a short nap while a pad streams, a long one (cut short by the
        // reader at the next open) while none is open.
        Pause(padOpen ? 1 : 250);
        return;
    }
    decoded_.fetch_add(1, std::memory_order_relaxed);
    decoder_.Decode(report_, *this);
}

void ZRDispatchThread::OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId)
{
    lib_.registry().DeliverTouch(x, y, pressure, btnId);
}

void ZRDispatchThread::OnKey(int32_t keyCode) { lib_.registry().DeliverKey(keyCode); }

// ---------------------------------------------------------------- reader

bool ZRReadThread::OnStart()
{
    OpenPad();
    return true;
}

void ZRReadThread::OnExit()
{
    dispatcher_.WaitQuit();
    lib_.transport().Close();
    padOpen_.store(false);
}

bool ZRReadThread::OpenPad()
{
    IPadTransport& transport = lib_.transport();
    if (!transport.Open()) {
        lib_.SetStatusWord(-1);
        transport.Close();
        return false;
    }
    uint8_t answer[kStringAnswerBytes] = {};
    transport.RequestString(kStringModel, answer, sizeof answer);
    identity_ = IdentifyModel(answer, sizeof answer);
    parameters_ = PadParameters{};
    if (lib_.RunInDriverMode()) {
        std::memset(answer, 0, sizeof answer);
        transport.RequestString(kStringParameters, answer, sizeof answer);
        os::DebugOutput("getStringDescription--200\n");
        parameters_ = ParseParameters(answer, sizeof answer);
    }

    // Reports of an earlier connection are not decoded after a reopen.
    lib_.ring().Reset();
    lib_.SetStatusWord(0);
    DeviceInfo info;
    FillDeviceInfo(&info, identity_, parameters_);
    lib_.PublishRecord(info);
    padOpen_.store(true);

    // One dispatcher decodes the ring for the life of the reader: started at the first open,
    // kept through losses, and told to announce each reopen.
    if (dispatcher_.IsAlive()) {
        dispatcher_.AnnounceOpen();
    } else {
        if (dispatcher_.HasHandle())
            dispatcher_.WaitQuit();  // it ended on its own; collect it
        dispatcher_.Start();
    }
    return true;
}

void ZRReadThread::LosePad()
{
    lib_.transport().Close();
    // Under the registry lock, against the dispatcher's announcement of an open.
    os::LockGuard guard(lib_.registry().lock());
    padOpen_.store(false);
    lib_.SetStatusWord(-1);
    lib_.registry().DeliverStatus(SIGN_DEVICE_DISCONNECTED);
}

void ZRReadThread::SendPendingModeChange()
{
    if (!lib_.TakeModeChange())
        return;
    uint8_t answer[kStringAnswerBytes] = {};
    if (lib_.RunInDriverMode()) {
        lib_.transport().RequestString(kStringParameters, answer, sizeof answer);
        os::DebugOutput("getStringDescription--200  g_bRunInDriverMode=1\n");
    } else {
        lib_.transport().RequestString(kStringLeaveDriverMode, answer, sizeof answer);
        os::DebugOutput("getStringDescription--205  g_bRunInDriverMode=0\n");
    }
}

void ZRReadThread::Count(size_t bytes)
{
    // A short report is not a report: the slot is reused by the next read.
    if (bytes == kReportSize)
        lib_.ring().Commit();
}

void ZRReadThread::Step()
{
    if (!padOpen_.load() && !OpenPad()) {
        if (IsRunning())
            lib_.transport().IdleWait(WakeEvent(), 10);
        return;
    }
    IPadTransport& transport = lib_.transport();
    if (!transport.IsOpen()) {
        LosePad();
        return;
    }
    size_t bytes = 0;
    switch (transport.StartRead(lib_.ring().WriteSlot(), kReportSize, &bytes)) {
    case IPadTransport::Start::Completed:
        // While the pad streams faster than the reader reads, every read completes at once;
        // a mode change sent only after waits would then wait for the pen to rest.
        SendPendingModeChange();
        Count(bytes);
        return;
    case IPadTransport::Start::Retry:
        // Out of memory or quota is not over in a microsecond: a short pause keeps a lasting
        // shortage from spinning a core, and the pad's own buffer keeps its reports meanwhile.
        Pause(1);
        return;
    case IPadTransport::Start::Failed:
        LosePad();
        return;
    case IPadTransport::Start::Pending:
        break;
    }
    switch (transport.WaitRead(20, &bytes)) {
    case IPadTransport::Wait::Completed:
        SendPendingModeChange();
        // Outside driver mode the pad's reports are not for this library.
        if (lib_.RunInDriverMode())
            Count(bytes);
        return;
    case IPadTransport::Wait::TimedOut:
        SendPendingModeChange();
        // A report that arrived while the read was being cancelled still counts: it is in
        // the slot and gone from the pad, and dropping it would lose a pen sample.
        if (transport.CancelRead(&bytes) && lib_.RunInDriverMode())
            Count(bytes);
        return;
    case IPadTransport::Wait::Failed:
        transport.CancelRead(&bytes);
        LosePad();
        return;
    }
}

// ---------------------------------------------------------------- library

SignLibrary::SignLibrary(IPadTransport& transport) : transport_(transport), reader_(*this)
{
    for (auto& word : recordWords_)
        word.store(0, std::memory_order_relaxed);
}

SignLibrary::~SignLibrary() { Stop(); }

bool SignLibrary::Start()
{
    DeviceInfo zero;
    std::memset(&zero, 0, sizeof zero);
    PublishRecord(zero);
    statusWord_.store(0);
    runInDriverMode_.store(1);
    modeChangePending_.store(0);
    ring_.Reset();
    registry_.Reset();
    return reader_.Start();
}

void SignLibrary::Stop() { reader_.WaitQuit(); }

void SignLibrary::AbandonAtExit()
{
    reader_.dispatcher().RequestQuit();
    reader_.RequestQuit();
}

static_assert(sizeof(DeviceInfo) % sizeof(uint32_t) == 0, "the record is whole words");

// Only the reader thread (or Start, before it exists) writes the record.
void SignLibrary::PublishRecord(const DeviceInfo& info)
{
    uint32_t words[kRecordWords];
    std::memcpy(words, &info, sizeof words);
    uint32_t sequence = recordSequence_.load(std::memory_order_relaxed);
    recordSequence_.store(sequence + 1, std::memory_order_relaxed);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kRecordWords; ++i)
        recordWords_[i].store(words[i], std::memory_order_relaxed);
    recordSequence_.store(sequence + 2, std::memory_order_release);
}

int32_t SignLibrary::GetDeviceStatus() const { return statusWord_.load() == 0 ? 0 : 1; }

int32_t SignLibrary::GetDeviceInfo(DeviceInfo* info) const
{
    int32_t status = statusWord_.load();
    if (info) {
        uint32_t words[kRecordWords];
        for (;;) {
            uint32_t before = recordSequence_.load(std::memory_order_acquire);
            if (before & 1)
                continue;  // being rewritten right now; a copy of 148 bytes, retry
            for (size_t i = 0; i < kRecordWords; ++i)
                words[i] = recordWords_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (recordSequence_.load(std::memory_order_relaxed) == before)
                break;
        }
        std::memcpy(info, words, sizeof words);
        info->DeviceType = status;
    }
    return status == 0 ? 0 : 1;
}

int32_t SignLibrary::SetRunInDriverMode(int32_t mode)
{
    runInDriverMode_.store(mode);
    modeChangePending_.store(1);
    return mode;
}

}  // namespace sign
