// Where a window's dpi comes from and which windows get the dialog manager's rescaling
// turned off, over a system that answers what the test says (the real one, under Wine,
// always answers the system's dpi and has no such switch).
#include "signing/window_dpi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace {

NativeWindow Window(int n) {
    return reinterpret_cast<NativeWindow>(static_cast<intptr_t>(n));
}

class ScriptedDpi : public DpiSystem {
public:
    int perWindow = 0;
    int context = 0;
    bool hasSwitch = true;
    std::map<NativeWindow, std::vector<NativeWindow>> children;
    std::vector<NativeWindow> dialogsKept, controlsKept;
    std::vector<NativeWindow> asked;

    int PerWindowDpi(NativeWindow window) override {
        asked.push_back(window);
        return perWindow;
    }
    int DeviceContextDpi(NativeWindow) override { return context; }
    std::vector<NativeWindow> ChildWindows(NativeWindow dialog) override { return children[dialog]; }
    bool DisableDialogRescaling(NativeWindow dialog) override {
        dialogsKept.push_back(dialog);
        return hasSwitch;
    }
    bool DisableControlRescaling(NativeWindow control) override {
        controlsKept.push_back(control);
        return hasSwitch;
    }
};

TEST(WindowDpiOf, PrefersTheWindowsOwnDpiOverTheSystems) {
    struct Case {
        int window, context, expected;
    } cases[] = {
        // A pen display at 150 % beside a 100 % main screen, and the other way round.
        {144, 96, 144},
        {96, 144, 96},
        {192, 192, 192},
        // No per-window dpi on this system: the device context's; nothing readable: 96.
        {0, 120, 120},
        {-1, 144, 144},
        {0, 0, 96},
        {0, -5, 96},
    };
    for (const Case& c : cases) {
        ScriptedDpi dpi;
        dpi.perWindow = c.window;
        dpi.context = c.context;
        EXPECT_EQ(WindowDpiOf(dpi, Window(7)), c.expected) << c.window << "/" << c.context;
        EXPECT_EQ(dpi.asked, std::vector<NativeWindow>{Window(7)}) << "the window itself is asked";
    }
}

TEST(KeepOwnLayoutOnDpiChange, SwitchesOffTheDialogAndEveryWindowInside) {
    ScriptedDpi dpi;
    dpi.children[Window(1)] = {Window(201), Window(202), Window(1015)};
    dpi.children[Window(9)] = {Window(900)};
    EXPECT_TRUE(KeepOwnLayoutOnDpiChange(dpi, Window(1)));
    EXPECT_EQ(dpi.dialogsKept, std::vector<NativeWindow>{Window(1)});
    EXPECT_EQ(dpi.controlsKept, (std::vector<NativeWindow>{Window(201), Window(202), Window(1015)}));

    // A system without the switch: the controls are still asked, the answer is false.
    ScriptedDpi old;
    old.hasSwitch = false;
    old.children[Window(1)] = {Window(201)};
    EXPECT_FALSE(KeepOwnLayoutOnDpiChange(old, Window(1)));
    EXPECT_EQ(old.controlsKept, std::vector<NativeWindow>{Window(201)});

    ScriptedDpi none;
    EXPECT_FALSE(KeepOwnLayoutOnDpiChange(none, nullptr));
    EXPECT_TRUE(none.dialogsKept.empty());
}

}  // namespace
