// Windows pieces of the CS06/CS03 backend: its libSign.dll loader, the system tick, the
// debugger output and the wake-up message to the signing window.
#include <windows.h>

#include <cstdio>

#include "app/messages.h"
#include "devices/cs06cs03/backend_adapter.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/libsign/libsign_loader_win.h"

namespace velqorn {

namespace {

class WinWindowPoster : public IWindowPoster {
public:
    bool IsWindow(WindowHandle window) override { return ::IsWindow(window) != FALSE; }
    bool PostWake(WindowHandle window) override {
        return PostMessageW(window, WM_SIGN_CS06, 0, 0) != FALSE;
    }
};

}  // namespace

std::unique_ptr<ILibSignLoader> CreateLibSignLoader() {
    return CreateWinLibSignLoader(L"", false,
                                  L"libSign.dll is missing one or more required CS exports.");
}

std::unique_ptr<IWindowPoster> CreateWindowPoster() {
    return std::make_unique<WinWindowPoster>();
}

uint64_t PlatformTickMs() {
    return GetTickCount64();
}

void PlatformDebugLine(const std::wstring& line) {
    OutputDebugStringW(line.c_str());
}

}  // namespace velqorn
