// Loading UGEE's libSign.dll, shared by the two pad families that use it (the CS06/CS03
// backend and the UG1040 adapter): each has a loader of its own.
#pragma once

#include <memory>
#include <string>

#include "devices/libsign/libsign_api.h"

namespace velqorn {

// libSign.dll from `folder` (empty: the running program's folder), loaded with the altered
// search path and kept until `Unload`. Binds the nine session exports, and with
// `screenExports` also the UG1040's two; a library that lacks one of them is unloaded at
// once with `missingExportsText` logged.
std::unique_ptr<ILibSignLoader> CreateWinLibSignLoader(std::wstring folder, bool screenExports,
                                                      std::wstring missingExportsText);

}  // namespace velqorn
