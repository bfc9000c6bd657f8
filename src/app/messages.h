// Private window messages of the program, in one place.
#pragma once

#include <windows.h>

// Pen devices to the signing window.
constexpr UINT WM_SIGN_YZPEN = 0x464;
constexpr UINT WM_SIGN_KEY_ACTION = 0x465;
constexpr UINT WM_SIGN_REMOTEGO = 0x8064;
constexpr UINT WM_SIGN_UG05 = 0x8065;
constexpr UINT WM_SIGN_UG6005E = 0x8066;
constexpr UINT WM_SIGN_UG1040 = 0x8067;
constexpr UINT WM_SIGN_CS06 = 0x8068;
// Notification-area icon callback.
constexpr UINT WM_SIGN_TRAY = 0x4C9;
// Settings dialog to the signing window: wParam kind, lParam value.
constexpr UINT WM_SETTING_CHANGED = 0x7E8;
// Capture engine to the fingerprint dialog (same value, different receiver).
constexpr UINT WM_FP_EVENT = 0x7E8;
// Width/colour buttons to the signature settings page.
constexpr UINT WM_STYLE_PICKED = 0x5F4;
