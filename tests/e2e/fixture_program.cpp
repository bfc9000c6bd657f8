// Stands in for Sigvane in the end-to-end fixture's own tests: a dialog titled "Sigvane" that
// runs on, ends (with exit code 0 on WM_CLOSE, 3 on kEndWith3) or faults (kFault: a write to
// the address in lParam) as its messages say.
#include <windows.h>

#include <cstdint>

namespace {

constexpr UINT kFault = WM_APP + 1;
constexpr UINT kEndWith3 = WM_APP + 2;

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    case kEndWith3:
        EndDialog(dialog, 3);
        return TRUE;
    case kFault:
        *reinterpret_cast<volatile int*>(static_cast<uintptr_t>(lParam)) = 1;
        return TRUE;
    default:
        return FALSE;
    }
}

struct alignas(4) Template {
    DLGTEMPLATE dialog;
    WORD menu;
    WORD windowClass;
    wchar_t title[8];
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    Template t = {};
    t.dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.dialog.cx = 120;
    t.dialog.cy = 40;
    const wchar_t title[] = L"Sigvane";
    for (int i = 0; i < 8; ++i) t.title[i] = title[i];
    return static_cast<int>(DialogBoxIndirectParamW(instance, &t.dialog, nullptr, DialogProcedure, 0));
}
