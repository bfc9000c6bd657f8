// The capture engine's host on Windows: ZAZAPIt.dll, Ridgeon.dll and Ridgal.dll from the
// program's folder, WM_FP_EVENT by PostMessage, diagnostics to the debugger output.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "fingerprint/fingerprint_capture.h"

namespace fingerprint {

// The full path of `name` in the running executable's folder; empty when that path cannot be
// had (failure, longer than 259 characters, no backslash).
std::wstring ModulePath(const wchar_t* name);

// folder: where the three libraries are looked for, with or without a trailing backslash;
// empty for the executable's folder.
std::unique_ptr<FingerprintHost> MakeWindowsFingerprintHost(const std::wstring& folder = L"");

// The engine over the real libraries, reporting to `window` (may be null).
inline std::unique_ptr<FingerprintCapture> MakeFingerprintCapture(
    HWND window, const std::wstring& folder = L"") {
    return std::make_unique<FingerprintCapture>(MakeWindowsFingerprintHost(folder), window);
}

}  // namespace fingerprint
