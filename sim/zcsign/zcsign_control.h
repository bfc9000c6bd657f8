// Scripting the stand-in ZCSignDll.dll from a test in the same process: what each entry
// point answers, how long it takes (or that it hangs until released), how often it was
// called, and record batches posted to the window the SDK was bound to.
#pragma once

#include <windows.h>

#include <cstdint>

#ifndef ZCSIM_API
#define ZCSIM_API extern "C" __declspec(dllimport)
#endif

enum ZcSimCall : int32_t {
    kZcSimInitalize = 0,
    kZcSimFinalize = 1,
    kZcSimClearContent = 2,
    kZcSimSetMode = 3,
    kZcSimCallCount = 4,
};

// How a batch's address is given to the worker window.
enum ZcSimAddress : int32_t {
    kZcSimRecords = 0,     // a copy of the records the stand-in keeps alive
    kZcSimNull = 1,        // a null address
    kZcSimUnreadable = 2,  // an address of memory nobody may read
};

// Every call answers 0 at once again; counts, calling threads and the bound window are
// forgotten.
ZCSIM_API void __cdecl ZcSimReset();
// How many bytes ZCInitalize fills in its output block (0x5A each); 128 unless set. Back
// to 128 with ZcSimReset.
ZCSIM_API void __cdecl ZcSimInfoBytes(uint32_t bytes);
// delayMs < 0: hangs until ZcSimReleaseHangs.
ZCSIM_API void __cdecl ZcSimScript(int32_t call, int32_t result, int32_t delayMs);
ZCSIM_API void __cdecl ZcSimReleaseHangs();
ZCSIM_API int32_t __cdecl ZcSimCalls(int32_t call);
// The threads that called any of the four entry points since the last reset, in the order of
// their first call: writes at most `capacity` of them and answers how many there were.
ZCSIM_API int32_t __cdecl ZcSimCallerThreads(DWORD* threads, int32_t capacity);
// The window given to the last successful ZCInitalize; null after ZCFinalize.
ZCSIM_API HWND __cdecl ZcSimWindow();
// The last mode set.
ZCSIM_API int32_t __cdecl ZcSimMode();
// Posts message 0x464 (recordSize 16) or 0x465 (recordSize 20) to the bound window with
// `count` as the record count and `records` (count × recordSize bytes, may be null for the
// null and unreadable forms). False without a bound window.
ZCSIM_API BOOL __cdecl ZcSimPostBatch(int32_t recordSize, const void* records, uint32_t count,
                                      int32_t address);
