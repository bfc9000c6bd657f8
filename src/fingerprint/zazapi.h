/* ZAZAPIt.dll: the maker's library of the ZAZ288 fingerprint module, bound by name at run
 * time. Only the five functions the capture engine calls are described. The 32-bit exports use
 * the Windows API calling convention; a device handle is pointer-sized. */
#ifndef SIGVANE_ZAZAPI_H
#define SIGVANE_ZAZAPI_H

#if defined(_WIN32)
#define ZAZ_CALL __stdcall
#else
#define ZAZ_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* ZAZHANDLE;

#define ZAZ_OK 0
#define ZAZ_NO_FINGER 2             /* ZAZGetImage: nothing on the sensor yet */
#define ZAZ_ADDRESS_ALL 0xFFFFFFFFu /* device address: any module */
#define ZAZ_IMAGE_BYTES 73728       /* 256 x 288, one byte a pixel */
#define ZAZ_ERROR_TEXT_BYTES 1024

/* Fills *handle; 0 and a handle other than 0 and -1 mean opened. */
typedef int(ZAZ_CALL* ZazOpenDeviceExFn)(ZAZHANDLE* handle, int deviceType, int a, int b, int c,
                                         int d);
typedef int(ZAZ_CALL* ZazCloseDeviceExFn)(ZAZHANDLE handle);
typedef int(ZAZ_CALL* ZazGetImageFn)(ZAZHANDLE handle, unsigned int address);
typedef int(ZAZ_CALL* ZazUpImageFn)(ZAZHANDLE handle, unsigned int address, unsigned char* image,
                                    int* byteCount);
/* text: ZAZ_ERROR_TEXT_BYTES bytes in the thread's ANSI code page. */
typedef int(ZAZ_CALL* ZazErr2StrFn)(int code, char* text);

#ifdef __cplusplus
}
#endif

#endif /* SIGVANE_ZAZAPI_H */
