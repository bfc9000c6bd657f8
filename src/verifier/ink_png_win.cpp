// The rendering as PNG with GDI+ (Windows).
#include <windows.h>
#include <gdiplus.h>

#include <cmath>
#include <memory>

#include "verifier/ink_rendering.h"
#include "verifier/win_text.h"

namespace sigverify {
namespace {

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
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        error = "GDI+ did not start";
        return false;
    }
    bool ok = false;
    {
        Gdiplus::Bitmap bitmap(d.width, d.height, PixelFormat32bppARGB);
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(0, 0, 0, 0));
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        const Gdiplus::Color color(255, BYTE(d.color >> 16), BYTE(d.color >> 8), BYTE(d.color));
        for (const InkSegment& s : d.segments) {
            Gdiplus::Pen pen(color, Gdiplus::REAL(s.width));
            pen.SetStartCap(Gdiplus::LineCapRound);
            pen.SetEndCap(Gdiplus::LineCapRound);
            if (s.x0 == s.x1 && s.y0 == s.y1) {  // a dot: GDI+ draws nothing for an empty line
                Gdiplus::SolidBrush brush(color);
                const Gdiplus::REAL r = Gdiplus::REAL(s.width / 2);
                g.FillEllipse(&brush, Gdiplus::REAL(s.x0) - r, Gdiplus::REAL(s.y0) - r, 2 * r, 2 * r);
            } else {
                g.DrawLine(&pen, Gdiplus::REAL(s.x0), Gdiplus::REAL(s.y0), Gdiplus::REAL(s.x1),
                           Gdiplus::REAL(s.y1));
            }
        }
        CLSID png;
        if (bitmap.GetLastStatus() != Gdiplus::Ok || !PngEncoder(png)) {
            error = "GDI+ cannot make a PNG picture";
        } else if (bitmap.Save(WideFromUtf8(path).c_str(), &png, nullptr) != Gdiplus::Ok) {
            error = "GDI+ could not save the picture";
        } else {
            ok = true;
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return ok;
}

}  // namespace sigverify
