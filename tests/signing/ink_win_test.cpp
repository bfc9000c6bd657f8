// The canvas on a real control and the picture through GDI+: composition, time stamp, files.
#include <gtest/gtest.h>
#include <windows.h>
// GDI+ needs the Windows types first.
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "signing/canvas.h"
#include "signing/picture.h"
#include "win_driver.h"

using namespace testing_win;

namespace {

constexpr uint32_t kBlue = 0x00FF0000;  // COLORREF
constexpr uint32_t kRed = 0x000000FF;

// A canvas on a plain static control, with the window's inputs under the test's control.
class CanvasFixture : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 620,
                                350, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(view_, nullptr);
        CanvasWindow window;
        window.activeDevice = [this] { return device_; };
        window.pen = [this] { return pen_; };
        window.yzAspectRatio = [this] { return aspect_; };
        window.clock = [this] { return now_; };
        canvas_ = std::make_unique<CStrokeCanvas>(window);
    }
    void TearDown() override {
        if (canvas_) canvas_->ReleaseCanvasDC();
        canvas_.reset();
        if (view_) DestroyWindow(view_);
    }
    // A signature-like stroke from (x0, y0) to (x1, y1) in fractions of the pad.
    void Stroke(float x0, float y0, float x1, float y1) {
        for (int i = 0; i <= 20; ++i) {
            const float t = i / 20.0f;
            canvas_->DrawSample(InkSample{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, 1.0f});
        }
        canvas_->DrawSample(InkSample{x1, y1, 0.0f});
    }

    GdiplusSession gdiplus_;
    HWND view_ = nullptr;
    int device_ = kInkDeviceCs06;
    InkPen pen_{kBlue, 11.0f};
    float aspect_ = 0.0f;
    uint32_t now_ = 1000;
    std::unique_ptr<CStrokeCanvas> canvas_;
};

struct Argb {
    int a, r, g, b;
};
Argb PixelOf(Gdiplus::Bitmap& bitmap, int x, int y) {
    Gdiplus::Color c;
    bitmap.GetPixel(x, y, &c);
    return Argb{c.GetA(), c.GetR(), c.GetG(), c.GetB()};
}

TEST_F(CanvasFixture, CanvasSizeAndScaleFollowTheDevice) {
    device_ = kInkDeviceNone;
    EXPECT_FALSE(canvas_->CreateCanvas(view_, 620, 350));
    EXPECT_FALSE(canvas_->HasCanvas());
    device_ = kInkDeviceYz;  // ranges not known yet
    EXPECT_FALSE(canvas_->CreateCanvas(view_, 620, 350));
    aspect_ = 1.6f;
    EXPECT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    EXPECT_EQ(canvas_->canvasWidth(), 868);
    EXPECT_EQ(canvas_->canvasHeight(), 490);
    EXPECT_FLOAT_EQ(canvas_->inkScale(), 1.4f);

    aspect_ = 0.0f;
    device_ = kInkDeviceUg05;
    EXPECT_TRUE(canvas_->CreateCanvas(view_, 500, 200));
    EXPECT_EQ(canvas_->canvasWidth(), 800);
    EXPECT_EQ(canvas_->canvasHeight(), 420);
    EXPECT_FLOAT_EQ(canvas_->inkScale(), 1.0f);
    EXPECT_EQ(canvas_->inkBounds(), kEmptyInkBox);

    // The GDI+ view of the pixels: same size, 288 dpi, the ink visible through it.
    canvas_->DrawSample(InkSample{0.5f, 0.5f, 1.0f});
    Gdiplus::Bitmap* bitmap = canvas_->canvasBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 800u);
    EXPECT_FLOAT_EQ(bitmap->GetHorizontalResolution(), 288.0f);
    const Argb centre = PixelOf(*bitmap, 400, 210);
    EXPECT_EQ(centre.a, 255);
    EXPECT_EQ(centre.b, 255);
}

TEST_F(CanvasFixture, PresentationIsRateLimitedUnlessForced) {
    struct Case {
        int device;
        uint32_t gap;
        bool drawn;
    };
    const Case cases[] = {
        {5, 30, false}, {5, 50, true}, {kInkDeviceCs06, 15, false}, {kInkDeviceCs06, 16, true}};
    for (const Case& c : cases) {
        device_ = c.device;
        ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
        now_ = 5000;
        EXPECT_TRUE(canvas_->PresentCanvas(false, false));
        now_ += c.gap;
        EXPECT_EQ(canvas_->PresentCanvas(false, false), c.drawn) << c.device << " " << c.gap;
        // The pen lift always shows the stroke.
        EXPECT_TRUE(canvas_->PresentCanvas(true, false));
        EXPECT_EQ(canvas_->lastPresentTime(), now_);
    }
}

TEST_F(CanvasFixture, PresentedInkAppearsOnTheControlOverWhite) {
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    Stroke(0.2f, 0.5f, 0.8f, 0.5f);
    ASSERT_TRUE(canvas_->PresentCanvas(true, true));
    const Capture shot = CaptureDrawing(620, 350, [&](HDC dc) {
        HDC view = GetDC(view_);
        BitBlt(dc, 0, 0, 620, 350, view, 0, 0, SRCCOPY);
        ReleaseDC(view_, view);
    });
    EXPECT_EQ(shot.At(310, 175) & 0xFFFFFF, 0x0000FFu);  // the stroke, blue
    EXPECT_EQ(shot.At(310, 100) & 0xFFFFFF, 0xFFFFFFu);  // white around it
    EXPECT_EQ(shot.At(10, 175) & 0xFFFFFF, 0xFFFFFFu);

    canvas_->ClearCanvas();
    EXPECT_EQ(canvas_->inkBounds(), kEmptyInkBox);
    const Capture cleared = CaptureDrawing(620, 350, [&](HDC dc) {
        HDC view = GetDC(view_);
        BitBlt(dc, 0, 0, 620, 350, view, 0, 0, SRCCOPY);
        ReleaseDC(view_, view);
    });
    EXPECT_EQ(cleared.At(310, 175) & 0xFFFFFF, 0xFFFFFFu);
}

// What the control shows, read back through its device context.
Capture ShotOf(HWND view) {
    return CaptureDrawing(620, 350, [&](HDC dc) {
        HDC source = GetDC(view);
        BitBlt(dc, 0, 0, 620, 350, source, 0, 0, SRCCOPY);
        ReleaseDC(view, source);
    });
}

// Paints a black square in the control's top-left corner, where no ink is drawn.
void Smudge(HWND view) {
    HDC dc = GetDC(view);
    PatBlt(dc, 0, 0, 20, 20, BLACKNESS);
    ReleaseDC(view, dc);
}
bool Smudged(const Capture& shot) {
    return (shot.At(10, 10) & 0xFFFFFF) == 0;
}

TEST_F(CanvasFixture, PresentsOfWhatChangedShowWhatAWholePresentShows) {
    for (int device : {kInkDeviceCs06, 5}) {  // plain and filtered scaling
        SCOPED_TRACE(device);
        device_ = device;
        ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
        ASSERT_TRUE(canvas_->PresentCanvas(true, true));
        // A signature's loops at the window's pace, a forced present at each lift.
        int presents = 0;
        for (int stroke = 0; stroke < 3; ++stroke) {
            pen_.width = stroke == 1 ? 2.0f : 11.0f;
            for (int i = 0; i <= 120; ++i) {
                const float t = i / 120.0f;
                canvas_->DrawSample(InkSample{0.15f + 0.3f * stroke + 0.4f * t,
                                              0.5f + 0.3f * std::sin(t * 18.8f + stroke),
                                              i == 120 ? 0.0f : 0.4f + 0.6f * std::sin(t * 3.1f)});
                now_ += 4;
                presents += canvas_->PresentCanvas(i == 120, false);
            }
        }
        EXPECT_GT(presents, 20);
        const Capture pieces = ShotOf(view_);
        ASSERT_TRUE(canvas_->PresentCanvas(true, true));
        const Capture whole = ShotOf(view_);
        long differing = 0;
        long inked = 0;
        for (size_t i = 0; i < whole.pixels.size(); ++i) {
            differing += (pieces.pixels[i] & 0xFFFFFF) != (whole.pixels[i] & 0xFFFFFF);
            inked += (whole.pixels[i] & 0xFFFFFF) != 0xFFFFFF;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(inked, 2000);
    }
}

TEST_F(CanvasFixture, NewInkPresentsItsPlaceOnlyButClearWhitenAndPadPicturesTheWhole) {
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    ASSERT_TRUE(canvas_->PresentCanvas(true, true));
    // A stroke far from the corner leaves the corner as it was.
    Smudge(view_);
    Stroke(0.5f, 0.5f, 0.7f, 0.6f);
    ASSERT_TRUE(canvas_->PresentCanvas(true, false));
    Capture shot = ShotOf(view_);
    EXPECT_TRUE(Smudged(shot));
    EXPECT_EQ(shot.At(372, 193) & 0xFFFFFF, 0x0000FFu);  // the stroke, blue

    // Each shows the whole canvas again: the smudge goes, and ink that did not change is there.
    struct Case {
        const char* what;
        std::function<void()> step;
        int x, y;
        uint32_t rgb;  // expected at (x, y)
    };
    const Case cases[] = {
        {"present on white", [&] { canvas_->PresentCanvas(true, true); }, 372, 193, 0x0000FF},
        {"clear",
         [&] {
             canvas_->ClearCanvas();
             Smudge(view_);  // painted over after the clear: the next present still shows all
             canvas_->PresentCanvas(true, false);
         },
         372, 193, 0xFFFFFF},
        {"pad picture",
         [&] {
             device_ = kInkDeviceUg05;
             ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
             canvas_->PresentCanvas(true, false);
             Smudge(view_);
             Gdiplus::Bitmap picture(400, 210, PixelFormat32bppARGB);
             {
                 Gdiplus::Graphics g(&picture);
                 g.Clear(Gdiplus::Color(255, 255, 255, 255));
                 Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
                 g.FillRectangle(&black, 200, 100, 50, 50);
             }
             ASSERT_TRUE(canvas_->ImportDevicePicture(&picture));
             canvas_->PresentCanvas(true, false);
         },
         348, 208, 0x0000FF},
    };
    for (const Case& c : cases) {
        Smudge(view_);
        c.step();
        const Capture after = ShotOf(view_);
        EXPECT_FALSE(Smudged(after)) << c.what;
        EXPECT_EQ(after.At(c.x, c.y) & 0xFFFFFF, c.rgb) << c.what;
    }
}

TEST_F(CanvasFixture, PictureFromThePadReplacesTheInk) {
    device_ = kInkDeviceUg05;
    pen_ = InkPen{kRed, 6.0f};
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    canvas_->DrawSample(InkSample{0.1f, 0.1f, 1.0f});

    // Half the canvas size: black ink on white, scaled up to 800 x 420.
    Gdiplus::Bitmap picture(400, 210, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&picture);
        g.Clear(Gdiplus::Color(255, 255, 255, 255));
        Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
        g.FillRectangle(&black, 100, 50, 100, 60);
    }
    ASSERT_TRUE(canvas_->ImportDevicePicture(&picture));
    const InkBox box = canvas_->inkBounds();
    EXPECT_NEAR(box.minX, 200, 2);
    EXPECT_NEAR(box.minY, 100, 2);
    EXPECT_NEAR(box.maxX, 400, 2);
    EXPECT_NEAR(box.maxY, 220, 2);
    const uint8_t* inside = canvas_->canvasPixels() + (160 * 800 + 300) * 4;
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(inside[2], 255);  // the pen colour, red
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(canvas_->canvasPixels()[(20 * 800 + 20) * 4 + 3], 0);  // old ink gone

    // All white, or all transparent: refused, and the canvas is left empty.
    for (Gdiplus::Color fill : {Gdiplus::Color(255, 255, 255, 255), Gdiplus::Color(0, 0, 0, 0)}) {
        Gdiplus::Bitmap blank(640, 336, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics g(&blank);
            g.Clear(fill);
        }
        EXPECT_FALSE(canvas_->ImportDevicePicture(&blank));
        EXPECT_EQ(canvas_->inkBounds(), kEmptyInkBox);
        EXPECT_EQ(canvas_->canvasPixels()[(160 * 800 + 300) * 4 + 3], 0);
    }
    EXPECT_FALSE(canvas_->ImportDevicePicture(nullptr));

    // Only an 800 x 420 canvas takes pad pictures.
    device_ = kInkDeviceCs06;
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    EXPECT_FALSE(canvas_->ImportDevicePicture(&picture));
}

TEST_F(CanvasFixture, SavedPictureReadsBackTransparentWithInkInThePenColour) {
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    Stroke(0.3f, 0.4f, 0.7f, 0.6f);
    const InkBox drawn = canvas_->inkBounds();

    ComposedPicture composed;
    ASSERT_TRUE(ComposePicture(canvas_.get(), nullptr, PictureOptions{}, &composed));
    // The margin went into the window's box.
    EXPECT_EQ(canvas_->inkBounds(), WidenInkBox(drawn, 868, 490));
    const int bw = canvas_->inkBounds().Width();
    const int bh = canvas_->inkBounds().Height();
    ASSERT_NE(composed.picture(), nullptr);
    EXPECT_EQ(static_cast<int>(composed.picture()->GetWidth()), static_cast<int>(bw / 1.4f));
    EXPECT_EQ(composed.width, static_cast<int>(bw / 2.4f));
    EXPECT_EQ(composed.height, static_cast<int>(bh / 2.4f));

    TempFolder folder;
    const std::wstring path = folder / L"sign.png";
    ASSERT_TRUE(SavePicture(composed.picture(), path.c_str(), kPictureFormatPng));
    EXPECT_EQ(ReadFileBytes(path).substr(0, 4), "\x89PNG");

    Gdiplus::Bitmap back(path.c_str());
    ASSERT_EQ(back.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(back.GetWidth(), composed.picture()->GetWidth());
    EXPECT_EQ(back.GetHeight(), composed.picture()->GetHeight());
    EXPECT_NEAR(back.GetHorizontalResolution(), 200.0f, 0.5f);
    const int w = static_cast<int>(back.GetWidth());
    const int h = static_cast<int>(back.GetHeight());
    int opaque = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Argb p = PixelOf(back, x, y);
            if (p.a < 200) continue;
            ++opaque;
            EXPECT_EQ(p.b, 255);
            EXPECT_EQ(p.r, 0);
        }
    }
    EXPECT_GT(opaque, 500);
    EXPECT_EQ(PixelOf(back, 0, 0).a, 0);
    EXPECT_EQ(PixelOf(back, w - 1, 0).a, 0);
    EXPECT_EQ(PixelOf(back, 0, h - 1).a, 0);
    // The stroke runs corner to corner: its middle is ink.
    EXPECT_EQ(PixelOf(back, w / 2, h / 2).a, 255);

    // A second composition, as after a failed insertion, widens the box again.
    ComposedPicture again;
    ASSERT_TRUE(ComposePicture(canvas_.get(), nullptr, PictureOptions{}, &again));
    EXPECT_EQ(canvas_->inkBounds().Width(), bw + 16);
}

TEST_F(CanvasFixture, Ug05InkIsNotScaled) {
    device_ = kInkDeviceUg05;
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    Stroke(0.2f, 0.3f, 0.6f, 0.7f);
    ComposedPicture composed;
    ASSERT_TRUE(ComposePicture(canvas_.get(), nullptr, PictureOptions{}, &composed));
    const InkBox box = canvas_->inkBounds();
    EXPECT_EQ(static_cast<int>(composed.picture()->GetWidth()), box.Width());
    EXPECT_EQ(static_cast<int>(composed.picture()->GetHeight()), box.Height());
    EXPECT_EQ(composed.width, box.Width());
    EXPECT_EQ(composed.height, box.Height());
    // 1:1, so the picture's pixels are the canvas's own.
    const Argb middle = PixelOf(*composed.picture(), box.Width() / 2, box.Height() / 2);
    const uint8_t* source = canvas_->canvasPixels() +
                            ((box.minY + box.Height() / 2) * 800 + box.minX + box.Width() / 2) * 4;
    EXPECT_EQ(middle.a, source[3]);
    EXPECT_EQ(middle.b, source[0]);
}

TEST_F(CanvasFixture, TimeStampIsPrintedInThePenColourInsideItsBox) {
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    Stroke(0.45f, 0.45f, 0.55f, 0.5f);  // a small signature: the picture takes the 270 minimum
    PictureOptions options;
    options.timeStamp = true;
    options.penColor = kRed;
    options.timeStampText = L"2026-12-15 14:05:09";
    ComposedPicture composed;
    ASSERT_TRUE(ComposePicture(canvas_.get(), nullptr, options, &composed));
    ASSERT_EQ(composed.layout.kind, PictureCase::StampedSignature);
    Gdiplus::Bitmap* picture = composed.picture();
    EXPECT_EQ(picture->GetWidth(), 270u);
    const PixelRect stamp = composed.layout.stampBox;
    const PixelRect ink = composed.layout.inkTarget;
    EXPECT_EQ(static_cast<int>(picture->GetHeight()), ink.height + 40);
    EXPECT_EQ(composed.width, static_cast<int>(270 / 1.4f));

    int red = 0, left = 270, right = 0;
    for (int y = 0; y < static_cast<int>(picture->GetHeight()); ++y) {
        for (int x = 0; x < 270; ++x) {
            const Argb p = PixelOf(*picture, x, y);
            if (p.a == 0) continue;
            const bool inInk = x >= ink.x - 1 && x <= ink.x + ink.width && y < ink.height;
            if (inInk) continue;
            // Everything else that is not transparent is the stamp, in its box, in red.
            EXPECT_GE(y, stamp.y) << x << "," << y;
            EXPECT_LT(y, stamp.y + stamp.height) << x << "," << y;
            if (p.a >= 128) {
                EXPECT_EQ(p.r, 255) << x << "," << y;
                EXPECT_LE(p.g + p.b, 16) << x << "," << y;
                ++red;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    EXPECT_GT(red, 100);
    // Centred: about as much room on either side.
    EXPECT_NEAR(left, 270 - 1 - right, 6);

}

// The C runtime's local time zone, as its TZ variable sets it, for the life of the object.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        _putenv_s("TZ", zone);
        _tzset();
    }
    ~LocalZone() {
        _putenv_s("TZ", previous_.c_str());  // empty: removed
        _tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::string previous_;
};

TEST(TimeStampText, IsTheLocalTimeWithDateAndSeconds) {
    struct Case {
        const char* zone;
        std::time_t when;  // UTC
        const wchar_t* text;
    } cases[] = {
        {"CST-8", 1797314709, L"2026-12-15 14:05:09"},  // 06:05:09 UTC
        {"EST5", 1797314709, L"2026-12-15 01:05:09"},
        {"CST-8", 1798747200, L"2027-01-01 04:00:00"},  // New Year's Eve 20:00 UTC
        {"CST-8", 1798830184, L"2027-01-02 03:03:04"},  // every field two digits
        {"CST-8", 951757199, L"2000-02-29 00:59:59"},   // into a leap day
        {"UTC0", 0, L"1970-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        LocalZone zone(c.zone);
        EXPECT_EQ(LocalTimeText(c.when), c.text) << c.zone << " " << c.when;
    }
}

std::time_t g_stampNow = 0;
std::time_t StampTestNow() {
    return g_stampNow;
}

// Every pixel of a picture, as 32-bit ARGB.
std::vector<uint32_t> PixelsOf(Gdiplus::Bitmap& bitmap) {
    const int w = static_cast<int>(bitmap.GetWidth()), h = static_cast<int>(bitmap.GetHeight());
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Gdiplus::Color c;
            bitmap.GetPixel(x, y, &c);
            pixels.push_back(c.GetValue());
        }
    }
    return pixels;
}

// Without a text of its own the picture prints the clock's time, local: the same picture as
// with that text given, another than with a second later.
TEST_F(CanvasFixture, TimeStampPrintsTheClocksLocalTime) {
    LocalZone zone("CST-8");
    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    Stroke(0.3f, 0.45f, 0.7f, 0.5f);
    const InkBox drawn = canvas_->inkBounds();
    auto compose = [&](const wchar_t* text) {
        canvas_->SetInkBounds(drawn);  // a composition widens the box it leaves behind
        PictureOptions options;
        options.timeStamp = true;
        options.penColor = kRed;
        options.timeStampText = text;
        ComposedPicture composed;
        EXPECT_TRUE(ComposePicture(canvas_.get(), nullptr, options, &composed));
        return composed.picture() ? PixelsOf(*composed.picture()) : std::vector<uint32_t>();
    };
    g_stampNow = 1797314709;  // 2026-12-15 06:05:09 UTC
    SetStampClock(StampTestNow);
    const std::vector<uint32_t> clocked = compose(L"");
    SetStampClock(nullptr);
    const std::vector<uint32_t> given = compose(L"2026-12-15 14:05:09");
    const std::vector<uint32_t> later = compose(L"2026-12-15 14:05:10");
    ASSERT_FALSE(clocked.empty());
    ASSERT_NE(given, later) << "the stamp's text does not show in the picture";
    EXPECT_TRUE(clocked == given) << "the clock's local time was not printed";

    // And with the system's clock again, a picture still comes.
    EXPECT_FALSE(compose(L"").empty());
}

TEST_F(CanvasFixture, FingerprintAloneAndWithTheSignature) {
    Gdiplus::Bitmap print(256, 360, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&print);
        g.Clear(Gdiplus::Color(255, 200, 200, 200));
        Gdiplus::SolidBrush dark(Gdiplus::Color(255, 10, 20, 30));
        g.FillRectangle(&dark, 50, 60, 20, 30);
    }
    ComposedPicture alone;
    ASSERT_TRUE(ComposePicture(nullptr, &print, PictureOptions{}, &alone));
    EXPECT_EQ(alone.width, 64);
    EXPECT_EQ(alone.height, 90);
    EXPECT_EQ(alone.picture()->GetWidth(), 256u);
    EXPECT_FLOAT_EQ(alone.picture()->GetHorizontalResolution(), 200.0f);
    const Argb copied = PixelOf(*alone.picture(), 55, 65);  // 1:1, unchanged
    EXPECT_EQ(copied.a, 255);
    EXPECT_EQ(copied.r, 10);
    EXPECT_EQ(copied.g, 20);
    EXPECT_EQ(copied.b, 30);

    ASSERT_TRUE(canvas_->CreateCanvas(view_, 620, 350));
    Stroke(0.1f, 0.5f, 0.9f, 0.5f);  // wider than the fingerprint
    ComposedPicture both;
    ASSERT_TRUE(ComposePicture(canvas_.get(), &print, PictureOptions{}, &both));
    EXPECT_EQ(both.layout.kind, PictureCase::SignatureFingerprint);
    EXPECT_EQ(static_cast<int>(both.picture()->GetHeight()), 360);
    EXPECT_GT(static_cast<int>(both.picture()->GetWidth()), 256);
    EXPECT_EQ(both.width, static_cast<int>(both.picture()->GetWidth()));
    // The fingerprint is drawn over the signature, in the middle.
    const int fx = (static_cast<int>(both.picture()->GetWidth()) - 256) / 2;
    EXPECT_EQ(PixelOf(*both.picture(), fx + 55, 65).r, 10);
    EXPECT_EQ(PixelOf(*both.picture(), fx + 128, 180).r, 200);

    // Nothing to compose.
    ComposedPicture none;
    EXPECT_FALSE(ComposePicture(nullptr, nullptr, PictureOptions{}, &none));
    canvas_->ClearCanvas();
    EXPECT_FALSE(ComposePicture(canvas_.get(), nullptr, PictureOptions{}, &none));
    EXPECT_EQ(none.picture(), nullptr);
    EXPECT_EQ(canvas_->inkBounds(), kEmptyInkBox);
}

class NoFile : public IProfileStore {
public:
    std::wstring Read(const std::wstring&, const std::wstring&, const std::wstring&) override {
        return L"";
    }
    int Write(const std::wstring&, const std::wstring&, const std::wstring&,
              const std::wstring&) override {
        return 1;
    }
};

TEST(PenForDevice, TheUg05TakesWidthAndColourFromItsIndex) {
    NoFile store;
    Settings settings(store);
    // Before the width index is applied the record's width is its start value (8.4).
    settings.record.penSize = 2;
    settings.record.penColor = 0x00112233;
    settings.values[L"pen_clr"] = 1;
    struct Case {
        int device;
        float width;
        uint32_t color;
    };
    const Case cases[] = {{kInkDeviceUg05, 11.0f, PenColorFromIndex(1)},
                          {kInkDeviceCs06, 8.4f, 0x00112233},
                          {kInkDeviceYz, 8.4f, 0x00112233}};
    for (const Case& c : cases) {
        const InkPen pen = PenForDevice(settings, c.device);
        EXPECT_FLOAT_EQ(pen.width, c.width) << c.device;
        EXPECT_EQ(pen.color, c.color) << c.device;
    }
    settings.ApplySetting(1, 4);
    EXPECT_FLOAT_EQ(PenForDevice(settings, kInkDeviceCs06).width, 21.0f);
}

TEST(SavePicture, FormatsByMimeTypeAndRefusals) {
    GdiplusSession gdiplus;
    Gdiplus::Bitmap picture(20, 10, PixelFormat32bppARGB);
    TempFolder folder;
    struct Case {
        int format;
        bool saved;
        const char* magic;
    };
    const Case cases[] = {
        {kPictureFormatPng, true, "\x89PNG"},
        {kPictureFormatBmp, true, "BM"},
        {kPictureFormatJpeg, true, "\xFF\xD8"},
        {kPictureFormatGif, true, "GIF8"},
        {kPictureFormatSvg, false, ""},
        {9, false, ""},
        {-1, false, ""},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder / (L"p" + std::to_wstring(c.format + 1));
        EXPECT_EQ(SavePicture(&picture, path.c_str(), c.format), c.saved) << c.format;
        const std::string bytes = ReadFileBytes(path);
        if (c.saved) {
            EXPECT_EQ(bytes.substr(0, strlen(c.magic)), c.magic) << c.format;
        } else {
            EXPECT_TRUE(bytes.empty()) << c.format;
        }
    }
    EXPECT_FALSE(SavePicture(nullptr, (folder / L"x.png").c_str(), kPictureFormatPng));
    EXPECT_FALSE(SavePicture(&picture, nullptr, kPictureFormatPng));
    EXPECT_FALSE(SavePicture(&picture, L"", kPictureFormatPng));
    // The picture folder is not created.
    EXPECT_FALSE(SavePicture(&picture, (folder / L"pic\\sign.png").c_str(), kPictureFormatPng));
}

// In memory the encoder writes exactly what it writes to a file, and what cannot be saved
// cannot be encoded either.
TEST(EncodePicture, TheBytesOfTheFileAndTheSameRefusals) {
    GdiplusSession gdiplus;
    Gdiplus::Bitmap picture(37, 11, PixelFormat32bppARGB);
    for (int x = 0; x < 37; ++x) picture.SetPixel(x, x % 11, Gdiplus::Color(200, 10, 20, 255));
    TempFolder folder;
    // PNG byte for byte; this GDI+'s BMP header carries a few unset bytes, so BMP by its size.
    for (int format : {kPictureFormatPng, kPictureFormatBmp}) {
        const std::wstring path = folder / (L"e" + std::to_wstring(format));
        ASSERT_TRUE(SavePicture(&picture, path.c_str(), format)) << format;
        std::vector<uint8_t> bytes = {1, 2, 3};
        ASSERT_TRUE(EncodePicture(&picture, format, &bytes)) << format;
        const std::string file = ReadFileBytes(path);
        if (format == kPictureFormatPng) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file);
        } else {
            EXPECT_EQ(bytes.size(), file.size());
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "BM");
        }
    }
    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(EncodePicture(&picture, kPictureFormatSvg, &bytes));
    EXPECT_TRUE(bytes.empty());
    bytes = {1};
    EXPECT_FALSE(EncodePicture(nullptr, kPictureFormatPng, &bytes));
    EXPECT_TRUE(bytes.empty());
}

// The picture file is replaced only by a complete one: written beside it, then moved in place;
// where that cannot be done the file stays as it was and nothing is left beside it.
TEST(ReplaceFileWith, ReplacesWholeOrLeavesTheFileAsItWas) {
    TempFolder folder;
    const std::wstring path = folder / L"sign.png";
    std::wstring reason;
    const std::vector<uint8_t> first = {'f', 'i', 'r', 's', 't'};
    const std::vector<uint8_t> second(70000, 0x5A);
    ASSERT_TRUE(ReplaceFileWith(path, first, &reason)) << reason;
    EXPECT_EQ(ReadFileBytes(path), "first");
    ASSERT_TRUE(ReplaceFileWith(path, second, &reason)) << reason;
    EXPECT_EQ(ReadFileBytes(path), std::string(second.begin(), second.end()));
    EXPECT_EQ(GetFileAttributesW((path + L".sealing").c_str()), INVALID_FILE_ATTRIBUTES);

    // The file held open without sharing by another program: not replaced, no leftover.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReplaceFileWith(path, first, &reason));
    EXPECT_NE(reason.find(L"Win32 error="), std::wstring::npos) << reason;
    CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(path), std::string(second.begin(), second.end()));
    EXPECT_EQ(GetFileAttributesW((path + L".sealing").c_str()), INVALID_FILE_ATTRIBUTES);

    // No folder to write in.
    EXPECT_FALSE(ReplaceFileWith(folder / L"pic\\sign.png", first, &reason));
    EXPECT_NE(reason.find(L"Win32 error="), std::wstring::npos) << reason;
    EXPECT_FALSE(ReplaceFileWith(L"", first, &reason));
}

TEST(SavePicture, PathIsTheWorkingDirectorysPictureFolder) {
    wchar_t directory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, directory);
    EXPECT_EQ(SignaturePicturePath(), std::wstring(directory) + L"\\pic\\sign.png");
}

}  // namespace
