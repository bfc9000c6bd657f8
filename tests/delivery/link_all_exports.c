/* References every function of Sign.h and Ridgeon.h, so that linking it proves that the
 * import libraries resolve each one as the compiler names it. */
#include "Ridgeon.h"
#include "Sign.h"

typedef void (*AnyFunction)(void);
/* Stores the function's address, cast to one common pointer type, in the next slot and advances n.
   Taking each address makes the linker resolve that export, and n ends as the count of REF lines. */
#define REF(f) table[n++] = (AnyFunction)(f)

#ifdef NO_MAIN
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT
#endif

/* Writes one address per REF line, 30 in all, and returns that count, so the caller's table needs
   at least 30 entries; with NO_MAIN it is exported instead. */
PROBE_EXPORT int FillTable(AnyFunction* table) {
    int n = 0;
    REF(GetErrorMessage);
    REF(GetDeviceStatus);
    REF(GetDeviceInfo);
    REF(RegisterDeviceStatusCallBack);
    REF(UnregisterDeviceStatusCallBack);
    REF(RegisterTouchInfoCallBack);
    REF(UnregisterTouchInfoCallBack);
    REF(RegisterKeyPressCallback);
    REF(UnregisterKeyPressCallback);
    REF(SetRunInDriverMode);
    REF(LIVESCAN_Init);
    REF(LIVESCAN_Close);
    REF(LIVESCAN_GetChannelCount);
    REF(LIVESCAN_SetBright);
    REF(LIVESCAN_SetContrast);
    REF(LIVESCAN_GetBright);
    REF(LIVESCAN_GetContrast);
    REF(LIVESCAN_GetMaxImageSize);
    REF(LIVESCAN_GetCaptWindow);
    REF(LIVESCAN_SetCaptWindow);
    REF(LIVESCAN_Setup);
    REF(LIVESCAN_IsSupportSetup);
    REF(LIVESCAN_BeginCapture);
    REF(LIVESCAN_GetFPRawData);
    REF(LIVESCAN_GetFPBmpData);
    REF(LIVESCAN_EndCapture);
    REF(LIVESCAN_GetVersion);
    REF(LIVESCAN_GetDesc);
    REF(LIVESCAN_GetErrorInfo);
    REF(LIVESCAN_SetBufferEmpty);
    return n;
}

#ifndef NO_MAIN
int main(void) {
    AnyFunction table[32];
    /* The exit code is 0 only when exactly 30 functions were referenced, so a REF added here also
       needs this count raised. */
    return FillTable(table) == 30 ? 0 : 1;
}
#endif
