/* Control exports of the stand-in ZAZAPIt.dll and Ridgal.dll, for tests that load them.
 *
 * ZazSim_Script keys (lists repeat their last entry):
 *   open=R,...     ZAZOpenDeviceEx results, one per call (default 0)
 *   handle=H       the handle it hands out (default 0x51)
 *   image=R,...    ZAZGetImage results (default 0)
 *   up=R,...       ZAZUpImage results (default 0);  bytes=N,...  its byte counts (73728)
 *   text=T         ZAZErr2Str's text; "text=*" fills the whole buffer without a terminator
 *   delay=MS       each ZAZGetImage call takes this long (a finite hang)
 * ZazSim_Count names: "open", "close", "getimage", "upimage", "openhandles", "badclose" (a handle
 * other than the last one handed out).
 *
 * RidgalSim_Script keys: begin=R (FP_Begin's result, default 1), result=R,... (
 *   FP_GetQualityScore's results, default 1), score=S,... (the score bytes, default 80).
 * RidgalSim_Count names: "begin", "score", "end". */
#ifndef SIGVANE_FPSCAN_SIM_H
#define SIGVANE_FPSCAN_SIM_H

#if defined(_WIN32)
#define FPSCAN_SIM_CALL __stdcall
#else
#define FPSCAN_SIM_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void(FPSCAN_SIM_CALL* SimScriptFn)(const char* script);
typedef int(FPSCAN_SIM_CALL* SimCountFn)(const char* name);

void FPSCAN_SIM_CALL ZazSim_Script(const char* script);
int FPSCAN_SIM_CALL ZazSim_Count(const char* name);
void FPSCAN_SIM_CALL RidgalSim_Script(const char* script);
int FPSCAN_SIM_CALL RidgalSim_Count(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* SIGVANE_FPSCAN_SIM_H */
