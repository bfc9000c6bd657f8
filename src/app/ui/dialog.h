// A small dialog layer over plain Win32: dialogs from resource templates, one dialog
// procedure that forwards to member functions, subclassed controls.
#pragma once

#include <windows.h>

namespace ui {

class Dialog {
public:
    explicit Dialog(int templateId, HINSTANCE instance = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally: disables the owner and pumps messages until EndDialog.
    // The window is shown unless `show` is false (it may then show itself later).
    INT_PTR DoModal(HWND owner = nullptr, bool show = true);
    // Creates the dialog modelessly; it stays hidden unless its template says WS_VISIBLE.
    // A modeless dialog that is not a child window joins this thread's modeless dialogs,
    // whose keyboard input the modal loops route (see RouteToModelessDialog).
    bool Create(HWND parent);
    void Destroy();

    void EndDialog(INT_PTR result);
    HWND Hwnd() const { return hwnd_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    bool IsModalRunning() const { return modalRunning_; }

    // Gives a message meant for one of this thread's modeless dialogs (the dialog window or
    // anything inside it) to that dialog's PreTranslateMessage and then its IsDialogMessage,
    // so that Tab moves between its controls. Enter and Escape go to the dialog nearest around
    // the control that has them (a page inside the dialog, or the dialog), which acts on them
    // as it defines. True when a dialog took the message (it must then not be dispatched again).
    static bool RouteToModelessDialog(MSG* msg);

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnCommand(int id, int notifyCode, HWND control);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual void OnDestroy() {}
    // Any other message. Return true when handled; *result is the message's result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Seen by the modal loop (a modeless dialog's by RouteToModelessDialog) before dispatch;
    // return true to swallow the message.
    virtual bool PreTranslateMessage(MSG* msg) { return false; }

    void SetTimer(UINT_PTR id, UINT milliseconds) { ::SetTimer(hwnd_, id, milliseconds, nullptr); }
    void KillTimer(UINT_PTR id) { ::KillTimer(hwnd_, id); }
    void SetItemText(int id, const wchar_t* text) { SetDlgItemTextW(hwnd_, id, text); }
    // Dialog units to pixels for this dialog's font.
    RECT DialogUnitsToPixels(RECT r) const;

    HINSTANCE instance_;

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // Enables the owner DoModal disabled, once; answers it (null when there is none).
    HWND ReenableOwner();
    static void AddModeless(HWND hwnd);
    static void RemoveModeless(HWND hwnd);

    int templateId_;
    HWND hwnd_ = nullptr;
    bool modalRunning_ = false;
    HWND modalOwner_ = nullptr;  // the owner DoModal disabled and gives back its input
    bool ended_ = false;
    INT_PTR result_ = 0;
};

// A control window subclassed so that an object handles its messages.
class Control {
public:
    Control() = default;
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    bool Attach(HWND dialog, int id);
    void Detach();
    HWND Hwnd() const { return hwnd_; }
    // The object attached to a control window, or null.
    static Control* FromHwnd(HWND hwnd);

    // Owner-drawn controls: the parent dialog forwards WM_DRAWITEM here.
    virtual void OnDrawItem(const DRAWITEMSTRUCT& item) {}

protected:
    // Return true when handled; otherwise the control's own procedure runs.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR idSubclass, DWORD_PTR refData);
    HWND hwnd_ = nullptr;
};

}  // namespace ui
