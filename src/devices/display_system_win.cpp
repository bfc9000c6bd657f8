// The displays the program works with: the system's own.
#include "devices/pen_display_locator_win.h"

std::unique_ptr<IDisplaySystem> CreateDisplaySystem() {
    return CreateWindowsDisplaySystem();
}
