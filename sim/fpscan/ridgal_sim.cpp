// Stand-in Ridgal.dll: quality scores as scripted by RidgalSim_Script, or, for a program
// driven from outside, by the environment variable SIGVANE_RIDGAL_SCRIPT (see fpscan_sim.h).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fpscan_sim.h"
#include "script.h"

// Ridgal.dll's interface as the capture engine calls it: 32-bit Windows exports with the
// Windows API calling convention, exported by name (Ridgal.def). FP_GetQualityScore judges a
// 256 x 360 grey image; a result above 0 makes the score byte valid.
extern "C" {
int32_t __stdcall FP_Begin(void);
int32_t __stdcall FP_GetQualityScore(const uint8_t* image, uint8_t* score);
int32_t __stdcall FP_End(void);
}

namespace {

std::mutex g_mutex;
fpscan::Script g_script;
bool g_scripted = false;      // a script is in force (from the environment or RidgalSim_Script)
unsigned g_scriptNumber = 0;  // counts the scripts given; a new one ends a scripted hang
std::map<std::string, int> g_counts;

// Called with g_mutex held: the script from the environment, the first time any export runs
// unless RidgalSim_Script came first.
void TakeEnvironmentScript() {
    if (g_scripted) return;
    g_scripted = true;
    const DWORD n = GetEnvironmentVariableA("SIGVANE_RIDGAL_SCRIPT", nullptr, 0);
    if (n == 0) return;
    std::vector<char> text(n);
    if (GetEnvironmentVariableA("SIGVANE_RIDGAL_SCRIPT", text.data(), n) + 1 == n)
        g_script.Parse(text.data());
}

// Called with g_mutex held: the counters, also kept in the file the script names with
// "counts=", for drivers outside the process.
void Bump(const char* name) {
    ++g_counts[name];
    const std::string path = g_script.Text("counts");
    if (path.empty()) return;
    std::string text;
    for (const char* key : {"begin", "score", "end", "hung"}) {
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

// A judge that stops answering: the export the script names with "hang=" (begin, score,
// end) does not return until another script is given or the file named with "release="
// exists. Called without g_mutex.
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

}  // namespace

extern "C" {

void FPSCAN_SIM_CALL RidgalSim_Script(const char* script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script.Parse(script);
    g_scripted = true;
    ++g_scriptNumber;
    g_counts.clear();
}

int FPSCAN_SIM_CALL RidgalSim_Count(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    return g_counts[name];
}

int32_t __stdcall FP_Begin(void) {
    HangIfScripted("begin");
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    Bump("begin");
    return static_cast<int>(g_script.Next("begin", 1));
}

int32_t __stdcall FP_GetQualityScore(const uint8_t* image, uint8_t* score) {
    HangIfScripted("score");
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    Bump("score");
    const int result = static_cast<int>(g_script.Next("result", 1));
    *score = static_cast<unsigned char>(g_script.Next("score", 80));
    return result;
}

int32_t __stdcall FP_End(void) {
    HangIfScripted("end");
    std::lock_guard<std::mutex> lock(g_mutex);
    TakeEnvironmentScript();
    Bump("end");
    return 1;
}

}  // extern "C"
