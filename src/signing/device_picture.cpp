/*
 * Turns the picture a UG05 pad rendered into a GDI+ bitmap, from Base64 PNG text or from a file.
 * Each factory returns null on any failure, so the caller can try the text first and the file
 * next. A bitmap decoded from memory keeps its stream alive inside the DevicePicture until
 * destruction.
 */
#include "signing/device_picture.h"

#include <gdiplus.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include <vector>

#include "devices/ug05/ug05_session.h"

// The bitmap is deleted before its stream is released, because it may still read from that stream.
DevicePicture::~DevicePicture() {
    delete bitmap_;
    if (stream_ != nullptr) stream_->Release();
}

std::unique_ptr<DevicePicture> DevicePicture::FromBase64Png(const std::string& text) {
    // Empty or oversized text is rejected before any decoding.
    if (text.empty() || text.size() > velqorn::kUg05MaxPictureText) return nullptr;
    const DWORD length = static_cast<DWORD>(text.size());
    DWORD size = 0;
    // The first call, with no buffer, only asks for the decoded size.
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr) ||
        size == 0)
        return nullptr;
    std::vector<BYTE> bytes(size);
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, bytes.data(), &size,
                              nullptr, nullptr))
        return nullptr;
    // The second call reports the bytes it actually wrote, which may be fewer than the size first
    // asked for.
    bytes.resize(size);
    if (!velqorn::HasPngSignature(bytes.data(), bytes.size())) return nullptr;
    IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    if (stream == nullptr) return nullptr;
    Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromStream(stream);
    if (bitmap == nullptr || bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        stream->Release();
        return nullptr;
    }
    return std::unique_ptr<DevicePicture>(new DevicePicture(bitmap, stream));
}

std::unique_ptr<DevicePicture> DevicePicture::FromFile(const std::wstring& path) {
    if (path.empty()) return nullptr;
    // Missing paths and directories are turned away before GDI+ tries to open them.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromFile(path.c_str());
    if (bitmap == nullptr || bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        return nullptr;
    }
    return std::unique_ptr<DevicePicture>(new DevicePicture(bitmap, nullptr));
}
