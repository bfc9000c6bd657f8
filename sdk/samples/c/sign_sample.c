/* sign_sample: what Sign.dll reports. Prints the result texts, registers a status callback and
 * waits until the library has made its first attempt to open a pad (GetDeviceStatus answers 0
 * until then, as if a pad were open), prints the pad's status and record, then registers a touch
 * and a key callback and prints what arrives until a few touches have come in or the time is
 * up, and unregisters them again.
 *
 *   sign_sample [seconds to wait, default 10] [touches to wait for, default 5]
 *
 * Build (Sign.dll of the same architecture must be beside the program when it runs):
 *   mingw-w64:  i686-w64-mingw32-gcc sign_sample.c -I../../include -L../../bin/x86 -lSign -o sign_sample.exe
 *               x86_64-w64-mingw32-gcc sign_sample.c -I../../include -L../../bin/x64 -lSign -o sign_sample.exe
 *   Microsoft:  cl sign_sample.c /I..\..\include ..\..\bin\x86\Sign.lib   (x64 prompt: bin\x64)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include "Sign.h"

static CRITICAL_SECTION printLock;
static HANDLE enoughTouches;
static HANDLE statusArrived;
static volatile LONG touchCount;
static LONG touchesWanted = 5;

/* Callbacks run on the library's threads: the status on its dispatch or reader thread, touches
 * and keys on its dispatch thread. Keep them short; copy what you need. */
static void SIGN_CALL OnStatus(int32_t status) {
    char text[SIGN_ERROR_TEXT_BYTES];
    GetErrorMessage(status, text);
    EnterCriticalSection(&printLock);
    printf("status callback (thread %lu): %d \"%s\"\n", (unsigned long)GetCurrentThreadId(),
           (int)status, text);
    fflush(stdout);
    LeaveCriticalSection(&printLock);
    SetEvent(statusArrived);
}

/* GetDeviceStatus and GetDeviceInfo describe the pad only once the library's reader has made its
 * first attempt to open one: until then the record is all zero and the status reads 0. The
 * attempt has ended when a status callback came (a pad was opened) or when the record's
 * DeviceType reads -1 (no pad). */
static void WaitForFirstOpenAttempt(DWORD limitMs) {
    DWORD start = GetTickCount();
    DeviceInfo info;
    for (;;) {
        if (WaitForSingleObject(statusArrived, 20) == WAIT_OBJECT_0) return;
        memset(&info, 0, sizeof(info));
        GetDeviceInfo(&info);
        if (info.DeviceType != 0) return;
        if (GetTickCount() - start >= limitMs) {
            printf("the library made no attempt to open a pad within %lu ms\n", (unsigned long)limitMs);
            return;
        }
    }
}

static int32_t SIGN_CALL OnTouch(int32_t x, int32_t y, int32_t pressure, int32_t btnId) {
    LONG n = InterlockedIncrement(&touchCount);
    if (n <= touchesWanted) {
        EnterCriticalSection(&printLock);
        printf("touch %ld (thread %lu): x=%d y=%d pressure=%d btnId=%d\n", (long)n,
               (unsigned long)GetCurrentThreadId(), (int)x, (int)y, (int)pressure, (int)btnId);
        fflush(stdout);
        LeaveCriticalSection(&printLock);
    }
    if (n == touchesWanted) SetEvent(enoughTouches);
    return 1; /* let later touch callbacks see the sample too */
}

static int32_t SIGN_CALL OnKey(int32_t keyCode) {
    EnterCriticalSection(&printLock);
    printf("key callback (thread %lu): 0x%X\n", (unsigned long)GetCurrentThreadId(),
           (unsigned)keyCode);
    fflush(stdout);
    LeaveCriticalSection(&printLock);
    return 0;
}

static void PrintResult(const char* call, int32_t result) {
    char text[SIGN_ERROR_TEXT_BYTES];
    GetErrorMessage(result, text);
    EnterCriticalSection(&printLock);
    printf("%s: %d \"%s\"\n", call, (int)result, text);
    LeaveCriticalSection(&printLock);
}

int main(int argc, char** argv) {
    static const int32_t codes[] = {SIGN_SUCCESS,
                                    SIGN_NO_DEVICE,
                                    SIGN_TOO_MANY_CALLBACKS,
                                    SIGN_CALLBACK_NOT_FOUND,
                                    SIGN_CALLBACK_EXISTS,
                                    SIGN_DEVICE_DISCONNECTED};
    DWORD waitMs = 10000;
    DeviceInfo info;
    int32_t status;
    size_t i;

    if (argc > 1) waitMs = (DWORD)(atof(argv[1]) * 1000.0);
    if (argc > 2) touchesWanted = atol(argv[2]);
    if (touchesWanted < 1) touchesWanted = 1;
    InitializeCriticalSection(&printLock);
    enoughTouches = CreateEventW(NULL, TRUE, FALSE, NULL);
    statusArrived = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (enoughTouches == NULL || statusArrived == NULL) return 1;
    printf("main thread %lu\n", (unsigned long)GetCurrentThreadId());

    for (i = 0; i < sizeof(codes) / sizeof(codes[0]); ++i) {
        char text[SIGN_ERROR_TEXT_BYTES];
        int32_t written = GetErrorMessage(codes[i], text);
        printf("GetErrorMessage(%d) = %d bytes: \"%s\"\n", (int)codes[i], (int)written, text);
    }

    PrintResult("RegisterDeviceStatusCallBack", RegisterDeviceStatusCallBack(OnStatus));
    fflush(stdout);
    WaitForFirstOpenAttempt(5000);
    printf("GetDeviceStatus: %d (0: a pad is open, 1: none)\n", (int)GetDeviceStatus());
    memset(&info, 0, sizeof(info));
    status = GetDeviceInfo(&info);
    printf("GetDeviceInfo: %d\n", (int)status);
    printf("  VendorName    \"%.56s\"\n", info.VendorName);
    printf("  ProductName   \"%.32s\"\n", info.ProductName);
    printf("  DllVersion    \"%.12s\"\n", info.DllVersion);
    printf("  MonitorBounds %d %d %d %d\n", (int)info.MonitorBounds[0], (int)info.MonitorBounds[1],
           (int)info.MonitorBounds[2], (int)info.MonitorBounds[3]);
    printf("  pressureLevel %d\n", (int)info.pressureLevel);
    printf("  DeviceType    %d\n", (int)info.DeviceType);
    printf("  vendorID      0x%04X\n", (unsigned)info.vendorID);
    printf("  productID     0x%04X\n", (unsigned)info.productID);
    printf("  serial        \"%.20s\"\n", info.serial);
    fflush(stdout);

    PrintResult("RegisterTouchInfoCallBack", RegisterTouchInfoCallBack(OnTouch));
    PrintResult("RegisterKeyPressCallback", RegisterKeyPressCallback(OnKey));
    /* The same function twice is refused. */
    PrintResult("RegisterKeyPressCallback again", RegisterKeyPressCallback(OnKey));
    fflush(stdout);

    if (WaitForSingleObject(enoughTouches, waitMs) == WAIT_OBJECT_0)
        printf("%ld touches received\n", (long)touchesWanted);
    else
        printf("waited %lu ms: %ld touches received\n", (unsigned long)waitMs, (long)touchCount);
    fflush(stdout);

    /* Once an unregistration has returned, that callback is no longer running. */
    PrintResult("UnregisterTouchInfoCallBack", UnregisterTouchInfoCallBack(OnTouch));
    PrintResult("UnregisterKeyPressCallback", UnregisterKeyPressCallback(OnKey));
    PrintResult("UnregisterDeviceStatusCallBack", UnregisterDeviceStatusCallBack(OnStatus));
    PrintResult("UnregisterKeyPressCallback again", UnregisterKeyPressCallback(OnKey));
    printf("done\n");
    fflush(stdout);
    CloseHandle(enoughTouches);
    CloseHandle(statusArrived);
    DeleteCriticalSection(&printLock);
    return 0;
}
