// Monitors of other scales for the windows of a test's own process: the program's source of
// dots per inch answers what the test sets, and the switches that turn the dialog manager's
// rescaling off are noted instead of made (Wine answers the system's dpi for every window and
// has no such switches). Installed for the object's lifetime.
#pragma once

#include <windows.h>

#include <algorithm>
#include <map>
#include <vector>

#include "signing/window_layout_win.h"

namespace testing_win {

class ScriptedDpi : public DpiSystem {
public:
    ScriptedDpi() { SetDpiSystem(this); }
    ~ScriptedDpi() override { SetDpiSystem(nullptr); }
    ScriptedDpi(const ScriptedDpi&) = delete;
    ScriptedDpi& operator=(const ScriptedDpi&) = delete;

    int dpi = 96;                             // the monitor of every window...
    std::map<NativeWindow, int> windowDpi;    // ...but these
    int contextDpi = 96;                      // what a device context says (the system's)
    std::vector<NativeWindow> dialogsKept;    // dialogs whose rescaling was switched off
    std::vector<NativeWindow> controlsKept;

    int PerWindowDpi(NativeWindow window) override {
        const auto own = windowDpi.find(window);
        return own != windowDpi.end() ? own->second : dpi;
    }
    int DeviceContextDpi(NativeWindow) override { return contextDpi; }
    std::vector<NativeWindow> ChildWindows(NativeWindow dialog) override {
        return SystemDpi().ChildWindows(dialog);
    }
    bool DisableDialogRescaling(NativeWindow dialog) override {
        dialogsKept.push_back(dialog);
        return true;
    }
    bool DisableControlRescaling(NativeWindow control) override {
        controlsKept.push_back(control);
        return true;
    }
    bool Kept(const std::vector<NativeWindow>& list, HWND window) const {
        return std::find(list.begin(), list.end(), window) != list.end();
    }
};

}  // namespace testing_win
