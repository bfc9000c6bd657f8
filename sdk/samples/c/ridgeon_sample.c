/* ridgeon_sample: what Ridgeon.dll reports. Prints the version, opens the scanners, prints the
 * channels and each channel's description, image size and capture window, takes one image on
 * channel 0, prints its size and mean grey and saves it as a bitmap file.
 *
 *   ridgeon_sample [bitmap file, default fingerprint.bmp]
 *
 * Build (Ridgeon.dll of the same architecture must be beside the program when it runs):
 *   mingw-w64:  i686-w64-mingw32-gcc ridgeon_sample.c -I../../include -L../../bin/x86 -lRidgeon -o ridgeon_sample.exe
 *               x86_64-w64-mingw32-gcc ridgeon_sample.c -I../../include -L../../bin/x64 -lRidgeon -o ridgeon_sample.exe
 *   Microsoft:  cl ridgeon_sample.c /I..\..\include ..\..\bin\x86\Ridgeon.lib   (x64 prompt: bin\x64)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include "Ridgeon.h"

/* Prints a result with LIVESCAN_GetErrorInfo's text (UTF-16, printed as UTF-8). */
static int Report(const char* call, int result) {
    wchar_t text[LIVESCAN_ERROR_TEXT_UNITS];
    char utf8[LIVESCAN_ERROR_TEXT_UNITS * 3];
    text[0] = 0;
    LIVESCAN_GetErrorInfo(result, text);
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof(utf8), NULL, NULL) == 0)
        utf8[0] = 0;
    printf("%s: %d \"%s\"\n", call, result, utf8);
    fflush(stdout);
    return result;
}

/* The description is UTF-16 from byte 1 on (not aligned), zero-terminated, within 256 bytes. */
static void PrintDescription(int channel) {
    unsigned char desc[1024];
    wchar_t text[128];
    char utf8[128 * 3];
    int result;
    memset(desc, 0, sizeof(desc));
    desc[0] = (unsigned char)channel;
    result = LIVESCAN_GetDesc(desc);
    if (result != LIVESCAN_OK) {
        Report("  LIVESCAN_GetDesc", result);
        return;
    }
    memcpy(text, desc + 1, sizeof(text) - sizeof(wchar_t));
    text[127] = 0;
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof(utf8), NULL, NULL) == 0)
        utf8[0] = 0;
    printf("  description: '%c' \"%s\"\n", desc[0], utf8);
}

int main(int argc, char** argv) {
    const char* bitmapPath = argc > 1 ? argv[1] : "fingerprint.bmp";
    int channels, channel, result;
    int x = 0, y = 0, width = 0, height = 0;
    unsigned char* image;
    unsigned char* bitmap;
    size_t size, i;
    double sum = 0;
    FILE* file;

    printf("LIVESCAN_GetVersion: %d\n", LIVESCAN_GetVersion());
    result = Report("LIVESCAN_Init", LIVESCAN_Init());
    if (result != LIVESCAN_OK) {
        printf("no scanner: done\n");
        return 0;
    }
    channels = LIVESCAN_GetChannelCount();
    printf("LIVESCAN_GetChannelCount: %d\n", channels);
    for (channel = 0; channel < channels; ++channel) {
        int maxWidth = 0, maxHeight = 0;
        printf("channel %d\n", channel);
        PrintDescription(channel);
        if (LIVESCAN_GetMaxImageSize(channel, &maxWidth, &maxHeight) == LIVESCAN_OK)
            printf("  largest image: %d x %d\n", maxWidth, maxHeight);
        if (LIVESCAN_GetCaptWindow(channel, &x, &y, &width, &height) == LIVESCAN_OK)
            printf("  capture window: x=%d y=%d %d x %d\n", x, y, width, height);
    }

    /* One image of channel 0: raw (width x height grey bytes) and as a bitmap file image. */
    if (LIVESCAN_GetCaptWindow(0, &x, &y, &width, &height) != LIVESCAN_OK || width <= 0 ||
        height <= 0) {
        Report("LIVESCAN_Close", LIVESCAN_Close());
        return 1;
    }
    size = (size_t)width * (size_t)height;
    image = (unsigned char*)malloc(size);
    bitmap = (unsigned char*)malloc(LIVESCAN_BMP_HEADER_SIZE + size);
    if (image == NULL || bitmap == NULL) return 1;
    if (Report("LIVESCAN_BeginCapture", LIVESCAN_BeginCapture(0)) == LIVESCAN_OK) {
        if (Report("LIVESCAN_GetFPRawData", LIVESCAN_GetFPRawData(0, image)) == LIVESCAN_OK) {
            for (i = 0; i < size; ++i) sum += image[i];
            printf("raw image: %d x %d, mean grey %.1f\n", width, height, sum / (double)size);
        }
        if (Report("LIVESCAN_GetFPBmpData", LIVESCAN_GetFPBmpData(0, bitmap)) == LIVESCAN_OK) {
            file = fopen(bitmapPath, "wb");
            if (file != NULL && fwrite(bitmap, 1, LIVESCAN_BMP_HEADER_SIZE + size, file) ==
                                    LIVESCAN_BMP_HEADER_SIZE + size) {
                printf("saved %s (%lu bytes)\n", bitmapPath,
                       (unsigned long)(LIVESCAN_BMP_HEADER_SIZE + size));
            } else {
                printf("could not write %s\n", bitmapPath);
            }
            if (file != NULL) fclose(file);
        }
        Report("LIVESCAN_EndCapture", LIVESCAN_EndCapture(0));
    }
    free(image);
    free(bitmap);
    Report("LIVESCAN_Close", LIVESCAN_Close());
    printf("done\n");
    return 0;
}
