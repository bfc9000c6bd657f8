// Where a window's dots per inch come from, and how a dialog that lays itself out keeps the
// dialog manager from rescaling it: the rules, over what the system answers. Platform-
// neutral; window_layout_win.cpp binds the system (user32's per-monitor entries where it has
// them) and is where the program's calls go.
#pragma once

#include <vector>

using NativeWindow = void*;  // a window handle

// What the system answers about dots per inch and lets a dialog switch off.
class DpiSystem {
public:
    virtual ~DpiSystem() = default;
    // The window's own dpi, that of the monitor it is on; 0 where the system cannot tell.
    virtual int PerWindowDpi(NativeWindow window) = 0;
    // The horizontal logical dpi of the window's device context (the system's dpi); 0 when
    // it cannot be read.
    virtual int DeviceContextDpi(NativeWindow window) = 0;
    // Every window inside `dialog`, its controls first among them.
    virtual std::vector<NativeWindow> ChildWindows(NativeWindow dialog) = 0;
    // Turns off the dialog manager's rescaling on a change of dpi: of the dialog's own size,
    // and of one control's place, size and font. False where the system has no such switch.
    virtual bool DisableDialogRescaling(NativeWindow dialog) = 0;
    virtual bool DisableControlRescaling(NativeWindow control) = 0;
};

// The dpi a window lays itself out at: its own where the system can tell it, otherwise that
// of its device context; 96 when neither is known (0 or less).
int WindowDpiOf(DpiSystem& system, NativeWindow window);
// Turns the dialog manager's rescaling off for `dialog` and every window inside it, so that
// the dialog alone sizes, places and re-fonts its controls on a change of dpi. Answers
// whether the system has the dialog's switch (without it, it does not rescale dialogs).
bool KeepOwnLayoutOnDpiChange(DpiSystem& system, NativeWindow dialog);
