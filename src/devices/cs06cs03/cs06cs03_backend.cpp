/*
 * Drives a CS06 or CS03 pad through libSign.dll. MaintainConnection checks HID presence and, while
 * open, the SDK's device status; while closed it runs OpenSequence at most once per kRetryMs, and
 * CloseSequence undoes whatever that sequence achieved. Reports arrive on the SDK's thread through
 * the static DataCallback, which CallbackOwner routes to the one open backend. OnData turns them
 * into BackendEvents stamped with the current generation, and Queue stores them and calls the
 * notifier. PopEvent hands out only events of the current generation during a session, so each
 * generation increase discards everything older.
 */
#include "devices/cs06cs03/cs06cs03_backend.h"

#include "devices/pen_event.h"

#include <cstdio>
#include <cstring>

#include "devices/libsign/libsign_session.h"

namespace velqorn {

// Static because the SDK's callback carries no context: only one backend per process can receive
// reports, and releasing it waits out callbacks that are still running.
CallbackOwner<CS06CS03Backend> CS06CS03Backend::callbackOwner_;

namespace {

// A fixed 32-byte text field: up to its NUL or all 32 bytes, trailing white space removed.
std::string FieldText(const char (&field)[32]) {
    size_t n = 0;
    while (n < sizeof(field) && field[n] != '\0') ++n;
    std::string text(field, n);
    while (!text.empty()) {
        const char c = text.back();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
            text.pop_back();
        else
            break;
    }
    return text;
}

// Each wide character of 128 or more becomes one question mark, so the length is kept.
std::string AsciiOrQuestionMark(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<uint32_t>(c) < 128 ? static_cast<char>(c) : '?');
    return out;
}

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

CS06CS03Backend::CS06CS03Backend() : CS06CS03Backend(CreateHidDeviceSource()) {}

CS06CS03Backend::CS06CS03Backend(std::unique_ptr<IHidDeviceSource> hid)
    : CS06CS03Backend(CreateLibSignLoader(), std::move(hid), PlatformTickMs,
                      [](const std::wstring& message) {
                          PlatformDebugLine(std::wstring(kLogPrefix) + message + L"\r\n");
                      }) {}

CS06CS03Backend::CS06CS03Backend(std::unique_ptr<ILibSignLoader> loader,
                                 std::unique_ptr<IHidDeviceSource> hid, TickSource tick,
                                 DiagSink log)
    : loader_(std::move(loader)),
      hid_(std::move(hid)),
      tick_(std::move(tick)),
      log_(std::move(log)) {}

CS06CS03Backend::~CS06CS03Backend() {
    if ((loader_ && loader_->IsLoaded()) || initialized_ || deviceOpened_ || open_) {
        CloseSequence();
        lastConnectAttempt_ = 0;
    }
    // Should the sequence not have run, the owner must still not point at a dead object.
    callbackOwner_.Release(this);
    LibSignSession::Release(this);
}

void CS06CS03Backend::Log(const std::wstring& message) {
    if (log_) log_(message);
}

void CS06CS03Backend::LogResult(const wchar_t* what, int32_t result) {
    wchar_t line[256];
    std::swprintf(line, 256, L"%ls failed (result=%d).", what, static_cast<int>(result));
    Log(line);
}

bool CS06CS03Backend::IsDevicePresent() {
    return hid_ && ProbeCsPad(*hid_).present;
}

bool CS06CS03Backend::CanAttemptConnect() {
    // True when open or never tried. Otherwise it is true only once kRetryMs have passed since the
    // last attempt, measured in the tick source's milliseconds.
    if (open_ || lastConnectAttempt_ == 0) return true;
    return tick_() - lastConnectAttempt_ >= kRetryMs;
}

bool CS06CS03Backend::MaintainConnection() {
    if (!IsDevicePresent()) {
        // A pad that disappears closes everything and resets the attempt time, so the first check
        // after it returns tries to open at once.
        Close();
        lastConnectAttempt_ = 0;
        return false;
    }
    if (open_) {
        const int32_t status = api_.signGetDeviceStatus ? api_.signGetDeviceStatus() : -3;
        if (status == 0) return true;
        LogResult(L"signGetDeviceStatus", status);
        Close();
        return false;
    }
    const uint64_t now = tick_();
    if (lastConnectAttempt_ == 0 || now - lastConnectAttempt_ >= kRetryMs) {
        // The time is recorded before the attempt, so a failed open waits kRetryMs. A successful
        // open resets it to 0.
        lastConnectAttempt_ = now;
        return OpenSequence();
    }
    return false;
}

bool CS06CS03Backend::OpenSequence() {
    if (open_) return true;
    if (!hid_) return false;
    const CsProbeResult probe = ProbeCsPad(*hid_);
    if (!probe.present) return false;
    // libSign.dll keeps one session for the process: nothing is called while another holds it.
    LibSignUser holder = LibSignUser::None;
    if (!LibSignSession::Claim(this, LibSignUser::CsBackend, &holder)) {
        Log(holder == LibSignUser::CsBackend
                ? L"Another CS06/CS03 backend is already receiving callbacks."
                : L"libSign.dll is in use by the UG1040 adapter.");
        return false;
    }
    if (!loader_ || !loader_->Load(api_, log_)) {
        // Nothing has been initialised yet, so instead of running CloseSequence only the entries
        // and the session are given back.
        api_ = LibSignApi();
        LibSignSession::Release(this);
        return false;
    }

    // From here on, each failing step runs CloseSequence, which undoes only what initialized_ and
    // deviceOpened_ say has been done.
    int32_t result = api_.signInitialize();
    if (result != 0) {
        LogResult(L"signInitialize", result);
        CloseSequence();
        return false;
    }
    initialized_ = true;

    result = api_.signGetDeviceStatus();
    if (result != 0) {
        LogResult(L"signGetDeviceStatus", result);
        CloseSequence();
        return false;
    }
    result = api_.signOpenDevice();
    if (result != 0) {
        LogResult(L"signOpenDevice", result);
        CloseSequence();
        return false;
    }
    deviceOpened_ = true;

    LibSignDeviceInfo info;
    std::memset(&info, 0, sizeof(info));
    result = api_.signGetDeviceInfo(&info);
    if (result != 0) {
        LogResult(L"signGetDeviceInfo", result);
        CloseSequence();
        return false;
    }

    const CsModel model = ClassifyCsText(FieldText(info.product));
    // The SDK's product text must name a CS model and, when the HID probe recognised one, the same
    // one. A probe finding CS03 while the SDK reports CS06 is refused.
    if (model == kCsModelNone || (probe.model != kCsModelNone && probe.model != model)) {
        Log(L"libSign opened a non-CS or mismatched UGEE device; refusing it.");
        CloseSequence();
        return false;
    }
    // Both axes need a maximum above the minimum, and pressure needs a nonzero maximum. These
    // ranges become the divisors for the window's fractions.
    if (info.xMax <= info.xMin || info.yMax <= info.yMin || info.pressureMax == 0) {
        Log(L"libSign returned invalid CS axis or pressure ranges.");
        CloseSequence();
        return false;
    }
    // The owner is claimed before registration, so the first report already finds its owner.
    if (!callbackOwner_.Claim(this)) {
        Log(L"Another CS06/CS03 backend is already receiving callbacks.");
        CloseSequence();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(infoLock_);
        info_ = info;
        model_ = model;
        xMin_ = info.xMin;
        yMin_ = info.yMin;
        // Ranges are spans from the minimum: xMin 100 and xMax 20100 give an xRange_ of 20000.
        // OnData later subtracts xMin_ from each report.
        xRange_ = info.xMax - info.xMin;
        yRange_ = info.yMax - info.yMin;
        pressureMax_ = info.pressureMax;
        const std::string recordSerial = FieldText(info.serial);
        // An empty serial field falls back to the HID probe's serial, with non-ASCII characters
        // turned into question marks.
        serial_ = recordSerial.empty() ? AsciiOrQuestionMark(probe.serial) : recordSerial;
    }

    callbacksArmed_.store(true);
    const int32_t handle = api_.signRegisterDataCallBack(&CS06CS03Backend::DataCallback);
    if (handle <= 0) {
        Log(L"signRegisterDataCallBack did not return a valid handler.");
        CloseSequence();
        return false;
    }
    callbackHandle_ = handle;

    if (model == kCsModelCs06) {
        result = api_.signChangeDeviceMode(kLibSignPenMode);
        if (result != 0) LogResult(L"signChangeDeviceMode(DeviceRunMode_Pen), deferred", result);
    } else {
        Log(L"CS03 is using the SDK default run mode.");
    }

    open_ = true;
    sessionActive_.store(false);
    generation_.fetch_add(1);
    lastConnectAttempt_ = 0;
    return true;
}

void CS06CS03Backend::CloseSequence() {
    // The flags go down first, so callbacks from here on queue nothing. Releasing the owner then
    // waits for callbacks already running before the SDK is unregistered, closed and cleaned.
    sessionActive_.store(false);
    callbacksArmed_.store(false);
    penDown_.store(false);
    pendingKey_.store(0);
    generation_.fetch_add(1);
    open_ = false;
    callbackOwner_.Release(this);
    if (callbackHandle_ > 0 && api_.signUnregisterDataCallBack)
        api_.signUnregisterDataCallBack(callbackHandle_);
    callbackHandle_ = 0;
    if (deviceOpened_ && api_.signCloseDevice) api_.signCloseDevice();
    if (initialized_ && api_.signClean) api_.signClean();
    initialized_ = false;
    deviceOpened_ = false;
    {
        std::lock_guard<std::mutex> lock(infoLock_);
        model_ = kCsModelNone;
        serial_.clear();
        std::memset(&info_, 0, sizeof(info_));
    }
    EmptyQueue();
    api_ = LibSignApi();
    // The session is released last, after the library is unloaded, so no other user can claim
    // libSign while it is still being torn down.
    if (loader_) loader_->Unload();
    LibSignSession::Release(this);
}

void CS06CS03Backend::Close() {
    if ((loader_ && loader_->IsLoaded()) || initialized_ || deviceOpened_ || open_) {
        CloseSequence();
        lastConnectAttempt_ = 0;
    }
}

bool CS06CS03Backend::StartSession() {
    // Opens on demand. Within the retry window MaintainConnection answers false and no session
    // starts.
    if (!(IsOpen() || MaintainConnection())) return false;
    if (!initialized_ || !deviceOpened_ || callbackHandle_ <= 0) return false;
    if (ModelLocked() == kCsModelCs06 && api_.signChangeDeviceMode) {
        const int32_t result = api_.signChangeDeviceMode(kLibSignPenMode);
        if (result != 0) LogResult(L"signChangeDeviceMode(DeviceRunMode_Pen), retry", result);
    }
    // The session is off while its state is reset, so Queue rejects events in the meantime. The
    // new generation also drops events built under the old one that reach Queue or PopEvent later.
    sessionActive_.store(false);
    generation_.fetch_add(1);
    penDown_.store(false);
    pendingKey_.store(0);
    lastX_.store(0);
    lastY_.store(0);
    EmptyQueue();
    sessionActive_.store(true);
    return true;
}

void CS06CS03Backend::StopSession() {
    sessionActive_.store(false);
    generation_.fetch_add(1);
    penDown_.store(false);
    pendingKey_.store(0);
    EmptyQueue();
}

bool CS06CS03Backend::DiscardPending() {
    const bool was = sessionActive_.exchange(false);
    generation_.fetch_add(1);
    penDown_.store(false);
    pendingKey_.store(0);
    EmptyQueue();
    sessionActive_.store(was);
    return was;
}

CsModel CS06CS03Backend::ModelLocked() {
    std::lock_guard<std::mutex> lock(infoLock_);
    return model_;
}

BackendDeviceInfo CS06CS03Backend::QueryInfo() {
    BackendDeviceInfo result;
    std::lock_guard<std::mutex> lock(infoLock_);
    result.backendId = BackendId();
    result.model =
        model_ == kCsModelCs06 ? "CS06" : (model_ == kCsModelCs03 ? "CS03" : "CS06/CS03");
    result.serial = serial_;
    result.xRange = xRange_;
    result.yRange = yRange_;
    result.pressureMax = pressureMax_;
    result.reservedFlag = false;
    result.isCs06 = model_ == kCsModelCs06;
    return result;
}

size_t CS06CS03Backend::QueuedCount() {
    std::lock_guard<std::mutex> lock(queueLock_);
    return queue_.size();
}

void CS06CS03Backend::EmptyQueue() {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.clear();
}

bool CS06CS03Backend::PopEvent(BackendEvent& out) {
    // The generation is read before the lock is taken. Queued events from an older generation are
    // dropped as they are passed over.
    const uint64_t current = generation_.load();
    if (!sessionActive_.load()) {
        out = BackendEvent();
        return false;
    }
    std::lock_guard<std::mutex> lock(queueLock_);
    while (!queue_.empty()) {
        BackendEvent event = std::move(queue_.front());
        queue_.pop_front();
        if (event.generation != current) continue;
        out = std::move(event);
        return true;
    }
    out = BackendEvent();
    return false;
}

void CS06CS03Backend::SetEventNotifier(std::function<void()> notifier) {
    std::shared_ptr<const std::function<void()>> next;
    // The notifier is held as a shared pointer to a const function, so Queue can copy it under the
    // lock and call it outside. A swap here never destroys a notifier that is being called.
    if (notifier) next = std::make_shared<const std::function<void()>>(std::move(notifier));
    std::lock_guard<std::mutex> lock(notifierLock_);
    notifier_.swap(next);
}

int32_t LIBSIGN_CALL CS06CS03Backend::DataCallback(LibSignData data) {
    // Dispatch counts this call as running, so the Release in CloseSequence waits for it. With no
    // owner the report is dropped. The SDK always gets 0.
    callbackOwner_.Dispatch([&](CS06CS03Backend& owner) { owner.OnData(data); });
    return 0;
}

void CS06CS03Backend::OnData(const LibSignData& data) {
    if (!callbacksArmed_.load() || !sessionActive_.load()) return;
    const uint64_t generation = generation_.load();
    const int64_t arrivalUs = MonotonicMicros();

    if (data.type == 1) {
        int64_t xMin, yMin, xRange, yRange, pressureMax;
        {
            std::lock_guard<std::mutex> lock(infoLock_);
            xMin = xMin_;
            yMin = yMin_;
            // Ranges below 2 count as 1, so the clamp window is never empty. With xMin 100 and
            // xRange 20000, a report at x 25000 becomes 20000 and one at 50 becomes 0.
            xRange = xRange_ < 2 ? 1 : xRange_;
            yRange = yRange_ < 2 ? 1 : yRange_;
            pressureMax = pressureMax_ < 2 ? 1 : pressureMax_;
        }
        const int32_t x = static_cast<int32_t>(Clamp64(data.x, xMin, xMin + xRange) - xMin);
        const int32_t y = static_cast<int32_t>(Clamp64(data.y, yMin, yMin + yRange) - yMin);
        int32_t pressure = static_cast<int32_t>(Clamp64(data.pressure, 0, pressureMax));

        BackendEvent event;
        event.kind = 1;
        event.generation = generation;
        event.arrivalUs = arrivalUs;
        int32_t phase;
        switch (data.penStatus) {
        // Status 1 gives Down. Status 2 gives Move, or Down when no touch was seen first, and is
        // ignored at zero pressure. Status 3 gives Up with zero pressure.
        case 1:
            penDown_.store(true);
            phase = kPhaseDown;
            break;
        case 2:
            if (pressure == 0) return;
            phase = penDown_.exchange(true) ? kPhaseMove : kPhaseDown;
            break;
        case 3:
            penDown_.store(false);
            phase = kPhaseUp;
            pressure = 0;
            break;
        case 4:
            // Leaving range while the pen is down first queues an Up at the last drawn point, then
            // an OutOfRange event at 0,0, so a stroke still open is closed first.
            if (penDown_.exchange(false)) {
                event.x = lastX_.load();
                event.y = lastY_.load();
                event.pressure = 0;
                event.phase = kPhaseUp;
                Queue(event);
            }
            event.x = 0;
            event.y = 0;
            event.pressure = 0;
            event.phase = kPhaseOutOfRange;
            Queue(event);
            return;
        default: return;  // 0 and unknown statuses carry no pen event
        }
        lastX_.store(x);
        lastY_.store(y);
        event.x = x;
        event.y = y;
        event.pressure = pressure;
        event.phase = phase;
        Queue(event);
        return;
    }

    if (data.type == 2) {
        if (data.keyState == 0) {
            pendingKey_.store(0);
            return;
        }
        if (data.keyState != 1 || ModelLocked() != kCsModelCs06) return;
        uint16_t none = 0;
        // The slot takes the key only when it is empty, so repeats or a second key pressed before
        // the release are ignored.
        if (!pendingKey_.compare_exchange_strong(none, data.keyCode)) return;  // a key is held
        int32_t command;
        switch (data.keyCode) {
        case 8: command = kKeyCommandConfirm; break;
        case 9: command = kKeyCommandResign; break;
        case 10: command = kKeyCommandCancel; break;
        default: pendingKey_.store(0); return;
        }
        BackendEvent event;
        event.kind = 2;
        event.keyCommand = command;
        event.phase = kPhaseNone;
        event.generation = generation;
        Queue(event);
    }
}

void CS06CS03Backend::Queue(const BackendEvent& event) {
    // Checked again because the session may have stopped, or the generation moved on, since OnData
    // read them.
    if (!sessionActive_.load() || event.generation != generation_.load()) return;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // At kQueueLimit the oldest event gives way to the new one, and the drop is counted.
        if (queue_.size() >= kQueueLimit) {
            queue_.pop_front();
            droppedByBound_.fetch_add(1, std::memory_order_relaxed);
        }
        queue_.push_back(event);
    }
    std::shared_ptr<const std::function<void()>> notifier;
    {
        std::lock_guard<std::mutex> lock(notifierLock_);
        notifier = notifier_;
    }
    // Called outside both locks, once for every queued event. BackendAdapter's flag is what keeps
    // this to one posted message.
    if (notifier && *notifier) (*notifier)();
}

}  // namespace velqorn
