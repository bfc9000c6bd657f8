// The signing window: the program's one window for its whole life. It owns the settings,
// the canvas, one adapter per pad family, the tray icon and the dialogs it opens, and it is
// the window the device hub drives.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "app/settings.h"
#include "app/ui/dialog.h"
#include "devices/adapters.h"
#include "devices/device_hub.h"
#include "devices/hid_device_list.h"
#include "fingerprint/dlg_finger.h"
#include "settings_ui/dlg_setting.h"
#include "settings_ui/owner_drawn_buttons.h"
#include "signing/canvas.h"
#include "signing/evidence/evidence_win.h"
#include "signing/window_layout_win.h"

namespace Gdiplus {
class Bitmap;
}

// The six pad adapters, in the window's order: YZPen, RemoteGo, UG05, UG-6005E, UG1040,
// CS06/CS03; and the HID device list their presence probes share (null: they read their
// own), which the window tells of device arrivals and removals.
struct SigningDevices {
    std::shared_ptr<velqorn::SharedHidDevices> hid;
    std::unique_ptr<velqorn::IYzPenAdapter> yz;
    std::unique_ptr<velqorn::IRemoteGoAdapter> remoteGo;
    std::unique_ptr<velqorn::IUg05Adapter> ug05;
    std::unique_ptr<velqorn::IUg6005eAdapter> ug6005e;
    std::unique_ptr<velqorn::IUg1040Adapter> ug1040;
    std::unique_ptr<velqorn::ICsAdapter> cs;
    // Where the fingerprint dialog's engine finds the scanner libraries; empty: the
    // program's folder.
    std::wstring scannerFolder;
};
// The adapters this program is built with; families without one get an absent adapter.
SigningDevices CreateProgramDevices();

// The notification area's entry point (Shell_NotifyIconW) through which the window adds and
// removes its icon: the system's unless another was set (null: the system's again), as tests
// do to see what the window asks of it.
using NotifyIconCall = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
void SetNotifyIconCall(NotifyIconCall call);

// The ids of the window's timers.
enum SignTimer : UINT_PTR {
    kTimerSession = 1,      // 200 ms after a change of the active device
    kTimerTitle = 2,        // 200 ms while the window is visible, the current document's name
    kTimerStartupType = 4,  // 50 ms after start: signature type 1 opens the fingerprint path
    kTimerShown = 5,        // after start and every showing: fresh canvas, images, zones
    kTimerPoll = 6,         // 500 ms, PollDevices
};

class CDlgSign : public ui::Dialog, private velqorn::IHubWindow, private IFingerprintOwner {
public:
    // The settings file is reached through `store`; it must outlive the window.
    CDlgSign(IProfileStore& store, SigningDevices devices);
    ~CDlgSign() override;

    // Settings (the record, SettingValues and TextTable live in `settings_`), and the
    // examiner's key the settings name (a key that cannot be used is logged and left out).
    void LoadSettings();
    // The examiner's key for the evidence records; null when none is configured or usable.
    const EvidenceKey* evidenceKey() const { return evidenceKey_.get(); }
    void LoadTexts() { settings_.LoadTexts(); }
    int WriteSetting(const std::wstring& section, const std::wstring& key, const std::wstring& text) {
        return settings_.WriteSetting(section, key, text);
    }
    void ApplySetting(int kind, int value);
    const Settings& settings() const { return settings_; }

    // Commands (buttons, pad keys, pad events, tray).
    void ConfirmCommand() override;
    void ResignCommand() override;
    void CancelCommand() override;
    void OpenFingerprintDialog() override;
    void ShowSettingsDialog() override;
    // Confirms the canvas (and a fingerprint picture, when one is required) into the
    // document; true when the picture was inserted.
    bool DeliverSignature(Gdiplus::Bitmap* fingerprint);

    void ApplyTexts();
    void RefreshTitle();
    void UpdatePadZones(bool enable);
    void StartDeviceSessions();
    // Starts the CS06/CS03 session unless it runs; a failure cancels the signature.
    void StartCsSession();

    velqorn::DeviceHub& hub() { return hub_; }
    CStrokeCanvas& canvas() { return canvas_; }
    DeviceKind activeDevice() const { return hub_.ActiveDevice(); }
    bool autoFit() const { return autoFit_; }
    const ScreenRect& padScreenRect() const { return padScreenRect_; }
    CDlgSetting& settingsDialog() { return settingsDialog_; }
    // Null until the fingerprint dialog was first opened.
    CDlgFinger* fingerprintDialog() { return fingerprintDialog_.get(); }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    void OnOK() override {}  // Enter never closes the window
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    bool PreTranslateMessage(MSG* msg) override;

private:
    // The device hub's view of this window.
    bool IsVisible() override;
    bool IsVisibleAndNotMinimised() override;
    void Hide() override;
    void DrawSample(const PenSample& sample, const DevicePoint& device,
                    DeviceKind source) override;
    void PresentCanvas(bool force) override;
    void ClearCanvas() override;
    void ResetLastSample() override;
    void DestroyCanvas() override;
    void EnableConfirm(bool enable) override;
    void LayoutAndPlace() override;
    void StartSessionTimer() override;
    void RenewPadZones() override;
    void PostKeyAction(WindowHandle target, int32_t code) override;
    bool WindowExists(WindowHandle window) override;
    void ToggleAutoFit() override;
    void Minimise() override;
    void SetUg05Finished(bool finished) override { ug05Finished_ = finished; }
    void SetFingerprintZones(bool owned) override { fingerprintZones_ = owned; }
    bool ImportUg05Picture(const PenEvent& event) override;
    void Log(const wchar_t* line) override;

    // The fingerprint dialog's view of this window.
    bool DeliverFingerprint(Gdiplus::Bitmap* fingerprint) override;
    ScreenRect LocatePadScreen() override;
    bool YzPadHasScreen() override;
    void RegisterYzZones(HWND dialog, int count, const velqorn::PadRectF* zones) override;
    void FingerprintDialogMoved() override;
    void FingerprintDialogHidden() override;
    bool FingerprintDialogShown();
    void CloseFingerprintDialog();

    void OnTimer(UINT_PTR id);
    // Timer 2 runs while the window is visible: it stops itself when it finds the window
    // hidden, and starts again when the window shows (or at the next poll that finds the
    // window visible).
    void StartTitleTimer();
    // WM_ENDSESSION: when the Windows session ends, the pads are handed back and the tray
    // icon removed before the handler returns (the process may be ended at any moment
    // after it), within the few seconds Windows allows; then the program ends.
    void OnEndSession(bool ending);
    // Stops polling and shuts the adapters down in OnDestroy's order, once; `limitMs`
    // bounds the waits on the UG-6005E's SDK worker together.
    void ShutdownDevices(uint32_t limitMs);
    // WM_DEVICECHANGE: a HID interface that arrived or went away has the pads looked for
    // again at the next poll.
    void OnDeviceChange(WPARAM event, LPARAM data);
    void OnTrayNotify(LPARAM mouseMessage);
    void OnShowWindow(bool shown);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void ShowSigningWindow();
    void LoadTitleBarImages();
    LayoutParams CurrentLayoutParams() { return LayoutParamsAt(dpi_); }
    LayoutParams LayoutParamsAt(int dpi);
    // Sizes and places the window for the active pad; with `show` false it keeps its
    // visibility and activation (a change of dpi).
    void PlaceWindowForDevice(bool show = true);
    // The window's new dpi: the text buttons' and check box's font and sizes follow it; a
    // window the program is not placing takes the system's suggested rectangle (a drag keeps
    // its new place) and lays itself out again.
    void OnDpiChanged(int dpi, const RECT* suggested);
    void ApplyDpi(int dpi);
    PixelSize AtDpi(SIZE designed, int dpi) const;
    void LayoutForClientWidth(int cx);
    float InkScale() const { return activeDevice() == kDeviceUg05 ? 1.0f : 1.4f; }
    // The UG05 stops its session once its signature is taken for a picture.
    void TakeUg05Signature();
    // After a successful insertion: the pad's next signature starts on a clean pad.
    void PrepareNextSignature();
    bool InkTooSmall() const;

    Settings settings_;
    std::unique_ptr<EvidenceKey> evidenceKey_;
    HMENU trayMenu_ = nullptr;
    CButtonImage titleSettings_;
    CButtonImage titleMinimize_;
    CButtonImage titleClose_;
    CDlgSetting settingsDialog_;  // created hidden at initialisation, shown on demand
    std::unique_ptr<CDlgFinger> fingerprintDialog_;  // created on first use
    SIZE buttonSize_ = {};
    int viewWidth_ = 0;  // the canvas control's size, from the layout
    int viewHeight_ = 0;
    ScreenRect padScreenRect_;
    SigningDevices devices_;
    velqorn::DeviceHub hub_;
    bool fingerprintZones_ = false;
    bool ug05Finished_ = false;
    CStrokeCanvas canvas_;
    bool autoFit_ = false;
    CTitleBar titleBar_;
    int dpi_ = 96;          // the window's own dpi, from creation and every WM_DPICHANGED
    int createdDpi_ = 96;   // the dpi the resource's controls and font were made for
    SIZE autoFitSize_ = {};  // check box 1015 as made from the resource
    HFONT textFont_ = nullptr;  // the text buttons' font at another dpi than createdDpi_
    bool placing_ = false;  // inside PlaceWindowForDevice
    NOTIFYICONDATAW trayIcon_ = {};
    bool trayIconAdded_ = false;
    bool devicesShutDown_ = false;
    bool titleTimerRunning_ = false;  // from ShutdownDevices on: no pad is driven any more
    HDEVNOTIFY hidNotification_ = nullptr;
};
