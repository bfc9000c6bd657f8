// Stand-in for UGEE's ZCSignDll.dll: the four SDK entry points with scripted answers and
// delays, and a control interface by which a test posts record batches to the window the
// SDK was bound to, as the real SDK does when the pen moves or a key is pressed.
//
// A program driven from outside is scripted through the environment variable
// ZCSIGN_SIM_SCRIPT instead: steps separated by ";", played on a thread of the stand-in
// once the SDK has been bound for the N-th time:
//   session N          start after the N-th successful ZCInitalize (default 2: the first
//                      signature session after the standby connection)
//   sleep MS           wait
//   gate FILE          wait until the file FILE (beside the stand-in, or a full path) exists:
//                      a driver outside the process lets the steps below go
//   pen T X Y P        one record (type, raw x, raw y, raw pressure) into the next batch
//   post | post20      post the records gathered so far as 16- or 20-byte records
#define ZCSIGN_API extern "C" __declspec(dllexport)
#define ZCSIM_API extern "C" __declspec(dllexport)
#include "devices/ug6005e/zcsign_api.h"
#include "zcsign_control.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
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

struct Step {
    char what = 0;  // 's' sleep, 'g' gate, 'p' pen, 'b' post 16, 'w' post 20
    uint32_t values[4] = {};
    std::string file;  // gate
};
std::atomic<int32_t> successfulInits{0};
int32_t scriptSession = 2;
std::vector<Step> scriptSteps;
std::once_flag scriptOnce;

void ReadScript() {
    const char* text = std::getenv("ZCSIGN_SIM_SCRIPT");
    if (!text) return;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ';')) {
        std::istringstream in(item);
        std::string word;
        in >> word;
        Step step;
        if (word == "session") {
            in >> scriptSession;
            continue;
        } else if (word == "sleep") {
            step.what = 's';
            in >> step.values[0];
        } else if (word == "gate") {
            step.what = 'g';
            in >> step.file;
        } else if (word == "pen") {
            step.what = 'p';
            in >> step.values[0] >> step.values[1] >> step.values[2] >> step.values[3];
        } else if (word == "post" || word == "post20") {
            step.what = word == "post" ? 'b' : 'w';
        } else {
            continue;
        }
        scriptSteps.push_back(step);
    }
}

BOOL PostRecords(int32_t recordSize, const void* records, uint32_t count, int32_t address);

// A gate's file: a full path as it is, a name beside the stand-in.
std::string GatePath(const std::string& file) {
    if (file.find(':') != std::string::npos || (!file.empty() && file[0] == '\\')) return file;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&GatePath), &self);
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    std::string folder(path, n);
    const size_t cut = folder.find_last_of("\\/");
    return (cut == std::string::npos ? std::string(".") : folder.substr(0, cut)) + "\\" + file;
}

// The player holds a reference of its own on the library (taken when it was started), so that
// a program that unloads the SDK while a step waits does not pull the code from under it.
DWORD WINAPI PlayScript(void* self) {
    std::vector<uint32_t> batch;
    for (const Step& step : scriptSteps) {
        switch (step.what) {
            case 's':
                Sleep(step.values[0]);
                break;
            case 'g': {
                const std::string file = GatePath(step.file);
                while (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
                break;
            }
            case 'p':
                batch.insert(batch.end(), step.values, step.values + 4);
                break;
            default: {
                const int32_t size = step.what == 'w' ? 20 : 16;
                const uint32_t count = static_cast<uint32_t>(batch.size() / 4);
                std::vector<uint8_t> bytes(count * size, 0);
                for (uint32_t i = 0; i < count; ++i)
                    std::memcpy(bytes.data() + i * size, &batch[i * 4], 16);
                PostRecords(size, bytes.data(), count, kZcSimRecords);
            }
                batch.clear();
                break;
        }
    }
    FreeLibraryAndExitThread(static_cast<HMODULE>(self), 0);
}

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
        std::call_once(scriptOnce, ReadScript);
        if (++successfulInits == scriptSession && !scriptSteps.empty()) {
            HMODULE self = nullptr;
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                               reinterpret_cast<LPCWSTR>(&PlayScript), &self);
            HANDLE player = CreateThread(nullptr, 0, PlayScript, self, 0, nullptr);
            if (player)
                CloseHandle(player);
            else
                FreeLibrary(self);
        }
    }
    return r;
}

ZCSIGN_API int32_t __cdecl ZCFinalize() {
    const int32_t r = Enter(kZcSimFinalize);
    boundWindow = nullptr;
    return r;
}

ZCSIGN_API int32_t __cdecl ZCClearContent() {
    return Enter(kZcSimClearContent);
}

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

ZCSIM_API void __cdecl ZcSimReleaseHangs() {
    SetEvent(releaseEvent);
}

ZCSIM_API int32_t __cdecl ZcSimCalls(int32_t call) {
    return call >= 0 && call < kZcSimCallCount ? scripts[call].calls.load() : -1;
}

ZCSIM_API HWND __cdecl ZcSimWindow() {
    return boundWindow;
}

ZCSIM_API int32_t __cdecl ZcSimMode() {
    return lastMode;
}

ZCSIM_API BOOL __cdecl ZcSimPostBatch(int32_t recordSize, const void* records, uint32_t count,
                                      int32_t address) {
    return PostRecords(recordSize, records, count, address);
}

namespace {

BOOL PostRecords(int32_t recordSize, const void* records, uint32_t count, int32_t address) {
    if (address < 0) return FALSE;
    HWND window = boundWindow;
    if (!window) return FALSE;
    const UINT message = recordSize == 20 ? 0x465 : 0x464;
    const void* sent = nullptr;
    if (address == kZcSimRecords) {
        auto* copy =
            new std::vector<uint8_t>(static_cast<size_t>(count) * (recordSize == 20 ? 20 : 16));
        if (records && !copy->empty()) std::memcpy(copy->data(), records, copy->size());
        std::lock_guard<std::mutex> lock(batchLock);
        batches.push_back(copy);
        sent = copy->data();
    } else if (address == kZcSimUnreadable) {
        void* page = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
        sent = page;
    }
    return PostMessageW(window, message, reinterpret_cast<WPARAM>(sent),
                        static_cast<LPARAM>(count));
}

}  // namespace
