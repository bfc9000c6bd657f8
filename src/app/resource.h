// Resource ids of Sigvane.exe.
#pragma once

#define IDI_SIGVANE 141
#define IDI_NOTICE 142

// Signing window
#define IDD_SIGN 201
#define IDC_CONFIRM 201
#define IDC_RESIGN 202
#define IDC_CANCEL_SIGN 203
#define IDC_CANVAS 204
#define IDC_AUTOFIT 1015
#define IDC_FINGERPRINT 1016
#define IDC_TITLE_SETTINGS 1018
#define IDC_TITLE_MINIMIZE 1019
#define IDC_TITLE_CLOSE 1020

// Tray menu commands
#define ID_TRAY_SIGN 3026
#define ID_TRAY_FINGERPRINT 3027
#define ID_TRAY_SETTINGS 3028

// Message window
#define IDD_NOTICE 135

// Settings dialog and fingerprint dialog
#define IDD_SETTINGS 130
#define IDD_FINGER 131
