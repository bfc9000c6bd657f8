/*
 * Takes one confirmed signature from the signing window into the active Office document.
 * DeliverSignature runs the steps in a fixed order: the ink and fingerprint checks, finding the
 * target document, composing the picture, encoding it to PNG in memory, optionally sealing the
 * pen's record into it, writing the file once, and handing the file to the Word, Excel or
 * PowerPoint host. Each refusal or failure returns false and leaves the ink on the canvas, and the
 * user is told through the request's hooks or the built-in dialogs. TargetHold owns the automation
 * object until a host takes it.
 */
#include "signing/deliver_signature.h"

#include <gdiplus.h>

#include <vector>

#include "app/debug_log.h"
#include "office/automation.h"
#include "office/office_host.h"
#include "office/office_target.h"
#include "devices/utf8.h"
#include "signing/canvas.h"
#include "signing/evidence/evidence_win.h"
#include "signing/message_window.h"

const wchar_t kNoAutomationObjectText[] = L"error code:0x00001";
const wchar_t kCompositionFailedText[] = L"error code:0x00002";
const wchar_t kPictureNotSavedText[] = L"error code:0x00003";

namespace {

constexpr int kNoticeMs = 2500;
constexpr float kMinimumInk = 20.0f;  // view pixels, in both directions

// A request hook, when set, replaces the modal timed notice owned by the signing window, so tests
// see the text without a dialog.
void Notice(const DeliveryRequest& request, const std::wstring& text) {
    if (request.showNotice) {
        request.showNotice(text);
        return;
    }
    CKOMSGDialog notice;
    notice.SetMessage(text, kNoticeMs);
    notice.DoModal(request.signingWindow);
}

// The icon is passed through, and the caption is the same for all three error boxes.
void Box(const DeliveryRequest& request, const std::wstring& text, UINT icon) {
    if (request.showMessageBox) {
        request.showMessageBox(text, icon);
        return;
    }
    MessageBoxW(request.signingWindow, text.c_str(), L"Sigvane", MB_OK | icon);
}

void Log(const DeliveryRequest& request, const std::wstring& line) {
    if (request.log)
        request.log(line);
    else
        OutputDebugStringW(line.c_str());
}

// Both PowerPoint kinds give the same name; any other kind gives an empty name.
const char* ApplicationName(int32_t frameKind) {
    switch (frameKind) {
    case OfficeTargetKind::Word: return "Word";
    case OfficeTargetKind::Excel: return "Excel";
    case OfficeTargetKind::PowerPoint:
    case OfficeTargetKind::PowerPoint12: return "PowerPoint";
    case OfficeTargetKind::Wps: return "WPS";
    default: return "";
    }
}

// The pen's record into the encoded picture `png`, before it is written. Whatever fails here,
// the picture goes on to the document as it is, and the log says why it carries no record.
void SealPicture(const DeliveryRequest& request, const OfficeTarget& target,
                 const CStrokeCanvas& canvas, const ComposedPicture& composed,
                 std::vector<uint8_t>* png) {
    const PenRecord& record = canvas.record();
    if (record.Empty()) {
        Log(request, L"[Evidence] No pen samples were recorded for this signature; it is "
                     L"delivered without an evidence record.\r\n");
        return;
    }
    const PictureLayout& layout = composed.layout;
    EvidenceCircumstances c;
    c.application = ApplicationName(target.frameKind);
    // An empty frame title falls back to the document's title.
    const wchar_t* title = target.frame.title[0] ? target.frame.title : target.document.title;
    c.documentTitle = WideToUtf8(title);
    c.signatureType = request.appType;
    // The fingerprint is counted only for type 2 with a picture present, since a type-0 delivery
    // drops the fingerprint.
    c.fingerprint = request.appType == 2 && request.fingerprint != nullptr;
    c.canvasWidth = canvas.canvasWidth();
    c.canvasHeight = canvas.canvasHeight();
    c.inkScale = canvas.inkScale();
    c.pictureWidth = layout.pictureWidth;
    c.pictureHeight = layout.pictureHeight;
    c.inkMap.canvasLeft = layout.inkSource.x;
    c.inkMap.canvasTop = layout.inkSource.y;
    c.inkMap.canvasRight = layout.inkSource.x + layout.inkSource.width;
    c.inkMap.canvasBottom = layout.inkSource.y + layout.inkSource.height;
    c.inkMap.pictureLeft = layout.inkTarget.x;
    c.inkMap.pictureTop = layout.inkTarget.y;
    c.inkMap.pictureRight = layout.inkTarget.x + layout.inkTarget.width;
    c.inkMap.pictureBottom = layout.inkTarget.y + layout.inkTarget.height;
    // Scales the canvas pen width into picture pixels, as drawn. For example, an ink source 400
    // pixels wide placed 200 wide gives 0.5, so a pen width of 6 is recorded as 3. A zero-width
    // source gives 0 instead of dividing by zero.
    const double scale = layout.inkSource.width > 0
                             ? static_cast<double>(layout.inkTarget.width) / layout.inkSource.width
                             : 0.0;
    c.penWidth = request.penWidth * scale;
    c.penColor = request.picture.penColor;
    std::wstring reason;
    std::vector<uint8_t> sealed;
    // On failure `png` is left untouched, so the unsealed picture is still written.
    if (!SealEvidence(*png, *request.evidenceKey, record, c, &sealed, &reason)) {
        Log(request, L"[Evidence] The evidence record could not be written (" + reason +
                         L"); the signature is delivered without one.\r\n");
        return;
    }
    png->swap(sealed);
}

// The automation object until a host takes it over.
class TargetHold {
public:
    // Releases the reference on every early return; Hand clears the pointer first so that a host
    // that took it over is not released twice.
    ~TargetHold() {
        if (target.appObject) target.appObject->Release();
    }
    IDispatch* Hand() {
        IDispatch* d = target.appObject;
        target.appObject = nullptr;
        return d;
    }
    OfficeTarget target;
};

}  // namespace

bool DeliverSignature(const DeliveryRequest& request) {
    // Types 0 and 2 carry ink; type 1 composes without a canvas, so SealPicture is never reached
    // for it.
    const bool withInk = request.appType == 0 || request.appType == 2;
    CStrokeCanvas* canvas = withInk ? request.canvas : nullptr;

    if (withInk) {
        // A hidden window is only shown again and the run ends, so the user sees the ink before
        // confirming.
        if (request.signingWindow && !IsWindowVisible(request.signingWindow)) {
            if (request.showSigningWindow)
                request.showSigningWindow();
            else
                ShowWindow(request.signingWindow, SW_SHOW);
            return false;
        }
        bool enough = false;
        if (canvas && canvas->HasCanvas()) {
            const InkBox& box = canvas->inkBounds();
            // The least size is in canvas pixels. With inkScale 2 it is 40, and a box 30 wide and
            // 50 tall is enough. Only a box under the limit in both directions is refused, and so
            // is a missing canvas.
            const float least = kMinimumInk * canvas->inkScale();
            enough = !(static_cast<float>(box.maxX - box.minX) < least &&
                       static_cast<float>(box.maxY - box.minY) < least);
        }
        if (!enough) {
            Notice(request, request.signFirstText);
            return false;
        }
    }
    // Type 1 without a fingerprint hides the window and hands over to the fingerprint dialog
    // rather than delivering.
    if (request.appType == 1 && !request.fingerprint) {
        if (request.signingWindow) ShowWindow(request.signingWindow, SW_HIDE);
        if (request.openFingerprintDialog) request.openFingerprintDialog();
        return false;
    }

    TargetHold hold;
    switch (DiscoverOfficeTarget(hold.target)) {
    case DiscoveryOutcome::NoDocument:
        Notice(request, request.openFileFirstText);
        return false;
    case DiscoveryOutcome::NoAutomationObject:
        Box(request, kNoAutomationObjectText, MB_ICONEXCLAMATION);
        return false;
    case DiscoveryOutcome::Found:
        break;
    }

    // Type 0 ignores any fingerprint the request holds.
    Gdiplus::Bitmap* fingerprint = request.appType == 0 ? nullptr : request.fingerprint;
    ComposedPicture composed;
    if (!ComposePicture(canvas, fingerprint, request.picture, &composed) || !composed.picture()) {
        Box(request, kCompositionFailedText, MB_ICONEXCLAMATION);
        return false;
    }

    const std::wstring path =
        request.picturePath.empty() ? SignaturePicturePath() : request.picturePath;
    // Encoded in memory, sealed there, and written once: the file is replaced only by the
    // finished picture.
    std::vector<uint8_t> png;
    // An empty path and a failed encode show the same box as a failed write.
    if (path.empty() || !EncodePicture(composed.picture(), kPictureFormatPng, &png)) {
        Box(request, kPictureNotSavedText, MB_ICONEXCLAMATION);
        return false;
    }
    // Only a picture with ink has a pen's record; without a key the picture stays as encoded.
    if (request.evidenceKey && canvas) SealPicture(request, hold.target, *canvas, composed, &png);
    std::wstring reason;
    if (!ReplaceFileWith(path, png, &reason)) {
        Log(request, L"[Picture] " + path + L" could not be written (" + reason + L").\r\n");
        Box(request, kPictureNotSavedText, MB_ICONEXCLAMATION);
        return false;
    }

    bool inserted = false;
    // The kind is read before Hand empties the hold. A kind with no branch here leaves inserted
    // false, so the run ends false with no box.
    const int32_t kind = hold.target.kind;
    try {
        if (kind == OfficeTargetKind::Word) {
            COWordEx host(hold.Hand());
            inserted = host.InsertPicture(path, request.autoFit, composed.width, composed.height);
        } else if (kind == OfficeTargetKind::Excel) {
            COExcelEx host(hold.Hand());
            inserted = host.InsertPicture(path, request.autoFit, composed.width, composed.height);
        } else if (kind == OfficeTargetKind::PowerPoint || kind == OfficeTargetKind::PowerPoint12) {
            COPptEx host(hold.Hand(), kind);
            inserted = host.InsertPicture(path, request.autoFit, composed.width, composed.height);
        }
    } catch (const AutomationError& error) {
        // The host is gone with its references; the ink stays for another try.
        DebugLog(L"[Office] automation error 0x%08lx: %ls\r\n",
                 static_cast<unsigned long>(error.Code()), error.Description().c_str());
        Box(request, error.Description(), MB_ICONSTOP);
        return false;
    }

    // A host that returns false ends the run with the ink kept.
    if (!inserted) return false;
    // Whatever went into the picture, the next signature starts on an empty canvas.
    if (request.canvas) request.canvas->ClearCanvas();
    return true;
}
