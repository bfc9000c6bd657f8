// Stand-in Ridgal.dll: quality scores as scripted by RidgalSim_Script, or, for a program
// driven from outside, by the environment variable SIGVANE_RIDGAL_SCRIPT (see fpscan_sim.h).
#include <windows.h>

#include <cstdint>
#include <mutex>

#include "fpscan_sim.h"
#include "scripted_module.h"

// Ridgal.dll's interface as the capture engine calls it: 32-bit Windows exports with the
// Windows API calling convention, exported by name (Ridgal.def). FP_GetQualityScore judges a
// 256 x 360 grey image; a result above 0 makes the score byte valid.
extern "C" {
int32_t __stdcall FP_Begin(void);
int32_t __stdcall FP_GetQualityScore(const uint8_t* image, uint8_t* score);
int32_t __stdcall FP_End(void);
}

namespace {

// A script may hang begin, score or end (a judge that stops answering).
fpscan::ScriptedModule g_module("SIGVANE_RIDGAL_SCRIPT", {"begin", "score", "end", "hung"});

}  // namespace

extern "C" {

void FPSCAN_SIM_CALL RidgalSim_Script(const char* script) {
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Replace(script);
}

int FPSCAN_SIM_CALL RidgalSim_Count(const char* name) {
    std::lock_guard<std::mutex> lock(g_module.mutex);
    return g_module.Count(name);
}

int32_t __stdcall FP_Begin(void) {
    g_module.HangIfScripted("begin");
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Bump("begin");
    return static_cast<int>(g_module.script().Next("begin", 1));
}

int32_t __stdcall FP_GetQualityScore(const uint8_t* image, uint8_t* score) {
    g_module.HangIfScripted("score");
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Bump("score");
    const int result = static_cast<int>(g_module.script().Next("result", 1));
    *score = static_cast<unsigned char>(g_module.script().Next("score", 80));
    return result;
}

int32_t __stdcall FP_End(void) {
    g_module.HangIfScripted("end");
    std::lock_guard<std::mutex> lock(g_module.mutex);
    g_module.Bump("end");
    return 1;
}

}  // extern "C"
