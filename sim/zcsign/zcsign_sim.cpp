// Stand-in for UGEE's ZCSignDll.dll: the four SDK entry points with scripted answers and
// delays, and a control interface by which a test posts record batches to the window the
// SDK was bound to, as the real SDK does when the pen moves or a key is pressed.
#define ZCSIGN_API extern "C" __declspec(dllexport)
#define ZCSIM_API extern "C" __declspec(dllexport)
#include "devices/ug6005e/zcsign_api.h"
#include "zcsign_control.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Script {
    std::atomic<int32_t> result{0};
    std::atomic<int32_t> delayMs{0};
    std::atomic<int32_t> calls{0};
};

Script scripts[kZcSimCallCount];
std::atomic<HWND> boundWindow{nullptr};
std::atomic<int32_t> lastMode{-1};
HANDLE releaseEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::mutex batchLock;
// Batches stay alive for the life of the process: the worker reads them after the post.
std::vector<std::vector<uint8_t>*> batches;

int32_t Enter(ZcSimCall call) {
    Script& s = scripts[call];
    ++s.calls;
    const int32_t delay = s.delayMs;
    if (delay < 0)
        WaitForSingleObject(releaseEvent, INFINITE);
    else if (delay > 0)
        WaitForSingleObject(releaseEvent, static_cast<DWORD>(delay));
    return s.result;
}

}  // namespace

ZCSIGN_API int32_t __cdecl ZCInitalize(HWND window, HWND canvas, HDC canvasDc, void* info) {
    const int32_t r = Enter(kZcSimInitalize);
    if (r == 0) {
        if (!IsWindow(window) || !IsWindow(canvas) || !canvasDc || !info) return -100;
        std::memset(info, 0x5A, kZcSdkInfoSize);
        boundWindow = window;
    }
    return r;
}

ZCSIGN_API int32_t __cdecl ZCFinalize() {
    const int32_t r = Enter(kZcSimFinalize);
    boundWindow = nullptr;
    return r;
}

ZCSIGN_API int32_t __cdecl ZCClearContent() { return Enter(kZcSimClearContent); }

ZCSIGN_API int32_t __cdecl ZCSetMode(int32_t mode) {
    const int32_t r = Enter(kZcSimSetMode);
    if (r == 0) lastMode = mode;
    return r;
}

ZCSIM_API void __cdecl ZcSimReset() {
    for (Script& s : scripts) {
        s.result = 0;
        s.delayMs = 0;
        s.calls = 0;
    }
    boundWindow = nullptr;
    lastMode = -1;
    ResetEvent(releaseEvent);
}

ZCSIM_API void __cdecl ZcSimScript(int32_t call, int32_t result, int32_t delayMs) {
    if (call < 0 || call >= kZcSimCallCount) return;
    scripts[call].result = result;
    scripts[call].delayMs = delayMs;
}

ZCSIM_API void __cdecl ZcSimReleaseHangs() { SetEvent(releaseEvent); }

ZCSIM_API int32_t __cdecl ZcSimCalls(int32_t call) {
    return call >= 0 && call < kZcSimCallCount ? scripts[call].calls.load() : -1;
}

ZCSIM_API HWND __cdecl ZcSimWindow() { return boundWindow; }

ZCSIM_API int32_t __cdecl ZcSimMode() { return lastMode; }

ZCSIM_API BOOL __cdecl ZcSimPostBatch(int32_t recordSize, const void* records, uint32_t count,
                                      int32_t address) {
    HWND window = boundWindow;
    if (!window) return FALSE;
    const UINT message = recordSize == 20 ? 0x465 : 0x464;
    const void* sent = nullptr;
    if (address == kZcSimRecords) {
        auto* copy = new std::vector<uint8_t>(static_cast<size_t>(count) * (recordSize == 20 ? 20 : 16));
        if (records && !copy->empty()) std::memcpy(copy->data(), records, copy->size());
        std::lock_guard<std::mutex> lock(batchLock);
        batches.push_back(copy);
        sent = copy->data();
    } else if (address == kZcSimUnreadable) {
        void* page = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
        sent = page;
    }
    return PostMessageW(window, message, reinterpret_cast<WPARAM>(sent), static_cast<LPARAM>(count));
}
