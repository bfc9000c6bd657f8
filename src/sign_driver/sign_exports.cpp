// The library's exported C interface, over the process's one SignLibrary.
#include "Sign.h"
#include "sign_library.h"

#include <new>

namespace sign {

namespace {
alignas(SignLibrary) unsigned char g_storage[sizeof(SignLibrary)];
SignLibrary* g_library = nullptr;
}  // namespace

// Created once when the library is loaded and never destroyed: at process exit its threads
// may already be gone, and nothing may wait for them then.
SignLibrary& TheLibrary()
{
    if (!g_library)
        g_library = new (g_storage) SignLibrary(DefaultTransport());
    return *g_library;
}

}  // namespace sign

using sign::TheLibrary;

extern "C" {

SIGN_API int32_t SIGN_CALL GetErrorMessage(int32_t code, char* buffer)
{
    return sign::WriteErrorMessage(code, buffer);
}

SIGN_API int32_t SIGN_CALL GetDeviceStatus(void) { return TheLibrary().GetDeviceStatus(); }

SIGN_API int32_t SIGN_CALL GetDeviceInfo(DeviceInfo* info)
{
    return TheLibrary().GetDeviceInfo(info);
}

SIGN_API int32_t SIGN_CALL RegisterDeviceStatusCallBack(DeviceStatusCallback callback)
{
    return TheLibrary().registry().RegisterStatus(callback);
}

SIGN_API int32_t SIGN_CALL UnregisterDeviceStatusCallBack(DeviceStatusCallback callback)
{
    return TheLibrary().registry().UnregisterStatus(callback);
}

SIGN_API int32_t SIGN_CALL RegisterTouchInfoCallBack(TouchInfoCallback callback)
{
    return TheLibrary().registry().RegisterTouch(callback);
}

SIGN_API int32_t SIGN_CALL UnregisterTouchInfoCallBack(TouchInfoCallback callback)
{
    return TheLibrary().registry().UnregisterTouch(callback);
}

SIGN_API int32_t SIGN_CALL RegisterKeyPressCallback(KeyPressCallback callback)
{
    return TheLibrary().registry().RegisterKey(callback);
}

SIGN_API int32_t SIGN_CALL UnregisterKeyPressCallback(KeyPressCallback callback)
{
    return TheLibrary().registry().UnregisterKey(callback);
}

SIGN_API int32_t SIGN_CALL SetRunInDriverMode(int32_t mode)
{
    return TheLibrary().SetRunInDriverMode(mode);
}

}  // extern "C"
