// Stand-in ZAZAPIt.dll: a ZAZ288 module as scripted by ZazSim_Script, or, for a program
// driven from outside, by the environment variable SIGVANE_ZAZ_SCRIPT (see fpscan_sim.h).
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "fpscan_sim.h"
#include "scripted_module.h"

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

// A script may hang open, close, getimage, upimage or err2str (a module pulled out during the
// call, a stalled driver).
fpscan::ScriptedModule g_module("SIGVANE_ZAZ_SCRIPT", {"open", "close", "getimage", "upimage",
                                                       "openhandles", "hung"});
intptr_t g_handedOut = 0;

// A finger lies on the sensor: always, unless the script names a file with "finger=", which
// then has to exist.
bool FingerPlaced() {
    const std::string path = g_module.script().Text("finger");
    return path.empty() || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Replace(script);
}

int FPSCAN_SIM_CALL ZazSim_Count(const char* name) {
    std::lock_guard<std::mutex> lock(g_module.mutex);
    return g_module.Count(name);
}

int32_t __stdcall ZAZOpenDeviceEx(ZazHandle* handle, int32_t deviceType, int32_t a, int32_t b,
                                  int32_t c, int32_t d) {
    g_module.HangIfScripted("open");
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Bump("open");
    const int result = static_cast<int>(g_module.script().Next("open", 0));
    const auto value = static_cast<intptr_t>(g_module.script().Next("handle", 0x51));
    if (handle) *handle = reinterpret_cast<ZazHandle>(value);
    if ((deviceType != 0 && deviceType != 2) || a != 0 || b != 0 || c != 2 || d != 0)
        return -100;  // not how the module is opened
    if (result == 0 && value != 0 && value != -1) g_module.Bump("openhandles");
    g_handedOut = value;
    return result;
}

int32_t __stdcall ZAZCloseDeviceEx(ZazHandle handle) {
    g_module.HangIfScripted("close");
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Bump("close");
    if (reinterpret_cast<intptr_t>(handle) != g_handedOut) g_module.Bump("badclose");
    g_module.Bump("openhandles", -1);
    return 0;
}

int32_t __stdcall ZAZGetImage(ZazHandle handle, uint32_t address) {
    g_module.HangIfScripted("getimage");
    long long delay;
    int result;
    {
        std::lock_guard<std::mutex> lock(g_module.mutex);
        g_module.Bump("getimage");
        delay = g_module.script().Next("delay", 0);
        // Without the finger the module answers "no finger yet" and the script waits.
        result = FingerPlaced() ? static_cast<int>(g_module.script().Next("image", 0)) : kNoFinger;
    }
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    return address == kAnyModule ? result : -101;
}

int32_t __stdcall ZAZUpImage(ZazHandle handle, uint32_t address, uint8_t* image,
                             int32_t* byteCount) {
    g_module.HangIfScripted("upimage");
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Bump("upimage");
    const int result = static_cast<int>(g_module.script().Next("up", 0));
    const int count = static_cast<int>(g_module.script().Next("bytes", kImageBytes));
    const int pattern = static_cast<int>(g_module.script().Next("pattern", 0));
    if (result != 0) return result;
    for (int i = 0; i < count && i < kImageBytes; ++i)
        image[i] = PatternPixel(pattern, i % 256, i / 256);
    if (byteCount) *byteCount = count;
    return 0;
}

int32_t __stdcall ZAZErr2Str(int32_t code, char* text) {
    g_module.HangIfScripted("err2str");
    std::lock_guard<std::mutex> lock(g_module.mutex);
    const std::string t = g_module.script().Text("text");
    if (t == "*") {
        std::memset(text, 'E', kErrorTextBytes);
        return 0;
    }
    std::strncpy(text, t.c_str(), kErrorTextBytes - 1);
    return 0;
}

}  // extern "C"
