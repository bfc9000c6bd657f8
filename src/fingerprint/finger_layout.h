// Geometry and colouring of the fingerprint dialog: its scaled margins, where the preview
// and the three buttons go, on which side of the signing window it opens, how the grey
// scanner image becomes the red fingerprint picture, and its buttons as pad-screen zones.
// Platform-neutral; dlg_finger.cpp applies it to the real dialog.
#pragma once

#include <cstdint>

#include "fingerprint/fingerprint_capture.h"  // ImageSource
#include "signing/window_layout.h"            // PixelSize, ScreenRect, NormalisedRect

namespace fingerprint {

// Design values at 96 dpi scaled to the dialog's dpi (96 when unknown or not positive),
// rounded to nearest: m0 side margin, m1 above the preview, m2 preview to buttons, m3
// between buttons, m4 below the buttons; `gap` between the dialog and the signing window.
struct FingerMetrics {
    int m0 = 12;
    int m1 = 8;
    int m2 = 10;
    int m3 = 6;
    int m4 = 8;
    int gap = 12;
};
FingerMetrics FingerMetricsFor(int dpi);

// Client sizes of the three buttons: re-capture (205), cancel (203), OK (201).
struct FingerButtons {
    PixelSize recapture;
    PixelSize cancel;
    PixelSize ok;
};

// The client size the preview and the button row need.
PixelSize FingerClientSize(const FingerMetrics& m, PixelSize preview, const FingerButtons& b);

// Where the controls go for a client width, in client coordinates.
struct FingerLayout {
    ScreenRect picture;  // 207
    ScreenRect recapture;
    ScreenRect cancel;
    ScreenRect ok;
};
FingerLayout ComputeFingerLayout(int clientWidth, const FingerMetrics& m, PixelSize preview,
                                 const FingerButtons& b);

// The area the dialog is kept in: the pad's screen when there is one, else the work area of
// the monitor nearest to the signing window (null when none answered), else the primary one.
ScreenRect ChooseFingerArea(const ScreenRect& padScreen, const ScreenRect* nearestWorkArea,
                            const ScreenRect& primaryWorkArea);

// Top-left corner of a dialog of `size` in `area`: beside the parent window (right of it,
// else left, else on the side with more room), vertically centred on it; without a parent
// centred in the area; then kept inside the area (aligned to its top-left when too big).
struct PixelPoint {
    int x = 0;
    int y = 0;
};
PixelPoint PlaceFingerWindow(PixelSize size, const ScreenRect* parent, const ScreenRect& area,
                             int gap);

// One grey scanner pixel as an ARGB pixel (0xAARRGGBB) of the fingerprint picture: ZAZ288
// images are two-level (dark is ridge: opaque red), LIVESCAN images grey levels (the darker,
// the more opaque the red; faint pixels transparent).
uint32_t FingerprintPixel(uint8_t grey, ImageSource source);
// The whole picture: `grey` and `argb` are width × height pixels, rows top first.
void RenderFingerprint(const uint8_t* grey, int width, int height, ImageSource source,
                       uint32_t* argb);

// A rectangle as fractions of a pad screen's own width and height, from its top-left corner.
// An empty area gives zeros.
NormalisedRect FractionOfArea(const ScreenRect& rect, const ScreenRect& area);

}  // namespace fingerprint
