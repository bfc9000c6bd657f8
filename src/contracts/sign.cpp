// Sign.dll, the system's pen-pad driver library: its ten plain exports and three callback
// kinds, all with the Windows API convention; its DeviceInfo record; the nine Java native
// methods (JNICALL, the Windows API convention on 32-bit Windows); and the RemoteGo adapter's
// binding of six of the exports and two callbacks.
#define SIGN_API
#include "sign_driver/Sign.h"

#include "contracts/contract.h"
#include "devices/remotego/remotego_adapter.h"
#include "sign_driver/jni_exports.h"

// What javac makes of com.zorun.api.ZorunApiNoneDriver: a native method whose Java
// declaration differs from the library's is a conflicting declaration here.
#include "com_zorun_api_ZorunApiNoneDriver.h"

namespace sign_dll {
using StatusCallback = void(__stdcall*)(int32_t status);
using TouchCallback = int32_t(__stdcall*)(int32_t x, int32_t y, int32_t pressure, int32_t btnId);
using KeyCallback = int32_t(__stdcall*)(int32_t keyCode);

using GetErrorMessage = int32_t(__stdcall*)(int32_t code, char* buffer512);
using GetDeviceStatus = int32_t(__stdcall*)();
using GetDeviceInfo = int32_t(__stdcall*)(DeviceInfo* info148);
using StatusRegistration = int32_t(__stdcall*)(StatusCallback callback);
using TouchRegistration = int32_t(__stdcall*)(TouchCallback callback);
using KeyRegistration = int32_t(__stdcall*)(KeyCallback callback);
using SetRunInDriverMode = int32_t(__stdcall*)(int32_t mode);

// Static native methods: the JNI environment and the class come first.
using JavaGetErrorMessage = jstring(__stdcall*)(JNIEnv* env, jclass type, jint code);
using JavaGetDeviceInfo = jint(__stdcall*)(JNIEnv* env, jclass type, jobject info);
using JavaGetDeviceStatus = jint(__stdcall*)(JNIEnv* env, jclass type);
using JavaRegister = jint(__stdcall*)(JNIEnv* env, jclass type, jobject listener);
using JavaUnregister = jint(__stdcall*)(JNIEnv* env, jclass type, jobject ignored);
}  // namespace sign_dll

SIGVANE_BOUND_AS(DeviceStatusCallback, sign_dll::StatusCallback);
SIGVANE_BOUND_AS(TouchInfoCallback, sign_dll::TouchCallback);
SIGVANE_BOUND_AS(KeyPressCallback, sign_dll::KeyCallback);

SIGVANE_BOUND_AS(decltype(&GetErrorMessage), sign_dll::GetErrorMessage);
SIGVANE_BOUND_AS(decltype(&GetDeviceStatus), sign_dll::GetDeviceStatus);
SIGVANE_BOUND_AS(decltype(&GetDeviceInfo), sign_dll::GetDeviceInfo);
SIGVANE_BOUND_AS(decltype(&RegisterDeviceStatusCallBack), sign_dll::StatusRegistration);
SIGVANE_BOUND_AS(decltype(&UnregisterDeviceStatusCallBack), sign_dll::StatusRegistration);
SIGVANE_BOUND_AS(decltype(&RegisterTouchInfoCallBack), sign_dll::TouchRegistration);
SIGVANE_BOUND_AS(decltype(&UnregisterTouchInfoCallBack), sign_dll::TouchRegistration);
SIGVANE_BOUND_AS(decltype(&RegisterKeyPressCallback), sign_dll::KeyRegistration);
SIGVANE_BOUND_AS(decltype(&UnregisterKeyPressCallback), sign_dll::KeyRegistration);
SIGVANE_BOUND_AS(decltype(&SetRunInDriverMode), sign_dll::SetRunInDriverMode);

static_assert(sizeof(jint) == 4 && sizeof(jshort) == 2, "Java's int and short");
#define SIGN_JAVA(name) decltype(&Java_com_zorun_api_ZorunApiNoneDriver_##name)
SIGVANE_BOUND_AS(SIGN_JAVA(GetErrorMessage), sign_dll::JavaGetErrorMessage);
SIGVANE_BOUND_AS(SIGN_JAVA(GetDeviceInfo), sign_dll::JavaGetDeviceInfo);
SIGVANE_BOUND_AS(SIGN_JAVA(GetDeviceStatus), sign_dll::JavaGetDeviceStatus);
SIGVANE_BOUND_AS(SIGN_JAVA(RegisterDeviceStatusCallBack), sign_dll::JavaRegister);
SIGVANE_BOUND_AS(SIGN_JAVA(UnregisterDeviceStatusCallBack), sign_dll::JavaUnregister);
SIGVANE_BOUND_AS(SIGN_JAVA(RegisterTouchInfoCallBack), sign_dll::JavaRegister);
SIGVANE_BOUND_AS(SIGN_JAVA(UnregisterTouchInfoCallBack), sign_dll::JavaUnregister);
SIGVANE_BOUND_AS(SIGN_JAVA(RegisterKeyPressCallback), sign_dll::JavaRegister);
SIGVANE_BOUND_AS(SIGN_JAVA(UnregisterKeyPressCallback), sign_dll::JavaUnregister);
#undef SIGN_JAVA

// The RemoteGo adapter: GetDeviceInfo, the touch and key (un)registrations, SetRunInDriverMode.
using velqorn::RemoteGoAdapter;
SIGVANE_BOUND_AS(RemoteGoAdapter::GetDeviceInfoFn, sign_dll::GetDeviceInfo);
SIGVANE_BOUND_AS(RemoteGoAdapter::RegisterTouchFn, sign_dll::TouchRegistration);
SIGVANE_BOUND_AS(RemoteGoAdapter::RegisterKeyFn, sign_dll::KeyRegistration);
SIGVANE_BOUND_AS(RemoteGoAdapter::SetModeFn, sign_dll::SetRunInDriverMode);
SIGVANE_BOUND_AS(decltype(&RemoteGoAdapter::OnTouch), sign_dll::TouchCallback);
SIGVANE_BOUND_AS(decltype(&RemoteGoAdapter::OnKey), sign_dll::KeyCallback);

SIGVANE_RECORD_SIZE(DeviceInfo, 148);
SIGVANE_FIELD(DeviceInfo, VendorName, 0, char[56]);
SIGVANE_FIELD(DeviceInfo, ProductName, 56, char[32]);
SIGVANE_FIELD(DeviceInfo, DllVersion, 88, char[12]);
SIGVANE_FIELD(DeviceInfo, MonitorBounds, 100, int32_t[4]);
SIGVANE_FIELD(DeviceInfo, pressureLevel, 116, int32_t);
SIGVANE_FIELD(DeviceInfo, DeviceType, 120, int32_t);
SIGVANE_FIELD(DeviceInfo, vendorID, 124, uint16_t);
SIGVANE_FIELD(DeviceInfo, productID, 126, uint16_t);
SIGVANE_FIELD(DeviceInfo, serial, 128, char[20]);
