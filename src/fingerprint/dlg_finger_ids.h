// Resource ids of the fingerprint dialog.
#pragma once

#define IDD_FINGER_DIALOG 131
#define IDC_FP_OK 201
#define IDC_FP_CANCEL 203
#define IDC_FP_RECAPTURE 205
#define IDC_FP_PICTURE 207
