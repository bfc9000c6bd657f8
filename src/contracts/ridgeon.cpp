// Ridgeon.dll, the system's fingerprint scanner library: its twenty LIVESCAN_ exports, each
// with the Windows API convention (the callee removes the arguments), 32-bit arguments and a
// 32-bit signed result; and the six of them that the capture engine binds by name.
#include "contracts/contract.h"
#include "fingerprint/livescan_api.h"
#include "livescan/Ridgeon.h"

// On Windows wchar_t is 2 bytes. A build where it is 4 would hand the library a text buffer of the
// wrong unit size, while the type checks below still pass.
static_assert(sizeof(wchar_t) == 2, "LIVESCAN_GetErrorInfo writes UTF-16 units");

namespace ridgeon_dll {
using NoArguments = int32_t(__stdcall*)();  // Init, Close, GetChannelCount, Setup,
                                            // IsSupportSetup, GetVersion
using Channel = int32_t(__stdcall*)(int32_t channel);  // BeginCapture, EndCapture
using SetValue = int32_t(__stdcall*)(int32_t channel, int32_t value);  // SetBright, SetContrast
using GetValue = int32_t(__stdcall*)(int32_t channel, int32_t* value);  // GetBright, GetContrast
using GetMaxImageSize = int32_t(__stdcall*)(int32_t channel, int32_t* width, int32_t* height);
using GetCaptWindow = int32_t(__stdcall*)(int32_t channel, int32_t* x, int32_t* y,
                                          int32_t* width, int32_t* height);
using SetCaptWindow = int32_t(__stdcall*)(int32_t channel, int32_t x, int32_t y, int32_t width,
                                          int32_t height);
using GetImage = int32_t(__stdcall*)(int32_t channel, uint8_t* buffer);  // GetFPRawData, BmpData
using GetDesc = int32_t(__stdcall*)(uint8_t* description);
using GetErrorInfo = int32_t(__stdcall*)(int32_t code, wchar_t* utf16Text);
using SetBufferEmpty = int32_t(__stdcall*)(int32_t channel, int32_t ignored);
}  // namespace ridgeon_dll

// Each of the twenty declarations in Ridgeon.h must equal one of the eleven shapes above. Every
// argument is an int32_t or a pointer, so on 32-bit Windows each takes 4 bytes of stack. For
// example, SetCaptWindow's five arguments make 20 bytes for the callee to remove.
SIGVANE_BOUND_AS(decltype(&LIVESCAN_Init), ridgeon_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_Close), ridgeon_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetChannelCount), ridgeon_dll::NoArguments);
// SetValue passes the value and GetValue passes a pointer to it. Both are 8 bytes of stack on
// i686, so only this type check, not the argument size, tells them apart.
SIGVANE_BOUND_AS(decltype(&LIVESCAN_SetBright), ridgeon_dll::SetValue);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_SetContrast), ridgeon_dll::SetValue);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetBright), ridgeon_dll::GetValue);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetContrast), ridgeon_dll::GetValue);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetMaxImageSize), ridgeon_dll::GetMaxImageSize);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetCaptWindow), ridgeon_dll::GetCaptWindow);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_SetCaptWindow), ridgeon_dll::SetCaptWindow);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_Setup), ridgeon_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_IsSupportSetup), ridgeon_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_BeginCapture), ridgeon_dll::Channel);
// The output buffer's length is not part of the type, so nothing here checks that a caller's
// buffer is large enough for the image.
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetFPRawData), ridgeon_dll::GetImage);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetFPBmpData), ridgeon_dll::GetImage);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_EndCapture), ridgeon_dll::Channel);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetVersion), ridgeon_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetDesc), ridgeon_dll::GetDesc);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_GetErrorInfo), ridgeon_dll::GetErrorInfo);
SIGVANE_BOUND_AS(decltype(&LIVESCAN_SetBufferEmpty), ridgeon_dll::SetBufferEmpty);

// What the capture engine binds.
SIGVANE_BOUND_AS(LivescanInitFn, ridgeon_dll::NoArguments);
// Like LivescanInitFn, the engine's own pointer types must equal the same shapes as the header
// declarations above. The engine's bindings and Ridgeon.h therefore cannot drift apart without a
// check failing.
SIGVANE_BOUND_AS(LivescanCloseFn, ridgeon_dll::NoArguments);
SIGVANE_BOUND_AS(LivescanBeginCaptureFn, ridgeon_dll::Channel);
SIGVANE_BOUND_AS(LivescanGetFPRawDataFn, ridgeon_dll::GetImage);
SIGVANE_BOUND_AS(LivescanEndCaptureFn, ridgeon_dll::Channel);
// GetDesc takes only a buffer and no channel, unlike the capture calls above it.
SIGVANE_BOUND_AS(LivescanGetDescFn, ridgeon_dll::GetDesc);
