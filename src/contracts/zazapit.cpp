// ZAZAPIt.dll (the ZAZ288 module's maker), as the capture engine binds five of its exports by
// name: 32-bit Windows exports with the Windows API convention; "int" is int32, a device
// handle pointer-sized.
#include "contracts/contract.h"
#include "fingerprint/zazapi.h"

namespace zazapit_dll {
using OpenDeviceEx = int32_t(__stdcall*)(void** handleToFill, int32_t deviceType, int32_t zero1,
                                         int32_t zero2, int32_t two, int32_t zero3);
using CloseDeviceEx = int32_t(__stdcall*)(void* handle);
using GetImage = int32_t(__stdcall*)(void* handle, uint32_t address);
using UpImage = int32_t(__stdcall*)(void* handle, uint32_t address, uint8_t* image73728,
                                    int32_t* byteCount);
using Err2Str = int32_t(__stdcall*)(int32_t code, char* text1024);
}  // namespace zazapit_dll

SIGVANE_BOUND_AS(ZazOpenDeviceExFn, zazapit_dll::OpenDeviceEx);
SIGVANE_BOUND_AS(ZazCloseDeviceExFn, zazapit_dll::CloseDeviceEx);
SIGVANE_BOUND_AS(ZazGetImageFn, zazapit_dll::GetImage);
SIGVANE_BOUND_AS(ZazUpImageFn, zazapit_dll::UpImage);
SIGVANE_BOUND_AS(ZazErr2StrFn, zazapit_dll::Err2Str);

static_assert(ZAZ_ADDRESS_ALL == 0xFFFFFFFFu && ZAZ_IMAGE_BYTES == 73728 &&
                  ZAZ_ERROR_TEXT_BYTES == 1024,
              "address 0xFFFFFFFF, a 73728-byte image, a 1024-byte error text");
