#include "app/ui/dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace ui {

namespace {
// The modeless top-level dialogs of the user-interface thread, oldest first.
std::vector<HWND>& ModelessDialogs() {
    static thread_local std::vector<HWND> dialogs;
    return dialogs;
}
}  // namespace

void Dialog::AddModeless(HWND hwnd) {
    std::vector<HWND>& dialogs = ModelessDialogs();
    if (std::find(dialogs.begin(), dialogs.end(), hwnd) == dialogs.end()) dialogs.push_back(hwnd);
}

void Dialog::RemoveModeless(HWND hwnd) {
    std::vector<HWND>& dialogs = ModelessDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), hwnd), dialogs.end());
}

namespace {

bool IsEnterOrEscape(const MSG& msg) {
    const bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR;
    return key && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE);
}

bool IsDialogWindow(HWND hwnd) {
    return GetClassLongPtrW(hwnd, GCW_ATOM) == reinterpret_cast<ULONG_PTR>(WC_DIALOG);
}

// The dialog nearest around `control` inside `outer` (a page's own dialog inside a tab
// control), or `outer` itself.
HWND InnermostDialog(HWND control, HWND outer) {
    for (HWND w = control; w && w != outer; w = GetParent(w))
        if (IsDialogWindow(w)) return w;
    return outer;
}

}  // namespace

bool Dialog::RouteToModelessDialog(MSG* msg) {
    if (!msg->hwnd) return false;
    for (HWND dialog : ModelessDialogs()) {
        if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) continue;
        // The dialog sees its own keys first, as a modal dialog does in its loop.
        auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (self && self->PreTranslateMessage(msg)) return true;
        // Tab and the arrows move through the whole dialog, pages included. Enter and Escape
        // are the business of the dialog nearest around the control that has them: typed into
        // a page, they reach that page's OK and Cancel, not those of the dialog holding it.
        HWND handler = IsEnterOrEscape(*msg) ? InnermostDialog(msg->hwnd, dialog) : dialog;
        return IsDialogMessageW(handler, msg) != FALSE;
    }
    return false;
}

Dialog::Dialog(int templateId, HINSTANCE instance)
    : instance_(instance ? instance : GetModuleHandleW(nullptr)), templateId_(templateId) {}

Dialog::~Dialog() {
    if (hwnd_) {
        // Cut the link first, so that no late message reaches a half-destroyed object.
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        RemoveModeless(hwnd);
        DestroyWindow(hwnd);
    }
}

bool Dialog::Create(HWND parent) {
    if (hwnd_) return true;
    HWND hwnd = CreateDialogParamW(instance_, MAKEINTRESOURCEW(templateId_), parent, Procedure,
                                   reinterpret_cast<LPARAM>(this));
    if (!hwnd) return false;
    // Pages inside another dialog get their keys through that dialog; a modal dialog
    // through its own loop.
    if (!modalRunning_ && !(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) AddModeless(hwnd);
    return true;
}

void Dialog::Destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
}

INT_PTR Dialog::DoModal(HWND owner, bool show) {
    ended_ = false;
    result_ = IDCANCEL;
    // The owner must be disabled before the dialog exists, as the system's modal dialogs do.
    modalOwner_ = owner && IsWindowEnabled(owner) ? owner : nullptr;
    if (modalOwner_) EnableWindow(modalOwner_, FALSE);
    modalRunning_ = true;
    if (!Create(owner)) {
        modalRunning_ = false;
        ReenableOwner();
        return -1;
    }
    if (show && !ended_) ShowWindow(hwnd_, SW_SHOW);

    MSG msg;
    while (!ended_ && hwnd_) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // let the outer loop see it too
            break;
        }
        if (PreTranslateMessage(&msg)) continue;
        if (RouteToModelessDialog(&msg)) continue;
        if (hwnd_ && IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    modalRunning_ = false;
    // Normally EndDialog has given the owner back already; a loop ended otherwise has not.
    if (HWND ownerBack = ReenableOwner()) {
        if (hwnd_ && GetActiveWindow() == hwnd_) SetActiveWindow(ownerBack);
    }
    Destroy();
    return result_;
}

HWND Dialog::ReenableOwner() {
    HWND owner = modalOwner_;
    modalOwner_ = nullptr;
    if (owner) EnableWindow(owner, TRUE);
    return owner;
}

void Dialog::EndDialog(INT_PTR result) {
    result_ = result;
    ended_ = true;
    if (modalRunning_) {
        // The owner takes its input back before this window goes: hiding the active window
        // while its owner is still disabled would hand the activation to another program.
        ReenableOwner();
        if (hwnd_) {
            ShowWindow(hwnd_, SW_HIDE);
            PostMessageW(hwnd_, WM_NULL, 0, 0);  // wake the loop
        }
    } else {
        Destroy();
    }
}

void Dialog::OnCommand(int id, int notifyCode, HWND control) {
    if (id == IDOK) OnOK();
    if (id == IDCANCEL) OnCancel();
}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

RECT Dialog::DialogUnitsToPixels(RECT r) const {
    MapDialogRect(hwnd_, &r);
    return r;
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        RemoveModeless(hwnd);
        self->hwnd_ = nullptr;
        return FALSE;
    }
    return self->Dispatch(message, wParam, lParam);
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog() ? TRUE : FALSE;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (Control* control = Control::FromHwnd(item->hwndItem)) {
            control->OnDrawItem(*item);
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    LRESULT result = 0;
    if (!OnMessage(message, wParam, lParam, &result)) return FALSE;
    switch (message) {
    // These return their result directly instead of through DWLP_MSGRESULT.
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: case WM_COMPAREITEM:
    case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_QUERYDRAGICON:
        return static_cast<INT_PTR>(result);
    default:
        if (hwnd_) SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

// --- Control ---------------------------------------------------------------------------

namespace {
constexpr UINT_PTR kSubclassId = 0x5356;  // "SV"
constexpr wchar_t kControlProperty[] = L"Sigvane.Control";
}

Control::~Control() { Detach(); }

bool Control::Attach(HWND dialog, int id) {
    Detach();
    HWND hwnd = GetDlgItem(dialog, id);
    if (!hwnd) return false;
    if (!SetWindowSubclass(hwnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    SetPropW(hwnd, kControlProperty, this);
    hwnd_ = hwnd;
    return true;
}

void Control::Detach() {
    if (hwnd_) {
        RemoveWindowSubclass(hwnd_, SubclassProc, kSubclassId);
        RemovePropW(hwnd_, kControlProperty);
        hwnd_ = nullptr;
    }
}

Control* Control::FromHwnd(HWND hwnd) {
    return hwnd ? static_cast<Control*>(GetPropW(hwnd, kControlProperty)) : nullptr;
}

LRESULT Control::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefSubclassProc(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Control::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR refData) {
    auto* self = reinterpret_cast<Control*>(refData);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
        RemovePropW(hwnd, kControlProperty);
        if (self) self->hwnd_ = nullptr;
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    if (self && self->OnMessage(message, wParam, lParam, &result)) return result;
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace ui
