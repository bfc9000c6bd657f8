/*
 * Turns a validated `InkRecord` into picture-space segments and writes them out as SVG text.
 * `DrawingOf` maps each pen-down sample from the canvas rectangle into the picture rectangle and
 * joins it to the sample before it. `SvgOf` then emits one line element per segment.
 */
#include "verifier/ink_rendering.h"

#include <cstdio>

namespace sigverify {

InkDrawing DrawingOf(const InkRecord& rec) {
    InkDrawing d;
    d.width = rec.pictureWidth;
    d.height = rec.pictureHeight;
    d.color = rec.penColor;
    // Linear scale per axis. For example, a canvas from 0 to 800 mapped onto a picture from 0 to
    // 400 gives `sx` 0.5, so a sample at `cx` 200 lands 100 pixels right of the picture's left
    // edge.
    const double sx = (rec.pictureRect.right - rec.pictureRect.left) /
                      (rec.canvasRect.right - rec.canvasRect.left);
    const double sy = (rec.pictureRect.bottom - rec.pictureRect.top) /
                      (rec.canvasRect.bottom - rec.canvasRect.top);
    const double fRange = double(rec.f.max - rec.f.min);
    auto px = [&](const InkPoint& p) { return rec.pictureRect.left + (p.cx - rec.canvasRect.left) * sx; };
    auto py = [&](const InkPoint& p) { return rec.pictureRect.top + (p.cy - rec.canvasRect.top) * sy; };
    // Pressure is normalised into the channel's range and clamped to 0..1. For example, with F
    // from 0 to 1000, f 250 gives 0.25, and a pen width of 4 then draws 1.0 pixel wide.
    auto pressure = [&](const InkPoint& p) {
        const double v = double(p.f - rec.f.min) / fRange;
        return v < 0 ? 0.0 : v > 1 ? 1.0 : v;
    };
    for (const InkTrace& trace : rec.traces) {
        // Pen-up traces are not drawn.
        if (!trace.penDown) continue;
        const InkPoint* last = nullptr;
        for (const InkPoint& p : trace.points) {
            const double w = rec.penWidth * pressure(p);
            if (w <= 0) {  // a lift inside a stroke: the next sample starts anew
                last = nullptr;
                continue;
            }
            // The first sample of a run is joined to itself, which makes a zero-length segment.
            const InkPoint& from = last ? *last : p;
            d.segments.push_back({px(from), py(from), px(p), py(p), w});
            // `last` points into `trace.points`, which is not changed while the loop runs.
            last = &p;
        }
    }
    return d;
}

std::string SvgOf(const InkDrawing& d) {
    char line[256];
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::snprintf(line, sizeof line,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\">\n",
                  d.width, d.height, d.width, d.height);
    svg += line;
    std::snprintf(line, sizeof line,
                  "<g stroke=\"#%06X\" stroke-linecap=\"round\" fill=\"none\">\n",
                  unsigned(d.color & 0xFFFFFF));
    svg += line;
    for (const InkSegment& s : d.segments) {
        // Coordinates and widths are rounded to two decimals.
        std::snprintf(line, sizeof line,
                      "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke-width=\"%.2f\"/>\n",
                      s.x0, s.y0, s.x1, s.y1, s.width);
        svg += line;
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace sigverify
