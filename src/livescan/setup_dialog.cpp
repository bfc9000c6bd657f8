/*
 * Runs a modal dialog that reads one integer from the gamma field, checks it and hands it to the
 * library's CheckGamma, then reports the outcome in a message box. ShowSetupDialog passes a stack
 * SetupContext through the init parameter, and SetupProc keeps it in the window's user slot so
 * that Confirm can reach the library when OK is pressed.
 */
#include "livescan/setup_dialog.h"

#include <cwchar>

#include "livescan/ridgeon_resource.h"

namespace ridgeon {

namespace {

const wchar_t kMessageCaption[] = L"Ridgeon";

struct SetupContext {
    const Livescan* library;
};

// Uses the window's current size and the primary screen's metrics. For example, a 300 × 200 dialog
// on a 1920 × 1080 screen goes to (810, 440), and SWP_NOSIZE keeps its size.
void CentreOnScreenTopmost(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(dialog, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
}

void Confirm(HWND dialog, const SetupContext& context) {
    BOOL isNumber = FALSE;
    // The field is read as signed. Text that is not a number keeps the dialog open and puts the
    // focus back on the field.
    const int value = static_cast<int>(GetDlgItemInt(dialog, IDC_RIDGEON_GAMMA, &isNumber, TRUE));
    if (!isNumber) {
        MessageBoxW(dialog, L"请输入一个整数。", kMessageCaption, MB_OK | MB_ICONEXCLAMATION);
        SetFocus(GetDlgItem(dialog, IDC_RIDGEON_GAMMA));
        return;
    }
    // Values outside 0 to 15 also keep the dialog open, so CheckGamma never receives them.
    if (value < 0 || value > 15) {
        MessageBoxW(dialog, L"参数错误！", kMessageCaption, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const int result = context.library->CheckGamma(value);
    if (result == kOk) {
        MessageBoxW(dialog, L"设置GAMMA值成功！", kMessageCaption, MB_OK | MB_ICONINFORMATION);
    } else {
        char16_t text[kErrorTextUnits];
        ErrorText(result, text);
        wchar_t message[kErrorTextUnits + 2];
        swprintf(message, sizeof message / sizeof message[0], L"\n%ls",
                 reinterpret_cast<const wchar_t*>(text));
        MessageBoxW(dialog, message, kMessageCaption, MB_OK | MB_ICONEXCLAMATION);
    }
    // Any library result, whether success or error, closes the dialog.
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK SetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetDlgItemInt(dialog, IDC_RIDGEON_GAMMA, 0, TRUE);
            CentreOnScreenTopmost(dialog);
            return TRUE;
        case WM_COMMAND: {
            // Holds no context until WM_INITDIALOG has stored one, and OK is ignored while the
            // slot is empty.
            auto* context = reinterpret_cast<SetupContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
            if (LOWORD(wParam) == IDOK && context) {
                Confirm(dialog, *context);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        }
        default: break;
    }
    return FALSE;
}

}  // namespace

void ShowSetupDialog(HINSTANCE module, const Livescan& library) {
    // Living on this stack frame is enough because DialogBoxParamW is modal and returns only after
    // EndDialog.
    SetupContext context{&library};
    DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_RIDGEON_SETUP), nullptr, SetupProc,
                    reinterpret_cast<LPARAM>(&context));
}

}  // namespace ridgeon
