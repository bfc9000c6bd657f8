// Stand-in for UGEE's libSign.dll: the nine exports the CS06/CS03 backend binds and the
// two screen exports of the UG1040, driven by a scenario file (see scenario.h), plus a few
// SimLibSign_* exports through which tests and benchmarks release the report stream and
// read what happened. Built a second time without the screen exports (libsign-noscreen/).
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "scenario.h"

namespace {

#pragma pack(push, 1)
struct DeviceInfo {  // 120 bytes
    uint32_t xMin, xMax, yMin, yMax, pressureMax;
    uint8_t reserved1[32];
    char product[32];
    uint8_t reserved2[4];
    char serial[32];
};
struct Data {  // 36 bytes, passed by value
    int32_t type;
    uint16_t reserved1;
    uint16_t keyCode;
    int32_t keyState;
    int32_t penStatus;
    int32_t x, y, pressure;
    uint8_t reserved2[8];
};
#pragma pack(pop)
static_assert(sizeof(DeviceInfo) == 120, "record size");
static_assert(sizeof(Data) == 36, "record size");

typedef int32_t(__stdcall* DataCallback)(Data);

// One run of the scenario's reports, on a thread of its own, from a registration until it
// ends or is stopped.
struct PlayerRun {
    DataCallback callback = nullptr;
    HANDLE stop = nullptr;  // manual reset: the run ends
    HANDLE thread = nullptr;
    std::vector<libsign_sim::Step> steps;
    std::vector<LONGLONG> reportTimes;  // QueryPerformanceCounter at each stream report's call
    ~PlayerRun() {
        if (thread) CloseHandle(thread);
        if (stop) CloseHandle(stop);
    }
};

HMODULE g_module = nullptr;
std::mutex g_lock;  // scenario, counters, callback, current run
libsign_sim::Scenario g_scenario;
std::vector<std::pair<std::string, int>> g_calls;
std::string g_callOrder;  // "signInitialize signGetDeviceStatus ..." since the library was loaded
int32_t g_lastMode = -1;
std::string g_history;  // "mode=2 mouse=0 ..." since the library was loaded
DataCallback g_callback = nullptr;
std::shared_ptr<PlayerRun> g_player;
std::shared_ptr<PlayerRun> g_lastRun;  // kept after its end, for its report times
HANDLE g_gate = nullptr;                // manual reset: SimLibSign_Release opens it
std::atomic<int> g_finished{0};
std::atomic<long> g_delivered{0};
int32_t g_nextHandle = 0;

void Count(const char* name) {
    if (!g_callOrder.empty()) g_callOrder += ' ';
    g_callOrder += name;
    for (auto& c : g_calls) {
        if (c.first == name) {
            ++c.second;
            return;
        }
    }
    g_calls.emplace_back(name, 1);
}

// An export's answer: its next "once" answer, else its "result" answer, else `fallback`.
// Called with g_lock held.
int32_t Answer(const char* name, int32_t fallback) {
    auto it = g_scenario.once.find(name);
    if (it != g_scenario.once.end() && !it->second.empty()) {
        const int32_t value = it->second.front();
        it->second.erase(it->second.begin());
        return value;
    }
    return g_scenario.Result(name, fallback);
}

std::wstring ModuleFolder();

// Also kept in "libSign.history" beside the stand-in, for drivers outside the process.
void Remember(const char* what, int32_t value) {
    char item[32];
    wsprintfA(item, "%s%s=%d", g_history.empty() ? "" : " ", what, static_cast<int>(value));
    g_history += item;
    HANDLE file = CreateFileW((ModuleFolder() + L"\\libSign.history").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, g_history.data(), static_cast<DWORD>(g_history.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring folder(path, n);
    size_t cut = folder.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : folder.substr(0, cut);
}

LONGLONG Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

void PlaySteps(PlayerRun& run);

// The run's thread holds a reference of its own on the library (taken when it was started),
// so that a program that unloads the library while a report is still being delivered (an
// SDK that does not wait for it) does not pull the code from under the thread.
DWORD WINAPI Player(void* arg) {
    auto* run = static_cast<std::shared_ptr<PlayerRun>*>(arg);
    PlaySteps(**run);
    delete run;
    FreeLibraryAndExitThread(g_module, 0);
}

// "libSign.finished" beside the stand-in: written once every report of the scenario has
// been handed to the data callback and the callback has returned, so that a driver outside
// the process can wait for the end of the pad's input instead of sleeping.
std::wstring FinishedMarker() {
    return ModuleFolder() + L"\\libSign.finished";
}

void AnnounceFinished() {
    HANDLE file = CreateFileW(FinishedMarker().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char text[32];
    const int n = wsprintfA(text, "delivered=%ld\r\n", static_cast<long>(g_delivered.load()));
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(file);
}

// Where a control of the "Sigvane" window in this process lies on the desktop; with `owned`,
// a control of a shown dialog that window owns.
bool ControlRect(int32_t id, RECT* rect, bool owned = false) {
    DWORD process = GetCurrentProcessId();
    HWND found = nullptr;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", L"Sigvane"); w != nullptr;
         w = FindWindowExW(nullptr, w, L"#32770", L"Sigvane")) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == process) found = w;
    }
    if (found != nullptr && owned) {
        HWND dialog = nullptr;
        for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
             w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
            if (w != found && IsWindowVisible(w) && GetWindow(w, GW_OWNER) == found &&
                GetDlgItem(w, id) != nullptr)
                dialog = w;
        }
        found = dialog;
    }
    HWND control = found ? GetDlgItem(found, id) : nullptr;
    return control != nullptr && GetWindowRect(control, rect) && rect->right > rect->left &&
           rect->bottom > rect->top;
}

// A desktop pixel in pad units: the inverse of the pen display's mapping onto its screen.
void ToPadUnits(const libsign_sim::Scenario& s, LONGLONG px, LONGLONG py, Data* d) {
    const LONGLONG w = s.screenRight - s.screenLeft, h = s.screenBottom - s.screenTop;
    const LONGLONG xSpan = LONGLONG(s.xMax) - s.xMin, ySpan = LONGLONG(s.yMax) - s.yMin;
    d->x = static_cast<int32_t>(s.xMin + (w > 1 ? ((px - s.screenLeft) * xSpan + (w - 1) / 2) / (w - 1) : 0));
    d->y = static_cast<int32_t>(s.yMin + (h > 1 ? ((py - s.screenTop) * ySpan + (h - 1) / 2) / (h - 1) : 0));
}

void PlaySteps(PlayerRun& run) {
    const DataCallback callback = run.callback;
    const HANDLE stop = run.stop;
    const std::vector<libsign_sim::Step>& steps = run.steps;
    auto Stopping = [&] { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; };
    libsign_sim::Scenario layout;  // screen and ranges for aimed reports
    {
        std::lock_guard<std::mutex> lock(g_lock);
        layout = g_scenario;
        layout.steps.clear();
    }
    const libsign_sim::Step* aim = nullptr;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    DWORD pace = 0;
    auto deliver = [&](const Data& d) {
        callback(d);
        g_delivered.fetch_add(1);
    };
    // The pause before a paced report; false when the stand-in is being stopped.
    auto paced = [&]() { return pace == 0 || WaitForSingleObject(stop, pace) != WAIT_OBJECT_0; };
    for (const auto& step : steps) {
        if (Stopping()) return;
        switch (step.kind) {
        case libsign_sim::Step::Gate: {
            if (!step.file.empty()) {
                const bool full =
                    step.file.find(L':') != std::wstring::npos || step.file[0] == L'\\';
                const std::wstring file = full ? step.file : ModuleFolder() + L"\\" + step.file;
                while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
                    if (WaitForSingleObject(stop, 20) == WAIT_OBJECT_0) return;
                break;
            }
            HANDLE both[2] = {stop, g_gate};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) return;
            break;
        }
        case libsign_sim::Step::Wait:
            if (WaitForSingleObject(stop, static_cast<DWORD>(step.waitMs)) == WAIT_OBJECT_0)
                return;
            break;
        case libsign_sim::Step::Pace: pace = static_cast<DWORD>(step.waitMs); break;
        case libsign_sim::Step::Pen:
            for (int i = 0; i < step.repeat && !Stopping(); ++i) {
                if (!paced()) return;
                Data d = {};
                d.type = 1;
                d.penStatus = step.status;
                d.x = step.x + i * step.stepX;
                d.y = step.y;
                d.pressure = step.pressure;
                RECT r;
                if (aim != nullptr && ControlRect(aim->control, &r))
                    ToPadUnits(layout, r.left + LONGLONG(d.x) * (r.right - r.left) / aim->width,
                               r.top + LONGLONG(d.y) * (r.bottom - r.top) / aim->height, &d);
                deliver(d);
            }
            break;
        case libsign_sim::Step::Aim: aim = &step; break;
        case libsign_sim::Step::Touch: {
            RECT r;
            if (!ControlRect(step.control, &r, step.owned)) break;
            for (int32_t status : {1, 3}) {
                if (!paced()) return;
                Data d = {};
                d.type = 1;
                d.penStatus = status;
                d.pressure = status == 1 ? step.pressure : 0;
                ToPadUnits(layout, (r.left + r.right) / 2, (r.top + r.bottom) / 2, &d);
                deliver(d);
            }
            break;
        }
        case libsign_sim::Step::Key: {
            if (!paced()) return;
            Data d = {};
            d.type = 2;
            d.keyCode = static_cast<uint16_t>(step.code);
            d.keyState = step.state;
            deliver(d);
            break;
        }
        case libsign_sim::Step::Stream: {
            const LONGLONG start = Now();
            const LONGLONG period = frequency.QuadPart / (step.rate > 0 ? step.rate : 1000);
            for (int i = 0; i < step.count; ++i) {
                const LONGLONG due = start + period * i;
                for (;;) {
                    const LONGLONG left = due - Now();
                    if (left <= 0) break;
                    if (left * 1000 > frequency.QuadPart * 2) {
                        if (WaitForSingleObject(stop, 1) == WAIT_OBJECT_0) return;
                    } else {
                        SwitchToThread();
                    }
                }
                if (Stopping()) return;
                Data d = {};
                d.type = 1;
                d.penStatus = 2;
                d.x = step.x + i;
                d.y = step.y;
                d.pressure = step.pressure;
                const LONGLONG t = Now();
                if (static_cast<size_t>(i) < run.reportTimes.size()) run.reportTimes[i] = t;
                deliver(d);
            }
            break;
        }
        }
    }
    g_finished.store(1);
    AnnounceFinished();
    return;
}

// Ends the current run. It returns only when no callback is running any more, unless the
// scenario says "nowait": then, as an SDK need not wait, a report being delivered (or about
// to be) still reaches the callback after the return.
void StopPlayer() {
    std::shared_ptr<PlayerRun> run;
    bool wait;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        run.swap(g_player);
        wait = g_scenario.waitForCallbacks;
    }
    if (!run) return;
    SetEvent(run->stop);
    if (wait) WaitForSingleObject(run->thread, INFINITE);
}

// Copies `text`, cut to fit, NUL-terminated into the caller's `out`; answers the full length.
int32_t CopyOut(const std::string& text, char* out, int32_t size) {
    if (out != nullptr && size > 0) {
        const size_t room = static_cast<size_t>(size - 1);
        const size_t n = text.size() < room ? text.size() : room;
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}

}  // namespace

extern "C" {

int32_t __stdcall signInitialize() {
    libsign_sim::Scenario scenario = libsign_sim::LoadScenario(ModuleFolder());
    std::lock_guard<std::mutex> lock(g_lock);
    g_scenario = std::move(scenario);
    Count("signInitialize");
    return Answer("signInitialize", 0);
}

int32_t __stdcall signClean() {
    StopPlayer();
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signClean");
    g_callback = nullptr;
    return 0;
}

int32_t __stdcall signGetDeviceStatus() {
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signGetDeviceStatus");
    return Answer("signGetDeviceStatus", 0);
}

int32_t __stdcall signOpenDevice() {
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signOpenDevice");
    return Answer("signOpenDevice", 0);
}

int32_t __stdcall signCloseDevice() {
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signCloseDevice");
    return 0;
}

int32_t __stdcall signGetDeviceInfo(DeviceInfo* info) {
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signGetDeviceInfo");
    const int32_t result = Answer("signGetDeviceInfo", 0);
    if (info == nullptr) return -1;
    if (result != 0) return result;
    info->xMin = g_scenario.xMin;
    info->xMax = g_scenario.xMax;
    info->yMin = g_scenario.yMin;
    info->yMax = g_scenario.yMax;
    info->pressureMax = g_scenario.pressureMax;
    // Up to 32 bytes; a 32-byte name fills the field without a terminator.
    auto fill = [](char(&field)[32], const std::string& text) {
        std::memset(field, 0, sizeof(field));
        std::memcpy(field, text.data(), text.size() < sizeof(field) ? text.size() : sizeof(field));
    };
    fill(info->product, g_scenario.product);
    fill(info->serial, g_scenario.serial);
    return 0;
}

int32_t __stdcall signRegisterDataCallBack(DataCallback callback) {
    StopPlayer();
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signRegisterDataCallBack");
    const int32_t handle = Answer("signRegisterDataCallBack", ++g_nextHandle);
    if (handle <= 0 || callback == nullptr) return handle;
    g_callback = callback;
    g_finished.store(0);
    DeleteFileW(FinishedMarker().c_str());
    g_delivered.store(0);
    auto run = std::make_shared<PlayerRun>();
    run->callback = callback;
    run->steps = g_scenario.steps;
    size_t streamed = 0;
    for (const auto& step : g_scenario.steps)
        if (step.kind == libsign_sim::Step::Stream) streamed = static_cast<size_t>(step.count);
    run->reportTimes.assign(streamed, 0);
    run->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_gate);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Player),
                       &self);
    auto* arg = new std::shared_ptr<PlayerRun>(run);
    run->thread = CreateThread(nullptr, 0, Player, arg, 0, nullptr);
    if (run->thread == nullptr) {
        delete arg;
        FreeLibrary(self);
        return handle;
    }
    g_player = run;
    g_lastRun = run;
    return handle;
}

int32_t __stdcall signUnregisterDataCallBack(int32_t handle) {
    StopPlayer();
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signUnregisterDataCallBack");
    g_callback = nullptr;
    return 0;
}

int32_t __stdcall signChangeDeviceMode(int32_t mode) {
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signChangeDeviceMode");
    g_lastMode = mode;
    Remember("mode", mode);
    return Answer("signChangeDeviceMode", 0);
}

struct ScreenRect {
    int32_t left, top, right, bottom;
};

int32_t __stdcall signGetScreenRect(ScreenRect* rect) {
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signGetScreenRect");
    const int32_t result = Answer("signGetScreenRect", 0);
    if (rect == nullptr) return -1;
    if (result == 0)
        *rect = {g_scenario.screenLeft, g_scenario.screenTop, g_scenario.screenRight,
                 g_scenario.screenBottom};
    return result;
}

int32_t __stdcall signMouseControl(int32_t mode) {
    std::lock_guard<std::mutex> lock(g_lock);
    Count("signMouseControl");
    Remember("mouse", mode);
    return 0;
}

// --- Test and benchmark controls ---

// Lets the reports behind a "gate" line go.
void __stdcall SimLibSign_Release() {
    SetEvent(g_gate);
}

// How often an export was called since the library was loaded.
int32_t __stdcall SimLibSign_CallCount(const char* name) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (const auto& c : g_calls)
        if (c.first == name) return c.second;
    return 0;
}

int32_t __stdcall SimLibSign_LastMode() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lastMode;
}

// Waits until every report of the scenario was handed to the callback; 1 when it was.
int32_t __stdcall SimLibSign_WaitFinished(int32_t timeoutMs) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(timeoutMs);
    while (!g_finished.load()) {
        if (static_cast<int32_t>(until - GetTickCount()) <= 0) return 0;
        Sleep(1);
    }
    return 1;
}

// The run modes and mouse-control calls since the library was loaded, as
// "mode=2 mouse=0 mode=3 mouse=1", NUL-terminated in `out`; answers the full length.
int32_t __stdcall SimLibSign_History(char* out, int32_t size) {
    std::lock_guard<std::mutex> lock(g_lock);
    return CopyOut(g_history, out, size);
}

// Every export called since the library was loaded, in order, as "signInitialize
// signGetDeviceStatus ...", NUL-terminated in `out`; answers the full length.
int32_t __stdcall SimLibSign_Calls(char* out, int32_t size) {
    std::lock_guard<std::mutex> lock(g_lock);
    return CopyOut(g_callOrder, out, size);
}

int32_t __stdcall SimLibSign_Delivered() {
    return static_cast<int32_t>(g_delivered.load());
}

// QueryPerformanceCounter value taken just before stream report `index` was delivered.
LONGLONG __stdcall SimLibSign_ReportTime(int32_t index) {
    std::shared_ptr<PlayerRun> run;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        run = g_lastRun;
    }
    if (!run || index < 0 || static_cast<size_t>(index) >= run->reportTimes.size()) return 0;
    return run->reportTimes[static_cast<size_t>(index)];
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } else if (reason == DLL_PROCESS_DETACH) {
        CloseHandle(g_gate);
    }
    return TRUE;
}
