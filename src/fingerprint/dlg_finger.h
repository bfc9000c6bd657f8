// The fingerprint dialog: the small window, owned by the signing window, in which the user
// presses a finger on the scanner, sees the fingerprint appear in red and confirms it. It
// drives one capture engine and hands the confirmed picture to its owner.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/ui/dialog.h"
#include "devices/adapters.h"
#include "fingerprint/finger_layout.h"
#include "fingerprint/fingerprint_capture.h"

namespace Gdiplus {
class Bitmap;
}

// What the fingerprint dialog needs from the window that owns it.
class IFingerprintOwner {
public:
    virtual ~IFingerprintOwner() = default;
    // Composes and inserts the picture with the fingerprint (no canvas picture is passed;
    // the owner adds its own signature where the signature type wants one). True when the
    // picture was inserted.
    virtual bool DeliverFingerprint(Gdiplus::Bitmap* fingerprint) = 0;
    // The desktop rectangle of the pen display's own screen; empty when there is none.
    virtual ScreenRect LocatePadScreen() = 0;
    // A YZ pad with a screen is connected: the dialog then registers its buttons with it.
    virtual bool YzPadHasScreen() = 0;
    // Registers `count` zones (fractions of the pad screen) for `dialog`; 0 removes them.
    // A tap on zone n comes back to `dialog` as WM_SIGN_KEY_ACTION n + 1.
    virtual void RegisterYzZones(HWND dialog, int count, const velqorn::PadRectF* zones) = 0;
    // The shown dialog has moved or changed its size (its buttons are elsewhere now): pads
    // whose zones the owner sets for the dialog take the new places.
    virtual void FingerprintDialogMoved() = 0;
    // The dialog is being hidden (it no longer counts as shown): pads whose zones the owner
    // set for it take them back at once.
    virtual void FingerprintDialogHidden() = 0;
};

// The fingerprint picture as the dialog hands it over.
struct FingerprintPicture {
    Gdiplus::Bitmap* picture = nullptr;  // owned by the dialog
    int x = 0, y = 0, width = 0, height = 0;
    bool ready = false;
};

class CDlgFinger : public ui::Dialog {
public:
    // The engine is made at once, over the scanner libraries in `scannerFolder` (empty: the
    // program's folder), and reports to this dialog only while it is shown.
    explicit CDlgFinger(IFingerprintOwner& owner, const std::wstring& scannerFolder = L"");
    // For tests: an engine of the caller's.
    CDlgFinger(IFingerprintOwner& owner, std::unique_ptr<fingerprint::FingerprintCapture> engine);
    ~CDlgFinger() override;

    // Keeps the texts for every later lookup; caption "sts_cap_ing" and the button texts.
    void UseTexts(const TextTable& texts);
    // The engine's quality threshold from "fp_quality".
    void UseSettings(const SettingValues& values);
    // With a complete fingerprint (the capture has ended with one at the quality wanted):
    // the preview picture and (0, 0, image width, height).
    FingerprintPicture GetFingerprintPicture();
    // The same for a delivery by the owner: the capture is stopped when the picture is
    // taken. After a successful insertion the owner calls FingerprintDelivered, so that the
    // next signature gets a fingerprint of its own.
    FingerprintPicture TakeFingerprintPicture();
    void FingerprintDelivered();
    // Shown, and not in the middle of being hidden.
    bool IsShown() const;

    // The user's actions (buttons, pad keys).
    void Recapture();
    void Confirm();
    void Close();

    // How notices are shown (text, modal, 2500 ms). Empty: the timed message window.
    void SetNoticeHandler(std::function<void(const std::wstring&)> handler) {
        noticeHandler_ = std::move(handler);
    }

    fingerprint::FingerprintCapture& engine() { return *engine_; }
    bool fingerprintReady() const { return fingerprintReady_; }
    PixelSize previewSize() const { return PixelSize{previewWidth_, previewHeight_}; }
    // How many captures showings have started (one per showing at most).
    int capturesStartedOnShow() const { return capturesStartedOnShow_; }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id, int notifyCode, HWND control) override;
    void OnOK() override {}  // Enter does nothing
    void OnCancel() override { Close(); }
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    bool PreTranslateMessage(MSG* msg) override;

private:
    // What the caption says.
    enum class Status { Capturing, Captured, NoScanner, Failed };
    // The preview control draws its surface whenever it paints.
    class PreviewControl : public ui::Control {
    public:
        explicit PreviewControl(CDlgFinger& dialog) : dialog_(dialog) {}

    protected:
        bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    private:
        CDlgFinger& dialog_;
    };

    void ShowStatus(Status status);
    // The capture has ended with a fingerprint: what OK and the owner may take.
    bool CaptureComplete() const;
    void StartCaptureOnShow();
    void OnEngineEvent(WPARAM event, LPARAM generation);
    void OnShowWindow(bool shown);
    void OnTimer(UINT_PTR id);
    void CreatePreview(int width, int height);
    void ReleasePreview();
    void ClearPreview();
    // Draws `image` when it has the preview's size; false otherwise.
    bool RenderPreview(const fingerprint::ImageSnapshot& image);
    void CopySurfaceToControl();
    fingerprint::FingerButtons ButtonSizes() const;
    int Dpi() const;
    void LayoutControls(int clientWidth);
    void PlaceWindow();
    void RegisterPadButtons();
    void RemovePadButtons();
    // After the dialog moved: its own pad buttons and those its owner sets follow it.
    void PadButtonsMoved();
    void ShowNotice(const std::wstring& text);
    const std::wstring& Text(const wchar_t* key);
    void EnableOk(bool enable);
    void EnableRecapture(bool enable);

    IFingerprintOwner& owner_;
    std::unique_ptr<fingerprint::FingerprintCapture> engine_;
    TextTable texts_;
    std::function<void(const std::wstring&)> noticeHandler_;

    HDC staticDC_ = nullptr;
    HDC memoryDC_ = nullptr;
    HBITMAP memoryBitmap_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
    std::vector<uint32_t> argb_;
    std::unique_ptr<Gdiplus::Bitmap> preview_;
    int previewWidth_ = 0;
    int previewHeight_ = 0;
    bool fingerprintReady_ = false;
    Status status_ = Status::Capturing;
    PreviewControl previewControl_{*this};

    bool startingOnShow_ = false;  // inside StartCaptureOnShow: a nested showing starts nothing
    bool showingNow_ = false;      // inside WM_SHOWWINDOW for a showing
    bool confirming_ = false;      // inside Confirm: a pad key cannot confirm again meanwhile
    bool hiding_ = false;          // inside WM_SHOWWINDOW for a hiding
    int capturesStartedOnShow_ = 0;
};
