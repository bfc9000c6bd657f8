// Stand-in Ridgal.dll: quality scores as scripted by RidgalSim_Script.
#include <map>
#include <mutex>
#include <string>

#include "fingerprint/ridgal.h"
#include "fpscan_sim.h"
#include "script.h"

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

int RIDGAL_CALL FP_Begin(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts["begin"];
    return static_cast<int>(g_script.Next("begin", 1));
}

int RIDGAL_CALL FP_GetQualityScore(const unsigned char* image, unsigned char* score) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts["score"];
    const int result = static_cast<int>(g_script.Next("result", 1));
    *score = static_cast<unsigned char>(g_script.Next("score", 80));
    return result;
}

int RIDGAL_CALL FP_End(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts["end"];
    return 1;
}

}  // extern "C"
