// Our stroke rasterizer against cairo on the same segments of a realistic signature, and the
// cost per sample against the signature's length. Prints one result line per measure.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "signature_strokes.h"
#include "signing/ink/ink_canvas.h"
#include "signing/ink/resample.h"

namespace {

constexpr int kWidth = 868;
constexpr int kHeight = 490;
constexpr int kRounds = 7;

// The thread's own CPU time: the machine is shared, and time spent descheduled is not ours.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec));
    }
};

struct Segment {
    float x0, y0, x1, y1, width;
};

// The segments the canvas draws for these samples (same lift and repeated-point rules).
std::vector<Segment> SegmentsOf(const std::vector<InkSample>& samples, float penWidth) {
    std::vector<Segment> out;
    InkSample last{};
    for (const InkSample& s : samples) {
        if (s.pressure == 0.0f ||
            (s.x == last.x && s.y == last.y && !(s.pressure > last.pressure))) {
            last = s;
            continue;
        }
        const float x = kWidth * s.x, y = kHeight * s.y;
        Segment seg{x, y, x, y, penWidth * s.pressure};
        if (last.pressure != 0.0f) {
            seg.x0 = kWidth * last.x;
            seg.y0 = kHeight * last.y;
        }
        out.push_back(seg);
        last = s;
    }
    return out;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Best of kRounds: drawing all samples on a cleared canvas.
double TimeOurs(InkCanvas& canvas, const std::vector<InkSample>& samples, float penWidth) {
    double best = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        canvas.Clear();
        canvas.ResetLastSample();
        const auto start = Clock::now();
        for (const InkSample& s : samples) canvas.DrawSample(s, InkPen{0, penWidth});
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return best;
}

double TimeCairo(cairo_surface_t* surface, const std::vector<Segment>& segments) {
    double best = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        cairo_surface_flush(surface);
        std::memset(cairo_image_surface_get_data(surface), 0,
                    static_cast<size_t>(cairo_image_surface_get_stride(surface)) * kHeight);
        cairo_surface_mark_dirty(surface);
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        const auto start = Clock::now();
        for (const Segment& s : segments) {
            cairo_set_line_width(cr, s.width);
            cairo_move_to(cr, s.x0, s.y0);
            cairo_line_to(cr, s.x1, s.y1);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        best = std::min(best, Seconds(Clock::now() - start));
        cairo_destroy(cr);
    }
    return best;
}

// Mean |alpha difference| over the pixels either image inks.
double MeanAlphaDiff(const InkCanvas& canvas, cairo_surface_t* surface) {
    const uint8_t* theirs = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    double sum = 0;
    long count = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int a = canvas.pixels()[(static_cast<size_t>(y) * kWidth + x) * 4 + 3];
            // cairo's ARGB32 is a native-endian 32-bit word: alpha in the top byte.
            uint32_t word;
            std::memcpy(&word, theirs + static_cast<size_t>(y) * stride + x * 4, 4);
            const int b = static_cast<int>(word >> 24);
            if (a == 0 && b == 0) continue;
            sum += std::abs(a - b);
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

}  // namespace

int main() {
    const std::vector<InkSample> samples = bench_ink::StandardSignature(kWidth, kHeight);
    if (samples.size() < 5000) {
        std::fprintf(stderr, "bench_ink: the Hershey font data (%s) is missing or too short\n",
                     bench_ink::kHersheyCursive);
        return 1;
    }
    std::printf("signature: %zu samples on %d x %d\n", samples.size(), kWidth, kHeight);

    InkCanvas canvas;
    canvas.Create(kWidth, kHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    bool met = true;
    for (float width : {1.0f, 6.0f, 11.0f, 16.0f, 21.0f}) {
        const std::vector<Segment> segments = SegmentsOf(samples, width);
        const double ours = TimeOurs(canvas, samples, width) * 1e9 / segments.size();
        const double theirs = TimeCairo(surface, segments) * 1e9 / segments.size();
        const double diff = MeanAlphaDiff(canvas, surface);
        const double ratio = ours / theirs;
        met = met && ratio <= 0.5 && diff <= 2.0;
        std::printf(
            "ink width %g: ours %.0f ns/segment, cairo %.0f ns/segment, ratio %.2f, "
            "mean alpha diff %.2f\n",
            width, ours, theirs, ratio, diff);
    }
    cairo_surface_destroy(surface);

    // Per-sample cost of short and long signatures over the same mix of samples (width 11):
    // every 100-sample stretch of a long signature drawn alone, against 10000 of its samples
    // in one go.
    const std::vector<InkSample> longer = bench_ink::LongSignature(kWidth, kHeight);
    if (longer.size() < 10000) {
        std::fprintf(stderr, "bench_ink: the long signature has only %zu samples\n", longer.size());
        return 1;
    }
    const std::vector<InkSample> tenThousand(longer.begin(), longer.begin() + 10000);
    // Same estimator for both: per round, the summed drawing time of the whole set; best round.
    double perSample[2] = {1e30, 1e30};
    for (int round = 0; round < kRounds; ++round) {
        double chunks = 0;
        for (size_t first = 0; first < tenThousand.size(); first += 100) {
            canvas.Clear();
            canvas.ResetLastSample();
            const auto start = Clock::now();
            for (size_t i = first; i < first + 100; ++i) {
                canvas.DrawSample(tenThousand[i], InkPen{0, 11.0f});
            }
            chunks += Seconds(Clock::now() - start);
        }
        perSample[0] = std::min(perSample[0], chunks * 1e9 / tenThousand.size());
        canvas.Clear();
        canvas.ResetLastSample();
        const auto start = Clock::now();
        for (const InkSample& sample : tenThousand) canvas.DrawSample(sample, InkPen{0, 11.0f});
        perSample[1] =
            std::min(perSample[1], Seconds(Clock::now() - start) * 1e9 / tenThousand.size());
    }
    std::printf("ink length: %.0f ns/sample at 100 samples, %.0f ns/sample at 10000 samples\n",
                perSample[0], perSample[1]);
    const double spread = std::fabs(perSample[1] - perSample[0]) / perSample[0];
    met = met && spread <= 0.2;
    // One presentation: the full signature's canvas onto the 620 x 350 view over white.
    {
        canvas.Clear();
        canvas.ResetLastSample();
        for (const InkSample& sample : samples) canvas.DrawSample(sample, InkPen{0, 11.0f});
        std::vector<uint8_t> view(620 * 350 * 4);
        const InkImage image{canvas.pixels(), kWidth, kHeight, canvas.stride()};
        const InkSurface surface{view.data(), 620, 350, 620 * 4};
        double ms[2] = {1e30, 1e30};
        const ResampleQuality qualities[2] = {ResampleQuality::HighQualityBilinear,
                                              ResampleQuality::Bilinear};
        for (int q = 0; q < 2; ++q) {
            for (int r = 0; r < kRounds; ++r) {
                const auto start = Clock::now();
                DrawImageOnWhite(image, surface, qualities[q]);
                ms[q] = std::min(ms[q], Seconds(Clock::now() - start) * 1e3);
            }
        }
        std::printf("present 868 x 490 onto 620 x 350: %.2f ms high quality, %.2f ms fast\n", ms[0],
                    ms[1]);
    }
    // Presents of what changed while the signature is written: a present every 16 samples
    // (a 16 ms pace at 1000 reports per second) and at each lift, the fast quality. A present
    // with nothing changed draws nothing and is left out of the percentiles (counted apart).
    {
        const ResamplePlan plan(kWidth, kHeight, 620, 350, ResampleQuality::Bilinear);
        std::vector<uint8_t> part(620 * 350 * 4);
        std::vector<double> each;
        size_t empty = 0;
        for (int r = 0; r < kRounds; ++r) {
            canvas.Clear();
            canvas.ResetLastSample();
            canvas.TakeChanged();
            int sinceLast = 0;
            for (const InkSample& sample : samples) {
                canvas.DrawSample(sample, InkPen{0, 11.0f});
                if (++sinceLast < 16 && sample.pressure != 0.0f) continue;
                sinceLast = 0;
                const auto start = Clock::now();
                const PixelRect region = plan.TargetRegionOf(canvas.TakeChanged());
                if (region.width <= 0 || region.height <= 0) {
                    ++empty;
                    continue;
                }
                const InkImage image{canvas.pixels(), kWidth, kHeight, canvas.stride()};
                plan.DrawOnWhite(
                    image, region,
                    InkSurface{part.data(), region.width, region.height, region.width * 4});
                each.push_back(Seconds(Clock::now() - start) * 1e3);
            }
        }
        if (each.empty()) {
            std::printf("present of what changed: no present drew anything\n");
            return 1;
        }
        std::sort(each.begin(), each.end());
        std::printf(
            "present of what changed, 868 x 490 onto 620 x 350: %zu presents (%zu empty ones "
            "left out), p50 %.3f ms, max %.3f ms\n",
            each.size() / kRounds, empty / kRounds, each[each.size() / 2], each.back());
    }
    std::printf("targets (ratio <= 0.5, diff <= 2.0, length within 20%%): %s\n",
                met ? "met" : "NOT met");
    return 0;
}
