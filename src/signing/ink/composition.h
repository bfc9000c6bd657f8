// Geometry of the signature picture: the crop of the ink with its margin, the picture's size,
// where the signature, the fingerprint and the time stamp go, and the size the document gets.
// Platform-neutral; the pixels are put together in picture.cpp.
#pragma once

#include <cstdint>

#include "signing/ink/ink_types.h"

constexpr int kInkMargin = 8;              // canvas pixels added around the ink
constexpr int kStampMinWidth = 270;        // picture width at least this with a time stamp
constexpr int kStampExtraHeight = 40;      // added to the picture's height for the time stamp
constexpr int kStampBoxHeight = 34;        // the time stamp's layout box
constexpr int kStampGap = 3;               // between the signature and the time stamp box
constexpr float kInsertionDivisor = 2.4f;  // canvas pixels per inserted pixel, non-UG05 pads
constexpr float kPictureDpi = 200.0f;      // resolution of unstamped pictures
constexpr float kCanvasDpi = 288.0f;       // resolution of the canvas bitmap
constexpr float kStampFontPoints = 18.0f;
constexpr const wchar_t* kStampFontFamily = L"\u5b8b\u4f53";  // SimSun
constexpr const wchar_t* kStampFormat = L"%Y-%m-%d %H:%M:%S";
constexpr int kFingerprintInsertionDivisor = 4;

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PixelRect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

enum class PictureCase {
    None,                  // nothing to compose
    Signature,             // A: ink only
    StampedSignature,      // B: ink and time stamp
    Fingerprint,           // C: fingerprint only
    SignatureFingerprint,  // D: ink and fingerprint, time stamp optional
};

struct PictureLayout {
    PictureCase kind = PictureCase::None;
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool pictureDpi200 = false;  // 200 dpi instead of the default resolution
    bool highQuality = true;     // filtered scaling of the ink (case D draws with plain bilinear)
    PixelRect inkSource;         // region of the canvas (empty when no ink is drawn)
    PixelRect inkTarget;
    PixelRect fingerprintTarget;  // empty when no fingerprint is drawn
    bool stamped = false;
    PixelRect stampBox;
    int insertWidth = 0;  // the size the document gets
    int insertHeight = 0;
};

struct PictureRequest {
    bool withInk = false;  // the canvas picture takes part
    InkBox inkBounds = kEmptyInkBox;
    int canvasWidth = 0;
    int canvasHeight = 0;
    int activeDevice = 0;  // UG05: no scaling
    bool timeStamp = false;
    bool withFingerprint = false;
    int fingerprintWidth = 0;
    int fingerprintHeight = 0;
};

// Widens the ink box by the margin, clamped to the canvas (it is stored back: every further
// composition widens it again). An empty box is left as it is.
InkBox WidenInkBox(const InkBox& box, int canvasWidth, int canvasHeight);

// The layout for a request whose inkBounds are already widened. kind None when the request
// cannot give a picture (no ink box, a picture of no pixels, nothing to draw).
PictureLayout LayOutPicture(const PictureRequest& request);
