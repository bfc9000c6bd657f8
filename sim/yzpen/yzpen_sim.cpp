// Stand-in for the YZ pads' YZPen.dll: the eight entry points, exported by ordinal only, and
// SimYz_* controls (by name) through which tests plug a pad in or out, script what the
// entry points answer and send pen and key reports. Reports and device changes are
// delivered on a thread of the stand-in; each control waits until the callback returned.
// Idle, the stand-in runs no thread.
//
// For whole-program runs the stand-in is scripted through the environment instead:
//   SIGVANE_YZPEN_PLUG    a file; the pad is plugged in when the file appears (the stand-in
//                         waits for it on a change notification of its folder, idle)
//   SIGVANE_YZPEN_SCRIPT  "pad XMAX YMAX PMAX MODEL; sleep MS; pen X Y P; key CODE STATE; ..."
//                         the pad's info, then the reports played once the data callback
//                         is registered
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <functional>
#include <mutex>
#include <vector>

#include "devices/yzpen/yzpen_api.h"

namespace {

std::mutex g_lock;  // everything below
int32_t g_attached = 0;
int32_t g_openResult = 1;
int32_t g_infoResult = 1;
YzInfo g_info = {};
YzDataCallback g_data = nullptr;
YzDeviceChangeCallback g_deviceChange = nullptr;
int32_t g_calls[17] = {};
uint32_t g_paceMs = 0;

void Count(int ordinal) {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_calls[ordinal];
}

DWORD WINAPI RunJob(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return 0;
}

// Runs `job` on a thread of its own and waits for it.
void OnLibraryThread(std::function<void()> job) {
    HANDLE thread = CreateThread(nullptr, 0, &RunJob, &job, 0, nullptr);
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// --- The environment's script ---

struct ScriptStep {
    char kind = 0;  // 's' sleep, 'p' pen, 'k' key
    int32_t a = 0, b = 0, c = 0;
};
std::vector<ScriptStep> g_steps;
bool g_scripted = false;
HANDLE g_playThread = nullptr;

std::wstring Env(const wchar_t* name) {
    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

void ReadScript() {
    std::wstring text = Env(L"SIGVANE_YZPEN_SCRIPT");
    if (text.empty()) return;
    g_scripted = true;
    std::string narrow(text.begin(), text.end());
    std::stringstream all(narrow);
    std::string item;
    while (std::getline(all, item, ';')) {
        std::stringstream words(item);
        std::string verb;
        words >> verb;
        ScriptStep step;
        if (verb == "pad") {
            std::string model;
            words >> g_info.xMax >> g_info.yMax >> g_info.pressureMax >> model;
            for (size_t i = 0; i < model.size() && i < sizeof g_info.model; ++i)
                g_info.model[i] = model[i];
            continue;
        }
        if (verb == "sleep") {
            step.kind = 's';
            words >> step.a;
        } else if (verb == "pen") {
            step.kind = 'p';
            words >> step.a >> step.b >> step.c;
        } else if (verb == "key") {
            step.kind = 'k';
            words >> step.a >> step.b;
        } else {
            continue;
        }
        g_steps.push_back(step);
    }
}

DWORD WINAPI Play(void*) {
    for (const ScriptStep& step : g_steps) {
        if (step.kind == 's') {
            Sleep(static_cast<DWORD>(step.a));
            continue;
        }
        YzDataCallback callback;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            callback = g_data;
        }
        if (!callback) continue;
        if (step.kind == 'p')
            callback(0, step.c ? 1 : 3, 0, 0, 0, 0, step.a, step.b, step.c);
        else
            callback(1, 0, step.b, 0, step.a % 4096, step.a / 4096, 0, 0, 0);
    }
    return 0;
}

// Waits for the plug file, then attaches the pad and tells the device-change callback.
DWORD WINAPI WatchPlug(void*) {
    const std::wstring file = Env(L"SIGVANE_YZPEN_PLUG");
    const size_t cut = file.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? L"." : file.substr(0, cut);
    HANDLE change = FindFirstChangeNotificationW(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (change == INVALID_HANDLE_VALUE) {
            Sleep(100);
            continue;
        }
        WaitForSingleObject(change, 1000);
        FindNextChangeNotification(change);
    }
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    YzDeviceChangeCallback callback;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_attached = 1;
        callback = g_deviceChange;
    }
    if (callback) callback(1);
    return 0;
}

}  // namespace

extern "C" {

int32_t __stdcall YzIsAttached() {
    Count(1);
    std::lock_guard<std::mutex> guard(g_lock);
    return g_attached ? 1 : 0;
}

int32_t __stdcall YzOpen() {
    Count(2);
    std::lock_guard<std::mutex> guard(g_lock);
    return g_attached ? g_openResult : 0;
}

int32_t __stdcall YzGetInfo(YzInfo* info) {
    Count(3);
    std::lock_guard<std::mutex> guard(g_lock);
    if (!info || g_infoResult != 1) return g_infoResult == 1 ? 0 : g_infoResult;
    *info = g_info;
    return 1;
}

int32_t __stdcall YzClose() {
    Count(4);
    return 0;
}

int32_t __stdcall YzRegisterData(YzDataCallback callback) {
    Count(6);
    std::lock_guard<std::mutex> guard(g_lock);
    g_data = callback;
    if (g_scripted && callback && !g_playThread && !g_steps.empty())
        g_playThread = CreateThread(nullptr, 0, &Play, nullptr, 0, nullptr);
    return 0;
}

int32_t __stdcall YzRegisterDeviceChange(YzDeviceChangeCallback callback) {
    Count(7);
    bool watch = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_deviceChange = callback;
        if (!g_scripted) {
            ReadScript();
            watch = g_scripted && !Env(L"SIGVANE_YZPEN_PLUG").empty();
        }
    }
    if (watch) {
        HANDLE thread = CreateThread(nullptr, 0, &WatchPlug, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
    }
    return 0;
}

int32_t __stdcall YzUnregisterData(YzDataCallback callback, int32_t) {
    Count(8);
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_data == callback) g_data = nullptr;
    return 0;
}

int32_t __stdcall YzResign() {
    Count(16);
    return 0;
}

// --- Controls for tests ---

// The pad the next open finds; results of ordinals 2 and 3 (1 succeeds).
void __stdcall SimYz_SetPad(uint32_t xMax, uint32_t yMax, uint32_t pressureMax, const char* model,
                            int32_t openResult, int32_t infoResult) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::memset(&g_info, 0, sizeof g_info);
    g_info.xMax = xMax;
    g_info.yMax = yMax;
    g_info.pressureMax = pressureMax;
    // Up to all 32 bytes, without a NUL when the name fills them.
    for (size_t i = 0; model && i < sizeof g_info.model && model[i]; ++i)
        g_info.model[i] = model[i];
    g_openResult = openResult;
    g_infoResult = infoResult;
}

// Plugs the pad in (1) or out (0) and tells the registered device-change callback.
void __stdcall SimYz_Plug(int32_t state) {
    YzDeviceChangeCallback callback;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_attached = state;
        callback = g_deviceChange;
    }
    if (callback) OnLibraryThread([=] { callback(state); });
}

// Pause before each report of SimYz_Send.
void __stdcall SimYz_SetPace(uint32_t ms) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_paceMs = ms;
}

// Sends `count` reports of nine integers each to the data callback; answers how many
// reached a registered callback.
int32_t __stdcall SimYz_Send(const int32_t* reports, int32_t count) {
    int32_t delivered = 0;
    OnLibraryThread([&] {
        for (int32_t i = 0; i < count; ++i) {
            YzDataCallback callback;
            uint32_t pace;
            {
                std::lock_guard<std::mutex> guard(g_lock);
                callback = g_data;
                pace = g_paceMs;
            }
            if (pace) Sleep(pace);
            if (!callback) continue;
            const int32_t* r = reports + 9 * i;
            callback(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
            ++delivered;
        }
    });
    return delivered;
}

// How often an ordinal was called.
int32_t __stdcall SimYz_CallCount(int32_t ordinal) {
    std::lock_guard<std::mutex> guard(g_lock);
    return ordinal >= 0 && ordinal < 17 ? g_calls[ordinal] : -1;
}

}  // extern "C"
