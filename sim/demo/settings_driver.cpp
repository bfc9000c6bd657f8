// Drives Sigvane's settings dialog from outside, as a user's clicks would, for the demo:
//   SettingsDriver open          press the signing window's settings button
//   SettingsDriver tab N         choose tab N of the settings dialog
//   SettingsDriver click ID      click control ID of the page on show
//   SettingsDriver type TEXT     type TEXT into the quality box (replacing its text)
//   SettingsDriver rect          print the dialog's screen rectangle as WxH+X+Y
//   SettingsDriver close         close the dialog with its close box
// Exits 0 on success, 1 when a window or control is missing.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND SigningWindow() { return FindWindowW(L"#32770", L"Sigvane"); }

struct Search {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwned(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    if (GetWindow(hwnd, GW_OWNER) == search->owner && GetDlgItem(hwnd, 1000)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND SettingsDialog() {
    Search search = {SigningWindow(), nullptr};
    if (!search.owner) return nullptr;
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ShownPage(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, 1000);
    for (HWND child = GetWindow(tabs, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child)) return child;
    return nullptr;
}

// Waits until the dialog has handled everything sent so far.
void Settle(HWND window) {
    DWORD_PTR ignored;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &ignored);
}

int Fail(const char* what) {
    std::fprintf(stderr, "SettingsDriver: %s\n", what);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Fail("no command");
    const std::wstring command = argv[1];
    if (command == L"open") {
        HWND sign = SigningWindow();
        HWND button = sign ? GetDlgItem(sign, 1018) : nullptr;
        if (!button) return Fail("no signing window with its settings button");
        SendMessageW(button, BM_CLICK, 0, 0);
        Settle(sign);
        return SettingsDialog() && IsWindowVisible(SettingsDialog()) ? 0 : Fail("dialog not shown");
    }
    HWND dialog = SettingsDialog();
    if (!dialog) return Fail("no settings dialog");
    if (command == L"tab" && argc > 2) {
        SendMessageW(GetDlgItem(dialog, 1000), TCM_SETCURFOCUS, _wtoi(argv[2]), 0);
        Settle(dialog);
        return 0;
    }
    if (command == L"click" && argc > 2) {
        HWND page = ShownPage(dialog);
        HWND control = page ? GetDlgItem(page, _wtoi(argv[2])) : nullptr;
        if (!control) return Fail("no such control on the page on show");
        SendMessageW(control, BM_CLICK, 0, 0);
        Settle(dialog);
        return 0;
    }
    if (command == L"type" && argc > 2) {
        HWND page = ShownPage(dialog);
        HWND edit = page ? GetDlgItem(page, 1010) : nullptr;
        if (!edit) return Fail("no quality box on the page on show");
        SendMessageW(edit, EM_SETSEL, 0, -1);
        for (const wchar_t* c = argv[2]; *c; ++c) SendMessageW(edit, WM_CHAR, *c, 1);
        Settle(dialog);
        return 0;
    }
    if (command == L"rect") {
        RECT r;
        GetWindowRect(dialog, &r);
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if (command == L"close") {
        SendMessageW(dialog, WM_CLOSE, 0, 0);
        Settle(dialog);
        return 0;
    }
    return Fail("unknown command");
}
