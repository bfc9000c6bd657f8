// The pen-display locator over the system's real display and monitor enumeration.
#pragma once

#include <memory>

#include "devices/pen_display_locator.h"

std::unique_ptr<IDisplaySystem> CreateWindowsDisplaySystem();
// A locator over the real displays, for the life of the process.
PenDisplayLocator& SystemPenDisplayLocator();
