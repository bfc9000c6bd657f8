// Drives Sigvane's fingerprint dialog from outside, as a user's clicks would, for the demo:
//   FingerprintDriver shown        exit 0 when the dialog is on show
//   FingerprintDriver captured     exit 0 when it is on show with a fingerprint (OK enabled)
//   FingerprintDriver rect [ID]    print the dialog's screen rectangle, or that of its control
//                                  ID, as WxH+X+Y
//   FingerprintDriver caption      print the dialog's caption (its status) as UTF-8
//   FingerprintDriver click ID     click the dialog's button ID
// Exits 0 on success, 1 when the window or control is missing or the state is not reached.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kPreview = 207;
constexpr int kOk = 201;

struct Search {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwned(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    if (GetWindow(hwnd, GW_OWNER) == search->owner && GetDlgItem(hwnd, kPreview)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The signing window's own dialog with the fingerprint picture.
HWND FingerprintDialog() {
    Search search = {FindWindowW(L"#32770", L"Sigvane"), nullptr};
    if (!search.owner) return nullptr;
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void Settle(HWND window) {
    DWORD_PTR ignored;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &ignored);
}

int Fail(const char* what) {
    std::fprintf(stderr, "FingerprintDriver: %s\n", what);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Fail("no command");
    const std::wstring command = argv[1];
    HWND dialog = FingerprintDialog();
    if (!dialog) return Fail("no fingerprint dialog");
    const bool shown = IsWindowVisible(dialog) != FALSE;
    if (command == L"shown") return shown ? 0 : 1;
    if (command == L"captured") return shown && IsWindowEnabled(GetDlgItem(dialog, kOk)) ? 0 : 1;
    if (command == L"rect") {
        HWND window = argc > 2 ? GetDlgItem(dialog, _wtoi(argv[2])) : dialog;
        RECT r;
        if (!window || !GetWindowRect(window, &r)) return Fail("no such control");
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if (command == L"caption") {
        wchar_t text[256] = {};
        GetWindowTextW(dialog, text, 256);
        char utf8[1024] = {};
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
        std::printf("%s\n", utf8);
        return 0;
    }
    if (command == L"click" && argc > 2) {
        HWND button = GetDlgItem(dialog, _wtoi(argv[2]));
        if (!button) return Fail("no such button");
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(_wtoi(argv[2]), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        Settle(dialog);
        return 0;
    }
    return Fail("unknown command");
}
