/*
 * Passes the signing window's calls through to an IDeviceBackend and turns its events into
 * PenEvents. messagePosted_ is the one state shared with the SDK's thread. Notify sets it before
 * posting WM_SIGN_CS06, and NextPenEvent clears it only when the queue is empty, so a single
 * wake-up stays outstanding until the window has drained everything.
 */
#include "devices/cs06cs03/backend_adapter.h"

#include "devices/cs06cs03/cs06cs03_backend.h"

namespace velqorn {

BackendAdapter::BackendAdapter()
    : BackendAdapter(std::make_unique<CS06CS03Backend>(), CreateWindowPoster()) {}

BackendAdapter::BackendAdapter(std::unique_ptr<IHidDeviceSource> hid)
    : BackendAdapter(std::make_unique<CS06CS03Backend>(std::move(hid)), CreateWindowPoster()) {}

BackendAdapter::BackendAdapter(std::unique_ptr<IDeviceBackend> backend,
                               std::unique_ptr<IWindowPoster> poster)
    : backend_(std::move(backend)), poster_(std::move(poster)) {
    messagePosted_.store(false);
    backend_->SetEventNotifier([this]() { Notify(); });
}

BackendAdapter::~BackendAdapter() {
    // The notifier is removed before Close and before the backend is destroyed, since it calls
    // back into this adapter.
    backend_->SetEventNotifier(nullptr);
    messagePosted_.store(false);
    backend_->Close();
    backend_.reset();
}

// Runs on the SDK's thread after every queued event.
void BackendAdapter::Notify() {
    bool expected = false;
    if (!messagePosted_.compare_exchange_strong(expected, true)) return;  // one in flight
    const WindowHandle window = window_.load();
    // The flag is cleared again on a missing window or poster, a window that no longer exists or a
    // failed post. The next queued event then retries the wake-up instead of waiting on one that
    // never came.
    if (window == nullptr || !poster_ || !poster_->IsWindow(window) || !poster_->PostWake(window))
        messagePosted_.store(false);
}

void BackendAdapter::Close() {
    // In the CS06/CS03 backend, Close, StartSession, StopSession and DiscardPending all empty the
    // queue. Clearing the flag lets the next event post a fresh wake-up.
    messagePosted_.store(false);
    backend_->Close();
}

bool BackendAdapter::StartSession() {
    messagePosted_.store(false);
    return backend_->StartSession();
}

void BackendAdapter::StopSession() {
    messagePosted_.store(false);
    backend_->StopSession();
}

bool BackendAdapter::DiscardPending() {
    messagePosted_.store(false);
    return backend_->DiscardPending();
}

PadDescription BackendAdapter::Describe() {
    const BackendDeviceInfo info = backend_->QueryInfo();
    PadDescription pad;
    pad.family = "CS06/CS03";
    pad.manufacturer = "UGEE";
    // Only the exact texts CS06 and CS03 become the model. QueryInfo's fallback text CS06/CS03
    // leaves the model at its default.
    if (info.model == "CS06" || info.model == "CS03") pad.model = info.model;
    pad.serial = info.serial;
    pad.SetRanges(info.xRange, info.yRange, info.pressureMax);
    return pad;
}

bool BackendAdapter::NextPenEvent(PenEvent& out) {
    for (;;) {
        out = PenEvent();
        BackendEvent event;
        if (!backend_->PopEvent(event)) {
            // An event queued between the empty answer and clearing the flag would
            // otherwise never be announced.
            messagePosted_.store(false);
            if (!backend_->PopEvent(event)) return false;
            messagePosted_.store(true);
        }
        out.generation = event.generation;
        if (event.kind == 1) {
            out.kind = 1;
            // Out of range carries no position, only the lifted state.
            if (event.phase == kPhaseOutOfRange) {
                out.sample.state = kSampleLifted;
                return true;
            }
            const BackendDeviceInfo info = backend_->QueryInfo();
            // Device units become fractions of the range: x 2500 over an xRange of 5000 gives 0.5.
            // A range of 0 gives 0 instead of dividing.
            auto ratio = [](int32_t value, uint32_t range) {
                return range ? static_cast<float>(value) / static_cast<float>(range) : 0.0f;
            };
            out.sample.state = kSampleDraw;
            out.sample.x = ratio(event.x, info.xRange);
            out.sample.y = ratio(event.y, info.yRange);
            out.sample.pressure = ratio(event.pressure, info.pressureMax);
            out.device = DevicePoint{true, event.x, event.y, event.pressure, event.arrivalUs};
            return true;
        }
        if (event.kind == 2) {
            // Key commands map to kinds 2 confirm, 3 re-sign and 4 cancel. Any other command, like
            // any other event kind, falls through to the skip below.
            switch (event.keyCommand) {
            case kKeyCommandConfirm: out.kind = 2; return true;
            case kKeyCommandResign: out.kind = 3; return true;
            case kKeyCommandCancel: out.kind = 4; return true;
            default: break;
            }
        }
        // An event the window has no use for is skipped. Answering false here would end
        // the drain with the wake-up flag still set and the rest of the queue unannounced.
    }
}

}  // namespace velqorn
