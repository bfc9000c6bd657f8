// Stand-in ZAZAPIt.dll: a ZAZ288 module as scripted by ZazSim_Script.
#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "fingerprint/zazapi.h"
#include "fpscan_sim.h"
#include "script.h"

namespace {

std::mutex g_mutex;
fpscan::Script g_script;
std::map<std::string, int> g_counts;
intptr_t g_handedOut = 0;

void Bump(const char* name, int by = 1) {
    g_counts[name] += by;
}

}  // namespace

extern "C" {

void FPSCAN_SIM_CALL ZazSim_Script(const char* script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script.Parse(script);
    g_counts.clear();
}

int FPSCAN_SIM_CALL ZazSim_Count(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_counts[name];
}

int ZAZ_CALL ZAZOpenDeviceEx(ZAZHANDLE* handle, int deviceType, int a, int b, int c, int d) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Bump("open");
    const int result = static_cast<int>(g_script.Next("open", 0));
    const auto value = static_cast<intptr_t>(g_script.Next("handle", 0x51));
    if (handle) *handle = reinterpret_cast<ZAZHANDLE>(value);
    if ((deviceType != 0 && deviceType != 2) || a != 0 || b != 0 || c != 2 || d != 0)
        return -100;  // not how the module is opened
    if (result == 0 && value != 0 && value != -1) Bump("openhandles");
    g_handedOut = value;
    return result;
}

int ZAZ_CALL ZAZCloseDeviceEx(ZAZHANDLE handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Bump("close");
    if (reinterpret_cast<intptr_t>(handle) != g_handedOut) Bump("badclose");
    Bump("openhandles", -1);
    return 0;
}

int ZAZ_CALL ZAZGetImage(ZAZHANDLE handle, unsigned int address) {
    long long delay;
    int result;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Bump("getimage");
        delay = g_script.Next("delay", 0);
        result = static_cast<int>(g_script.Next("image", 0));
    }
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    return address == ZAZ_ADDRESS_ALL ? result : -101;
}

int ZAZ_CALL ZAZUpImage(ZAZHANDLE handle, unsigned int address, unsigned char* image,
                        int* byteCount) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Bump("upimage");
    const int result = static_cast<int>(g_script.Next("up", 0));
    const int count = static_cast<int>(g_script.Next("bytes", ZAZ_IMAGE_BYTES));
    if (result != 0) return result;
    // Ridges as dark vertical bands, 4 pixels wide every 8.
    for (int i = 0; i < count && i < ZAZ_IMAGE_BYTES; ++i) image[i] = (i % 8) < 4 ? 0 : 255;
    if (byteCount) *byteCount = count;
    return 0;
}

int ZAZ_CALL ZAZErr2Str(int code, char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string t = g_script.Text("text");
    if (t == "*") {
        std::memset(text, 'E', ZAZ_ERROR_TEXT_BYTES);
        return 0;
    }
    std::strncpy(text, t.c_str(), ZAZ_ERROR_TEXT_BYTES - 1);
    return 0;
}

}  // extern "C"
