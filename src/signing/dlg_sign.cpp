#include "signing/dlg_sign.h"

#include <dbt.h>
#include <gdiplus.h>
// mingw-w64's hidsdi.h declares the HidD_ functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include "app/debug_log.h"
#include "app/messages.h"
#include "app/profile_store_win.h"
#include "app/resource.h"
#include "devices/pen_display_locator_win.h"
#include "office/office_target.h"
#include "signing/deliver_signature.h"
#include "signing/device_picture.h"
#include "signing/message_window.h"

using namespace velqorn;

namespace {
constexpr wchar_t kTrayTip[] = L"Velqorn Office Signature";
// Windows shows the programs that hold up the end of a session after five seconds: the
// waits on the UG-6005E's SDK worker end well before that.
constexpr uint32_t kEndSessionLimitMs = 3000;

PadRect ToPadRect(const ScreenRect& r) { return PadRect{r.left, r.top, r.right, r.bottom}; }
ScreenRect ToScreenRect(const PadRect& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; }

NotifyIconCall g_notifyIcon = nullptr;  // null: the system's

BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
    return g_notifyIcon ? g_notifyIcon(message, data) : Shell_NotifyIconW(message, data);
}
}  // namespace

void SetNotifyIconCall(NotifyIconCall call) {
    g_notifyIcon = call;
}

CDlgSign::CDlgSign(IProfileStore& store, SigningDevices devices)
    : ui::Dialog(IDD_SIGN),
      settings_(store),
      devices_(std::move(devices)),
      hub_(*this, *devices_.yz, *devices_.remoteGo, *devices_.ug05, *devices_.ug6005e,
           *devices_.ug1040, *devices_.cs),
      canvas_(CanvasWindow{
          [this] { return static_cast<int>(hub_.ActiveDevice()); },
          [this] { return PenForDevice(settings_, hub_.ActiveDevice()); },
          [this] { return devices_.yz->AspectRatio(); },
          {}}) {}

CDlgSign::~CDlgSign() {
    if (trayMenu_) DestroyMenu(trayMenu_);
}

void CDlgSign::LoadSettings() {
    settings_.LoadSettings(CurrentDirectory());
    // Read once, at initialisation: an unusable key is logged this once.
    evidenceKey_ = LoadConfiguredEvidenceKey(
        settings_.record.evidenceKey, CurrentDirectory() + L"\\cfg",
        [](const std::wstring& line) { OutputDebugStringW(line.c_str()); });
}

// --- Initialisation and texts ----------------------------------------------------------

bool CDlgSign::OnInitDialog() {
    HICON icon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_SIGVANE));
    SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

    LoadSettings();

    titleSettings_.Attach(Hwnd(), IDC_TITLE_SETTINGS);
    titleMinimize_.Attach(Hwnd(), IDC_TITLE_MINIMIZE);
    titleClose_.Attach(Hwnd(), IDC_TITLE_CLOSE);
    // The window lays itself out at its own dpi; the dialog manager is not to rescale it.
    KeepOwnLayoutOnDpiChange(Hwnd());
    dpi_ = createdDpi_ = WindowDpi(Hwnd());

    RECT r;
    GetClientRect(Item(IDC_CANCEL_SIGN), &r);
    buttonSize_ = {r.right, r.bottom};
    GetClientRect(Item(IDC_AUTOFIT), &r);
    autoFitSize_ = {r.right, r.bottom};
    GetClientRect(Item(IDC_CANVAS), &r);
    viewWidth_ = r.right;
    viewHeight_ = r.bottom;

    EnableWindow(Item(IDC_CONFIRM), FALSE);
    // The canvas control is enabled while a canvas for the active pad takes its strokes, so
    // that tools looking at the window from outside can tell when the person may write.
    EnableWindow(Item(IDC_CANVAS), FALSE);

    devices_.yz->SetWindow(Hwnd());
    devices_.yz->TryConnect();
    devices_.remoteGo->SetWindow(Hwnd());
    devices_.ug05->SetWindow(Hwnd());
    devices_.ug6005e->SetWindow(Hwnd());
    devices_.ug1040->SetWindow(Hwnd());
    devices_.cs->SetWindow(Hwnd());

    AddTrayIcon();
    if (settingsDialog_.Create(Hwnd())) ShowWindow(settingsDialog_.Hwnd(), SW_HIDE);
    ApplyTexts();
    EnableWindow(Item(IDC_FINGERPRINT), settings_.record.fingerprintEnabled);
    // The dialog shows the stored values and reports the pen indices back (an index out of
    // range as 0), so that the pen and the file hold valid indices shortly after start.
    settingsDialog_.ApplySettingValues(settings_.values);

    StartTitleTimer();
    SetTimer(kTimerStartupType, 50);
    SetTimer(kTimerShown, 50);
    SetTimer(kTimerPoll, 500);
    // Arrivals and removals of HID interfaces, so that polling need not list the devices
    // every time.
    if (devices_.hid) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.dbcc_classguid);
        hidNotification_ =
            RegisterDeviceNotificationW(Hwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!hidNotification_)
            DebugLog(L"%ls failed (Win32 error=%lu).\r\n", L"RegisterDeviceNotification",
                     GetLastError());
        devices_.hid->SetNotificationsRegistered(hidNotification_ != nullptr);
    }

    hub_.PollDevices();
    // The title bar is drawn by the window; this name is for the taskbar and for tools
    // that look for the window, and appears once initialisation is complete.
    SetWindowTextW(Hwnd(), L"Sigvane");
    return true;
}

void CDlgSign::StartTitleTimer() {
    SetTimer(kTimerTitle, 200);
    titleTimerRunning_ = true;
}

void CDlgSign::AddTrayIcon() {
    trayIcon_.cbSize = sizeof(trayIcon_);
    trayIcon_.hWnd = Hwnd();
    trayIcon_.uID = 1;
    trayIcon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon_.uCallbackMessage = WM_SIGN_TRAY;
    trayIcon_.hIcon = reinterpret_cast<HICON>(SendMessageW(Hwnd(), WM_GETICON, ICON_SMALL, 0));
    lstrcpynW(trayIcon_.szTip, kTrayTip, ARRAYSIZE(trayIcon_.szTip));
    trayIconAdded_ = NotifyIcon(NIM_ADD, &trayIcon_) != FALSE;
}

void CDlgSign::RemoveTrayIcon() {
    if (trayIconAdded_) NotifyIcon(NIM_DELETE, &trayIcon_);
    trayIconAdded_ = false;
}

void CDlgSign::ApplyTexts() {
    SetItemText(IDC_CONFIRM, settings_.Text(L"opt_btn_ok").c_str());
    SetItemText(IDC_RESIGN, settings_.Text(L"opt_btn_clear").c_str());
    SetItemText(IDC_CANCEL_SIGN, settings_.Text(L"opt_btn_cancel").c_str());
    SetItemText(IDC_FINGERPRINT, settings_.Text(L"opt_fp").c_str());
    SetItemText(IDC_AUTOFIT, settings_.Text(L"opt_btn_autosz").c_str());

    if (trayMenu_) DestroyMenu(trayMenu_);
    trayMenu_ = CreatePopupMenu();
    AppendMenuW(trayMenu_, MF_STRING, ID_TRAY_SIGN, settings_.Text(L"opt_sign").c_str());
    AppendMenuW(trayMenu_, MF_STRING, ID_TRAY_FINGERPRINT, settings_.Text(L"opt_fp").c_str());
    AppendMenuW(trayMenu_, MF_STRING, ID_TRAY_SETTINGS, settings_.Text(L"opt_setting").c_str());
    AppendMenuW(trayMenu_, MF_STRING, IDCANCEL, settings_.Text(L"opt_btn_exit").c_str());
    if (fingerprintDialog_) fingerprintDialog_->UseTexts(settings_.texts);
    settingsDialog_.ApplySettingTexts(settings_.texts);
}

void CDlgSign::ApplySetting(int kind, int value) {
    switch (settings_.ApplySetting(kind, value)) {
    case SettingEffect::TextsReloaded:
        ApplyTexts();
        break;
    case SettingEffect::FingerprintOff:
        EnableWindow(Item(IDC_FINGERPRINT), FALSE);
        CloseFingerprintDialog();
        ShowSigningWindow();
        break;
    case SettingEffect::FingerprintOnly:
        EnableWindow(Item(IDC_FINGERPRINT), TRUE);
        ShowWindow(Hwnd(), SW_HIDE);
        OpenFingerprintDialog();
        break;
    case SettingEffect::FingerprintAndSign:
        EnableWindow(Item(IDC_FINGERPRINT), TRUE);
        break;
    case SettingEffect::None:
        break;
    }
}

void CDlgSign::ShowSigningWindow() { ShowWindow(Hwnd(), SW_SHOW); }

// --- Commands ----------------------------------------------------------------------------

bool CDlgSign::InkTooSmall() const {
    const InkBox& box = canvas_.inkBounds();
    float limit = 20.0f * InkScale();
    return static_cast<float>(box.maxX - box.minX) < limit &&
           static_cast<float>(box.maxY - box.minY) < limit;
}

void CDlgSign::ConfirmCommand() {
    int appType = settings_.record.appType;
    if ((appType == 0 || appType == 2) && InkTooSmall()) {
        CKOMSGDialog notice;
        notice.SetMessage(settings_.Text(L"sts_sign_first"), 2500);
        notice.DoModal(Hwnd());
        return;
    }
    TakeUg05Signature();
    Gdiplus::Bitmap* fingerprint = nullptr;
    if (appType == 2) {
        // The fingerprint dialog hands its picture over when it is open and its capture has
        // ended with a fingerprint; otherwise the fingerprint has to be taken first.
        FingerprintPicture picture;
        if (FingerprintDialogShown()) picture = fingerprintDialog_->TakeFingerprintPicture();
        if (!picture.ready) {
            OpenFingerprintDialog();
            return;
        }
        fingerprint = picture.picture;
    }
    if (!DeliverSignature(fingerprint)) return;
    // The fingerprint went with this signature; the next one takes its own.
    if (fingerprint) fingerprintDialog_->FingerprintDelivered();
    PrepareNextSignature();
}

void CDlgSign::TakeUg05Signature() {
    if (activeDevice() != kDeviceUg05 || ug05Finished_) return;
    devices_.ug05->StopSession();
    ug05Finished_ = true;
}

void CDlgSign::PrepareNextSignature() {
    switch (activeDevice()) {
    case kDeviceUg6005e:
        ResetLastSample();
        if (!devices_.ug6005e->RestartSession()) {
            DebugLog(L"[UG-6005E] Starting the next signature session after confirmation failed; "
                     L"cancelling the signature.\r\n");
            CancelCommand();
        }
        break;
    case kDeviceUg05:
        ug05Finished_ = false;
        StartDeviceSessions();
        break;
    case kDeviceCs06:
        ResetLastSample();
        devices_.cs->DiscardPending();
        break;
    default:
        break;
    }
}

void CDlgSign::ResignCommand() {
    canvas_.ClearCanvas();
    switch (activeDevice()) {
    case kDeviceUg05:
        ResetLastSample();
        ug05Finished_ = false;
        if (!devices_.ug05->RestartSession()) {
            DebugLog(L"[UG05] Clearing the device canvas failed; cancelling the signature.\r\n");
            CancelCommand();
        }
        break;
    case kDeviceUg6005e:
        ResetLastSample();
        if (!devices_.ug6005e->RestartSession()) {
            DebugLog(L"[UG-6005E] Rebuilding the device session after clear failed; cancelling "
                     L"the signature.\r\n");
            CancelCommand();
        }
        break;
    case kDeviceUg1040:
        ResetLastSample();
        break;
    case kDeviceCs06:
        ResetLastSample();
        devices_.cs->DiscardPending();
        break;
    default:
        devices_.yz->RequestResign();
        break;
    }
}

void CDlgSign::CancelCommand() {
    switch (activeDevice()) {
    case kDeviceUg05:
        ug05Finished_ = false;
        devices_.ug05->StopSession();
        break;
    case kDeviceUg6005e:
        ResetLastSample();
        devices_.ug6005e->ReturnToStandby();
        break;
    case kDeviceCs06:
        ResetLastSample();
        devices_.cs->StopSession();
        break;
    default:
        break;
    }
    // A cancelled signature leaves no record; the ink stays until the next showing clears it.
    canvas_.record().Clear();
    ShowWindow(Hwnd(), SW_HIDE);
}

void CDlgSign::OpenFingerprintDialog() {
    if (!settings_.record.fingerprintEnabled) return;
    if (!fingerprintDialog_) {
        IFingerprintOwner& owner = *this;
        auto dialog = std::make_unique<CDlgFinger>(owner, devices_.scannerFolder);
        if (!dialog->Create(Hwnd())) {
            DebugLog(L"%ls failed (Win32 error=%lu).\r\n", L"CreateDialogParam", GetLastError());
            return;
        }
        fingerprintDialog_ = std::move(dialog);
    }
    fingerprintDialog_->UseTexts(settings_.texts);
    fingerprintDialog_->UseSettings(settings_.values);
    ShowWindow(fingerprintDialog_->Hwnd(), SW_SHOW);
    if (activeDevice() == kDeviceUg1040) UpdatePadZones(true);
}

void CDlgSign::FingerprintDialogMoved() {
    if (activeDevice() == kDeviceUg1040) UpdatePadZones(true);
}

bool CDlgSign::FingerprintDialogShown() {
    return fingerprintDialog_ && fingerprintDialog_->IsShown();
}

void CDlgSign::FingerprintDialogHidden() {
    // The UG1040's zones come back to this window at once, not at the next poll.
    if (activeDevice() == kDeviceUg1040) UpdatePadZones(true);
}

void CDlgSign::CloseFingerprintDialog() {
    if (fingerprintDialog_ && fingerprintDialog_->Hwnd())
        PostMessageW(fingerprintDialog_->Hwnd(), WM_CLOSE, 0, 0);
}

bool CDlgSign::DeliverFingerprint(Gdiplus::Bitmap* fingerprint) {
    // The dialog's OK confirms the signature as this window's confirm does: the pad gives
    // the signature up for the picture and, once it is in the document, starts the next one.
    const bool withSignature = settings_.record.appType != 1;
    if (withSignature && !InkTooSmall()) TakeUg05Signature();
    if (!DeliverSignature(fingerprint)) return false;
    if (withSignature) PrepareNextSignature();
    return true;
}

ScreenRect CDlgSign::LocatePadScreen() { return SystemPenDisplayLocator().LocatePadScreen(); }

bool CDlgSign::YzPadHasScreen() { return devices_.yz->IsConnected() && devices_.yz->HasScreen(); }

void CDlgSign::RegisterYzZones(HWND dialog, int count, const PadRectF* zones) {
    devices_.yz->RegisterZones(dialog, count, zones);
}

void CDlgSign::ShowSettingsDialog() {
    HWND dialog = settingsDialog_.Hwnd();
    if (!dialog) return;
    ShowWindow(dialog, SW_SHOW);
    RECT r;
    GetWindowRect(dialog, &r);
    int x = r.left <= 10 ? r.left + 600 : r.left;
    int y = r.top <= 10 ? r.top + 400 : r.top;
    MoveWindow(dialog, x, y, r.right - r.left, r.bottom - r.top, TRUE);
}

void CDlgSign::StartDeviceSessions() {
    if (!canvas_.HasCanvas() || !IsWindowVisible(Hwnd())) return;
    DeviceKind active = activeDevice();
    if (active == kDeviceUg05 && !ug05Finished_ && !devices_.ug05->IsSessionActive()) {
        unsigned width = static_cast<unsigned>(settings_.record.penSize) * 5u;
        int penWidth = width > 0x7FFFFFFEu ? 5 : static_cast<int>(width) + 1;
        if (!devices_.ug05->StartSession(penWidth)) {
            DebugLog(L"[UG05] Starting the signature session failed; closing the current "
                     L"signature window.\r\n");
            ug05Finished_ = false;
            CancelCommand();
        }
    }
    if (active == kDeviceUg6005e && !devices_.ug6005e->IsSessionInUse()) {
        ResetLastSample();
        if (!devices_.ug6005e->StartSession()) {
            DebugLog(L"[UG-6005E] Starting the active signature session failed; closing the "
                     L"current signature window.\r\n");
            CancelCommand();
        }
    }
    if (active == kDeviceCs06) StartCsSession();
}

void CDlgSign::StartCsSession() {
    if (devices_.cs->IsSessionActive()) return;
    ResetLastSample();
    if (!devices_.cs->StartSession()) {
        DebugLog(L"[CS06/CS03] Starting the signature session failed; closing the current "
                 L"signature window.\r\n");
        CancelCommand();
    }
}

void CDlgSign::OnCommand(int id, int notifyCode, HWND control) {
    switch (id) {
    case IDC_CONFIRM:
        ConfirmCommand();
        break;
    case IDC_RESIGN:
        ResignCommand();
        break;
    case IDC_CANCEL_SIGN:
        CancelCommand();
        break;
    case IDC_AUTOFIT:
        autoFit_ = IsDlgButtonChecked(Hwnd(), IDC_AUTOFIT) == BST_CHECKED;
        break;
    case IDC_FINGERPRINT:
    case ID_TRAY_FINGERPRINT:
        OpenFingerprintDialog();
        break;
    case IDC_TITLE_SETTINGS:
    case ID_TRAY_SETTINGS:
        ShowSettingsDialog();
        break;
    case IDC_TITLE_MINIMIZE:
        SendMessageW(Hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case IDC_TITLE_CLOSE:
        ShowWindow(Hwnd(), SW_HIDE);
        break;
    case ID_TRAY_SIGN:
        ShowSigningWindow();
        break;
    default:
        ui::Dialog::OnCommand(id, notifyCode, control);
        break;
    }
}

// --- The device hub's view of the window -------------------------------------------------

bool CDlgSign::IsVisible() { return IsWindowVisible(Hwnd()) != FALSE; }
bool CDlgSign::IsVisibleAndNotMinimised() { return IsWindowVisible(Hwnd()) && !IsIconic(Hwnd()); }
void CDlgSign::Hide() { ShowWindow(Hwnd(), SW_HIDE); }
void CDlgSign::DrawSample(const PenSample& sample, const DevicePoint& device, DeviceKind source) {
    canvas_.DrawSample(sample);
    if (!canvas_.HasCanvas()) return;
    // The record keeps what was drawn, in the pad's own terms, for the evidence record.
    PenRecord& record = canvas_.record();
    if (record.NeedsPad()) record.Begin(source, hub_.DescribePad(source));
    record.Add(source, sample.x, sample.y, sample.pressure, device, canvas_.canvasWidth(),
               canvas_.canvasHeight(), MonotonicMicros());
}
void CDlgSign::PresentCanvas(bool force) { canvas_.PresentCanvas(force, false); }
void CDlgSign::ClearCanvas() { canvas_.ClearCanvas(); }
void CDlgSign::ResetLastSample() { canvas_.ResetLastSample(); }
void CDlgSign::DestroyCanvas() {
    canvas_.DestroyCanvas();
    EnableWindow(Item(IDC_CANVAS), FALSE);
}
void CDlgSign::EnableConfirm(bool enable) { EnableWindow(Item(IDC_CONFIRM), enable); }
void CDlgSign::LayoutAndPlace() { PlaceWindowForDevice(); }
void CDlgSign::StartSessionTimer() { SetTimer(kTimerSession, 200); }

void CDlgSign::RenewPadZones() {
    // Zones are withdrawn while the window is hidden or minimised; its next showing sets them.
    if (IsVisibleAndNotMinimised()) UpdatePadZones(true);
}

void CDlgSign::PostKeyAction(WindowHandle target, int32_t code) {
    PostMessageW(target ? target : Hwnd(), WM_SIGN_KEY_ACTION, static_cast<WPARAM>(code), 0);
}

bool CDlgSign::WindowExists(WindowHandle window) { return IsWindow(window) != FALSE; }

void CDlgSign::ToggleAutoFit() {
    autoFit_ = !autoFit_;
    CheckDlgButton(Hwnd(), IDC_AUTOFIT, autoFit_ ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgSign::Minimise() { SendMessageW(Hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0); }

bool CDlgSign::ImportUg05Picture(const PenEvent& event) {
    // The pad's Base64 PNG first; the session's PNG file when that yields no picture.
    if (auto picture = DevicePicture::FromBase64Png(event.base64Png))
        if (canvas_.ImportDevicePicture(picture->bitmap())) return true;
    if (auto picture = DevicePicture::FromFile(event.picturePath)) {
        if (canvas_.ImportDevicePicture(picture->bitmap())) {
            DebugLog(L"[UG05] Used the session PNG file after Base64 decoding failed.\r\n");
            return true;
        }
    }
    return false;
}

void CDlgSign::Log(const wchar_t* line) { OutputDebugStringW(line); }

// --- Layout, placement, title bar and zones ---------------------------------------------

PixelSize CDlgSign::AtDpi(SIZE designed, int dpi) const {
    return {MulDivRound(designed.cx, dpi, createdDpi_), MulDivRound(designed.cy, dpi, createdDpi_)};
}

LayoutParams CDlgSign::LayoutParamsAt(int dpi) {
    LayoutParams p;
    p.dpi = dpi;
    // The text buttons and the check box were made for the dpi of the window's creation;
    // at another they grow or shrink with their font.
    p.buttonSize = AtDpi(buttonSize_, dpi);
    p.checkBox = AtDpi(autoFitSize_, dpi);
    p.canvas.activeDevice = activeDevice();
    if (activeDevice() == kDeviceCs06) {
        p.canvas.xRange = devices_.cs->XRange();
        p.canvas.yRange = devices_.cs->YRange();
    }
    if (activeDevice() == kDeviceUg1040) {
        PadRect area;
        if (devices_.ug1040->GetScreenArea(area) && IsValidRect(area)) {
            p.canvas.hasUg1040Area = true;
            p.canvas.ug1040Area = ToScreenRect(area);
        }
    }
    p.canvas.yzWithScreen = activeDevice() == kDeviceYz && devices_.yz->HasScreen();
    return p;
}

void CDlgSign::PlaceWindowForDevice(bool show) {
    DeviceKind active = activeDevice();
    if (active == kDeviceUg1040) {
        PadRect sdkRect;
        ScreenRect monitor;
        if (devices_.ug1040->QuerySdkScreenRect(sdkRect) &&
            SystemPenDisplayLocator().ChoosePadMonitor(ToScreenRect(sdkRect), &monitor))
            devices_.ug1040->SetScreenArea(ToPadRect(monitor));
    }
    padScreenRect_ = ScreenRect{};
    if (active == kDeviceYz && devices_.yz->HasScreen()) {
        padScreenRect_ = SystemPenDisplayLocator().LocatePadScreen();
    } else if (active == kDeviceUg1040) {
        PadRect area;
        if (devices_.ug1040->GetScreenArea(area)) padScreenRect_ = ToScreenRect(area);
    }
    placing_ = true;
    const int dpi = dpi_;
    PlaceWindow(Hwnd(), CurrentLayoutParams(), padScreenRect_, show);
    // Moved onto a screen of another scale, the window got a new dpi on the way: size it
    // again for that one.
    if (dpi_ != dpi) PlaceWindow(Hwnd(), CurrentLayoutParams(), padScreenRect_, false);
    placing_ = false;
    // A placement need not resize the window (a change of the displays often only moves it),
    // and then no WM_SIZE lays it out and hands the zones over: the pen display's zones
    // follow the window to its new place here.
    if (active == kDeviceUg1040 || active == kDeviceYz) UpdatePadZones(true);
}

void CDlgSign::ApplyDpi(int dpi) {
    dpi_ = dpi;
    // The text buttons and the check box take the dialog's font made for this dpi.
    const int texts[] = {IDC_CONFIRM, IDC_RESIGN, IDC_CANCEL_SIGN, IDC_FINGERPRINT, IDC_AUTOFIT};
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0));
    HFONT font = dialogFont;
    LOGFONTW logFont = {};
    if (dpi != createdDpi_ && dialogFont && GetObjectW(dialogFont, sizeof(logFont), &logFont)) {
        logFont.lfHeight = MulDivRound(logFont.lfHeight, dpi, createdDpi_);
        logFont.lfWidth = MulDivRound(logFont.lfWidth, dpi, createdDpi_);
        if (HFONT scaled = CreateFontIndirectW(&logFont)) font = scaled;
    }
    for (int id : texts) SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (textFont_) DeleteObject(textFont_);
    textFont_ = font != dialogFont ? font : nullptr;
}

void CDlgSign::OnDpiChanged(int dpi, const RECT* suggested) {
    ApplyDpi(EffectiveDpi(dpi));
    if (placing_) return;  // the placement under way sizes the window again
    // Moved onto a monitor of another scale (dragged there, or by the system): the window
    // takes the place and size the system suggests, the size it answered for this dpi
    // (WM_GETDPISCALEDSIZE), instead of the placement rule, which would pull it back.
    // Without a usable suggestion the window is sized again by the placement rule, so that
    // the rows laid out at the new scale fit inside it.
    if (suggested && suggested->right > suggested->left && suggested->bottom > suggested->top) {
        SetWindowPos(Hwnd(), nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (activeDevice() != kDeviceNone) {
        PlaceWindowForDevice(false);
    }
    // The window's size need not change with the dpi (no WM_SIZE then); lay out anyway.
    RECT client = {};
    GetClientRect(Hwnd(), &client);
    LayoutForClientWidth(client.right);
    InvalidateRect(Hwnd(), nullptr, TRUE);
}

void CDlgSign::OnSize(UINT type, int cx, int cy) {
    LayoutForClientWidth(cx);
    if (type == SIZE_RESTORED) canvas_.PresentCanvas(true, true);
}

void CDlgSign::LayoutForClientWidth(int cx) {
    WindowLayout layout;
    if (LayoutControls(Hwnd(), cx, CurrentLayoutParams(), &layout)) {
        viewWidth_ = layout.canvas.cx;
        viewHeight_ = layout.canvas.cy;
        UpdatePadZones(true);
    }
}

void CDlgSign::UpdatePadZones(bool enable) {
    DeviceKind active = activeDevice();
    if (active == kDeviceCs06) {
        if (enable) {
            if (canvas_.HasCanvas() && IsWindowVisible(Hwnd())) StartCsSession();
        } else {
            devices_.cs->StopSession();
        }
        return;
    }
    if (active == kDeviceUg1040) {
        if (enable && FingerprintDialogShown()) {
            // The pad's keys press the fingerprint dialog's buttons: re-capture, OK, close.
            HWND dialog = fingerprintDialog_->Hwnd();
            const int ids[3] = {205, 201, 203};
            PadRect padZones[3];
            for (int i = 0; i < 3; ++i) padZones[i] = ToPadRect(ControlWindowRect(dialog, ids[i]));
            devices_.ug1040->SetZones(true, PadRect{}, padZones, 3, dialog);
            fingerprintZones_ = true;
            return;
        }
        if (enable && canvas_.HasCanvas() && IsWindowVisible(Hwnd()) && !IsIconic(Hwnd())) {
            std::array<ScreenRect, 8> zones = PadZoneWindowRects(Hwnd());
            PadRect padZones[8];
            for (int i = 0; i < 8; ++i) padZones[i] = ToPadRect(zones[i]);
            devices_.ug1040->SetZones(true, ToPadRect(ControlWindowRect(Hwnd(), IDC_CANVAS)),
                                      padZones, 8, nullptr);
        } else {
            devices_.ug1040->SetZones(false, PadRect{}, nullptr, 0, nullptr);
        }
        fingerprintZones_ = false;
        return;
    }
    if (!devices_.yz->IsConnected() || !devices_.yz->HasScreen()) return;
    if (!enable) {
        devices_.yz->SetCanvasArea(PadRectF{});
        devices_.yz->RegisterZones(Hwnd(), 0, nullptr);
        return;
    }
    // The monitor nearest to the window, asked through the displays the locator sees.
    RECT window = {};
    ScreenRect monitor;
    if (!GetWindowRect(Hwnd(), &window) ||
        !SystemDisplays().NearestMonitorArea(
            ScreenRect{window.left, window.top, window.right, window.bottom}, &monitor))
        return;
    const int w = monitor.Width();
    const int h = monitor.Height();
    auto normalise = [&](const ScreenRect& r) {
        NormalisedRect n = NormaliseToScreen(r, padScreenRect_, w, h);
        return PadRectF{n.left, n.top, n.right, n.bottom};
    };
    devices_.yz->SetCanvasArea(normalise(ControlWindowRect(Hwnd(), IDC_CANVAS)));
    std::array<ScreenRect, 8> zones = PadZoneWindowRects(Hwnd());
    PadRectF padZones[8];
    for (int i = 0; i < 8; ++i) padZones[i] = normalise(zones[i]);
    devices_.yz->RegisterZones(Hwnd(), 8, padZones);
}

void CDlgSign::LoadTitleBarImages() {
    std::wstring folder = CurrentDirectory() + L"\\res\\";
    struct Entry {
        CButtonImage* button;
        const wchar_t* normal;
        const wchar_t* hover;
    } entries[] = {{&titleSettings_, L"set.png", L"set1.png"},
                   {&titleMinimize_, L"min.png", L"min1.png"},
                   {&titleClose_, L"close.png", L"close1.png"}};
    for (const Entry& e : entries) {
        e.button->SetBackgroundColor(RGB(255, 255, 255));
        e.button->SetNormalImage(folder + e.normal);
        e.button->SetHoverImage(folder + e.hover);
        // A window shown without a pad (tray, signature type 0) has had no layout yet,
        // so the buttons may have no surface to draw into: give them one now.
        e.button->PrepareSurface();
        InvalidateRect(e.button->Hwnd(), nullptr, FALSE);
    }
}

void CDlgSign::RefreshTitle() {
    std::vector<WindowEntry> windows;
    std::vector<WindowEntry> frames;
    ListTopLevelWindows(windows);
    FindOfficeFrames(windows, frames);
    std::wstring text = settings_.record.officeLabel;
    if (!frames.empty()) text += frames.front().title;
    titleBar_.Draw(Hwnd(), text, false, dpi_);
}

// --- Messages ----------------------------------------------------------------------------

void CDlgSign::OnTimer(UINT_PTR id) {
    switch (id) {
    case kTimerSession:
        KillTimer(kTimerSession);
        {
            const bool made = canvas_.CreateCanvas(Item(IDC_CANVAS), viewWidth_, viewHeight_);
            StartDeviceSessions();
            if (activeDevice() == kDeviceUg1040) UpdatePadZones(true);
            EnableWindow(Item(IDC_CANVAS), made);
        }
        break;
    case kTimerTitle:
        if (IsWindowVisible(Hwnd())) {
            RefreshTitle();
        } else {
            // Nothing to show while hidden: no wake-ups until the window shows again.
            KillTimer(kTimerTitle);
            titleTimerRunning_ = false;
        }
        break;
    case kTimerStartupType:
        KillTimer(kTimerStartupType);
        if (settings_.record.appType == 1) {
            ShowWindow(Hwnd(), SW_HIDE);
            OpenFingerprintDialog();
        }
        break;
    case kTimerShown:
        KillTimer(kTimerShown);
        canvas_.ClearCanvas();
        titleBar_.Draw(Hwnd(), L"", true, dpi_);
        LoadTitleBarImages();
        UpdatePadZones(true);
        StartDeviceSessions();
        break;
    case kTimerPoll:
        // Whichever way the window came back, the title follows within a poll.
        if (!titleTimerRunning_ && IsWindowVisible(Hwnd())) StartTitleTimer();
        hub_.PollDevices();
        // The UG1040's zones follow the fingerprint dialog's coming and going.
        if (activeDevice() == kDeviceUg1040 && FingerprintDialogShown() != fingerprintZones_)
            UpdatePadZones(true);
        break;
    default:
        break;
    }
}

void CDlgSign::OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || !devices_.hid) return;
    GUID hid;
    HidD_GetHidGuid(&hid);
    const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    if (IsEqualGUID(iface->dbcc_classguid, hid)) devices_.hid->NoteDeviceChange();
}

void CDlgSign::OnTrayNotify(LPARAM mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONDBLCLK:
        if (settings_.record.appType == 1)
            OpenFingerprintDialog();
        else if (!IsWindowVisible(Hwnd()))
            ShowSigningWindow();
        else if (IsIconic(Hwnd()))
            ShowWindow(Hwnd(), SW_RESTORE);
        break;
    case WM_RBUTTONDOWN: {
        POINT cursor;
        GetCursorPos(&cursor);
        SetForegroundWindow(Hwnd());  // so that the menu closes when the user clicks elsewhere
        TrackPopupMenu(trayMenu_, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, Hwnd(), nullptr);
        PostMessageW(Hwnd(), WM_NULL, 0, 0);
        break;
    }
    default:
        break;
    }
}

void CDlgSign::OnShowWindow(bool shown) {
    if (devicesShutDown_) return;
    if (shown) {
        SetTimer(kTimerShown, 1);
        StartTitleTimer();
        StartDeviceSessions();
        return;
    }
    switch (activeDevice()) {
    case kDeviceUg05:
        ug05Finished_ = false;
        devices_.ug05->StopSession();
        break;
    case kDeviceUg6005e:
        devices_.ug6005e->ReturnToStandby();
        break;
    case kDeviceCs06:
        devices_.cs->StopSession();
        break;
    default:
        break;
    }
    UpdatePadZones(false);
}

void CDlgSign::OnPaint() {
    PAINTSTRUCT ps;
    BeginPaint(Hwnd(), &ps);
    EndPaint(Hwnd(), &ps);
    titleBar_.Draw(Hwnd(), L"", true, dpi_);
    canvas_.PresentCanvas(true, false);
}

bool CDlgSign::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_SYSCOMMAND && msg->hwnd == Hwnd() &&
        (msg->wParam & 0xFFF0) == SC_MINIMIZE)
        UpdatePadZones(false);
    // Enter does nothing here. The window takes the activation when a pad appears, while
    // the person may still be typing in the document; the dialog manager would otherwise
    // turn that Enter into a click on the focused push button (confirm among them).
    if ((msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN &&
        (msg->hwnd == Hwnd() || IsChild(Hwnd(), msg->hwnd)))
        return true;
    return false;
}

bool CDlgSign::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (devicesShutDown_) {
        // The pads are handed back: nothing may poll, start a session or drain any more.
        switch (message) {
        case WM_TIMER: case WM_DEVICECHANGE: case WM_DISPLAYCHANGE: case WM_SIGN_YZPEN:
        case WM_SIGN_KEY_ACTION: case WM_SIGN_REMOTEGO: case WM_SIGN_UG05: case WM_SIGN_UG6005E:
        case WM_SIGN_UG1040: case WM_SIGN_CS06:
            *result = 0;
            return true;
        default:
            break;
        }
    }
    switch (message) {
    case WM_QUERYENDSESSION:
        *result = TRUE;  // the session may end; the shutdown follows on WM_ENDSESSION
        return true;
    case WM_ENDSESSION:
        OnEndSession(wParam != FALSE);
        *result = 0;
        return true;
    case WM_TIMER:
        OnTimer(wParam);
        return true;
    case WM_SHOWWINDOW:
        OnShowWindow(wParam != FALSE);
        return false;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return true;
    case WM_PAINT:
        OnPaint();
        return true;
    case WM_NCHITTEST:
        *result =
            TitleBarHitTest(Hwnd(), lParam, dpi_, DefWindowProcW(Hwnd(), message, wParam, lParam));
        return true;
    case WM_NCLBUTTONDOWN:
        // Let the drag run first; then the zones follow the window to its new place.
        *result = DefWindowProcW(Hwnd(), message, wParam, lParam);
        UpdatePadZones(true);
        return true;
    case kWmGetDpiScaledSize: {
        // The size the window wants at the new dpi, so that the rectangle the system then
        // suggests with WM_DPICHANGED fits the layout.
        const PixelSize size = CurrentWindowSize(Hwnd(), LayoutParamsAt(EffectiveDpi(LOWORD(wParam))));
        auto* out = reinterpret_cast<SIZE*>(lParam);
        if (!out || size.cx <= 0 || size.cy <= 0) return false;
        out->cx = size.cx;
        out->cy = size.cy;
        *result = TRUE;
        return true;
    }
    case WM_DPICHANGED:
        OnDpiChanged(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        *result = 0;
        return true;
    case WM_DISPLAYCHANGE:
        if (activeDevice() != kDeviceNone) PlaceWindowForDevice();
        return false;
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return false;
    case WM_SIGN_TRAY:
        OnTrayNotify(lParam);
        return true;
    case WM_SETTING_CHANGED:
        ApplySetting(static_cast<int>(wParam), static_cast<int>(lParam));
        return true;
    case WM_SIGN_YZPEN:
        hub_.OnYzPenMessage(wParam);
        return true;
    case WM_SIGN_KEY_ACTION:
        hub_.HandleKeyAction(wParam);
        return true;
    case WM_SIGN_REMOTEGO:
        hub_.DrainRemoteGo();
        return true;
    case WM_SIGN_UG05:
        hub_.DrainUg05();
        return true;
    case WM_SIGN_UG6005E:
        hub_.DrainUg6005e();
        return true;
    case WM_SIGN_UG1040:
        hub_.DrainUg1040();
        return true;
    case WM_SIGN_CS06:
        hub_.DrainCs06();
        return true;
    default:
        return false;
    }
}

void CDlgSign::ShutdownDevices(uint32_t limitMs) {
    if (devicesShutDown_) return;
    devicesShutDown_ = true;
    KillTimer(kTimerPoll);
    KillTimer(kTimerSession);
    KillTimer(kTimerShown);
    if (hidNotification_) UnregisterDeviceNotification(hidNotification_);
    hidNotification_ = nullptr;
    if (devices_.hid) devices_.hid->SetNotificationsRegistered(false);
    devices_.ug6005e->ShutdownPreservingStandby(limitMs);
    devices_.ug05->Shutdown();
    devices_.ug1040->Close();
    devices_.cs->Close();
    devices_.remoteGo->Disconnect();
}

void CDlgSign::OnEndSession(bool ending) {
    if (!ending) return;  // another program refused: the session goes on
    ShutdownDevices(kEndSessionLimitMs);
    RemoveTrayIcon();
    // The rest (dialogs, canvas, services) as on any exit, if Windows leaves the time.
    EndDialog(IDCANCEL);
}

void CDlgSign::OnDestroy() {
    ShutdownDevices(kNoShutdownLimit);
    canvas_.ReleaseCanvasDC();
    if (textFont_) ApplyDpi(createdDpi_);  // the controls back on the dialog's font, and it goes
    fingerprintDialog_.reset();
    settingsDialog_.Destroy();
    RemoveTrayIcon();
}

bool CDlgSign::DeliverSignature(Gdiplus::Bitmap* fingerprint) {
    DeliveryRequest request;
    request.signingWindow = Hwnd();
    request.appType = settings_.record.appType;
    request.canvas = &canvas_;
    request.fingerprint = fingerprint;
    request.autoFit = autoFit_;
    request.picture.timeStamp = settings_.record.timeStamp;
    request.picture.penColor = settings_.PenColorForDevice(activeDevice());
    request.signFirstText = settings_.Text(L"sts_sign_first");
    request.openFileFirstText = settings_.Text(L"sts_open_file_first");
    request.openFingerprintDialog = [this] { OpenFingerprintDialog(); };
    request.evidenceKey = evidenceKey_.get();
    request.penWidth = PenForDevice(settings_, activeDevice()).width;
    return ::DeliverSignature(request);
}
