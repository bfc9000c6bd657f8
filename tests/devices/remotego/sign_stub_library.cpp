// A minimal stand-in for Sign.dll with only some of its exports, to see how the RemoteGo
// adapter copes with an older or broken library. StubTouch calls the registered touch
// callback, as the real library's dispatch thread would.
#include "Sign.h"

#include <cstring>

namespace {
TouchInfoCallback g_touch = nullptr;
int32_t g_mode = -1;
}  // namespace

extern "C" {

int32_t __stdcall GetDeviceInfo(DeviceInfo* info)
{
    std::memset(info, 0, sizeof *info);
    info->MonitorBounds[2] = 1000;
    info->MonitorBounds[3] = 500;
    return 0;
}

int32_t __stdcall RegisterTouchInfoCallBack(TouchInfoCallback callback)
{
    if (g_touch)
        return SIGN_CALLBACK_EXISTS;
    g_touch = callback;
    return SIGN_SUCCESS;
}

int32_t __stdcall UnregisterTouchInfoCallBack(TouchInfoCallback callback)
{
    if (g_touch != callback)
        return SIGN_CALLBACK_NOT_FOUND;
    g_touch = nullptr;
    return SIGN_SUCCESS;
}

int32_t __stdcall SetRunInDriverMode(int32_t mode)
{
    g_mode = mode;
    return mode;
}

int32_t __stdcall StubTouch(int32_t x, int32_t y, int32_t pressure)
{
    return g_touch ? g_touch(x, y, pressure, -1) : -1;
}

int32_t __stdcall StubMode(void) { return g_mode; }

}  // extern "C"
