// YZPen.dll (the YZ pads' maker), as the YZ adapter binds eight of its exports by ordinal:
// all with the Windows API convention and int32 arguments and results; the data callback
// takes nine int32, the device-change callback one.
#include "contracts/contract.h"
#include "devices/yzpen/yzpen_adapter.h"
#include "devices/yzpen/yzpen_api.h"

namespace yzpen_dll {
using DataCallback = int32_t(__stdcall*)(int32_t reportType, int32_t penStatus, int32_t keyState,
                                         int32_t notRead, int32_t keyLow, int32_t keyHigh,
                                         int32_t x, int32_t y, int32_t pressure);
using DeviceChangeCallback = int32_t(__stdcall*)(int32_t attached);
using NoArguments = int32_t(__stdcall*)();                                         // 1, 2, 4, 16
using GetInfo = int32_t(__stdcall*)(YzInfo* zeroedInfo);                           // 3
using RegisterData = int32_t(__stdcall*)(DataCallback callback);                   // 6
using RegisterDeviceChange = int32_t(__stdcall*)(DeviceChangeCallback callback);   // 7
using UnregisterData = int32_t(__stdcall*)(DataCallback callback, int32_t zero);   // 8
}  // namespace yzpen_dll

// The binding goes by ordinal, so each named constant is held to its number here, and renumbering
// any of them stops the build with the message below. Ordinals 5 and 9 to 15 are not among those
// bound.
static_assert(kYzOrdinalIsAttached == 1 && kYzOrdinalOpen == 2 && kYzOrdinalGetInfo == 3 &&
                  kYzOrdinalClose == 4 && kYzOrdinalRegisterData == 6 &&
                  kYzOrdinalRegisterDeviceChange == 7 && kYzOrdinalUnregisterData == 8 &&
                  kYzOrdinalResign == 16,
              "the ordinals of YZPen.dll");
// The four calls without arguments (ordinals 1, 2, 4 and 16) share one shape, so isAttached, open,
// close and resign differ only in their ordinal.
SIGVANE_BOUND_AS(decltype(YzPenApi::isAttached), yzpen_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(YzPenApi::open), yzpen_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(YzPenApi::getInfo), yzpen_dll::GetInfo);
SIGVANE_BOUND_AS(decltype(YzPenApi::close), yzpen_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(YzPenApi::registerData), yzpen_dll::RegisterData);
SIGVANE_BOUND_AS(decltype(YzPenApi::registerDeviceChange), yzpen_dll::RegisterDeviceChange);
SIGVANE_BOUND_AS(decltype(YzPenApi::unregisterData), yzpen_dll::UnregisterData);
SIGVANE_BOUND_AS(decltype(YzPenApi::resign), yzpen_dll::NoArguments);

// The header's callback types and the adapter's own DataCallback and DeviceChangeCallback are all
// held to the two shapes the DLL calls back with.
SIGVANE_BOUND_AS(YzDataCallback, yzpen_dll::DataCallback);
SIGVANE_BOUND_AS(YzDeviceChangeCallback, yzpen_dll::DeviceChangeCallback);
SIGVANE_BOUND_AS(decltype(&velqorn::YzPenAdapter::DataCallback), yzpen_dll::DataCallback);
SIGVANE_BOUND_AS(decltype(&velqorn::YzPenAdapter::DeviceChangeCallback),
                 yzpen_dll::DeviceChangeCallback);

// A 60-byte record holds three 32-bit maxima at offsets 0, 4 and 8, then the 32-byte model text at
// 28, which ends exactly at byte 60. Bytes 12 to 27 are not named.
SIGVANE_RECORD_SIZE(YzInfo, 60);
SIGVANE_FIELD(YzInfo, xMax, 0, uint32_t);
SIGVANE_FIELD(YzInfo, yMax, 4, uint32_t);
SIGVANE_FIELD(YzInfo, pressureMax, 8, uint32_t);
SIGVANE_FIELD(YzInfo, model, 28, char[32]);
