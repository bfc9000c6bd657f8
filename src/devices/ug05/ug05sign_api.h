// UG05Sign.dll, UGEE's SDK for the UG05 pad, as this program calls it: four entry points
// and the picture callback, all with the Windows API calling convention; 0 means success.
// Shared by the adapter (which binds the entry points by name at run time) and the
// stand-in library of the tests and the demo (which defines them).
#pragma once

#include <windows.h>

extern "C" {

// The finished signature as a zero-terminated Base64 PNG text (possibly null); answers 0.
// Called on a thread of the SDK's own.
typedef int(WINAPI* Ug05PictureCallback)(const char* base64Png);

int WINAPI UgeeOpenDevice(void);
int WINAPI UgeeGetBase64CallBack(Ug05PictureCallback callback);
// penWidth in pixels of the pad's 800 x 420 picture; pngPath in the system's ANSI code
// page, where the SDK writes the session's picture.
int WINAPI UgeeStartSign(int penWidth, const char* pngPath);
int WINAPI UgeeCloseDevice(void);

}  // extern "C"

// The entry points as bound at run time; all null while the library is not loaded.
struct Ug05SignApi {
    decltype(&UgeeOpenDevice) openDevice = nullptr;
    decltype(&UgeeStartSign) startSign = nullptr;
    decltype(&UgeeGetBase64CallBack) getBase64CallBack = nullptr;
    decltype(&UgeeCloseDevice) closeDevice = nullptr;

    bool complete() const {
        return openDevice != nullptr && startSign != nullptr && getBase64CallBack != nullptr &&
               closeDevice != nullptr;
    }
};
