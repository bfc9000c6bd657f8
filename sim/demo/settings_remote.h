// Working Sigvane's settings dialog from another process, as a user's clicks and keys would:
// the signing window's title-bar settings button, the tabs, the controls of the page on show
// and the quality box. Used by the demo's SettingsDriver and by the end-to-end tests.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace settings_remote {

constexpr int kSettingsButton = 1018;  // title-bar button of the signing window
constexpr int kTabs = 1000;            // tab control of the settings dialog
constexpr int kQualityBox = 1010;      // edit box of the fingerprint page

// Waits until `window`'s thread has handled everything sent to it so far.
inline void Settle(HWND window) {
    DWORD_PTR ignored;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &ignored);
}

struct OwnedSearch {
    HWND owner;
    HWND found;
};
inline BOOL CALLBACK FindOwnedSettings(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<OwnedSearch*>(lParam);
    if (GetWindow(hwnd, GW_OWNER) == search->owner && GetDlgItem(hwnd, kTabs)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The settings dialog: the window owned by the signing window that holds the tab control.
inline HWND SettingsDialogOf(HWND signing) {
    if (!signing) return nullptr;
    OwnedSearch search = {signing, nullptr};
    EnumWindows(FindOwnedSettings, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Presses the signing window's settings button; true when a settings dialog is then shown.
inline bool PressSettingsButton(HWND signing) {
    HWND button = signing ? GetDlgItem(signing, kSettingsButton) : nullptr;
    if (!button) return false;
    SendMessageW(button, BM_CLICK, 0, 0);
    Settle(signing);
    HWND dialog = SettingsDialogOf(signing);
    return dialog && IsWindowVisible(dialog);
}

inline void SelectTab(HWND dialog, int index) {
    SendMessageW(GetDlgItem(dialog, kTabs), TCM_SETCURFOCUS, index, 0);
    Settle(dialog);
}

// The page on show: the visible child of the tab control.
inline HWND ShownPage(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, kTabs);
    for (HWND child = GetWindow(tabs, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child)) return child;
    return nullptr;
}

// Clicks control `id` of the page on show; false when that page has no such control.
inline bool ClickOnPage(HWND dialog, int id) {
    HWND page = ShownPage(dialog);
    HWND control = page ? GetDlgItem(page, id) : nullptr;
    if (!control) return false;
    SendMessageW(control, BM_CLICK, 0, 0);
    Settle(dialog);
    return true;
}

// Types `text` into the quality box of the page on show, replacing what it held.
inline bool TypeQuality(HWND dialog, const wchar_t* text) {
    HWND page = ShownPage(dialog);
    HWND edit = page ? GetDlgItem(page, kQualityBox) : nullptr;
    if (!edit) return false;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const wchar_t* c = text; *c; ++c) SendMessageW(edit, WM_CHAR, *c, 1);
    Settle(dialog);
    return true;
}

// The quality box of the page on show loses the keyboard focus (as when the user moves on).
inline bool LeaveQualityBox(HWND dialog) {
    HWND page = ShownPage(dialog);
    HWND edit = page ? GetDlgItem(page, kQualityBox) : nullptr;
    if (!edit) return false;
    SendMessageW(edit, WM_KILLFOCUS, 0, 0);
    Settle(dialog);
    return true;
}

// Closes the dialog with its close box.
inline void Close(HWND dialog) {
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    Settle(dialog);
}

}  // namespace settings_remote
