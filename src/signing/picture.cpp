/*
 * Builds the signature picture and turns it into file bytes. ComposePicture gathers the canvas's
 * widened ink box and the fingerprint's pixels into a request and lets LayOutPicture choose sizes
 * and targets. It then blends both images into a zeroed ARGB buffer, copies that buffer into a
 * GDI+ bitmap, and draws the time stamp onto the bitmap last. SavePicture and EncodePicture share
 * one encoder lookup by MIME type, and ReplaceFileWith puts encoded bytes in place through a
 * temporary file. The stamp's "now" comes from a process-wide clock pointer that SetStampClock
 * replaces.
 */
#include "signing/picture.h"

#include <gdiplus.h>

#include <ctime>
#include <cwchar>
#include <vector>

#include "signing/canvas.h"
#include "signing/ink/raster.h"
#include "signing/ink/resample.h"

// The special members are defaulted here rather than in the header because the unique_ptr to
// Gdiplus::Bitmap needs the complete type, which only this file includes, wherever it is destroyed
// or reassigned.
ComposedPicture::ComposedPicture() = default;
ComposedPicture::~ComposedPicture() = default;
ComposedPicture::ComposedPicture(ComposedPicture&&) noexcept = default;
ComposedPicture& ComposedPicture::operator=(ComposedPicture&&) noexcept = default;

namespace {

// A GDI+ picture's pixels in our layout (non-premultiplied ARGB, top-down), whatever its format.
bool ReadPixels(Gdiplus::Bitmap* bitmap, std::vector<uint8_t>* pixels, int* width, int* height) {
    *width = static_cast<int>(bitmap->GetWidth());
    *height = static_cast<int>(bitmap->GetHeight());
    // A picture reporting no pixels is refused before any buffer is allocated or locked.
    if (*width <= 0 || *height <= 0) return false;
    // The buffer is sized and zeroed before the lock, for example 100 × 50 pixels gives 20,000
    // bytes.
    pixels->assign(static_cast<size_t>(*width) * *height * 4, 0);
    Gdiplus::Rect rect(0, 0, *width, *height);
    Gdiplus::BitmapData data = {};
    data.Width = *width;
    data.Height = *height;
    data.Stride = *width * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = pixels->data();
    // With ImageLockModeUserInputBuf, GDI+ converts into our buffer at Scan0 instead of its own,
    // whatever the source format; both the lock and the unlock must report Ok for a true answer.
    return bitmap->LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                            PixelFormat32bppARGB, &data) == Gdiplus::Ok &&
           bitmap->UnlockBits(&data) == Gdiplus::Ok;
}

// Shared by every composition in the process; SetStampClock is the only writer.
StampClock g_stampClock = nullptr;  // null: the system's

std::time_t StampNow() {
    return g_stampClock ? g_stampClock() : std::time(nullptr);
}

// The time stamp line: centred both ways in `box`, SimSun 18 pt, anti-aliased grid-fit, in the
// pen colour.
bool DrawTimeStamp(Gdiplus::Bitmap* picture, const PixelRect& box, uint32_t penColor,
                   const std::wstring& text) {
    // The Graphics draws straight onto the finished bitmap, so the text lies over whatever ink or
    // fingerprint was already copied in.
    Gdiplus::Graphics graphics(picture);
    if (graphics.GetLastStatus() != Gdiplus::Ok) return false;
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    Gdiplus::FontFamily family(kStampFontFamily);
    // A machine without SimSun still gets a time stamp, in the generic serif face.
    const Gdiplus::FontFamily* use = &family;
    if (family.GetLastStatus() != Gdiplus::Ok) use = Gdiplus::FontFamily::GenericSerif();
    // The size is in points, so the pixel height follows the bitmap's resolution, which
    // ComposePicture sets before calling here when the layout asks for it.
    Gdiplus::Font font(use, kStampFontPoints, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    if (font.GetLastStatus() != Gdiplus::Ok) return false;
    // The pen colour arrives as a COLORREF and is turned into the ARGB value GDI+ brushes take.
    const uint32_t argb = ArgbFromColorref(penColor);
    Gdiplus::SolidBrush brush(Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)));
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const Gdiplus::RectF layout(static_cast<float>(box.x), static_cast<float>(box.y),
                                static_cast<float>(box.width), static_cast<float>(box.height));
    // The length is passed explicitly, so the whole wstring is drawn without relying on a
    // terminator.
    return graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layout, &format,
                               &brush) == Gdiplus::Ok;
}

// An unknown format gives null, which FindEncoderOf treats as a refusal.
const wchar_t* MimeTypeOf(int format) {
    switch (format) {
        case kPictureFormatPng: return L"image/png";
        case kPictureFormatBmp: return L"image/bmp";
        case kPictureFormatJpeg: return L"image/jpeg";
        case kPictureFormatGif: return L"image/gif";
        case kPictureFormatSvg: return L"image/svg";
        default: return nullptr;
    }
}

bool FindEncoder(const wchar_t* mimeType, CLSID* clsid) {
    UINT count = 0;
    UINT size = 0;
    // The reported size covers the ImageCodecInfo array plus the strings its pointers refer to, so
    // the buffer must be that full byte size, not count × sizeof(ImageCodecInfo).
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0 || size == 0) {
        return false;
    }
    std::vector<uint8_t> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        // An exact, case-sensitive match is required, and the first matching encoder wins.
        if (encoders[i].MimeType != nullptr && wcscmp(encoders[i].MimeType, mimeType) == 0) {
            *clsid = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

// A format's encoder with its one parameter, quality 16, for the encoders that use it (PNG
// ignores it). Filled in place: the parameter points into it.
struct Encoder {
    CLSID clsid = {};
    // The value handed to encoders as EncoderQuality through the parameter's Value pointer.
    ULONG quality = 16;
    Gdiplus::EncoderParameters parameters = {};
};

// Parameter[0].Value ends up pointing at encoder->quality, so the Encoder must stay where it is
// until Save has used it.
bool FindEncoderOf(int format, Encoder* encoder) {
    const wchar_t* mimeType = MimeTypeOf(format);
    if (mimeType == nullptr || !FindEncoder(mimeType, &encoder->clsid)) return false;
    encoder->parameters.Count = 1;
    encoder->parameters.Parameter[0].Guid = Gdiplus::EncoderQuality;
    encoder->parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    encoder->parameters.Parameter[0].NumberOfValues = 1;
    encoder->parameters.Parameter[0].Value = &encoder->quality;
    return true;
}

}  // namespace

std::wstring LocalTimeText(std::time_t when) {
    std::tm local = {};
    // localtime_s reports a nonzero error for a time it cannot convert, and the stamp text is then
    // empty.
    if (localtime_s(&local, &when) != 0) return std::wstring();
    wchar_t text[64] = {};
    // wcsftime returns 0 when the result does not fit 64 characters, which also yields an empty
    // string.
    const size_t n = std::wcsftime(text, 64, kStampFormat, &local);
    return std::wstring(text, n);
}

void SetStampClock(StampClock clock) {
    g_stampClock = clock;
}

bool ComposePicture(CStrokeCanvas* canvas, Gdiplus::Bitmap* fingerprint,
                    const PictureOptions& options, ComposedPicture* out) {
    // `out` is reset before any other step, so every later false return leaves it holding an empty
    // picture.
    if (out == nullptr) return false;
    *out = ComposedPicture();

    PictureRequest request;
    request.timeStamp = options.timeStamp;
    // A canvas without a canvas is treated like a null canvas: no ink is requested.
    if (canvas != nullptr && canvas->HasCanvas()) {
        // The margin is added to the window's own box: a second composition widens it again.
        canvas->SetInkBounds(
            WidenInkBox(canvas->inkBounds(), canvas->canvasWidth(), canvas->canvasHeight()));
        request.withInk = true;
        // The request takes the already widened box, so the layout crops with the margin included.
        request.inkBounds = canvas->inkBounds();
        request.canvasWidth = canvas->canvasWidth();
        request.canvasHeight = canvas->canvasHeight();
        request.activeDevice = canvas->activeDevice();
    }
    std::vector<uint8_t> fingerprintPixels;
    int fw = 0;
    int fh = 0;
    if (fingerprint != nullptr) {
        // An unreadable fingerprint aborts the whole composition rather than composing without it.
        if (!ReadPixels(fingerprint, &fingerprintPixels, &fw, &fh)) return false;
        request.withFingerprint = true;
        request.fingerprintWidth = fw;
        request.fingerprintHeight = fh;
    }
    const PictureLayout layout = LayOutPicture(request);
    // None comes back when the request has neither ink nor fingerprint to draw.
    if (layout.kind == PictureCase::None) return false;

    // The picture is put together in our own buffer, transparent where nothing is drawn.
    const int width = layout.pictureWidth;
    const int height = layout.pictureHeight;
    // Zero bytes are transparent black, so areas left unpainted stay transparent in the saved
    // picture.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    const InkSurface surface{pixels.data(), width, height, width * 4};
    const ResampleQuality quality =
        layout.highQuality ? ResampleQuality::HighQualityBilinear : ResampleQuality::Bilinear;
    if (request.withInk) {
        // The canvas buffer is read as canvasWidth × canvasHeight with a stride of width × 4
        // bytes.
        const InkImage ink{canvas->canvasPixels(), canvas->canvasWidth(), canvas->canvasHeight(),
                           canvas->canvasWidth() * 4};
        DrawImageOver(ink, layout.inkSource, surface, layout.inkTarget, quality);
    }
    if (request.withFingerprint) {
        const InkImage print{fingerprintPixels.data(), fw, fh, fw * 4};
        // The whole fingerprint is the source rectangle; it is drawn after the ink, so it lies
        // over it.
        DrawImageOver(print, PixelRect{0, 0, fw, fh}, surface, layout.fingerprintTarget, quality);
    }

    std::unique_ptr<Gdiplus::Bitmap> picture(
        new Gdiplus::Bitmap(width, height, PixelFormat32bppARGB));
    // GetLastStatus catches a bitmap GDI+ could not create, such as a zero or oversized dimension.
    if (picture == nullptr || picture->GetLastStatus() != Gdiplus::Ok) return false;
    Gdiplus::Rect rect(0, 0, width, height);
    Gdiplus::BitmapData data = {};
    data.Width = width;
    data.Height = height;
    data.Stride = width * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = pixels.data();
    // In write mode with a user buffer, UnlockBits is the step that copies our composed pixels
    // into the bitmap.
    if (picture->LockBits(&rect, Gdiplus::ImageLockModeWrite | Gdiplus::ImageLockModeUserInputBuf,
                          PixelFormat32bppARGB, &data) != Gdiplus::Ok ||
        picture->UnlockBits(&data) != Gdiplus::Ok) {
        return false;
    }
    // The resolution must be set before the stamp is drawn, because the font size is in points.
    if (layout.pictureDpi200) picture->SetResolution(kPictureDpi, kPictureDpi);
    if (layout.stamped) {
        const std::wstring text =
            options.timeStampText.empty() ? LocalTimeText(StampNow()) : options.timeStampText;
        if (!DrawTimeStamp(picture.get(), layout.stampBox, options.penColor, text)) return false;
    }

    out->picture_ = std::move(picture);
    // The insertion size comes from the layout and can differ from the bitmap's pixel size.
    out->width = layout.insertWidth;
    out->height = layout.insertHeight;
    out->layout = layout;
    return true;
}

bool SavePicture(Gdiplus::Image* picture, const wchar_t* path, int format) {
    // An empty path is refused like a null one.
    if (picture == nullptr || path == nullptr || *path == L'\0') return false;
    Encoder encoder;
    if (!FindEncoderOf(format, &encoder)) return false;
    return picture->Save(path, &encoder.clsid, &encoder.parameters) == Gdiplus::Ok;
}

bool EncodePicture(Gdiplus::Image* picture, int format, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (picture == nullptr) return false;
    Encoder encoder;
    if (!FindEncoderOf(format, &encoder)) return false;
    IStream* stream = nullptr;
    // TRUE makes the stream own its HGLOBAL and free it on the final Release.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || stream == nullptr) return false;
    bool ok = picture->Save(stream, &encoder.clsid, &encoder.parameters) == Gdiplus::Ok;
    // The stream's size is what was written; its memory block may be larger.
    STATSTG stat = {};
    HGLOBAL memory = nullptr;
    // The size must be positive and below 0x7FFFFFFF, so an encoder that writes nothing also
    // counts as a failure.
    ok = ok && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
         stat.cbSize.QuadPart > 0 && stat.cbSize.QuadPart < 0x7FFFFFFF &&
         SUCCEEDED(GetHGlobalFromStream(stream, &memory)) && memory != nullptr;
    if (ok) {
        const size_t size = static_cast<size_t>(stat.cbSize.QuadPart);
        const void* data = GlobalLock(memory);
        // The block must hold at least the stream's size before that many bytes are copied out.
        ok = data != nullptr && GlobalSize(memory) >= size;
        if (ok) {
            const uint8_t* begin = static_cast<const uint8_t*>(data);
            bytes->assign(begin, begin + size);
        }
        if (data) GlobalUnlock(memory);
    }
    // Releasing the stream frees its memory block, which is why the bytes are copied out first.
    stream->Release();
    if (!ok) bytes->clear();
    return ok;
}

bool ReplaceFileWith(const std::wstring& path, const std::vector<uint8_t>& bytes,
                     std::wstring* reason) {
    // Builds the reason, for example "writing the file failed (Win32 error=112)", and returns
    // false so each step can `return failed(...)`.
    auto failed = [reason](const wchar_t* step, DWORD error) {
        wchar_t text[128];
        std::swprintf(text, 128, L"%ls failed (Win32 error=%lu)", step,
                      static_cast<unsigned long>(error));
        *reason = text;
        return false;
    };
    if (path.empty()) return failed(L"naming the file", ERROR_INVALID_NAME);
    // WriteFile takes a DWORD length; the limit keeps the cast below exact.
    if (bytes.size() > 0x7FFFFFFFu) return failed(L"writing the file", ERROR_FILE_TOO_LARGE);
    // The temporary file sits in the same directory as the target, so the final step is a rename
    // within one directory.
    const std::wstring temporary = path + L".sealing";
    // CREATE_ALWAYS truncates any leftover temporary file, and share mode 0 keeps others out while
    // it is written.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(L"creating the file", GetLastError());
    DWORD written = 0;
    const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                 nullptr) &&
                       written == bytes.size();
    // The error is captured before CloseHandle can change GetLastError.
    const DWORD writeError = wrote ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!wrote) {
        DeleteFileW(temporary.c_str());
        // A short write that still reports success is described as ERROR_WRITE_FAULT.
        return failed(L"writing the file", writeError == ERROR_SUCCESS ? ERROR_WRITE_FAULT : writeError);
    }
    // Only here is the target touched: MOVEFILE_REPLACE_EXISTING swaps the finished file in.
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return failed(L"replacing the file", error);
    }
    return true;
}

std::wstring SignaturePicturePath() {
    wchar_t directory[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, directory);
    // A return of MAX_PATH or more is the size the path would need, meaning it did not fit.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    wchar_t path[MAX_PATH + 16] = {};
    // "\pic\sign.png" adds 13 characters, within the 16 spare.
    swprintf(path, MAX_PATH + 16, L"%ls\\pic\\sign.png", directory);
    return path;
}
