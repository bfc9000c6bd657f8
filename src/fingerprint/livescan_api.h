/* The six LIVESCAN entry points of Ridgeon.dll that the capture engine binds by name at run
 * time, with the Windows API calling convention; it always passes channel 0. */
#ifndef SIGVANE_LIVESCAN_API_H
#define SIGVANE_LIVESCAN_API_H

#include "livescan/Ridgeon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1: success. */
typedef int(LIVESCAN_CALL* LivescanInitFn)(void);
typedef int(LIVESCAN_CALL* LivescanCloseFn)(void);
typedef int(LIVESCAN_CALL* LivescanBeginCaptureFn)(int channel);
/* rawData: a 256 x 360 grey image; below 1: failure. */
typedef int(LIVESCAN_CALL* LivescanGetFPRawDataFn)(int channel, unsigned char* rawData);
typedef int(LIVESCAN_CALL* LivescanEndCaptureFn)(int channel);
/* desc: 1024 zeroed bytes. */
typedef int(LIVESCAN_CALL* LivescanGetDescFn)(unsigned char* desc);

#ifdef __cplusplus
}
#endif

#endif /* SIGVANE_LIVESCAN_API_H */
