// Composing and saving the largest signature the 620 x 350 view gives (the ink box is the
// whole 868 x 490 canvas). Runs under Wine; prints the median of several runs.
#include <windows.h>
// GDI+ needs the Windows types first.
#include <gdiplus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "signature_strokes.h"
#include "signing/canvas.h"
#include "signing/picture.h"

namespace {

// Sorts its own copy and returns the upper middle element: with the nine runs it gets, that is
// index 4, the fifth fastest. It expects at least one value.
double MedianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Composes and saves the canvas nine times, each into a fresh ComposedPicture that overwrites the
// same file, and returns the median in milliseconds. It returns -1 at the first failed round.
double TimeComposeSave(CStrokeCanvas& canvas, const PictureOptions& options,
                       const std::wstring& path) {
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ComposedPicture composed;
        // The && skips saving when composing fails, and either failure ends the timing.
        const bool ok = ComposePicture(&canvas, nullptr, options, &composed) &&
                        SavePicture(composed.picture(), path.c_str(), kPictureFormatPng);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) return -1;
        runs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return MedianMs(runs);
}

}  // namespace

int main() {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // GDI+ has to be running before the canvas is created and before any picture is composed.
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 1;
    int result = 0;
    {
        // The view is never shown because it lacks WS_VISIBLE. The canvas is built on it at the
        // 620 x 350 view size.
        HWND view = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 620, 350, nullptr, nullptr,
                                    nullptr, nullptr);
        CanvasWindow window;
        // The canvas asks these callbacks for its device and pen. The pen colour value is the one
        // passed again as options.penColor below.
        window.activeDevice = [] { return kInkDeviceCs06; };
        window.pen = [] { return InkPen{0x00800000, 11.0f}; };
        CStrokeCanvas canvas(window);
        if (view == nullptr || !canvas.CreateCanvas(view, 620, 350)) {
            std::printf("bench_win_ink: no canvas\n");
            return 1;
        }
        // The samples are laid out for the 868 x 490 canvas in fractions of its size.
        std::vector<InkSample> samples = bench_ink::StandardSignature(868, 490);
        // SignatureSamples returns no samples when the font file cannot be loaded, so a short
        // result means that.
        if (samples.size() < 5000) {
            std::printf("bench_win_ink: the Hershey font data is missing\n");
            return 1;
        }
        // Dots in two corners: the ink box spans the whole canvas.
        samples.push_back(InkSample{0.0f, 0.0f, 1.0f});
        // Each dot is a press at pressure 1 followed by a lift at pressure 0 on the same point.
        // (0,0) and (1,1) are opposite corners in canvas fractions.
        samples.push_back(InkSample{0.0f, 0.0f, 0.0f});
        samples.push_back(InkSample{1.0f, 1.0f, 1.0f});
        samples.push_back(InkSample{1.0f, 1.0f, 0.0f});
        for (const InkSample& s : samples) canvas.DrawSample(s);

        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::wstring path = std::wstring(temp) + L"sigvane_bench_sign.png";
        PictureOptions options;
        // The first timing uses default options and the second adds the time stamp and pen colour,
        // so their difference is what those options cost.
        const double plain = TimeComposeSave(canvas, options, path);
        options.timeStamp = true;
        options.penColor = 0x00800000;
        const double stamped = TimeComposeSave(canvas, options, path);
        DeleteFileW(path.c_str());
        // A -1 from either timing means a compose or save failed.
        if (plain < 0 || stamped < 0) {
            std::printf("bench_win_ink: composition or saving failed\n");
            result = 1;
        } else {
            std::printf("compose+save: %.1f ms\n", plain);
            std::printf("compose+save with time stamp: %.1f ms\n", stamped);
        }
        // The canvas DC is released and the view destroyed while GDI+ is still running.
        canvas.ReleaseCanvasDC();
        DestroyWindow(view);
    }
    Gdiplus::GdiplusShutdown(token);
    return result;
}
