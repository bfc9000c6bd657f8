// UG05Sign.dll (UGEE), as the UG05 adapter binds it: four entry points and the picture
// callback, all with the Windows API convention and int32 results.
#include "contracts/contract.h"
#include "devices/ug05/ug05sign_api.h"

namespace ug05sign_dll {
using PictureCallback = int32_t(__stdcall*)(const char* base64Png);
using OpenDevice = int32_t(__stdcall*)();
using GetBase64CallBack = int32_t(__stdcall*)(PictureCallback callback);
using StartSign = int32_t(__stdcall*)(int32_t penWidth, const char* ansiPngPath);
using CloseDevice = int32_t(__stdcall*)();
}  // namespace ug05sign_dll

SIGVANE_BOUND_AS(Ug05PictureCallback, ug05sign_dll::PictureCallback);
SIGVANE_BOUND_AS(decltype(Ug05SignApi::openDevice), ug05sign_dll::OpenDevice);
SIGVANE_BOUND_AS(decltype(Ug05SignApi::getBase64CallBack), ug05sign_dll::GetBase64CallBack);
SIGVANE_BOUND_AS(decltype(Ug05SignApi::startSign), ug05sign_dll::StartSign);
SIGVANE_BOUND_AS(decltype(Ug05SignApi::closeDevice), ug05sign_dll::CloseDevice);
