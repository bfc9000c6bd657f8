// Stand-in Ridgal.dll: quality scores as scripted by RidgalSim_Script.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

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
std::map<std::string, int> g_counts;

}  // namespace

extern "C" {

void FPSCAN_SIM_CALL RidgalSim_Script(const char* script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script.Parse(script);
    g_counts.clear();
}

int FPSCAN_SIM_CALL RidgalSim_Count(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_counts[name];
}

int32_t __stdcall FP_Begin(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts["begin"];
    return static_cast<int>(g_script.Next("begin", 1));
}

int32_t __stdcall FP_GetQualityScore(const uint8_t* image, uint8_t* score) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts["score"];
    const int result = static_cast<int>(g_script.Next("result", 1));
    *score = static_cast<unsigned char>(g_script.Next("score", 80));
    return result;
}

int32_t __stdcall FP_End(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts["end"];
    return 1;
}

}  // extern "C"
