// Stand-in ZAZAPIt.dll: a ZAZ288 module as scripted by ZazSim_Script, or, for a program
// driven from outside, by the environment variable SIGVANE_ZAZ_SCRIPT (see fpscan_sim.h).
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fpscan_sim.h"
#include "script.h"

// ZAZAPIt.dll's interface as the capture engine calls it: 32-bit Windows exports with the
// Windows API calling convention, exported by name (ZAZAPIt.def); a device handle is
// pointer-sized.
extern "C" {
typedef void* ZazHandle;
int32_t __stdcall ZAZOpenDeviceEx(ZazHandle* handle, int32_t deviceType, int32_t a, int32_t b,
                                  int32_t c, int32_t d);
int32_t __stdcall ZAZCloseDeviceEx(ZazHandle handle);
int32_t __stdcall ZAZGetImage(ZazHandle handle, uint32_t address);
int32_t __stdcall ZAZUpImage(ZazHandle handle, uint32_t address, uint8_t* image,
                             int32_t* byteCount);
int32_t __stdcall ZAZErr2Str(int32_t code, char* text);
}

namespace {

constexpr int32_t kNoFinger = 2;               // ZAZGetImage: nothing on the sensor yet
constexpr uint32_t kAnyModule = 0xFFFFFFFFu;   // the device address the program passes
constexpr int32_t kImageBytes = 73728;         // 256 x 288, one byte a pixel
constexpr int32_t kErrorTextBytes = 1024;      // ZAZErr2Str's buffer

std::mutex g_mutex;
fpscan::Script g_script;
bool g_scripted = false;      // a script is in force (from the environment or ZazSim_Script)
unsigned g_scriptNumber = 0;  // counts the scripts given; a new one ends a scripted hang
std::map<std::string, int> g_counts;
intptr_t g_handedOut = 0;

// Called with g_mutex held: the script from the environment, the first time any export runs
// unless ZazSim_Script came first.
void TakeEnvironmentScript() {
    if (g_scripted) return;
    g_scripted = true;
    const DWORD n = GetEnvironmentVariableA("SIGVANE_ZAZ_SCRIPT", nullptr, 0);
    if (n == 0) return;
    std::vector<char> text(n);
    if (GetEnvironmentVariableA("SIGVANE_ZAZ_SCRIPT", text.data(), n) + 1 == n)
        g_script.Parse(text.data());
}

// Called with g_mutex held: the counters, also kept in the file the script names with
// "counts=", for drivers outside the process.
void Bump(const char* name, int by = 1) {
    g_counts[name] += by;
    const std::string path = g_script.Text("counts");
    if (path.empty()) return;
    std::string text;
    for (const char* key : {"open", "close", "getimage", "upimage", "openhandles", "hung"}) {
        char item[48];
        std::snprintf(item, sizeof(item), "%s%s=%d", text.empty() ? "" : " ", key, g_counts[key]);
        text += item;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// A finger lies on the sensor: always, unless the script names a file with "finger=", which
// then has to exist.
bool FingerPlaced() {
    const std::string path = g_script.Text("finger");
    return path.empty() || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A module that stops answering (pulled out during the call, a stalled driver): the export
// the script names with "hang=" (open, close, getimage, upimage, err2str) does not return
// until another script is given or the file named with "release=" exists. Called without
// g_mutex.
void HangIfScripted(const char* call) {
    unsigned number;
    std::string release;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        TakeEnvironmentScript();
        if (g_script.Text("hang") != call) return;
        Bump("hung");
        number = g_scriptNumber;
        release = g_script.Text("release");
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_scriptNumber != number) return;
        }
        if (!release.empty() && GetFileAttributesA(release.c_str()) != INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(10);
    }
}

// Grey level of pixel (x, y) of a 256 x 288 image in one of the scripted patterns: ridges
// are dark (0) on a light (255) ground.
unsigned char PatternPixel(int pattern, int x, int y) {
    switch (pattern) {
        case 1:  // horizontal bands, 4 rows wide every 8
            return (y % 8) < 4 ? 0 : 255;
        case 2: {  // a fingertip: a whorl of ridges inside an oval outline
            const double dx = x - 128.0, dy = y - 150.0;
            if ((dx * dx) / (108.0 * 108.0) + (dy * dy) / (136.0 * 136.0) > 1.0) return 255;
            const double r = std::sqrt(dx * dx + dy * dy * 0.7);
            const double turn = std::atan2(dy, dx);
            return std::sin(r * 2.0 * 3.14159265358979 / 9.0 + turn) > 0.1 ? 0 : 255;
        }
        default:  // vertical bands, 4 columns wide every 8
            return (x % 8) < 4 ? 0 : 255;
    }
}

}  // namespace

extern "C" {

void FPSCAN_SIM_CALL ZazSim_Script(const char* script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script.Parse(script);
    g_scripted = true;
    ++g_scriptNumber;
    g_counts.clear();
}

int FPSCAN_SIM_CALL ZazSim_Count(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    return g_counts[name];
}

int32_t __stdcall ZAZOpenDeviceEx(ZazHandle* handle, int32_t deviceType, int32_t a, int32_t b,
                                  int32_t c, int32_t d) {
    HangIfScripted("open");
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    Bump("open");
    const int result = static_cast<int>(g_script.Next("open", 0));
    const auto value = static_cast<intptr_t>(g_script.Next("handle", 0x51));
    if (handle) *handle = reinterpret_cast<ZazHandle>(value);
    if ((deviceType != 0 && deviceType != 2) || a != 0 || b != 0 || c != 2 || d != 0)
        return -100;  // not how the module is opened
    if (result == 0 && value != 0 && value != -1) Bump("openhandles");
    g_handedOut = value;
    return result;
}

int32_t __stdcall ZAZCloseDeviceEx(ZazHandle handle) {
    HangIfScripted("close");
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    Bump("close");
    if (reinterpret_cast<intptr_t>(handle) != g_handedOut) Bump("badclose");
    Bump("openhandles", -1);
    return 0;
}

int32_t __stdcall ZAZGetImage(ZazHandle handle, uint32_t address) {
    HangIfScripted("getimage");
    long long delay;
    int result;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        TakeEnvironmentScript();
        Bump("getimage");
        delay = g_script.Next("delay", 0);
        // Without the finger the module answers "no finger yet" and the script waits.
        result = FingerPlaced() ? static_cast<int>(g_script.Next("image", 0)) : kNoFinger;
    }
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    return address == kAnyModule ? result : -101;
}

int32_t __stdcall ZAZUpImage(ZazHandle handle, uint32_t address, uint8_t* image,
                             int32_t* byteCount) {
    HangIfScripted("upimage");
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    Bump("upimage");
    const int result = static_cast<int>(g_script.Next("up", 0));
    const int count = static_cast<int>(g_script.Next("bytes", kImageBytes));
    const int pattern = static_cast<int>(g_script.Next("pattern", 0));
    if (result != 0) return result;
    for (int i = 0; i < count && i < kImageBytes; ++i)
        image[i] = PatternPixel(pattern, i % 256, i / 256);
    if (byteCount) *byteCount = count;
    return 0;
}

int32_t __stdcall ZAZErr2Str(int32_t code, char* text) {
    HangIfScripted("err2str");
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    const std::string t = g_script.Text("text");
    if (t == "*") {
        std::memset(text, 'E', kErrorTextBytes);
        return 0;
    }
    std::strncpy(text, t.c_str(), kErrorTextBytes - 1);
    return 0;
}

}  // extern "C"
