// The UG05's finished picture on the window's side: Base64 through the system's decoder,
// the PNG signature check, GDI+ decoding from memory, the file fallback, and the import
// into the 800 x 420 canvas.
#include <gtest/gtest.h>
#include <windows.h>
// GDI+ needs the Windows types first.
#include <gdiplus.h>
#include <wincrypt.h>

#include <memory>
#include <string>
#include <vector>

#include "signing/canvas.h"
#include "signing/device_picture.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

// A picture as the pad renders it: a thick black bar across white, encoded by GDI+.
std::string Encoded(const wchar_t* mime) {
    // The bar is 100 x 20 at (50, 40), covering x 50..150 and y 40..60 of the 200 x 100 picture.
    Gdiplus::Bitmap bitmap(200, 100, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(255, 255, 255, 255));
        Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
        g.FillRectangle(&black, 50, 40, 100, 20);
    }
    // Uses the two-call pattern: ask for the count and byte size, then fill one buffer. The codec
    // array and its strings share that buffer. If no encoder matches the MIME type, clsid stays
    // zero and Save fails. The result is then empty, which the test's size checks catch.
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    CLSID clsid = {};
    for (UINT i = 0; i < count; ++i)
        if (std::wstring(codecs[i].MimeType) == mime) clsid = codecs[i].Clsid;
    IStream* stream = nullptr;
    // A null HGLOBAL makes the stream allocate its own memory, and TRUE frees that memory when the
    // stream is released.
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    bitmap.Save(stream, &clsid, nullptr);
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER zero = {};
    // Save leaves the stream position at the end, so the read needs to start from the beginning.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &got);
    stream->Release();
    return bytes;
}

// The first call, with no output buffer, returns the size needed including the terminator. The
// second call sets size to the characters written without it, and resize drops the trailing null.
// Without CRYPT_STRING_NOCRLF, the text is broken into lines ending in CRLF.
std::string Base64(const std::string& bytes, DWORD flags) {
    DWORD size = 0;
    CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string text(size, '\0');
    CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()), flags, &text[0], &size);
    text.resize(size);
    return text;
}

class DevicePictureTest : public ::testing::Test {
protected:
    GdiplusSession gdiplus_;
};

// Only a complete PNG may decode. The bitmap lacks the PNG signature, the eight signature bytes
// alone hold no image, and a first third has a valid start but a cut body.
TEST_F(DevicePictureTest, DecodesOnlyBase64OfAPng) {
    const std::string png = Encoded(L"image/png");
    const std::string bmp = Encoded(L"image/bmp");
    ASSERT_GT(png.size(), 8u);
    ASSERT_GT(bmp.size(), 8u);
    struct Case {
        const char* name;
        std::string text;
        bool picture;
    } cases[] = {
        {"png", Base64(png, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF), true},
        {"png with line breaks", Base64(png, CRYPT_STRING_BASE64), true},
        {"a bitmap, not a png", Base64(bmp, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF), false},
        {"the signature alone", Base64(png.substr(0, 8), CRYPT_STRING_BASE64), false},
        {"a cut png", Base64(png.substr(0, png.size() / 3), CRYPT_STRING_BASE64), false},
        {"not base64", "this is not base64!", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        auto picture = DevicePicture::FromBase64Png(c.text);
        EXPECT_EQ(picture != nullptr, c.picture) << c.name;
        if (!picture) continue;
        // Read long after the decoding buffers are gone: the bitmap's stream lives with it.
        EXPECT_EQ(picture->bitmap()->GetWidth(), 200u);
        // Pixel (100, 50) lies inside the bar, so its red is 0. Pixel (10, 10) is white
        // background, so its red is 255.
        Gdiplus::Color inside, outside;
        picture->bitmap()->GetPixel(100, 50, &inside);
        picture->bitmap()->GetPixel(10, 10, &outside);
        EXPECT_EQ(inside.GetR(), 0) << c.name;
        EXPECT_EQ(outside.GetR(), 255) << c.name;
    }
}

TEST_F(DevicePictureTest, ReadsTheSessionFile) {
    TempFolder folder;
    ASSERT_TRUE(WriteFileBytes(folder / L"sign-1.png", Encoded(L"image/png")));
    // This file starts with the eight-byte PNG signature and then garbage. It passes a signature
    // check, so it must be rejected by decoding.
    ASSERT_TRUE(WriteFileBytes(folder / L"broken.png", "\x89PNG\r\n\x1a\n garbage"));
    EXPECT_NE(DevicePicture::FromFile(folder / L"sign-1.png"), nullptr);
    EXPECT_EQ(DevicePicture::FromFile(folder / L"broken.png"), nullptr);
    EXPECT_EQ(DevicePicture::FromFile(folder / L"missing.png"), nullptr);
    // A folder, a missing file and an empty path each yield null.
    EXPECT_EQ(DevicePicture::FromFile(folder.Path()), nullptr);
    EXPECT_EQ(DevicePicture::FromFile(L""), nullptr);
}

TEST_F(DevicePictureTest, TheImportedPictureIsTheInkOfTheCanvas) {
    HWND view = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 210, nullptr, nullptr,
                                nullptr, nullptr);
    CanvasWindow window;
    window.activeDevice = [] { return kInkDeviceUg05; };
    window.pen = [] { return InkPen{0x00C84840, 11.0f}; };
    CStrokeCanvas canvas(window);
    ASSERT_TRUE(canvas.CreateCanvas(view, 400, 210));
    auto picture = DevicePicture::FromBase64Png(Base64(Encoded(L"image/png"), CRYPT_STRING_BASE64));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(canvas.ImportDevicePicture(picture->bitmap()));
    // The bar (50..150 x 40..60 of 200 x 100) at 800 x 420, give or take the smoothing.
    const InkBox& box = canvas.inkBounds();
    // Each edge scales from 200 x 100 to 800 x 420: x 50 and 150 become 200 and 600, and y 40 and
    // 60 become 168 and 252.
    EXPECT_NEAR(box.minX, 200, 4);
    EXPECT_NEAR(box.maxX, 600, 4);
    EXPECT_NEAR(box.minY, 168, 4);
    EXPECT_NEAR(box.maxY, 252, 4);
    canvas.ReleaseCanvasDC();
    DestroyWindow(view);
}

}  // namespace
