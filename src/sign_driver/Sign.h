/*
 * Sign: driver library for the PenPower RemoteGo signature pad (USB 256C:006D, interface 0).
 *
 * Loading the library starts its reader; there is no initialisation call. Register callbacks
 * to receive connection changes, pen samples and key presses. Callbacks run on the library's
 * own threads: touch and key callbacks and the statuses 0 and 1 on its dispatch thread, the
 * status -2 on its reader thread. The library holds one lock while it calls back, so a
 * callback may register or unregister on its own thread, and once an unregistration has
 * returned the removed callback is no longer running. Copy what you need during the call.
 *
 * Result codes (GetErrorMessage gives their texts):
 *   0  SIGN_SUCCESS               done; as a status: a pad is connected
 *   1  SIGN_NO_DEVICE             no pad open; as a status: the reader was stopped
 *   2  SIGN_TOO_MANY_CALLBACKS    the list of this kind already holds 8 callbacks
 *   3  SIGN_CALLBACK_NOT_FOUND    the callback to remove is not registered
 *   4  SIGN_CALLBACK_EXISTS       the callback is already registered
 *  -2  SIGN_DEVICE_DISCONNECTED   as a status: the open pad was lost
 */
#ifndef SIGN_H
#define SIGN_H

#include <stdint.h>

#ifdef _WIN32
#define SIGN_CALL __stdcall
#else
#define SIGN_CALL
#endif

#ifndef SIGN_API
#if defined(_WIN32)
#define SIGN_API __declspec(dllimport)
#else
#define SIGN_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SIGN_SUCCESS = 0,
    SIGN_NO_DEVICE = 1,
    SIGN_TOO_MANY_CALLBACKS = 2,
    SIGN_CALLBACK_NOT_FOUND = 3,
    SIGN_CALLBACK_EXISTS = 4,
    SIGN_DEVICE_DISCONNECTED = -2
};

/* Largest number of callbacks of one kind. */
#define SIGN_MAX_CALLBACKS 8
/* Smallest buffer GetErrorMessage accepts. */
#define SIGN_ERROR_TEXT_BYTES 512

/* The pad's description, 148 bytes. Texts are in the OEM code page, NUL-terminated. */
typedef struct DeviceInfo {
    char VendorName[56];     /* brand of the pad */
    char ProductName[32];    /* model of the pad, "UNKNOW" when not recognised */
    char DllVersion[12];     /* "1.0" */
    int32_t MonitorBounds[4]; /* 0, 0, largest x, largest y in pad units */
    int32_t pressureLevel;   /* pressure levels the pad reports */
    int32_t DeviceType;      /* 0 while a pad is open, -1 when none is */
    uint16_t vendorID;       /* 0x256C */
    uint16_t productID;      /* 0x006E */
    char serial[20];         /* "00000000" */
} DeviceInfo;

typedef void(SIGN_CALL* DeviceStatusCallback)(int32_t status);
/* Return nonzero to let the next touch callback see the sample, 0 to stop it there. */
typedef int32_t(SIGN_CALL* TouchInfoCallback)(int32_t x, int32_t y, int32_t pressure,
                                              int32_t btnId);
/* Key codes: 0x82 and 0x84 pen buttons; 0xE0 + key bits for the pad's keys
   (0x1E0, 0x2E0, 0x10E0 for its three keys). The result is ignored. */
typedef int32_t(SIGN_CALL* KeyPressCallback)(int32_t keyCode);

/* Writes the code's text, NUL-terminated, into buffer (at least 512 bytes); returns the
   number of bytes written including the NUL (1 for a code without a text: an empty text),
   0 for a null buffer. */
SIGN_API int32_t SIGN_CALL GetErrorMessage(int32_t code, char* buffer);
/* 0 while a pad is open, else 1. */
SIGN_API int32_t SIGN_CALL GetDeviceStatus(void);
/* Copies the 148-byte record; returns what GetDeviceStatus returns. */
SIGN_API int32_t SIGN_CALL GetDeviceInfo(DeviceInfo* info);

SIGN_API int32_t SIGN_CALL RegisterDeviceStatusCallBack(DeviceStatusCallback callback);
SIGN_API int32_t SIGN_CALL UnregisterDeviceStatusCallBack(DeviceStatusCallback callback);
SIGN_API int32_t SIGN_CALL RegisterTouchInfoCallBack(TouchInfoCallback callback);
SIGN_API int32_t SIGN_CALL UnregisterTouchInfoCallBack(TouchInfoCallback callback);
SIGN_API int32_t SIGN_CALL RegisterKeyPressCallback(KeyPressCallback callback);
SIGN_API int32_t SIGN_CALL UnregisterKeyPressCallback(KeyPressCallback callback);

/* Nonzero (the default): driver mode, the pad reports to this library. 0: the pad leaves
   driver mode. The switch is sent within the reader's next read cycle; returns mode. */
SIGN_API int32_t SIGN_CALL SetRunInDriverMode(int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* SIGN_H */
