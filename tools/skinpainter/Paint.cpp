/*
 * Supplies the colours, shapes and button faces that the painters build on. A colour is made by
 * Hex, perhaps weakened by Faded, and reaches cairo through SetColor just before a fill or stroke.
 * Rounded shapes share RoundedRectPath, which adds a path without drawing it; the fill and stroke
 * helpers then consume that path. SoftShadowPanel works differently and writes the surface's
 * pixels itself, so it needs cairo's flush and dirty calls around it.
 */
#include "Paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skinpainter {

Rgba Hex(uint32_t rgb, double alpha) {
    // Each byte is scaled to 0..1, so 0x2f7bf5 becomes 47, 123 and 245 over 255. Bits above the
    // lowest 24 are ignored.
    return Rgba{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0,
                alpha};
}

Rgba Faded(Rgba c, double factor) {
    c.a *= factor;
    return c;
}

void SetColor(cairo_t* cr, Rgba c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void FillRect(cairo_t* cr, int x, int y, int w, int h, Rgba c) {
    cairo_rectangle(cr, x, y, w, h);
    SetColor(cr, c);
    cairo_fill(cr);
}

void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Width and height must not be negative, or the clamp's limits would cross. A radius of 20 in
    // a 16 x 10 box becomes 5.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    const double pi = std::numbers::pi;
    // Without a new sub-path, the first arc would be joined by a line to any current point. The
    // later arcs do rely on that joining: it draws the straight sides, and closing the path adds
    // the top one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void FillRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r, Rgba c) {
    RoundedRectPath(cr, x, y, w, h, r);
    SetColor(cr, c);
    cairo_fill(cr);
}

void StrokeRoundedRectInside(cairo_t* cr, int x, int y, int w, int h, double r, Rgba c, int line) {
    const double half = line / 2.0;
    RoundedRectPath(cr, x + half, y + half, w - line, h - line, std::max(0.0, r - half));
    cairo_set_line_width(cr, line);
    SetColor(cr, c);
    cairo_stroke(cr);
}

namespace {

// Dashes along one straight run from (x0, y0) to (x1, y1), centred so leftovers split evenly.
void DashedRun(cairo_t* cr, double x0, double y0, double x1, double y1, double dash, double gap) {
    // The run must have some length, as it is divided by below.
    const double length = std::hypot(x1 - x0, y1 - y0);
    // Rounds down to whole dashes but keeps at least one. Length 50 with dash 4 and gap 3 gives 6
    // dashes using 39, so the run starts 5.5 in. If the run is shorter than a dash, the single
    // dash sticks out equally at both ends.
    const int count = std::max(1, static_cast<int>((length - gap) / (dash + gap)));
    const double used = count * dash + (count - 1) * gap;
    const double start = (length - used) / 2;
    const double dx = (x1 - x0) / length, dy = (y1 - y0) / length;
    for (int i = 0; i < count; ++i) {
        const double from = start + i * (dash + gap);
        cairo_move_to(cr, x0 + dx * from, y0 + dy * from);
        cairo_line_to(cr, x0 + dx * (from + dash), y0 + dy * (from + dash));
    }
}

}  // namespace

void StrokeDashedRoundedRectInside(cairo_t* cr, int x, int y, int w, int h, double r, Rgba c,
                                   int line, double dash, double gap) {
    const double half = line / 2.0;
    const double l = x + half, t = y + half, rt = x + w - half, b = y + h - half;
    const double rr = std::max(0.0, r - half);
    const double pi = std::numbers::pi;
    // Corners: short solid arcs.
    cairo_new_sub_path(cr);
    // Each corner opens its own sub-path, so no line joins it to the next and the sides stay free
    // for dashes.
    cairo_arc(cr, rt - rr, t + rr, rr, -pi / 2, 0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, rt - rr, b - rr, rr, 0, pi / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, l + rr, b - rr, rr, pi / 2, pi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, l + rr, t + rr, rr, pi, 3 * pi / 2);
    // Sides, each starting a gap away from its corners.
    DashedRun(cr, l + rr + gap, t, rt - rr - gap, t, dash, gap);
    DashedRun(cr, l + rr + gap, b, rt - rr - gap, b, dash, gap);
    DashedRun(cr, l, t + rr + gap, l, b - rr - gap, dash, gap);
    DashedRun(cr, rt, t + rr + gap, rt, b - rr - gap, dash, gap);
    cairo_set_line_width(cr, line);
    SetColor(cr, c);
    cairo_stroke(cr);
}

void FramedRoundedRect(cairo_t* cr, int x, int y, int w, int h, double r, Rgba fill, Rgba border) {
    // The fill stops half a pixel inside so its anti-aliased corner never shows past the border.
    FillRoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r - 0.5, fill);
    // Drawn after the fill, so the border covers the fill's soft edge.
    StrokeRoundedRectInside(cr, x, y, w, h, r, border);
}

void SoftShadowPanel(cairo_surface_t* surface, int shadow, double radius, double strength) {
    // Pending drawing must reach the pixels before they are accessed directly. Each pixel is then
    // overwritten, so anything drawn earlier is lost. The surface must have 32-bit pixels, and
    // shadow must be above 0 because it is a divisor.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);

    // Signed distance from a pixel centre to the panel's rounded rectangle.
    const double halfW = w / 2.0 - shadow, halfH = h / 2.0 - shadow;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            // Measured from the rectangle shrunk by the radius; subtracting the radius again below
            // rounds the corners. The distance is negative inside the panel.
            const double qx = std::abs(x + 0.5 - w / 2.0) - (halfW - radius);
            const double qy = std::abs(y + 0.5 - h / 2.0) - (halfH - radius);
            const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
            const double distance = outside + std::min(std::max(qx, qy), 0.0) - radius;

            // A one-pixel ramp smooths the edge: distance -0.5 gives full cover, 0 gives half and
            // 0.5 none.
            const double panel = std::clamp(0.5 - distance, 0.0, 1.0);
            const double fall = std::clamp(1.0 - distance / shadow, 0.0, 1.0);
            // Squaring makes the shadow drop quickly and then trail off. With shadow 10 and
            // strength 0.4, a distance of 5 gives 0.4 * 0.25 = 0.1.
            const double shade = strength * fall * fall;
            const double alpha = panel + shade * (1 - panel);
            // White panel over black shadow, premultiplied: colour equals the panel coverage.
            const auto a = static_cast<uint32_t>(std::lround(alpha * 255));
            const auto c = static_cast<uint32_t>(std::lround(panel * 255));
            row[x] = (a << 24) | (c << 16) | (c << 8) | c;
        }
    }
    // Tells cairo that the pixels changed behind its back, so that later drawing uses them.
    cairo_surface_mark_dirty(surface);
}

FaceColors AccentFace(int state) {
    switch (state) {
        case Hover:
            return {Hex(kAccentHover), Hex(kAccentHover)};
        case Pushed:
            return {Hex(kAccentPushed), Hex(kAccentPushed)};
        case Disabled:
            return {Hex(kAccentDisabled), Hex(kAccentDisabled)};
        default:
            // Also used for normal and any number outside the enum. Border and fill match in each
            // state, so painters may use the fill alone.
            return {Hex(kAccent), Hex(kAccent)};
    }
}

FaceColors PlainFace(int state) {
    switch (state) {
        case Hover:
            return {Hex(0xf4f8ff), Hex(kAccent)};
        case Pushed:
            return {Hex(0xe6efff), Hex(kAccentPushed)};
        case Disabled:
            return {Hex(0xf5f5f5), Hex(0xe2e2e2)};
        default:
            return {Hex(0xffffff), Hex(0xd0d0d0)};
    }
}

}  // namespace skinpainter
