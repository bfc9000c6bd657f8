// ZCSignDll.dll, UGEE's SDK for the UG-6005E, as Sigvane calls it: four exports with the C
// calling convention (the caller cleans the stack), each answering 0 for success. The SDK
// posts record batches (messages 0x464 and 0x465) to the window given to ZCInitalize.
// Shared by the adapter and the stand-in library.
#pragma once

#include <windows.h>

#include <cstdint>

#ifndef ZCSIGN_API
#define ZCSIGN_API extern "C" __declspec(dllimport)
#endif

// The output block ZCInitalize fills; the adapter zeroes it and never reads it. The SDK is
// documented to fill 128 bytes; the block handed to it has room for more, so that an SDK
// version that writes further does not reach anything of ours.
constexpr size_t kZcSdkInfoSize = 128;
constexpr size_t kZcSdkInfoRoom = 4096;

using ZCInitalizeFn = int32_t(__cdecl*)(HWND window, HWND canvas, HDC canvasDc, void* info);
using ZCFinalizeFn = int32_t(__cdecl*)();
using ZCClearContentFn = int32_t(__cdecl*)();
using ZCSetModeFn = int32_t(__cdecl*)(int32_t mode);

ZCSIGN_API int32_t __cdecl ZCInitalize(HWND window, HWND canvas, HDC canvasDc, void* info);
ZCSIGN_API int32_t __cdecl ZCFinalize();
ZCSIGN_API int32_t __cdecl ZCClearContent();
ZCSIGN_API int32_t __cdecl ZCSetMode(int32_t mode);
