// Drives Sigvane's settings dialog from outside, as a user's clicks would, for the demo:
//   SettingsDriver open          press the signing window's settings button
//   SettingsDriver tab N         choose tab N of the settings dialog
//   SettingsDriver click ID      click control ID of the page on show
//   SettingsDriver type TEXT     type TEXT into the quality box (replacing its text)
//   SettingsDriver leave         the quality box loses the keyboard focus
//   SettingsDriver rect          print the dialog's screen rectangle as WxH+X+Y
//   SettingsDriver close         close the dialog with its close box
// Exits 0 on success, 1 when a window or control is missing.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "settings_remote.h"

namespace {

HWND SigningWindow() {
    return FindWindowW(L"#32770", L"Sigvane");
}

int Fail(const char* what) {
    std::fprintf(stderr, "SettingsDriver: %s\n", what);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace settings_remote;
    if (argc < 2) return Fail("no command");
    const std::wstring command = argv[1];
    if (command == L"open") {
        HWND sign = SigningWindow();
        if (!sign || !GetDlgItem(sign, kSettingsButton))
            return Fail("no signing window with its settings button");
        return PressSettingsButton(sign) ? 0 : Fail("dialog not shown");
    }
    HWND dialog = SettingsDialogOf(SigningWindow());
    if (!dialog) return Fail("no settings dialog");
    if (command == L"tab" && argc > 2) {
        SelectTab(dialog, _wtoi(argv[2]));
        return 0;
    }
    if (command == L"click" && argc > 2)
        return ClickOnPage(dialog, _wtoi(argv[2])) ? 0
                                                   : Fail("no such control on the page on show");
    if (command == L"type" && argc > 2)
        return TypeQuality(dialog, argv[2]) ? 0 : Fail("no quality box on the page on show");
    if (command == L"leave")
        return LeaveQualityBox(dialog) ? 0 : Fail("no quality box on the page on show");
    if (command == L"rect") {
        RECT r;
        GetWindowRect(dialog, &r);
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if (command == L"close") {
        Close(dialog);
        return 0;
    }
    return Fail("unknown command");
}
