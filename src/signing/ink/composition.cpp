/*
 * Computes the geometry of the signature picture from a PictureRequest. WidenInkBox adds the
 * margin to the ink box, and its result is what LayOutPicture expects in inkBounds. LayOutPicture
 * picks one of four cases by whether ink, a fingerprint and a time stamp take part. For that case
 * it fills in the picture's size, the canvas region to copy, the targets for ink, fingerprint and
 * stamp, and the size the document gets. All results are whole pixels, truncated from float
 * products.
 */
#include "signing/ink/composition.h"

#include <algorithm>

namespace {

inline int Truncate(float value) {
    return static_cast<int>(Float32(value));
}

// The widened edges are computed in int64 so that subtracting or adding the margin cannot overflow
// near the int32 limits.
inline int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

}  // namespace

InkBox WidenInkBox(const InkBox& box, int canvasWidth, int canvasHeight) {
    // Under the header's rule, a box with negative width or height means no ink.
    if (box.Width() < 0 || box.Height() < 0) return box;  // no ink: nothing to widen
    InkBox wide;
    // The margin is clamped to the canvas. On an 800-wide canvas, minX 5 becomes 0 and maxX 795
    // becomes 800, rather than -3 and 803.
    wide.minX = ClampToInt32(std::max<int64_t>(int64_t{box.minX} - kInkMargin, 0));
    wide.minY = ClampToInt32(std::max<int64_t>(int64_t{box.minY} - kInkMargin, 0));
    wide.maxX = ClampToInt32(std::min<int64_t>(int64_t{box.maxX} + kInkMargin, canvasWidth));
    wide.maxY = ClampToInt32(std::min<int64_t>(int64_t{box.maxY} + kInkMargin, canvasHeight));
    return wide;
}

PictureLayout LayOutPicture(const PictureRequest& request) {
    PictureLayout layout;
    // A fingerprint without positive dimensions is treated as absent.
    const bool fingerprint =
        request.withFingerprint && request.fingerprintWidth > 0 && request.fingerprintHeight > 0;
    const float inkScale = InkScaleFor(request.activeDevice);
    const float s = Float32(1.0f / inkScale);
    const int fw = request.fingerprintWidth;
    const int fh = request.fingerprintHeight;

    if (!request.withInk) {
        if (!fingerprint) return layout;
        // Fingerprint alone: copied 1:1, inserted at a quarter of its size.
        layout.kind = PictureCase::Fingerprint;
        layout.pictureWidth = fw;
        layout.pictureHeight = fh;
        layout.pictureDpi200 = true;
        layout.fingerprintTarget = {0, 0, fw, fh};
        // Fingerprint-only insertion is a quarter of the picture, never below 1 pixel: 256 x 360
        // gives 64 x 90.
        layout.insertWidth = std::max(fw / kFingerprintInsertionDivisor, 1);
        layout.insertHeight = std::max(fh / kFingerprintInsertionDivisor, 1);
        return layout;
    }

    const InkBox& box = request.inkBounds;
    const int bw = box.Width();
    const int bh = box.Height();
    if (bw <= 0 || bh <= 0) return layout;
    layout.inkSource = {box.minX, box.minY, bw, bh};
    // The picture size is the ink box divided by the ink scale, truncated. With a scale of 1.4, a
    // box 280 wide gives 200.
    const int dw = Truncate(static_cast<float>(bw) * s);
    const int dh = Truncate(static_cast<float>(bh) * s);
    // A very small box can truncate to zero pixels, which also yields kind None.
    if (dw <= 0 || dh <= 0) return layout;

    if (!fingerprint) {
        if (!request.timeStamp) {
            layout.kind = PictureCase::Signature;
            layout.pictureWidth = dw;
            layout.pictureHeight = dh;
            layout.pictureDpi200 = true;
            layout.inkTarget = {0, 0, dw, dh};
            // The document gets the ink at 1 / 2.4 of its canvas size (1:1 for the UG05).
            const float d = request.activeDevice == kInkDeviceUg05 ? 1.0f : kInsertionDivisor;
            layout.insertWidth = Truncate(static_cast<float>(bw) / d);
            layout.insertHeight = Truncate(static_cast<float>(bh) / d);
            return layout;
        }
        layout.kind = PictureCase::StampedSignature;
        // With a stamp, the picture is at least 270 wide and the ink is centred horizontally. For
        // ink of 200 x 100, the picture is 270 x 140, the ink sits at x 35, and the stamp box
        // spans y 103 to 137 of the 40 added rows.
        layout.pictureWidth = std::max(dw, kStampMinWidth);
        layout.pictureHeight = dh + kStampExtraHeight;
        layout.inkTarget = {(layout.pictureWidth - dw) / 2, 0, dw, dh};
        layout.stamped = true;
        layout.stampBox = {0, dh + kStampGap, layout.pictureWidth, kStampBoxHeight};
        // Unlike case A, the picture keeps the default resolution and the insertion size is the
        // whole picture divided by the ink scale.
        layout.insertWidth = Truncate(static_cast<float>(layout.pictureWidth) / inkScale);
        layout.insertHeight = Truncate(static_cast<float>(layout.pictureHeight) / inkScale);
        return layout;
    }

    // Ink and fingerprint: the larger sets the area, both are centred in it.
    layout.kind = PictureCase::SignatureFingerprint;
    layout.highQuality = false;
    // The area is the larger of the fingerprint and the scaled ink in each direction. The stamp
    // rows are added below the area, so vertical centring uses areaHeight, not height.
    const int areaWidth = std::max(fw, Truncate(static_cast<float>(bw) / inkScale));
    const int areaHeight = std::max(fh, Truncate(static_cast<float>(bh) / inkScale));
    const int width = request.timeStamp ? std::max(areaWidth, kStampMinWidth) : areaWidth;
    const int height = request.timeStamp ? areaHeight + kStampExtraHeight : areaHeight;
    layout.pictureWidth = width;
    layout.pictureHeight = height;
    layout.inkTarget = {(width - dw) / 2, (areaHeight - dh) / 2, dw, dh};
    // The fingerprint's drawn width is about its own width, capped at the picture's width. Its
    // height comes from that width and the aspect ratio, so the fingerprint is never distorted.
    const float ratio = Float32(static_cast<float>(fw) / static_cast<float>(fh));
    const int fdw =
        Truncate(std::min(static_cast<float>(width), Float32(static_cast<float>(fh) * ratio)));
    const int fdh = Truncate(static_cast<float>(fdw) / ratio);
    layout.fingerprintTarget = {(width - fdw) / 2, (areaHeight - fdh) / 2, fdw, fdh};
    if (request.timeStamp) {
        layout.stamped = true;
        // Measured from the bottom: with height = areaHeight + 40, the stamp box starts 3 rows
        // below the area, as in case B.
        layout.stampBox = {0, height - (kStampBoxHeight + kStampGap), width, kStampBoxHeight};
    }
    // In this case the document gets the picture at its own pixel size.
    layout.insertWidth = width;
    layout.insertHeight = height;
    return layout;
}
