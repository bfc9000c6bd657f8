/* Ridgal.dll: the outside quality judge of fingerprint images, bound by name at run time.
 * The 32-bit exports use the Windows API calling convention. */
#ifndef SIGVANE_RIDGAL_H
#define SIGVANE_RIDGAL_H

#if defined(_WIN32)
#define RIDGAL_CALL __stdcall
#else
#define RIDGAL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1: ready. */
typedef int(RIDGAL_CALL* FpBeginFn)(void);
/* image: a 256 x 360 grey image; a result above 0 makes *score valid. */
typedef int(RIDGAL_CALL* FpGetQualityScoreFn)(const unsigned char* image, unsigned char* score);
typedef int(RIDGAL_CALL* FpEndFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* SIGVANE_RIDGAL_H */
