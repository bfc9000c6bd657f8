// ZCSignDll.dll, UGEE's SDK for the UG-6005E, as Sigvane binds it at run time: four exports
// with the C calling convention (the caller cleans the stack), each answering 0 for success,
// all called on the adapter's SDK worker thread. The SDK posts record batches (messages 0x464
// and 0x465) to the window given to ZCInitalize.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The output block ZCInitalize fills; the adapter zeroes it and never reads it. The SDK is
// documented to fill 128 bytes; the block handed to it has room for more, so that an SDK
// version that writes further does not reach anything of ours.
constexpr size_t kZcSdkInfoSize = 128;
constexpr size_t kZcSdkInfoRoom = 4096;

using ZCInitalizeFn = int32_t(__cdecl*)(HWND window, HWND canvas, HDC canvasDc, void* info);
using ZCFinalizeFn = int32_t(__cdecl*)();
using ZCClearContentFn = int32_t(__cdecl*)();
using ZCSetModeFn = int32_t(__cdecl*)(int32_t mode);
