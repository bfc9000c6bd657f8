#include "signing/dlg_sign.h"

#include "app/messages.h"
#include "app/profile_store_win.h"
#include "app/resource.h"

CDlgSign::CDlgSign(IProfileStore& store) : ui::Dialog(IDD_SIGN), settings_(store) {}

CDlgSign::~CDlgSign() {
    if (trayMenu_) DestroyMenu(trayMenu_);
}

void CDlgSign::LoadSettings() { settings_.LoadSettings(CurrentDirectory()); }

bool CDlgSign::OnInitDialog() {
    HICON icon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_SIGVANE));
    SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    LoadSettings();

    RECT r;
    GetClientRect(Item(IDC_CANCEL_SIGN), &r);
    buttonSize_ = {r.right, r.bottom};
    GetClientRect(Item(IDC_CANVAS), &r);
    viewWidth_ = r.right;
    viewHeight_ = r.bottom;

    EnableWindow(Item(IDC_CONFIRM), FALSE);
    AddTrayIcon();
    ApplyTexts();
    EnableWindow(Item(IDC_FINGERPRINT), settings_.record.fingerprintEnabled);
    // The title bar is drawn by the window; this name is for the taskbar and for tools
    // that look for the window, and appears once initialisation is complete.
    SetWindowTextW(Hwnd(), L"Sigvane");
    return true;
}

void CDlgSign::AddTrayIcon() {
    trayIcon_.cbSize = sizeof(trayIcon_);
    trayIcon_.hWnd = Hwnd();
    trayIcon_.uID = 1;
    trayIcon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon_.uCallbackMessage = WM_SIGN_TRAY;
    trayIcon_.hIcon = reinterpret_cast<HICON>(SendMessageW(Hwnd(), WM_GETICON, ICON_SMALL, 0));
    lstrcpynW(trayIcon_.szTip, L"Velqorn Office Signature", ARRAYSIZE(trayIcon_.szTip));
    trayIconAdded_ = Shell_NotifyIconW(NIM_ADD, &trayIcon_) != FALSE;
}

void CDlgSign::RemoveTrayIcon() {
    if (trayIconAdded_) Shell_NotifyIconW(NIM_DELETE, &trayIcon_);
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
}

void CDlgSign::ApplySetting(int kind, int value) {
    switch (settings_.ApplySetting(kind, value)) {
    case SettingEffect::TextsReloaded:
        ApplyTexts();
        break;
    case SettingEffect::FingerprintOff:
        EnableWindow(Item(IDC_FINGERPRINT), FALSE);
        ShowSigningWindow();
        break;
    case SettingEffect::FingerprintOnly:
        EnableWindow(Item(IDC_FINGERPRINT), TRUE);
        ShowWindow(Hwnd(), SW_HIDE);
        break;
    case SettingEffect::FingerprintAndSign:
        EnableWindow(Item(IDC_FINGERPRINT), TRUE);
        break;
    case SettingEffect::None:
        break;
    }
}

void CDlgSign::ShowSigningWindow() { ShowWindow(Hwnd(), SW_SHOW); }

void CDlgSign::OnCommand(int id, int notifyCode, HWND control) {
    switch (id) {
    case IDC_CANCEL_SIGN:
    case IDC_TITLE_CLOSE:
        ShowWindow(Hwnd(), SW_HIDE);
        break;
    case IDC_AUTOFIT:
        autoFit_ = IsDlgButtonChecked(Hwnd(), IDC_AUTOFIT) == BST_CHECKED;
        break;
    case IDC_TITLE_MINIMIZE:
        SendMessageW(Hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case ID_TRAY_SIGN:
        ShowSigningWindow();
        break;
    default:
        ui::Dialog::OnCommand(id, notifyCode, control);
        break;
    }
}

void CDlgSign::OnTrayNotify(LPARAM mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONDBLCLK:
        if (!IsWindowVisible(Hwnd()))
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

bool CDlgSign::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_SIGN_TRAY:
        OnTrayNotify(lParam);
        return true;
    case WM_SETTING_CHANGED:
        ApplySetting(static_cast<int>(wParam), static_cast<int>(lParam));
        return true;
    default:
        return false;
    }
}

void CDlgSign::OnDestroy() { RemoveTrayIcon(); }
