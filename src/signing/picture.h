// The signature picture: the ink cropped with a margin and scaled back to screen size, an
// optional time stamp under it and an optional fingerprint over it, saved as a file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "signing/ink/composition.h"

namespace Gdiplus {
class Bitmap;
class Image;
}  // namespace Gdiplus
class CStrokeCanvas;

struct PictureOptions {
    bool timeStamp = false;
    uint32_t penColor = 0;       // COLORREF 0x00BBGGRR, for the time stamp
    std::wstring timeStampText;  // empty: the local time now, "%Y-%m-%d %H:%M:%S"
};

// A composed picture and the size it is inserted at.
class ComposedPicture {
public:
    ComposedPicture();
    ~ComposedPicture();
    ComposedPicture(ComposedPicture&&) noexcept;
    ComposedPicture& operator=(ComposedPicture&&) noexcept;

    Gdiplus::Bitmap* picture() const { return picture_.get(); }
    int width = 0;  // insertion size handed to the host's InsertPicture
    int height = 0;
    PictureLayout layout;

private:
    friend bool ComposePicture(CStrokeCanvas*, Gdiplus::Bitmap*, const PictureOptions&,
                               ComposedPicture*);
    std::unique_ptr<Gdiplus::Bitmap> picture_;
};

// Composes the picture. `canvas` null means no canvas picture (fingerprint only); with a
// canvas its inkBounds are widened by the margin and stored back first. False, with `out`
// empty, when there is nothing to compose or a drawing step fails. GDI+ must be started.
bool ComposePicture(CStrokeCanvas* canvas, Gdiplus::Bitmap* fingerprint,
                    const PictureOptions& options, ComposedPicture* out);

enum PictureFormat {
    kPictureFormatPng = 0,   // "image/png", the one used
    kPictureFormatBmp = 1,   // "image/bmp"
    kPictureFormatJpeg = 2,  // "image/jpeg"
    kPictureFormatGif = 3,   // "image/gif"
    kPictureFormatSvg = 4,   // "image/svg" (no such encoder: always fails)
};

// Saves with the encoder whose MIME type is the format's. False when the picture or path is
// missing, the format is unknown or has no encoder, or the save fails.
bool SavePicture(Gdiplus::Image* picture, const wchar_t* path, int format);

// The same encoding into memory: the bytes the file would hold. False, with `bytes` empty, on
// the same refusals as SavePicture.
bool EncodePicture(Gdiplus::Image* picture, int format, std::vector<uint8_t>* bytes);

// Writes `bytes` as the file at `path`: written completely beside it first ("PATH.sealing")
// and then put in its place, so that a failure leaves the file as it was. False with a reason.
bool ReplaceFileWith(const std::wstring& path, const std::vector<uint8_t>& bytes,
                     std::wstring* reason);
// The time stamp's text: `when` (seconds since 1970, UTC) as local time in "%Y-%m-%d %H:%M:%S";
// empty when it cannot be converted.
std::wstring LocalTimeText(std::time_t when);
// Where the time stamp takes "now" from: the system clock unless another was set (null: the
// system's again), as tests do to print a time they know.
using StampClock = std::time_t (*)();
void SetStampClock(StampClock clock);

// "<working directory>\pic\sign.png"; empty when the working directory cannot be read.
std::wstring SignaturePicturePath();
