// libSign.dll (UGEE), as the CS06/CS03 backend binds nine of its exports and the UG1040
// adapter eleven: every export and the data callback with the Windows API convention, int32
// results; the data callback receives the 36-byte record by value.
#include "contracts/contract.h"
#include "devices/cs06cs03/cs06cs03_backend.h"
#include "devices/libsign/libsign_api.h"
#include "devices/ug1040/ug1040_adapter.h"

namespace libsign_dll {
using DataCallback = int32_t(__stdcall*)(LibSignData data);
using NoArguments = int32_t(__stdcall*)();
using GetDeviceInfo = int32_t(__stdcall*)(LibSignDeviceInfo* zeroedInfo);
using RegisterDataCallBack = int32_t(__stdcall*)(DataCallback callback);
using UnregisterDataCallBack = int32_t(__stdcall*)(int32_t handle);
using ChangeDeviceMode = int32_t(__stdcall*)(int32_t mode);
using GetScreenRect = int32_t(__stdcall*)(LibSignScreenRect* zeroedRect);
using MouseControl = int32_t(__stdcall*)(int32_t handBack);
}  // namespace libsign_dll

// The five exports with no arguments share one pointer type. Each check compares the type of the
// LibSignApi member with the __stdcall signature, so on the i686 build a member declared __cdecl
// fails to compile instead of unbalancing the stack at run time.
SIGVANE_BOUND_AS(decltype(LibSignApi::signInitialize), libsign_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(LibSignApi::signClean), libsign_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(LibSignApi::signGetDeviceStatus), libsign_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(LibSignApi::signOpenDevice), libsign_dll::NoArguments);
SIGVANE_BOUND_AS(decltype(LibSignApi::signCloseDevice), libsign_dll::NoArguments);
// The record type behind the pointer is part of the compared type, so binding with another record
// fails here; the record's layout is checked separately below.
SIGVANE_BOUND_AS(decltype(LibSignApi::signGetDeviceInfo), libsign_dll::GetDeviceInfo);
SIGVANE_BOUND_AS(decltype(LibSignApi::signRegisterDataCallBack), libsign_dll::RegisterDataCallBack);
SIGVANE_BOUND_AS(decltype(LibSignApi::signUnregisterDataCallBack), libsign_dll::UnregisterDataCallBack);
SIGVANE_BOUND_AS(decltype(LibSignApi::signChangeDeviceMode), libsign_dll::ChangeDeviceMode);
SIGVANE_BOUND_AS(decltype(LibSignApi::signGetScreenRect), libsign_dll::GetScreenRect);
SIGVANE_BOUND_AS(decltype(LibSignApi::signMouseControl), libsign_dll::MouseControl);

// The address of each DataCallback member compares equal to a plain function pointer, so both
// members must be static. All three take the 36-byte LibSignData by value; under __stdcall the
// callee removes those 36 bytes, so any mismatch in convention or record would leave the stack off
// by that amount.
SIGVANE_BOUND_AS(LibSignDataCallback, libsign_dll::DataCallback);
SIGVANE_BOUND_AS(decltype(&velqorn::CS06CS03Backend::DataCallback), libsign_dll::DataCallback);
SIGVANE_BOUND_AS(decltype(&velqorn::Ug1040Adapter::DataCallback), libsign_dll::DataCallback);

// Pins the run-mode and mouse-control values, so a change to them in libsign_api.h stops the build
// here.
static_assert(kLibSignPenMode == 2 && kLibSignHandBackMode == 3, "run modes 2 (pen) and 3");
static_assert(kLibSignMouseOff == 0 && kLibSignMouseOn == 1, "mouse control 0 at open, 1 back");

// The fields the program reads; the gaps between them are not read.
SIGVANE_RECORD_SIZE(LibSignDeviceInfo, 120);
// xMin through pressureMax lie back to back in bytes 0 to 19.
SIGVANE_FIELD(LibSignDeviceInfo, xMin, 0, uint32_t);
SIGVANE_FIELD(LibSignDeviceInfo, xMax, 4, uint32_t);
SIGVANE_FIELD(LibSignDeviceInfo, yMin, 8, uint32_t);
SIGVANE_FIELD(LibSignDeviceInfo, yMax, 12, uint32_t);
SIGVANE_FIELD(LibSignDeviceInfo, pressureMax, 16, uint32_t);
// product ends at 84, and serial (88 + 32) ends at 120, the record's full size. The unread gaps
// are therefore bytes 20 to 51 and 84 to 87.
SIGVANE_FIELD(LibSignDeviceInfo, product, 52, char[32]);
SIGVANE_FIELD(LibSignDeviceInfo, serial, 88, char[32]);

SIGVANE_RECORD_SIZE(LibSignData, 36);
SIGVANE_FIELD(LibSignData, type, 0, int32_t);
// A 2-byte keyCode at 6 leaves bytes 4 and 5 unread after type. pressure ends at 28, so bytes 28
// to 35 of the 36 are unread.
SIGVANE_FIELD(LibSignData, keyCode, 6, uint16_t);
SIGVANE_FIELD(LibSignData, keyState, 8, int32_t);
SIGVANE_FIELD(LibSignData, penStatus, 12, int32_t);
SIGVANE_FIELD(LibSignData, x, 16, int32_t);
SIGVANE_FIELD(LibSignData, y, 20, int32_t);
SIGVANE_FIELD(LibSignData, pressure, 24, int32_t);

// signGetScreenRect's rectangle: four int32.
SIGVANE_RECORD_SIZE(LibSignScreenRect, 16);
// Four int32 fields with no padding give the asserted 16 bytes. A reordered header keeps that size
// but fails these offset checks.
SIGVANE_FIELD(LibSignScreenRect, left, 0, int32_t);
SIGVANE_FIELD(LibSignScreenRect, top, 4, int32_t);
SIGVANE_FIELD(LibSignScreenRect, right, 8, int32_t);
SIGVANE_FIELD(LibSignScreenRect, bottom, 12, int32_t);
