// The displays of test and demo builds: the machine's, with the monitors named in
// SIGVANE_SIM_PAD_SCREEN presented as pen displays (pad_screen_presenter.h). Linked in
// place of the program's own CreateDisplaySystem.
#include <windows.h>

#include "devices/pen_display_locator_win.h"
#include "pad_screen_presenter.h"

std::unique_ptr<IDisplaySystem> CreateDisplaySystem() {
    std::unique_ptr<IDisplaySystem> system = CreateWindowsDisplaySystem();
    wchar_t text[2048] = {};
    const DWORD n = GetEnvironmentVariableW(L"SIGVANE_SIM_PAD_SCREEN", text, 2048);
    if (n == 0 || n >= 2048) return system;
    return std::make_unique<PadScreenPresenter>(std::move(system), ParsePresentedScreens(text));
}
