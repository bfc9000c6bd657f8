// The strokes of a record drawn over the picture's area: each sample joined to the one before
// it by a round-capped segment whose width is the pen's width times the sample's pressure (a
// dot where a stroke begins), as the canvas drew them, mapped from the canvas into the
// picture through the record's inkMap. SVG is written here (platform-neutral); PNG by
// ink_png_cairo.cpp or ink_png_win.cpp.
#pragma once

#include <string>
#include <vector>

#include "verifier/inkml_record.h"

namespace sigverify {

struct InkSegment {
    double x0, y0, x1, y1;  // picture pixels
    double width;           // picture pixels
};

struct InkDrawing {
    int width = 0, height = 0;  // the picture's size
    uint32_t color = 0;         // 0xRRGGBB
    std::vector<InkSegment> segments;
};

InkDrawing DrawingOf(const InkRecord& record);

std::string SvgOf(const InkDrawing& drawing);

// A transparent PNG of the picture's size with the segments in the pen's colour.
bool WritePng(const InkDrawing& drawing, const std::string& path, std::string& error);

}  // namespace sigverify
