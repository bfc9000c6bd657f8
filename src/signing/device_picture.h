// The picture a pad rendered itself (the UG05's finished signature): from Base64 PNG text
// or from a PNG file, as a GDI+ bitmap that ImportDevicePicture takes over into the canvas.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace Gdiplus {
class Bitmap;
}

// A decoded picture. A bitmap read from memory keeps its stream for as long as it lives.
class DevicePicture {
public:
    ~DevicePicture();
    DevicePicture(const DevicePicture&) = delete;
    DevicePicture& operator=(const DevicePicture&) = delete;
    Gdiplus::Bitmap* bitmap() const { return bitmap_; }

    // Standard Base64 (the system's decoder) of a PNG; null when the text does not decode,
    // the bytes are not a PNG, or GDI+ cannot read them.
    static std::unique_ptr<DevicePicture> FromBase64Png(const std::string& text);
    // A picture file; null when it cannot be read.
    static std::unique_ptr<DevicePicture> FromFile(const std::wstring& path);

private:
    DevicePicture(Gdiplus::Bitmap* bitmap, IStream* stream) : bitmap_(bitmap), stream_(stream) {}
    Gdiplus::Bitmap* bitmap_;
    IStream* stream_;
};
