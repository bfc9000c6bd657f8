// The rendering as PNG with cairo (Linux).
#include <cairo.h>

#include "verifier/ink_rendering.h"

namespace sigverify {

// The surface starts cleared, which is transparent. When creating it fails, the surface is still
// destroyed and cairo's message is returned.
bool WritePng(const InkDrawing& d, const std::string& path, std::string& error) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.width, d.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    // Splits 0xRRGGBB into channels scaled from 0 to 1. For example, 0xFF9600 becomes (1.0, 0.588,
    // 0.0).
    cairo_set_source_rgb(cr, ((d.color >> 16) & 0xFF) / 255.0, ((d.color >> 8) & 0xFF) / 255.0,
                         (d.color & 0xFF) / 255.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Each segment is stroked on its own with its own width. Round caps turn a zero-length segment
    // into a dot.
    for (const InkSegment& s : d.segments) {
        cairo_set_line_width(cr, s.width);
        cairo_move_to(cr, s.x0, s.y0);
        cairo_line_to(cr, s.x1, s.y1);
        cairo_stroke(cr);
    }
    // The drawing context is destroyed before the surface is written out.
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace sigverify
