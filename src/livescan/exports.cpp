// The twenty LIVESCAN_ exports of Ridgeon.dll over the one process-wide library state.
#include <windows.h>

#include "livescan/Ridgeon.h"
#include "livescan/livescan.h"
#include "livescan/setup_dialog.h"
#include "livescan/system_bus.h"

namespace {

// Recorded by DllMain at process attach and later passed to ShowSetupDialog as the module
// instance.
HINSTANCE g_module = nullptr;

// The library is a function-local static, so it is built on the first export call, outside
// DllMain, with thread-safe initialisation. The second static runs once after it and installs the
// setup dialog callback, which captures the same library.
ridgeon::Livescan& Library() {
    static ridgeon::Livescan library(ridgeon::SystemBus());
    static const bool dialogInstalled = [] {
        library.SetSetupDialog([] { ridgeon::ShowSetupDialog(g_module, library); });
        return true;
    }();
    (void)dialogInstalled;
    return library;
}

}  // namespace

// DisableThreadLibraryCalls turns off thread attach and detach notifications, which this module
// does not use; every notification returns TRUE.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" {

// Every export forwards to the one shared state, which is meant for one calling thread at a time.
int LIVESCAN_CALL LIVESCAN_Init(void) { return Library().Init(); }
int LIVESCAN_CALL LIVESCAN_Close(void) { return Library().Close(); }
int LIVESCAN_CALL LIVESCAN_GetChannelCount(void) { return Library().GetChannelCount(); }
int LIVESCAN_CALL LIVESCAN_SetBright(int channel, int bright) {
    return Library().SetBright(channel, bright);
}
int LIVESCAN_CALL LIVESCAN_SetContrast(int channel, int contrast) {
    return Library().SetContrast(channel, contrast);
}
int LIVESCAN_CALL LIVESCAN_GetBright(int channel, int* bright) {
    return Library().GetBright(channel, bright);
}
int LIVESCAN_CALL LIVESCAN_GetContrast(int channel, int* contrast) {
    return Library().GetContrast(channel, contrast);
}
int LIVESCAN_CALL LIVESCAN_GetMaxImageSize(int channel, int* width, int* height) {
    return Library().GetMaxImageSize(channel, width, height);
}
int LIVESCAN_CALL LIVESCAN_GetCaptWindow(int channel, int* x, int* y, int* width, int* height) {
    return Library().GetCaptWindow(channel, x, y, width, height);
}
int LIVESCAN_CALL LIVESCAN_SetCaptWindow(int channel, int x, int y, int width, int height) {
    return Library().SetCaptWindow(channel, x, y, width, height);
}
int LIVESCAN_CALL LIVESCAN_Setup(void) { return Library().Setup(); }
int LIVESCAN_CALL LIVESCAN_IsSupportSetup(void) { return Library().IsSupportSetup(); }
int LIVESCAN_CALL LIVESCAN_BeginCapture(int channel) { return Library().BeginCapture(channel); }
int LIVESCAN_CALL LIVESCAN_GetFPRawData(int channel, unsigned char* rawData) {
    return Library().GetFPRawData(channel, rawData);
}
int LIVESCAN_CALL LIVESCAN_GetFPBmpData(int channel, unsigned char* bmpData) {
    return Library().GetFPBmpData(channel, bmpData);
}
int LIVESCAN_CALL LIVESCAN_EndCapture(int channel) { return Library().EndCapture(channel); }
// GetVersion and GetErrorInfo are static, so calling them does not build the library state.
int LIVESCAN_CALL LIVESCAN_GetVersion(void) { return ridgeon::Livescan::GetVersion(); }
int LIVESCAN_CALL LIVESCAN_GetDesc(unsigned char* desc) { return Library().GetDesc(desc); }
int LIVESCAN_CALL LIVESCAN_GetErrorInfo(int errorNo, wchar_t* text) {
    // The cast is valid only because wchar_t is 16 bits, as it is on Windows.
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");
    return ridgeon::Livescan::GetErrorInfo(errorNo, reinterpret_cast<char16_t*>(text));
}
int LIVESCAN_CALL LIVESCAN_SetBufferEmpty(int channel, int reserved) {
    return Library().SetBufferEmpty(channel, reserved);
}

}  // extern "C"
