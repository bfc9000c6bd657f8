// A realistic signature for the ink benchmarks: cursive text from the Hershey font data,
// smoothed and sampled the way a pad reports a pen (about two canvas pixels apart), with
// pressure that swells and fades along each stroke and a lift at each stroke's end.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "signing/ink/ink_types.h"

namespace bench_ink {

#ifdef _WIN32
constexpr const char* kHersheyCursive = "Z:/usr/share/hershey-fonts/cursive.jhf";  // under Wine
#else
constexpr const char* kHersheyCursive = "/usr/share/hershey-fonts/cursive.jhf";
#endif

struct Point {
    float x, y;
};
using Polyline = std::vector<Point>;

struct Glyph {
    int left = 0, right = 0;
    std::vector<Polyline> strokes;
};

// The .jhf format: per glyph, a 5-character id, a 3-character count of coordinate pairs, then
// the pairs as letters relative to 'R'; the first pair is the left and right margin, " R"
// lifts the pen.
inline std::vector<Glyph> LoadHershey(const std::string& path) {
    std::ifstream in(path);
    std::string all, line;
    while (std::getline(in, line)) all += line + "\n";
    std::vector<Glyph> glyphs;
    size_t pos = 0;
    while (pos + 8 <= all.size()) {
        while (pos < all.size() && all[pos] == '\n') ++pos;
        if (pos + 8 > all.size()) break;
        const int count = std::atoi(all.substr(pos + 5, 3).c_str());
        pos += 8;
        std::string pairs;
        while (pos < all.size() && static_cast<int>(pairs.size()) < count * 2) {
            if (all[pos] != '\n') pairs += all[pos];
            ++pos;
        }
        if (static_cast<int>(pairs.size()) < count * 2 || count < 1) break;
        Glyph g;
        g.left = pairs[0] - 'R';
        g.right = pairs[1] - 'R';
        Polyline current;
        for (int i = 1; i < count; ++i) {
            const char a = pairs[i * 2], b = pairs[i * 2 + 1];
            if (a == ' ' && b == 'R') {
                if (current.size() > 1) g.strokes.push_back(current);
                current.clear();
                continue;
            }
            current.push_back(Point{static_cast<float>(a - 'R'), static_cast<float>(b - 'R')});
        }
        if (current.size() > 1) g.strokes.push_back(current);
        glyphs.push_back(g);
    }
    return glyphs;
}

// Two rounds of corner cutting: the font's polygons become smooth pen curves.
inline Polyline Smooth(const Polyline& p) {
    Polyline cur = p;
    for (int round = 0; round < 2; ++round) {
        Polyline next;
        next.push_back(cur.front());
        for (size_t i = 0; i + 1 < cur.size(); ++i) {
            const Point a = cur[i], b = cur[i + 1];
            next.push_back(Point{0.75f * a.x + 0.25f * b.x, 0.75f * a.y + 0.25f * b.y});
            next.push_back(Point{0.25f * a.x + 0.75f * b.x, 0.25f * a.y + 0.75f * b.y});
        }
        next.push_back(cur.back());
        cur.swap(next);
    }
    return cur;
}

// The pen samples of `lines` of cursive text laid out over a canvas of the given size (in
// fractions of the canvas), `spacing` canvas pixels apart; a line is at most `lineUnits` font
// units high (less than the glyphs' 40 lets lines overlap). Empty when the font is missing.
inline std::vector<InkSample> SignatureSamples(const std::vector<std::string>& lines,
                                               int canvasWidth, int canvasHeight,
                                               float spacing = 2.0f, float lineUnits = 40.0f) {
    const std::vector<Glyph> font = LoadHershey(kHersheyCursive);
    std::vector<InkSample> samples;
    if (font.size() < 95) return samples;
    size_t longest = 0;
    for (const std::string& l : lines) {
        int w = 0;
        for (char c : l) {
            const int i = c - 32;
            if (i >= 0 && i < static_cast<int>(font.size())) w += font[i].right - font[i].left;
        }
        longest = std::max<size_t>(longest, w);
    }
    const float margin = 20.0f;
    const float lineHeight = (canvasHeight - 2 * margin) / lines.size();
    const float scale = std::min((canvasWidth - 2 * margin) / longest, lineHeight / lineUnits);
    int strokeIndex = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        float penX = margin;
        const float baseY = margin + lineHeight * (li + 0.6f);
        for (char c : lines[li]) {
            const int gi = c - 32;
            if (gi < 0 || gi >= static_cast<int>(font.size())) continue;
            const Glyph& g = font[gi];
            for (const Polyline& stroke : g.strokes) {
                Polyline placed;
                for (const Point& p : stroke) {
                    // A slight forward slant, as handwriting has.
                    const float x = penX + (p.x - g.left) * scale - p.y * scale * 0.18f;
                    placed.push_back(Point{x, baseY + p.y * scale});
                }
                const Polyline smooth = Smooth(placed);
                // Walk the curve, one sample every `spacing` pixels.
                std::vector<Point> walk{smooth.front()};
                float carry = 0.0f;
                for (size_t i = 0; i + 1 < smooth.size(); ++i) {
                    const Point a = smooth[i], b = smooth[i + 1];
                    const float len = std::hypot(b.x - a.x, b.y - a.y);
                    float t = spacing - carry;
                    while (t <= len) {
                        walk.push_back(
                            Point{a.x + (b.x - a.x) * t / len, a.y + (b.y - a.y) * t / len});
                        t += spacing;
                    }
                    carry = len - (t - spacing);
                }
                walk.push_back(smooth.back());
                const size_t n = walk.size();
                for (size_t i = 0; i < n; ++i) {
                    // Pressure swells along the stroke and fades in and out at its ends.
                    float pressure = 0.6f + 0.3f * std::sin(i * 0.11f + strokeIndex * 1.7f);
                    const float ramp = std::min({1.0f, (i + 1) / 6.0f, (n - i) / 6.0f});
                    pressure *= 0.3f + 0.7f * ramp;
                    samples.push_back(
                        InkSample{walk[i].x / canvasWidth, walk[i].y / canvasHeight, pressure});
                }
                samples.push_back(
                    InkSample{walk.back().x / canvasWidth, walk.back().y / canvasHeight, 0.0f});
                ++strokeIndex;
            }
            penX += (g.right - g.left) * scale;
        }
    }
    return samples;
}

// A longer one over the same canvas, for the cost against the signature's length.
inline std::vector<InkSample> LongSignature(int canvasWidth, int canvasHeight) {
    return SignatureSamples({"Maximilian Ostrowski", "Bergmann-Sigvane", "Dr. J. W. Hollenbach",
                             "Annemarie Quellenhof", "Friedrich Zwanziger", "Kornelia Brandstetter",
                             "Wolfgang Amadeus Mozart", "Ludwig van Beethoven"},
                            canvasWidth, canvasHeight, 1.5f, 24.0f);
}

inline std::vector<InkSample> StandardSignature(int canvasWidth, int canvasHeight) {
    return SignatureSamples({"Maximilian Ostrowski", "Bergmann-Sigvane", "Dr. J. W. Hollenbach"},
                            canvasWidth, canvasHeight, 1.5f);
}

}  // namespace bench_ink
