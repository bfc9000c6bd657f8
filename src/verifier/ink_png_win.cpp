// The rendering as PNG on Windows: the segments rasterised by the canvas's own anti-aliased
// round-capped line drawing (signing/ink/raster), the picture encoded by GDI+.
#include <windows.h>
#include <gdiplus.h>

#include <memory>
#include <vector>

#include "signing/ink/raster.h"
#include "verifier/ink_rendering.h"
#include "verifier/win_text.h"

namespace sigverify {
namespace {

// The first call reports the encoder count and the byte size of the whole block. The block holds
// the codec records followed by the strings they point to, so it is sized in bytes, not as `count`
// records.
bool PngEncoder(CLSID& clsid) {
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (lstrcmpW(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}

}  // namespace

bool WritePng(const InkDrawing& d, const std::string& path, std::string& error) {
    // Rejects sides that are not positive and pictures above 64 Mi pixels, which would need 256
    // MiB of pixel memory. The product is taken in 64 bits so it cannot overflow.
    if (d.width <= 0 || d.height <= 0 || int64_t(d.width) * d.height > 64 * 1024 * 1024) {
        error = "the picture's size cannot be rendered";
        return false;
    }
    // The buffer is zeroed, so every pixel starts fully transparent. Each row is `width * 4` bytes
    // wide.
    std::vector<uint8_t> pixels(size_t(d.width) * d.height * 4, 0);
    const InkSurface surface{pixels.data(), d.width, d.height, d.width * 4};
    // Alpha is forced opaque in the pen colour. The pen colour's top byte is discarded.
    const uint32_t argb = 0xFF000000u | (d.color & 0xFFFFFFu);
    for (const InkSegment& s : d.segments)
        DrawInkSegment(surface, float(s.x0), float(s.y0), float(s.x1), float(s.y1), float(s.width), argb);

    // GDI+ is started and shut down on every call.
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        error = "GDI+ did not start";
        return false;
    }
    bool ok = false;
    {
        // The bitmap reads from `pixels`, which stays alive until the save below. The inner scope
        // destroys the bitmap before `GdiplusShutdown`, because a GDI+ object must not outlive it.
        Gdiplus::Bitmap bitmap(d.width, d.height, d.width * 4, PixelFormat32bppARGB, pixels.data());
        CLSID png;
        if (bitmap.GetLastStatus() != Gdiplus::Ok || !PngEncoder(png))
            error = "GDI+ cannot make a PNG picture";
        else if (bitmap.Save(WideFromUtf8(path).c_str(), &png, nullptr) != Gdiplus::Ok)
            error = "GDI+ could not save the picture";
        else
            ok = true;
    }
    Gdiplus::GdiplusShutdown(token);
    return ok;
}

}  // namespace sigverify
