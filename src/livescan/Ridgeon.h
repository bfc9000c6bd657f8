/* Ridgeon.dll: the LIVESCAN interface of the Ridgeon fingerprint scanners.
 *
 * Every function returns 1 on success or a negative LIVESCAN code (see LIVESCAN_GetErrorInfo);
 * a failed image read returns 0. Images are 8-bit grey, width x height of the channel's
 * capture window (at most 256 x 360), rows from the top without padding. The library keeps
 * one state for the whole process and is meant for one calling thread at a time. */
#ifndef RIDGEON_H
#define RIDGEON_H

#include <wchar.h>

#if defined(_WIN32)
#define LIVESCAN_CALL __stdcall
#else
#define LIVESCAN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define LIVESCAN_OK 1
#define LIVESCAN_ERR_ARGUMENT (-1)
#define LIVESCAN_ERR_MEMORY (-2)
#define LIVESCAN_ERR_NOT_IMPLEMENTED (-3)
#define LIVESCAN_ERR_NO_DEVICE (-4)
#define LIVESCAN_ERR_NOT_INITIALISED (-5)
#define LIVESCAN_ERR_CHANNEL (-6)
#define LIVESCAN_ERR_PROTOCOL (-9)
#define LIVESCAN_ERR_EXCHANGE (-101)
#define LIVESCAN_ERR_NOT_BEGUN (-103)
#define LIVESCAN_ERR_NOT_ENDED (-104)
#define LIVESCAN_ERR_BUSY (-105)

#define LIVESCAN_MAX_WIDTH 256
#define LIVESCAN_MAX_HEIGHT 360
#define LIVESCAN_BMP_HEADER_SIZE 1078 /* bitmap buffer: 1078 + width * height bytes */
#define LIVESCAN_ERROR_TEXT_UNITS 128 /* LIVESCAN_GetErrorInfo's text, with the zero */

int LIVESCAN_CALL LIVESCAN_Init(void);
int LIVESCAN_CALL LIVESCAN_Close(void);
int LIVESCAN_CALL LIVESCAN_GetChannelCount(void);
int LIVESCAN_CALL LIVESCAN_SetBright(int channel, int bright);
int LIVESCAN_CALL LIVESCAN_SetContrast(int channel, int contrast);
int LIVESCAN_CALL LIVESCAN_GetBright(int channel, int* bright);
int LIVESCAN_CALL LIVESCAN_GetContrast(int channel, int* contrast);
int LIVESCAN_CALL LIVESCAN_GetMaxImageSize(int channel, int* width, int* height);
int LIVESCAN_CALL LIVESCAN_GetCaptWindow(int channel, int* x, int* y, int* width, int* height);
int LIVESCAN_CALL LIVESCAN_SetCaptWindow(int channel, int x, int y, int width, int height);
int LIVESCAN_CALL LIVESCAN_Setup(void);
int LIVESCAN_CALL LIVESCAN_IsSupportSetup(void);
int LIVESCAN_CALL LIVESCAN_BeginCapture(int channel);
/* rawData: width * height bytes of the channel's window. */
int LIVESCAN_CALL LIVESCAN_GetFPRawData(int channel, unsigned char* rawData);
/* bmpData: LIVESCAN_BMP_HEADER_SIZE + width * height bytes. */
int LIVESCAN_CALL LIVESCAN_GetFPBmpData(int channel, unsigned char* bmpData);
int LIVESCAN_CALL LIVESCAN_EndCapture(int channel);
int LIVESCAN_CALL LIVESCAN_GetVersion(void);
/* desc: at least 256 bytes; byte 0 is the channel, byte 10 may select the device family
 * ('A' to 'E'). On return byte 0 is '+' (or 'A') and the description follows. */
int LIVESCAN_CALL LIVESCAN_GetDesc(unsigned char* desc);
/* text: LIVESCAN_ERROR_TEXT_UNITS UTF-16 units. */
int LIVESCAN_CALL LIVESCAN_GetErrorInfo(int errorNo, wchar_t* text);
int LIVESCAN_CALL LIVESCAN_SetBufferEmpty(int channel, int reserved);

#ifdef __cplusplus
}
#endif

#endif /* RIDGEON_H */
