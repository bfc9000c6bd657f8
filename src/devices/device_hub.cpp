/*
 * Chooses the signing window's active pad on each poll and routes the adapters' queued events into
 * the window. PollDevices refreshes presence, picks one family in the order UG05, UG-6005E,
 * UG1040, CS06/CS03, YZ, RemoteGo, and drops or closes the ones that lose. Only when the choice
 * differs from active_ does it leave the old device, hide a window whose pad vanished
 * mid-signature, and rebuild the window for the new one. The Drain methods and OnYzPenMessage pop
 * events, pass pen samples through Deliver and turn the rest into window commands.
 */
#include "devices/device_hub.h"

namespace velqorn {

DeviceHub::DeviceHub(IHubWindow& window, IYzPenAdapter& yz, IRemoteGoAdapter& remoteGo,
                     IUg05Adapter& ug05, IUg6005eAdapter& ug6005e, IUg1040Adapter& ug1040,
                     ICsAdapter& cs)
    : window_(window),
      yz_(yz),
      remoteGo_(remoteGo),
      ug05_(ug05),
      ug6005e_(ug6005e),
      ug1040_(ug1040),
      cs_(cs) {}

void DeviceHub::DisconnectYz() {
    if (yz_.IsConnected()) yz_.OnDeviceChange(0);
}

void DeviceHub::DisconnectRemoteGo() {
    if (remoteGo_.IsConnected()) remoteGo_.Disconnect();
}

void DeviceHub::PollDevices() {
    // Both flags are taken before UpdatePresence and the close calls below can change adapter
    // state; the hide test after the switch needs the state from the start of the poll.
    const DeviceKind s = active_;
    const bool wasActive6005 = s == kDeviceUg6005e && ug6005e_.IsSessionInUse();
    const bool wasOpenCs = s == kDeviceCs06 && cs_.IsOpen();

    const bool u6 = ug6005e_.UpdatePresence();
    const bool u05 = ug05_.UpdatePresence();
    bool u1040 = false;
    bool cs = false;
    bool csPresent = false;

    // The UG1040 comes after the UG05 and the UG-6005E; an attached one that cannot be
    // opened leaves the lower families their chance.
    bool probeCs;
    // The UG1040 is tried only with neither UG05 nor UG-6005E present; if it stays closed, probeCs
    // lets the CS family be probed instead.
    if (!u05 && !u6 && ug1040_.IsPresent()) {
        if (ug1040_.IsOpen() || ug1040_.CanAttemptConnect()) {
            DisconnectYz();
            u1040 = ug1040_.MaintainConnection();
        }
        probeCs = !u1040;
    } else {
        // A present UG05 or UG-6005E, or no UG1040 at all, closes any UG1040 left open.
        if (ug1040_.IsOpen()) ug1040_.Close();
        probeCs = !(u05 || u6);
    }

    bool choose = false;  // straight to the choice, skipping the CS close and the UG05
    if (probeCs) {
        csPresent = cs_.IsDevicePresent();
        // An attached CS pad sets choose whether or not it opened, so a closed one reaches the
        // csPresent branch and keeps YZ and RemoteGo off.
        if (csPresent) {
            if (cs_.IsOpen() || cs_.CanAttemptConnect()) {
                DisconnectYz();
                cs = cs_.MaintainConnection();
            }
            choose = true;
        }
    }

    DeviceKind n = kDeviceNone;
    bool decided = false;
    if (!choose) {
        // Any CS pad that is not chosen is closed here, before the UG05 takes over.
        if (cs_.IsOpen()) cs_.Close();
        if (u05) {
            // The UG05 outranks a present UG-6005E, so an in-use UG-6005E session goes back to
            // standby.
            if (u6 && ug6005e_.IsSessionInUse()) ug6005e_.ReturnToStandby();
            DisconnectYz();
            DisconnectRemoteGo();
            n = kDeviceUg05;
            decided = true;
        }
    }
    if (!decided) {
        if (u6) {
            DisconnectYz();
            DisconnectRemoteGo();
            n = kDeviceUg6005e;
        } else if (u1040) {
            DisconnectRemoteGo();
            n = kDeviceUg1040;
        } else if (cs) {
            DisconnectRemoteGo();
            n = kDeviceCs06;
        } else if (csPresent) {
            // A CS pad is attached but not open yet: it keeps the lower families out.
            DisconnectYz();
            DisconnectRemoteGo();
            n = kDeviceNone;
        } else {
            // After a higher family was active, YZ may have been disconnected by DisconnectYz, so
            // a reconnect is always tried; with a previous none, YZ or RemoteGo, it is tried only
            // when YZ is not connected.
            if (s == kDeviceUg05 || s == kDeviceUg6005e || s == kDeviceUg1040 || s == kDeviceCs06 ||
                !yz_.IsConnected()) {
                yz_.TryConnect();
            }
            if (yz_.IsConnected()) {
                DisconnectRemoteGo();
                n = kDeviceYz;
            } else {
                // RemoteGo is the last resort, tried only when no YZ pad connected.
                n = remoteGo_.TryConnect() ? kDeviceRemoteGo : kDeviceNone;
            }
        }
    }

    // An unchanged choice skips teardown and relayout, so a steady poll only refreshes
    // connections.
    if (n == s) return;

    // Leave the previous device.
    switch (s) {
    case kDeviceUg05:
        window_.SetUg05Finished(false);
        ug05_.CloseSession();
        break;
    case kDeviceUg6005e:
        // ReturnToStandby is sent only when the UG-6005E is still present.
        if (u6) ug6005e_.ReturnToStandby();
        break;
    case kDeviceUg1040:
        // Clearing the UG1040 zones also releases the window's fingerprint zones on the next line.
        ug1040_.SetZones(false, PadRect(), nullptr, 0, nullptr);
        window_.SetFingerprintZones(false);
        break;
    case kDeviceCs06: cs_.StopSession(); break;
    default: break;
    }
    // A pad that disappears in the middle of a signature takes the window away with it; a
    // YZ pad counts as gone once it is no longer connected.
    if (window_.IsVisible() &&
        ((s == kDeviceUg6005e && wasActive6005 && !u6) || (s == kDeviceUg1040 && !u1040) ||
         (s == kDeviceCs06 && wasOpenCs && !cs) || (s == kDeviceYz && !yz_.IsConnected()))) {
        // For example, a CS06 open at the start of the poll and then unplugged gives wasOpenCs
        // true and cs false, so a visible window is hidden.
        window_.ResetLastSample();
        window_.Hide();
    }

    active_ = n;

    if (n != kDeviceNone) {
        window_.EnableConfirm(true);
        window_.ResetLastSample();
        // The canvas is destroyed so that timer 1, started two lines later, creates one for the
        // new pad's layout.
        window_.DestroyCanvas();
        window_.LayoutAndPlace();
        window_.StartSessionTimer();
    } else {
        window_.EnableConfirm(false);
    }
}

void DeviceHub::Deliver(const PenSample& sample, const DevicePoint& device, DeviceKind source,
                        bool visible, bool present) {
    switch (sample.state) {
    case kSampleDraw:
        if (visible) {
            window_.DrawSample(sample, device, source);
            if (present) window_.PresentCanvas(false);
        }
        break;
    case kSampleLifted:
        if (visible && present) window_.PresentCanvas(true);
        break;
    case kSampleKey:
    case kSampleKeyAlt: window_.PostKeyAction(sample.keyWindow, sample.keyAction); break;
    default: break;
    }
}

void DeviceHub::OnYzPenMessage(uintptr_t wParam) {
    // wParam 100 asks for a device poll, 0 carries one sample, and any other value is ignored;
    // each message pops at most one sample.
    if (wParam == 100) {
        PollDevices();
        return;
    }
    if (wParam != 0) return;
    PenSample sample;
    DevicePoint device;
    if (yz_.PopSample(sample, &device))
        Deliver(sample, device, kDeviceYz, window_.IsVisibleAndNotMinimised(), true);
}

void DeviceHub::DrainRemoteGo() {
    const bool visible = window_.IsVisibleAndNotMinimised();
    PenEvent e;
    // Unlike the other drains, RemoteGo events are not checked against active_. Kinds 2, 3 and 4
    // map to cancel, resign and confirm.
    while (remoteGo_.PopEvent(e)) {
        switch (e.kind) {
        case 1: Deliver(e.sample, e.device, kDeviceRemoteGo, visible, true); break;
        case 2: window_.CancelCommand(); break;
        case 3: window_.ResignCommand(); break;
        case 4: window_.ConfirmCommand(); break;
        default: break;
        }
    }
}

void DeviceHub::DrainUg05() {
    const bool visible = window_.IsVisibleAndNotMinimised();
    PenEvent e;
    while (ug05_.PopEvent(e)) {
        // Only pen samples, clears and successful pictures need the UG05 to be active. Kinds 3, 5
        // and 6, and a kind 4 from an inactive UG05, close the session and cancel regardless.
        const bool mine = active_ == kDeviceUg05;
        switch (e.kind) {
        case 1:
            if (mine) Deliver(e.sample, e.device, kDeviceUg05, visible, true);
            break;
        case 2:
            if (mine) {
                window_.ClearCanvas();
                window_.ResetLastSample();
                window_.SetUg05Finished(false);
            }
            break;
        case 4:
            if (mine) {
                // The session is closed and marked finished before ConfirmCommand runs.
                if (window_.ImportUg05Picture(e)) {
                    ug05_.CloseSession();
                    window_.SetUg05Finished(true);
                    window_.ConfirmCommand();
                    break;
                }
                window_.Log(
                    L"[UG05] Invalid Base64 PNG and PNG-file fallback failed; "
                    L"cancelling the signature.\r\n");
            }
            // No picture ends the signature like a cancel.
            [[fallthrough]];
        case 3:
        case 5:
        case 6:
            ug05_.CloseSession();
            window_.SetUg05Finished(false);
            window_.CancelCommand();
            break;
        default: break;
        }
    }
}

void DeviceHub::DrainUg6005e() {
    const bool visible = window_.IsVisibleAndNotMinimised();
    PenEvent e;
    while (ug6005e_.PopEvent(e)) {
        // Events from an inactive UG-6005E are still popped, then dropped.
        if (active_ != kDeviceUg6005e) continue;
        switch (e.kind) {
        case 1: Deliver(e.sample, e.device, kDeviceUg6005e, visible, true); break;
        case 3:
            window_.ConfirmCommand();
            // After a confirm, the pad is returned to standby only if its session has already
            // ended.
            if (!ug6005e_.IsSessionActive()) ug6005e_.ReturnToStandby();
            break;
        case 2:
        case 4:
        case 5: window_.CancelCommand(); break;
        default: break;
        }
    }
}

void DeviceHub::DrainUg1040() {
    const bool visible = window_.IsVisibleAndNotMinimised();
    PenEvent e;
    while (ug1040_.PopEvent(e)) {
        if (active_ != kDeviceUg1040) continue;
        if (e.kind == 1) {
            Deliver(e.sample, e.device, kDeviceUg1040, visible, true);
        } else if (e.kind == 2) {
            // A zone owner that has gone away (a closed dialog) gets nothing.
            if (e.secondKeyWindow == nullptr || window_.WindowExists(e.secondKeyWindow))
                window_.PostKeyAction(e.secondKeyWindow, e.secondKeyAction);
        }
    }
}

void DeviceHub::DrainCs06() {
    // The CS06/CS03 adapter keeps one message in flight for any number of events, so the
    // whole batch is drawn first and presented once.
    const bool visible = window_.IsVisibleAndNotMinimised();
    bool drawn = false;
    bool forceNext = false;
    auto present = [&]() {
        if (visible && drawn) window_.PresentCanvas(forceNext);
        drawn = false;
        forceNext = false;
    };
    PenEvent e;
    // Strokes are drawn without presenting. A command presents first, so the ink before it reaches
    // the screen before the command acts. For example, move, move, up, confirm draws three
    // samples, the up sets forceNext, and confirm makes one PresentCanvas(true) before
    // ConfirmCommand.
    while (cs_.NextPenEvent(e)) {
        if (active_ != kDeviceCs06) continue;
        switch (e.kind) {
        case 1:
            Deliver(e.sample, e.device, kDeviceCs06, visible, false);
            if (visible) {
                drawn = true;
                // A lift, or a draw with zero pressure, forces the next present.
                if (e.sample.state == kSampleLifted ||
                    (e.sample.state == kSampleDraw && e.sample.pressure == 0.0f))
                    forceNext = true;
            }
            break;
        case 2:
            present();
            window_.ConfirmCommand();
            break;
        case 3:
            present();
            window_.ResignCommand();
            break;
        case 4:
            present();
            window_.CancelCommand();
            break;
        default: break;
        }
    }
    // This presents strokes left after the last command, or the whole batch when no command came.
    present();
}

PadDescription DeviceHub::DescribePad(DeviceKind kind) {
    PadDescription pad;
    const char* family = "";
    switch (kind) {
    // The comma operator sets both the description and the fallback family name.
    case kDeviceYz: pad = yz_.Describe(), family = "YZ"; break;
    case kDeviceRemoteGo: pad = remoteGo_.Describe(), family = "RemoteGo"; break;
    case kDeviceUg05: pad = ug05_.Describe(), family = "UG05"; break;
    case kDeviceUg6005e: pad = ug6005e_.Describe(), family = "UG-6005E"; break;
    case kDeviceUg1040: pad = ug1040_.Describe(), family = "UG1040"; break;
    case kDeviceCs06: pad = cs_.Describe(), family = "CS06/CS03"; break;
    default: break;
    }
    // A family given by the adapter is kept; unknown kinds leave both empty.
    if (pad.family.empty()) pad.family = family;
    return pad;
}

void DeviceHub::HandleKeyAction(uintptr_t code) {
    switch (code) {
    case kKeyCancel: window_.CancelCommand(); break;
    case kKeyResign: window_.ResignCommand(); break;
    case kKeyConfirm: window_.ConfirmCommand(); break;
    case kKeyFingerprint: window_.OpenFingerprintDialog(); break;
    case kKeyToggleAutoFit: window_.ToggleAutoFit(); break;
    case kKeySettings: window_.ShowSettingsDialog(); break;
    case kKeyMinimise: window_.Minimise(); break;
    case kKeyHide: window_.Hide(); break;
    default: break;
    }
}

}  // namespace velqorn
