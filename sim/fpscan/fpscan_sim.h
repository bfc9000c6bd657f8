/* Control exports of the stand-in ZAZAPIt.dll and Ridgal.dll, for tests that load them.
 *
 * ZazSim_Script keys (lists repeat their last entry):
 *   open=R,...     ZAZOpenDeviceEx results, one per call (default 0)
 *   handle=H       the handle it hands out (default 0x51)
 *   image=R,...    ZAZGetImage results (default 0)
 *   up=R,...       ZAZUpImage results (default 0);  bytes=N,...  its byte counts (73728)
 *   text=T         ZAZErr2Str's text; "text=*" fills the whole buffer without a terminator
 *   delay=MS       each ZAZGetImage call takes this long (a finite hang)
 *   pattern=P,...  the picture of each ZAZUpImage: 0 vertical bands (the default), 1 horizontal
 *                  bands (both 4 pixels dark, 4 light), 2 a fingertip (a whorl in an oval)
 *   finger=PATH    a finger lies on the sensor only while the file PATH exists: until then
 *                  ZAZGetImage answers 2 (no finger) and takes nothing from "image"
 *   hang=CALL      the module stops answering: every call of CALL (open, close, getimage,
 *                  upimage, err2str) blocks until another script is given or, with
 *                  release=PATH, the file PATH exists
 *   counts=PATH    the counters below, rewritten into the file PATH after every call as
 *                  "open=N close=N getimage=N upimage=N openhandles=N hung=N"
 * A program driven from outside gets its script from the environment variable
 * SIGVANE_ZAZ_SCRIPT, read when the first export is called (ZazSim_Script replaces it).
 * ZazSim_Count names: "open", "close", "getimage", "upimage", "openhandles", "badclose" (a handle
 * other than the last one handed out), "hung" (calls that began a scripted hang).
 *
 * RidgalSim_Script keys: begin=R (FP_Begin's result, default 1), result=R,... (
 *   FP_GetQualityScore's results, default 1), score=S,... (the score bytes, default 80),
 *   hang=CALL (begin, score, end) and release=PATH as above, counts=PATH ("begin=N score=N
 *   end=N hung=N"). From outside: the environment variable SIGVANE_RIDGAL_SCRIPT.
 * RidgalSim_Count names: "begin", "score", "end", "hung". */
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
