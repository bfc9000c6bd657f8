// The pen-display locator over the system's real display and monitor enumeration.
#pragma once

#include <memory>

#include "devices/pen_display_locator.h"

// The system's own display and monitor enumeration.
std::unique_ptr<IDisplaySystem> CreateWindowsDisplaySystem();
// The displays the program works with: the system's own (display_system_win.cpp). Defined
// alone in its file, so that test and demo builds can link a definition of their own ahead
// of the program's library.
std::unique_ptr<IDisplaySystem> CreateDisplaySystem();
// The displays of CreateDisplaySystem, for the life of the process.
IDisplaySystem& SystemDisplays();
// A locator over SystemDisplays(), for the life of the process.
PenDisplayLocator& SystemPenDisplayLocator();
