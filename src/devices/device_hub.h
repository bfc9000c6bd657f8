// The device hub: chooses the signing window's active pad by fixed priority (PollDevices)
// and drains the adapters' queues into the window. It runs on the user-interface thread
// and talks to the window only through IHubWindow, so the window can be a fake in tests.
#pragma once

#include <cstdint>

#include "devices/adapters.h"
#include "devices/pen_event.h"

namespace velqorn {

// What the hub needs from the signing window.
class IHubWindow {
public:
    virtual ~IHubWindow() = default;
    // Shown at all (a minimised window counts as visible).
    virtual bool IsVisible() = 0;
    // Shown and not minimised: samples are drawn only then.
    virtual bool IsVisibleAndNotMinimised() = 0;
    virtual void Hide() = 0;

    // Canvas. `device` is the sample in the pad's own terms (not valid when the adapter has
    // none) and `source` the family whose adapter delivered it.
    virtual void DrawSample(const PenSample& sample, const DevicePoint& device,
                            DeviceKind source) = 0;
    virtual void PresentCanvas(bool force) = 0;
    virtual void ClearCanvas() = 0;
    virtual void ResetLastSample() = 0;
    // Destroys the canvas bitmap and its pixels; timer 1 creates the next one.
    virtual void DestroyCanvas() = 0;

    // A change of the active device: enable/disable confirm button 201, lay out and place
    // the window for the hub's new ActiveDevice() (which shows it), start timer 1 (200 ms).
    virtual void EnableConfirm(bool enable) = 0;
    virtual void LayoutAndPlace() = 0;
    virtual void StartSessionTimer() = 0;

    // Posts WM_SIGN_KEY_ACTION(code, 0) to `target`, or to the signing window when null.
    virtual void PostKeyAction(WindowHandle target, int32_t code) = 0;
    virtual bool WindowExists(WindowHandle window) = 0;

    // Commands of the window.
    virtual void ConfirmCommand() = 0;
    virtual void ResignCommand() = 0;
    virtual void CancelCommand() = 0;
    virtual void OpenFingerprintDialog() = 0;
    virtual void ToggleAutoFit() = 0;
    virtual void ShowSettingsDialog() = 0;
    virtual void Minimise() = 0;

    // Window state owned by the window.
    virtual void SetUg05Finished(bool finished) = 0;
    virtual void SetFingerprintZones(bool owned) = 0;
    // Decodes a UG05 finished picture (Base64 PNG, else the picture file) and imports it
    // into the canvas; false when neither yields a picture.
    virtual bool ImportUg05Picture(const PenEvent& event) = 0;
    // One diagnostic line, already tagged and ended with "\r\n".
    virtual void Log(const wchar_t* line) = 0;
};

class DeviceHub {
public:
    DeviceHub(IHubWindow& window, IYzPenAdapter& yz, IRemoteGoAdapter& remoteGo, IUg05Adapter& ug05,
              IUg6005eAdapter& ug6005e, IUg1040Adapter& ug1040, ICsAdapter& cs);

    DeviceKind ActiveDevice() const { return active_; }

    // At initialisation, every 500 ms (timer 6) and on WM_SIGN_YZPEN wParam 100.
    void PollDevices();

    // Message handlers.
    void OnYzPenMessage(uintptr_t wParam);
    void DrainRemoteGo();
    void DrainUg05();
    void DrainUg6005e();
    void DrainUg1040();
    void DrainCs06();
    // WM_SIGN_KEY_ACTION: presses the window's button for `code`; other codes do nothing.
    void HandleKeyAction(uintptr_t code);

    // The pad of a family as its adapter describes it (for the evidence record); the family's
    // name is filled in when the adapter gives none.
    PadDescription DescribePad(DeviceKind kind);

private:
    // Draws (state 1) and presents, or only presents (state 3), when `visible`; posts key
    // actions (states 2 and 4) whether visible or not. `present` off: draw only.
    void Deliver(const PenSample& sample, const DevicePoint& device, DeviceKind source,
                 bool visible, bool present);
    void DisconnectYz();
    void DisconnectRemoteGo();

    IHubWindow& window_;
    IYzPenAdapter& yz_;
    IRemoteGoAdapter& remoteGo_;
    IUg05Adapter& ug05_;
    IUg6005eAdapter& ug6005e_;
    IUg1040Adapter& ug1040_;
    ICsAdapter& cs_;
    DeviceKind active_ = kDeviceNone;
};

}  // namespace velqorn
