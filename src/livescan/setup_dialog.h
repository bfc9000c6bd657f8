// The scanner's setup dialog (resource 22000 of the library's own module).
#pragma once

#include <windows.h>

#include "livescan/livescan.h"

namespace ridgeon {
void ShowSetupDialog(HINSTANCE module, const Livescan& library);
}
