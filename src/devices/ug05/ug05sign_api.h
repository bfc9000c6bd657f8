// UG05Sign.dll, UGEE's SDK for the UG05 pad, as this program binds it at run time: four
// entry points and the picture callback, all with the Windows API calling convention; 0 means
// success.
#pragma once

#include <windows.h>

#include <cstdint>

// The finished signature as a zero-terminated Base64 PNG text (possibly null); answers 0.
// Called on a thread of the SDK's own.
typedef int32_t(WINAPI* Ug05PictureCallback)(const char* base64Png);

typedef int32_t(WINAPI* UgeeOpenDeviceFn)(void);
typedef int32_t(WINAPI* UgeeGetBase64CallBackFn)(Ug05PictureCallback callback);
// penWidth in pixels of the pad's 800 x 420 picture; pngPath in the system's ANSI code page,
// where the SDK writes the session's picture.
typedef int32_t(WINAPI* UgeeStartSignFn)(int32_t penWidth, const char* pngPath);
typedef int32_t(WINAPI* UgeeCloseDeviceFn)(void);

// The entry points as bound; all null while the library is not loaded.
struct Ug05SignApi {
    UgeeOpenDeviceFn openDevice = nullptr;
    UgeeStartSignFn startSign = nullptr;
    UgeeGetBase64CallBackFn getBase64CallBack = nullptr;
    UgeeCloseDeviceFn closeDevice = nullptr;

    bool complete() const {
        return openDevice != nullptr && startSign != nullptr && getBase64CallBack != nullptr &&
               closeDevice != nullptr;
    }
};
