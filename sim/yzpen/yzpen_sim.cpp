// Stand-in for the YZ pads' YZPen.dll: the eight entry points, exported by ordinal only, and
// SimYz_* controls (by name) through which tests plug a pad in or out, script what the
// entry points answer and send pen and key reports. Reports and device changes are
// delivered on a thread of the stand-in; each control waits until the callback returned.
// Idle, the stand-in runs no thread.
//
// For whole-program runs the stand-in is scripted through the environment instead:
//   SIGVANE_YZPEN_SCRIPT  "pad XMAX YMAX PMAX MODEL; sleep MS; pen X Y P; key CODE STATE; ..."
//                         the pad's info, then the reports played once the data callback
//                         is first registered. For a pad with a screen also:
//                           screen LEFT TOP RIGHT BOTTOM   the pad's screen on the desktop
//                           aim CONTROL WIDTH HEIGHT       from here on, pen positions are
//                               given in a WIDTH x HEIGHT box laid onto that control of the
//                               "Sigvane" window in this process, and turned into pad units
//                               through the screen and the pad's ranges
//                           touch CONTROL                  a pen down and up at its centre
//   SIGVANE_YZPEN_PLUG    a file; the pad is attached while the file exists and detached
//                         when it is removed (a thread waits on change notifications of its
//                         folder). Its text, if any, is a script of the same form: its "pad"
//                         item sets the info before the pad is attached, and each new text
//                         plays its reports at once to the data callback registered then
//                         (reports that find none are lost, as a real pad's would be).
//                         After each played text the stand-in writes "FILE.done" with
//                         "delivered N of M": N reports reached a callback. Replace the file
//                         whole (write another and rename it), so no half-written text plays.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <string>
#include <functional>
#include <mutex>
#include <vector>

// YZPen.dll's interface: eight entry points, exported by ordinal only (yzpen_sim.def), all
// with the Windows API calling convention and int32 results: 1 a pad is attached (1), 2 open
// (1), 3 fill the info record (1), 4 close, 6 register the data callback, 7 register the
// device-change callback, 8 unregister the data callback (a second argument, 0), 16 re-sign.
extern "C" {
// Filled by ordinal 3 (the caller zeroes it): largest x, y and pressure, 16 bytes the caller
// does not read, the model name (NUL-terminated when shorter than 32 bytes).
struct YzInfo {
    uint32_t xMax;
    uint32_t yMax;
    uint32_t pressureMax;
    uint8_t reserved[16];
    char model[32];
};
// Report type (0 pen, 1 key), pen status, key state, a value the caller does not read, key
// code low and high (code = high * 4096 + low), pen x, y and pressure; answers 0.
typedef int32_t(__stdcall* YzDataCallback)(int32_t type, int32_t penStatus, int32_t keyState,
                                           int32_t unused, int32_t keyLow, int32_t keyHigh,
                                           int32_t x, int32_t y, int32_t pressure);
// 0: a pad was removed, otherwise attached; answers 0.
typedef int32_t(__stdcall* YzDeviceChangeCallback)(int32_t state);

int32_t __stdcall YzIsAttached(void);
int32_t __stdcall YzOpen(void);
int32_t __stdcall YzGetInfo(YzInfo* info);
int32_t __stdcall YzClose(void);
int32_t __stdcall YzRegisterData(YzDataCallback callback);
int32_t __stdcall YzRegisterDeviceChange(YzDeviceChangeCallback callback);
int32_t __stdcall YzUnregisterData(YzDataCallback callback, int32_t zero);
int32_t __stdcall YzResign(void);
}
static_assert(sizeof(YzInfo) == 60, "ordinal 3 fills 60 bytes");
static_assert(offsetof(YzInfo, model) == 28, "the model name at byte 28");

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
    char kind = 0;  // 's' sleep, 'p' pen, 'k' key, 'a' aim, 't' touch, 'r' screen
    int32_t a = 0, b = 0, c = 0, d = 0;
};
std::vector<ScriptStep> g_steps;
bool g_scripted = false;
HANDLE g_playThread = nullptr;

std::wstring Env(const wchar_t* name) {
    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

// Parses "pad ...; sleep MS; pen X Y P; key CODE STATE" items (separated by ';' or line
// ends). A "pad" item fills `info` and answers true through `hasPad`; unknown items are
// skipped.
std::vector<ScriptStep> ParseScript(const std::string& text, YzInfo& info, bool& hasPad) {
    std::vector<ScriptStep> steps;
    hasPad = false;
    std::string flat = text;
    for (char& c : flat)
        if (c == '\n' || c == '\r') c = ';';
    std::stringstream all(flat);
    std::string item;
    while (std::getline(all, item, ';')) {
        std::stringstream words(item);
        std::string verb;
        words >> verb;
        ScriptStep step;
        if (verb == "pad") {
            std::string model;
            info = YzInfo{};
            words >> info.xMax >> info.yMax >> info.pressureMax >> model;
            for (size_t i = 0; i < model.size() && i < sizeof info.model; ++i)
                info.model[i] = model[i];
            hasPad = true;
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
        } else if (verb == "screen") {
            step.kind = 'r';
            words >> step.a >> step.b >> step.c >> step.d;
        } else if (verb == "aim") {
            step.kind = 'a';
            words >> step.a >> step.b >> step.c;
        } else if (verb == "touch") {
            step.kind = 't';
            words >> step.a;
        } else {
            continue;
        }
        steps.push_back(step);
    }
    return steps;
}

void ReadScript() {
    std::wstring text = Env(L"SIGVANE_YZPEN_SCRIPT");
    if (text.empty()) return;
    g_scripted = true;
    YzInfo info = {};
    bool hasPad = false;
    g_steps = ParseScript(std::string(text.begin(), text.end()), info, hasPad);
    if (hasPad) g_info = info;
}

BOOL CALLBACK FindSigningWindow(HWND hwnd, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t title[16] = {};
    GetWindowTextW(hwnd, title, 16);
    if (process != GetCurrentProcessId() || std::wcscmp(title, L"Sigvane") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// The desktop rectangle of a control of the "Sigvane" window in this process.
bool ControlRect(int id, RECT* rect) {
    HWND found = nullptr;
    EnumWindows(&FindSigningWindow, reinterpret_cast<LPARAM>(&found));
    HWND control = found ? GetDlgItem(found, id) : nullptr;
    return control != nullptr && GetWindowRect(control, rect) && rect->right > rect->left &&
           rect->bottom > rect->top;
}

// Plays `steps` to the data callback registered at each report; answers how many reports
// reached one, and the number of reports through `total`.
int PlaySteps(const std::vector<ScriptStep>& steps, int& total) {
    int delivered = 0;
    total = 0;
    RECT screen = {};
    const ScriptStep* aim = nullptr;
    uint32_t xMax, yMax;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        xMax = g_info.xMax;
        yMax = g_info.yMax;
    }
    // A desktop pixel in pad units, over the pad's screen.
    auto padUnits = [&](LONGLONG px, LONGLONG py, int32_t* x, int32_t* y) {
        const LONGLONG w = screen.right - screen.left, h = screen.bottom - screen.top;
        *x = static_cast<int32_t>(w > 0 ? (px - screen.left) * xMax / w : 0);
        *y = static_cast<int32_t>(h > 0 ? (py - screen.top) * yMax / h : 0);
    };
    auto send = [&](int32_t type, int32_t status, int32_t keyState, int32_t code, int32_t x,
                    int32_t y, int32_t pressure) {
        ++total;
        YzDataCallback callback;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            callback = g_data;
        }
        if (!callback) return;
        callback(type, status, keyState, 0, code % 4096, code / 4096, x, y, pressure);
        ++delivered;
    };
    for (const ScriptStep& step : steps) {
        switch (step.kind) {
            case 's':
                Sleep(static_cast<DWORD>(step.a));
                break;
            case 'r':
                screen = RECT{step.a, step.b, step.c, step.d};
                break;
            case 'a':
                aim = &step;
                break;
            case 'p': {
                int32_t x = step.a, y = step.b;
                RECT r;
                if (aim && aim->b > 0 && aim->c > 0 && ControlRect(aim->a, &r))
                    padUnits(r.left + LONGLONG(step.a) * (r.right - r.left) / aim->b,
                             r.top + LONGLONG(step.b) * (r.bottom - r.top) / aim->c, &x, &y);
                send(0, step.c ? 1 : 3, 0, 0, x, y, step.c);
                break;
            }
            case 't': {
                RECT r;
                if (!ControlRect(step.a, &r)) break;
                int32_t x, y;
                padUnits((r.left + r.right) / 2, (r.top + r.bottom) / 2, &x, &y);
                send(0, 1, 0, 0, x, y, 3000);
                Sleep(30);
                send(0, 3, 0, 0, x, y, 0);
                break;
            }
            case 'k':
                send(1, 0, step.b, step.a, 0, 0, 0);
                break;
            default:
                break;
        }
    }
    return delivered;
}

DWORD WINAPI Play(void*) {
    int total = 0;
    PlaySteps(g_steps, total);
    return 0;
}

enum class PlugFile { absent, present, busy };

// Reads the plug file whole.
PlugFile ReadPlugFile(const std::wstring& file, std::string& text) {
    text.clear();
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PlugFile::absent
                                                                              : PlugFile::busy;
    }
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(h);
    return PlugFile::present;
}

void WriteDone(const std::wstring& plug, int delivered, int total) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "delivered %d of %d\n", delivered, total);
    const std::wstring done = plug + L".done";
    const std::wstring part = done + L".part";
    HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(h);
    MoveFileExW(part.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Attaches (1) or detaches (0) the pad and tells the device-change callback.
void ChangePlug(int32_t state) {
    YzDeviceChangeCallback callback;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_attached = state;
        callback = g_deviceChange;
    }
    if (callback) callback(state);
}

// Follows the plug file for the life of the process: attaches the pad while it exists,
// detaches it when it goes, and plays each new text of it.
DWORD WINAPI WatchPlug(void*) {
    const std::wstring file = Env(L"SIGVANE_YZPEN_PLUG");
    const size_t cut = file.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? L"." : file.substr(0, cut);
    HANDLE change = FindFirstChangeNotificationW(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    bool attached = false;
    std::string played;  // the text last played while attached
    for (;;) {
        std::string text;
        const PlugFile state = ReadPlugFile(file, text);
        if (state == PlugFile::busy) {
            Sleep(20);
            continue;
        }
        const bool present = state == PlugFile::present;
        if (present && !attached) {
            YzInfo info = {};
            bool hasPad = false;
            ParseScript(text, info, hasPad);
            if (hasPad) {
                std::lock_guard<std::mutex> guard(g_lock);
                g_info = info;
            }
            attached = true;
            ChangePlug(1);
        } else if (!present && attached) {
            attached = false;
            played.clear();
            ChangePlug(0);
        }
        if (present && text != played) {
            played = text;
            YzInfo info = {};
            bool hasPad = false;
            const std::vector<ScriptStep> steps = ParseScript(text, info, hasPad);
            int total = 0;
            const int delivered = PlaySteps(steps, total);
            if (total > 0) WriteDone(file, delivered, total);
            continue;  // the file may have changed while the reports were played
        }
        if (change == INVALID_HANDLE_VALUE) {
            Sleep(100);
            continue;
        }
        WaitForSingleObject(change, 1000);
        FindNextChangeNotification(change);
    }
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
        static bool environmentRead = false;
        if (!environmentRead) {
            environmentRead = true;
            ReadScript();
            watch = !Env(L"SIGVANE_YZPEN_PLUG").empty();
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
