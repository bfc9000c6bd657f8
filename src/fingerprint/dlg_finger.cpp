#include "fingerprint/dlg_finger.h"

#include <gdiplus.h>

#include "app/messages.h"
#include "fingerprint/dlg_finger_ids.h"
#include "fingerprint/fingerprint_host_win.h"
#include "signing/message_window.h"
#include "signing/window_layout_win.h"

using namespace fingerprint;

namespace {
constexpr UINT_PTR kZoneTimer = 1;  // registers the pad buttons once the dialog has settled
constexpr UINT kZoneDelayMs = 500;
constexpr int kNoticeMs = 2500;
constexpr int kRecaptureKey = 1;
constexpr int kConfirmKey = 2;
constexpr int kCloseKey = 3;
}  // namespace

CDlgFinger::CDlgFinger(IFingerprintOwner& owner, const std::wstring& scannerFolder)
    : CDlgFinger(owner, MakeFingerprintCapture(nullptr, scannerFolder)) {}

CDlgFinger::CDlgFinger(IFingerprintOwner& owner, std::unique_ptr<FingerprintCapture> engine)
    : ui::Dialog(IDD_FINGER_DIALOG), owner_(owner), engine_(std::move(engine)) {}

CDlgFinger::~CDlgFinger() {
    // The window goes first (its WM_DESTROY closes the scanner and releases the preview).
    Destroy();
    ReleasePreview();
}

// --- Texts, settings, the picture -------------------------------------------------------

const std::wstring& CDlgFinger::Text(const wchar_t* key) {
    auto it = texts_.find(key);
    if (it != texts_.end()) return it->second;
    static const std::wstring empty;
    return empty;
}

void CDlgFinger::UseTexts(const TextTable& texts) {
    texts_ = texts;
    if (!Hwnd()) return;
    // The caption says what is going on now, in the texts now in force: opening the shown
    // dialog again, or a change of language, captures nothing.
    ShowStatus(status_);
    SetItemText(IDC_FP_RECAPTURE, Text(L"opt_btn_recap").c_str());
    SetItemText(IDC_FP_CANCEL, Text(L"opt_btn_cancel").c_str());
    SetItemText(IDC_FP_OK, Text(L"opt_btn_ok").c_str());
}

void CDlgFinger::UseSettings(const SettingValues& values) {
    auto it = values.find(L"fp_quality");
    if (it != values.end()) engine_->SetQualityThreshold(it->second);
}

void CDlgFinger::ShowStatus(Status status) {
    status_ = status;
    const wchar_t* key = L"sts_cap_ing";
    switch (status) {
        case Status::Capturing:
            key = L"sts_cap_ing";
            break;
        case Status::Captured:
            key = L"sts_cap_success";
            break;
        case Status::NoScanner:
            key = L"sts_fpcap_dev_not_found";
            break;
        case Status::Failed:
            key = L"sts_fpcap_func_failed";
            break;
    }
    if (Hwnd()) SetWindowTextW(Hwnd(), Text(key).c_str());
}

bool CDlgFinger::CaptureComplete() const {
    // A frame below the quality wanted is shown while the capture goes on; only the
    // capture's end makes it the fingerprint.
    return fingerprintReady_ && preview_ && !engine_->IsBusy();
}

FingerprintPicture CDlgFinger::GetFingerprintPicture() {
    FingerprintPicture out;
    if (!CaptureComplete()) return out;
    out.picture = preview_.get();
    engine_->GetImageSize(&out.width, &out.height);
    out.ready = true;
    return out;
}

FingerprintPicture CDlgFinger::TakeFingerprintPicture() {
    const FingerprintPicture picture = GetFingerprintPicture();
    // Nothing of this capture may arrive while (or after) the picture goes into a document.
    if (picture.ready) engine_->StopCapture();
    return picture;
}

void CDlgFinger::FingerprintDelivered() {
    PostMessageW(Hwnd(), WM_CLOSE, 0, 0);
    fingerprintReady_ = false;
}

bool CDlgFinger::IsShown() const {
    return Hwnd() && IsWindowVisible(Hwnd()) && !hiding_;
}

void CDlgFinger::EnableOk(bool enable) {
    EnableWindow(Item(IDC_FP_OK), enable);
}
void CDlgFinger::EnableRecapture(bool enable) {
    EnableWindow(Item(IDC_FP_RECAPTURE), enable);
}

void CDlgFinger::ShowNotice(const std::wstring& text) {
    if (noticeHandler_) {
        noticeHandler_(text);
        return;
    }
    CKOMSGDialog notice;
    notice.SetMessage(text, kNoticeMs);
    notice.DoModal(Hwnd());
}

// --- Set-up and the preview -------------------------------------------------------------

bool CDlgFinger::OnInitDialog() {
    previewControl_.Attach(Hwnd(), IDC_FP_PICTURE);
    int width = 0, height = 0;
    engine_->GetImageSize(&width, &height);
    CreatePreview(width, height);
    EnableRecapture(true);
    EnableOk(false);
    return true;
}

void CDlgFinger::CreatePreview(int width, int height) {
    if (width <= 0 || height <= 0) return;
    previewWidth_ = width;
    previewHeight_ = height;
    HWND picture = Item(IDC_FP_PICTURE);
    staticDC_ = picture ? GetDC(picture) : nullptr;
    memoryDC_ = CreateCompatibleDC(staticDC_);
    if (memoryDC_) {
        memoryBitmap_ = staticDC_ ? CreateCompatibleBitmap(staticDC_, width, height) : nullptr;
        if (memoryBitmap_) previousBitmap_ = SelectObject(memoryDC_, memoryBitmap_);
    }
    argb_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFFFu);
    preview_ = std::make_unique<Gdiplus::Bitmap>(width, height, width * 4, PixelFormat32bppARGB,
                                                 reinterpret_cast<BYTE*>(argb_.data()));
    ClearPreview();
}

void CDlgFinger::ReleasePreview() {
    preview_.reset();
    argb_.clear();
    argb_.shrink_to_fit();
    if (memoryDC_) {
        if (previousBitmap_) SelectObject(memoryDC_, previousBitmap_);
        DeleteDC(memoryDC_);
    }
    if (memoryBitmap_) DeleteObject(memoryBitmap_);
    if (staticDC_) ReleaseDC(Item(IDC_FP_PICTURE), staticDC_);
    memoryDC_ = nullptr;
    memoryBitmap_ = nullptr;
    previousBitmap_ = nullptr;
    staticDC_ = nullptr;
}

void CDlgFinger::CopySurfaceToControl() {
    if (staticDC_ && memoryDC_)
        BitBlt(staticDC_, 0, 0, previewWidth_, previewHeight_, memoryDC_, 0, 0, SRCCOPY);
}

bool CDlgFinger::PreviewControl::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    // Whatever wiped the control (an erase of the dialog, a window passing over it), the
    // preview comes back from its surface.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Hwnd(), &ps);
    RECT client = {};
    GetClientRect(Hwnd(), &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (dialog_.memoryDC_)
        BitBlt(dc, 0, 0, dialog_.previewWidth_, dialog_.previewHeight_, dialog_.memoryDC_, 0, 0,
               SRCCOPY);
    EndPaint(Hwnd(), &ps);
    *result = 0;
    return true;
}

void CDlgFinger::ClearPreview() {
    if (!preview_) return;
    std::fill(argb_.begin(), argb_.end(), 0xFFFFFFFFu);
    if (memoryDC_) PatBlt(memoryDC_, 0, 0, previewWidth_, previewHeight_, WHITENESS);
    CopySurfaceToControl();
}

bool CDlgFinger::RenderPreview(const ImageSnapshot& image) {
    if (!preview_ || image.width != previewWidth_ || image.height != previewHeight_ ||
        image.pixels.size() != argb_.size())
        return false;
    RenderFingerprint(image.pixels.data(), image.width, image.height, image.source, argb_.data());
    if (staticDC_ && memoryDC_) {
        Gdiplus::Graphics graphics(memoryDC_);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        graphics.SetPageUnit(Gdiplus::UnitPixel);
        graphics.Clear(Gdiplus::Color(0xFFFFFFFF));
        graphics.DrawImage(preview_.get(), 0, 0, previewWidth_, previewHeight_);
        CopySurfaceToControl();
    }
    return true;
}

// --- Geometry ---------------------------------------------------------------------------

int CDlgFinger::Dpi() const {
    return EffectiveDpi(WindowDpi(Hwnd()));
}

FingerButtons CDlgFinger::ButtonSizes() const {
    FingerButtons b;
    b.recapture = ControlClientSize(Hwnd(), IDC_FP_RECAPTURE);
    b.cancel = ControlClientSize(Hwnd(), IDC_FP_CANCEL);
    b.ok = ControlClientSize(Hwnd(), IDC_FP_OK);
    return b;
}

void CDlgFinger::LayoutControls(int clientWidth) {
    const FingerLayout l =
        ComputeFingerLayout(clientWidth, FingerMetricsFor(Dpi()), previewSize(), ButtonSizes());
    auto move = [&](int id, const ScreenRect& r) {
        if (HWND control = Item(id))
            MoveWindow(control, r.left, r.top, r.Width(), r.Height(), TRUE);
    };
    move(IDC_FP_PICTURE, l.picture);
    move(IDC_FP_RECAPTURE, l.recapture);
    move(IDC_FP_CANCEL, l.cancel);
    move(IDC_FP_OK, l.ok);
}

void CDlgFinger::PlaceWindow() {
    const FingerMetrics m = FingerMetricsFor(Dpi());
    const PixelSize client = FingerClientSize(m, previewSize(), ButtonSizes());
    RECT frame = {0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(Hwnd(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(Hwnd(), GWL_EXSTYLE)));
    const PixelSize size{frame.right - frame.left, frame.bottom - frame.top};

    HWND parent = GetWindow(Hwnd(), GW_OWNER);
    ScreenRect nearest;
    const bool haveNearest = NearestWorkArea(parent ? parent : Hwnd(), &nearest);
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const ScreenRect area =
        ChooseFingerArea(owner_.LocatePadScreen(), haveNearest ? &nearest : nullptr,
                         ScreenRect{work.left, work.top, work.right, work.bottom});
    ScreenRect parentRect;
    RECT p;
    const bool withParent = parent && GetWindowRect(parent, &p);
    if (withParent) parentRect = ScreenRect{p.left, p.top, p.right, p.bottom};
    const PixelPoint at = PlaceFingerWindow(size, withParent ? &parentRect : nullptr, area, m.gap);
    // A display change while the dialog is hidden re-places it without showing it: a
    // showing must come with its capture.
    const UINT show = IsWindowVisible(Hwnd()) || showingNow_ ? SWP_SHOWWINDOW : SWP_NOACTIVATE;
    SetWindowPos(Hwnd(), HWND_TOPMOST, at.x, at.y, size.cx, size.cy, show);
}

void CDlgFinger::RegisterPadButtons() {
    if (!owner_.YzPadHasScreen()) return;
    const ScreenRect area = owner_.LocatePadScreen();
    if (area.IsEmpty()) return;
    velqorn::PadRectF zones[3];
    const int ids[3] = {IDC_FP_RECAPTURE, IDC_FP_OK, IDC_FP_CANCEL};
    for (int i = 0; i < 3; ++i) {
        const NormalisedRect n = FractionOfArea(ControlWindowRect(Hwnd(), ids[i]), area);
        zones[i] = velqorn::PadRectF{n.left, n.top, n.right, n.bottom};
    }
    owner_.RegisterYzZones(Hwnd(), 3, zones);
}

void CDlgFinger::PadButtonsMoved() {
    RegisterPadButtons();
    owner_.FingerprintDialogMoved();
}

void CDlgFinger::RemovePadButtons() {
    if (owner_.YzPadHasScreen()) owner_.RegisterYzZones(Hwnd(), 0, nullptr);
}

// --- The user's actions -----------------------------------------------------------------

void CDlgFinger::StartCaptureOnShow() {
    // Placing the dialog shows it from within its own WM_SHOWWINDOW; one showing starts
    // one capture.
    if (startingOnShow_ || engine_->IsBusy()) return;
    startingOnShow_ = true;
    fingerprintReady_ = false;
    EnableOk(false);
    EnableRecapture(true);
    PlaceWindow();
    ClearPreview();
    engine_->SetNotifyWindow(Hwnd());
    engine_->OpenScanner();
    if (engine_->StartCapture()) {
        ++capturesStartedOnShow_;
        ShowStatus(Status::Capturing);
        EnableRecapture(true);
    } else {
        ShowStatus(Status::Failed);
        ShowNotice(Text(L"sts_fpcap_func_failed"));
        EnableOk(false);
        EnableRecapture(true);
        engine_->CloseScanner();
    }
    startingOnShow_ = false;
}

void CDlgFinger::Recapture() {
    if (engine_->IsBusy()) engine_->StopCapture();
    fingerprintReady_ = false;
    ShowStatus(Status::Capturing);
    EnableRecapture(true);
    EnableOk(false);
    ClearPreview();
    if (!engine_->IsScannerOpen()) engine_->OpenScanner();
    if (!engine_->StartCapture()) ShowStatus(Status::Failed);
    EnableRecapture(true);
    EnableOk(false);
}

void CDlgFinger::Confirm() {
    // The notices below run a modal loop in which pad keys keep arriving; a second confirm
    // would deliver (or warn) again from inside the first.
    if (confirming_) return;
    confirming_ = true;
    if (!CaptureComplete()) {
        ShowNotice(Text(L"sts_fpcap_first"));
    } else {
        engine_->StopCapture();
        if (owner_.DeliverFingerprint(preview_.get())) FingerprintDelivered();
    }
    confirming_ = false;
}

void CDlgFinger::Close() {
    KillTimer(kZoneTimer);
    RemovePadButtons();
    fingerprintReady_ = false;
    engine_->CloseScanner();
    EnableOk(false);
    ClearPreview();
    ShowWindow(Hwnd(), SW_HIDE);
}

// --- Messages ---------------------------------------------------------------------------

void CDlgFinger::OnCommand(int id, int notifyCode, HWND control) {
    switch (id) {
        case IDC_FP_RECAPTURE:
            Recapture();
            break;
        case IDC_FP_CANCEL:
            Close();
            break;
        case IDC_FP_OK:
            Confirm();
            break;
        default:
            ui::Dialog::OnCommand(id, notifyCode, control);
            break;
    }
}

void CDlgFinger::OnEngineEvent(WPARAM event, LPARAM generation) {
    if (!engine_->IsCurrentGeneration(static_cast<uint32_t>(generation))) return;
    switch (event) {
        case kFpNewImage: {
            fingerprintReady_ = true;
            // Size, source and pixels of one image; a new size rebuilds the preview first.
            const ImageSnapshot image = engine_->SnapshotImage();
            if (image.width != previewWidth_ || image.height != previewHeight_) {
                ReleasePreview();
                CreatePreview(image.width, image.height);
                PlaceWindow();
                RECT client = {};
                GetClientRect(Hwnd(), &client);
                LayoutControls(client.right);
                PadButtonsMoved();
                // The controls moved within a smaller window: draw it all anew, so that no
                // part of the earlier picture stays over the buttons.
                RedrawWindow(Hwnd(), nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            }
            RenderPreview(image);
            break;
        }
        case kFpComplete:
            ShowStatus(Status::Captured);
            EnableRecapture(true);
            EnableOk(true);
            break;
        case kFpNoScanner:
            fingerprintReady_ = false;
            ShowStatus(Status::NoScanner);
            EnableRecapture(true);
            EnableOk(false);
            break;
        case kFpFailed:
            fingerprintReady_ = false;
            ShowStatus(Status::Failed);
            EnableRecapture(true);
            EnableOk(false);
            break;
        default:
            break;
    }
}

void CDlgFinger::OnShowWindow(bool shown) {
    if (shown) {
        showingNow_ = true;
        StartCaptureOnShow();
        showingNow_ = false;
        SetTimer(kZoneTimer, kZoneDelayMs);
        return;
    }
    // From here on the dialog no longer counts as shown: a pad key still under way does
    // nothing, and the owner gives the pad zones it set for the dialog back at once.
    hiding_ = true;
    KillTimer(kZoneTimer);
    RemovePadButtons();
    engine_->CloseScanner();
    owner_.FingerprintDialogHidden();
    hiding_ = false;
}

void CDlgFinger::OnTimer(UINT_PTR id) {
    KillTimer(id);
    if (id == kZoneTimer) RegisterPadButtons();
}

bool CDlgFinger::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_FP_EVENT:
            OnEngineEvent(wParam, lParam);
            return true;
        case WM_SIGN_KEY_ACTION:
            // A tap on a zone that was the hidden dialog's own starts or confirms nothing.
            if (!IsShown()) return true;
            if (wParam == kRecaptureKey) Recapture();
            if (wParam == kConfirmKey) Confirm();
            if (wParam == kCloseKey) Close();
            return true;
        case WM_SHOWWINDOW:
            *result = DefWindowProcW(Hwnd(), message, wParam, lParam);
            OnShowWindow(wParam != FALSE);
            return true;
        case WM_TIMER:
            OnTimer(wParam);
            return false;
        case WM_NCXBUTTONDOWN:
            RegisterPadButtons();
            return false;
        case WM_NCLBUTTONDOWN:
            if (wParam != HTCAPTION) return false;
            // The drag runs inside the default handling; the zones then follow the dialog.
            *result = DefWindowProcW(Hwnd(), message, wParam, lParam);
            PadButtonsMoved();
            return true;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_MINIMIZE) RemovePadButtons();
            return false;
        case WM_SIZE:
            LayoutControls(LOWORD(lParam));
            return false;
        case WM_DISPLAYCHANGE:
            PlaceWindow();
            // The buttons are somewhere else on the (new) screens now.
            if (IsShown()) PadButtonsMoved();
            return false;
        case WM_PAINT: {
            // The dialog draws nothing of its own: its controls paint themselves, the
            // preview from its surface.
            PAINTSTRUCT ps;
            BeginPaint(Hwnd(), &ps);
            EndPaint(Hwnd(), &ps);
            *result = 0;
            return true;
        }
        default:
            return false;
    }
}

bool CDlgFinger::PreTranslateMessage(MSG* msg) {
    // Enter does nothing here. The dialog manager would turn it into a click on the focused
    // button, re-capture by default, and throw a finished fingerprint away.
    return (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN &&
           Hwnd() && (msg->hwnd == Hwnd() || IsChild(Hwnd(), msg->hwnd));
}

void CDlgFinger::OnDestroy() {
    KillTimer(kZoneTimer);
    RemovePadButtons();
    fingerprintReady_ = false;
    engine_->CloseScanner();
    engine_->SetNotifyWindow(nullptr);
    ReleasePreview();
}
