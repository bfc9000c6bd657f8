// Resource ids of the settings dialog and its pages (shared by the resource script and the code).
#pragma once

#define IDD_SETTING_DIALOG 130
#define IDD_SETTING_LANG 133
#define IDD_SETTING_SIGN 202
#define IDD_SETTING_OTHER 203
#define IDD_SETTING_FP 204

// Settings dialog
#define IDC_SETTING_TABS 1000
// Language page
#define IDC_LANG_CHINESE 1001
#define IDC_LANG_ENGLISH 1002
// Signature page
#define IDC_PEN_SIZE_LABEL 1003
#define IDC_PEN_COLOR_LABEL 1004
#define IDC_PEN_COLOR_FIRST 1007  // 1007..1018
#define IDC_PEN_WIDTH_FIRST 1019  // 1019..1023
#define IDC_TIME_STAMP 1024
// Fingerprint page
#define IDC_FP_QUALITY_LABEL 1008
#define IDC_FP_CAPTURE 1009
#define IDC_FP_QUALITY 1010
// Signature-type page
#define IDC_TYPE_SIGN 1017
#define IDC_TYPE_FINGERPRINT 1021
#define IDC_TYPE_SIGN_FP 1019
