// One confirmed signature on its way into the Office document: the checks, the target
// document, the picture file, the host, and what the user sees when something is missing.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "signing/picture.h"

class CStrokeCanvas;
class EvidenceKey;
namespace Gdiplus {
class Bitmap;
}

// What the signing window lends to one delivery.
struct DeliveryRequest {
    HWND signingWindow = nullptr;  // shown when hidden; owner of the notices and boxes
    int appType = 0;               // 0 signature, 1 fingerprint, 2 both (settings "appType")
    CStrokeCanvas* canvas = nullptr;          // the signing window's canvas (types 0 and 2)
    Gdiplus::Bitmap* fingerprint = nullptr;   // the fingerprint dialog's picture, or null
    bool autoFit = false;                     // the window's auto-fit check box
    PictureOptions picture;                   // time stamp and pen colour
    std::wstring signFirstText;               // interface text "sts_sign_first"
    std::wstring openFileFirstText;           // interface text "sts_open_file_first"
    // Shows the hidden signing window (its own placement); empty: a plain ShowWindow.
    std::function<void()> showSigningWindow;
    // Type 1 without a fingerprint: the window is hidden and this opens the fingerprint dialog.
    std::function<void()> openFingerprintDialog;
    // Where the picture is written; empty means "<working directory>\pic\sign.png".
    std::wstring picturePath;
    // The examiner's key: with one, a picture with ink carries the pen's record (the canvas's)
    // as an encrypted chunk. Null: the picture as it is.
    const EvidenceKey* evidenceKey = nullptr;
    float penWidth = 0;  // canvas pixels at full pressure, for the record

    // One diagnostic line, already tagged and ended; empty: the debugger output.
    std::function<void(const std::wstring& line)> log;

    // How the user is told. Empty: the timed message window (2500 ms, modal) and a standard
    // message box; tests put recorders here.
    std::function<void(const std::wstring& text)> showNotice;
    std::function<void(const std::wstring& text, UINT icon)> showMessageBox;
};

// The whole run. True when the picture is in the document; the canvas is then cleared. On
// false the ink stays on the canvas for another try.
bool DeliverSignature(const DeliveryRequest& request);

// The texts of the three error boxes.
extern const wchar_t kNoAutomationObjectText[];  // "error code:0x00001"
extern const wchar_t kCompositionFailedText[];   // "error code:0x00002"
extern const wchar_t kPictureNotSavedText[];     // "error code:0x00003"
