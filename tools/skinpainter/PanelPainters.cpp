// Painters of one-state pictures: window and dialog backgrounds, bands, frames, the logo.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "Glyphs.h"
#include "Paint.h"
#include "Painters.h"

namespace skinpainter {
namespace {

constexpr uint32_t kRule = 0xe5e5e5;
constexpr uint32_t kBand = 0xf7f8fa;

// Centred single-line text; the only pictures with text are drawn with this.
void CentredText(cairo_t* cr, const char* text, int centreX, int top, int pixelSize, bool bold,
                 Rgba c) {
    // The layout belongs to this call and is unreferenced at the end; the font description can be
    // freed separately because the layout keeps its own copy.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei");
    // An absolute size is in device units times PANGO_SCALE, so pixelSize means pixels whatever
    // the font resolution is.
    pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    int width = 0, height = 0;
    // The width is known only once font and text are both set, so measuring has to follow those
    // calls.
    pango_layout_get_pixel_size(layout, &width, &height);
    // Pango puts the layout's top left corner at the current point. The integer division keeps the
    // text on a whole pixel: centre 150 and width 81 give x = 110.
    cairo_move_to(cr, centreX - width / 2, top);
    SetColor(cr, c);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// A QR-code-like square: three finder marks and modules from a fixed pseudo-random
// sequence, so every build draws the same picture.
void QrLikeSquare(cairo_t* cr, int x, int y, int modules, int modulePixels) {
    const Rgba ink = Hex(0x222222);
    uint32_t seed = 0x5eed1234u;
    // Each finder mark is 7 modules wide, and the eighth row and column stay blank to set it
    // apart. With 25 modules the right mark covers columns 18 to 24 and column 17 is the gap.
    auto inFinder = [modules](int col, int row) {
        const bool left = col < 8, top = row < 8, right = col >= modules - 8;
        return (left && top) || (right && top) || (left && row >= modules - 8);
    };
    for (int row = 0; row < modules; ++row) {
        for (int col = 0; col < modules; ++col) {
            // The sequence advances for modules inside the finder areas too, so the picture
            // depends only on the seed and the module count. Unsigned overflow wraps by
            // definition, which keeps the result the same everywhere.
            seed = seed * 1664525u + 1013904223u;
            // Takes bit 24 because the low bits of such a generator repeat quickly; bit 0 here
            // would simply alternate between 0 and 1.
            if (!inFinder(col, row) && (seed >> 24) % 2 == 0)
                FillRect(cr, x + col * modulePixels, y + row * modulePixels, modulePixels,
                         modulePixels, ink);
        }
    }
    const int corners[3][2] = {{0, 0}, {modules - 7, 0}, {0, modules - 7}};
    for (const auto& corner : corners) {
        const int fx = x + corner[0] * modulePixels, fy = y + corner[1] * modulePixels;
        // Three squares painted over each other, 7, 5 and 3 modules wide, leave a dark ring, a
        // white ring and a dark core, each ring one module thick. The order matters, as each
        // square covers the middle of the one before.
        FillRect(cr, fx, fy, 7 * modulePixels, 7 * modulePixels, ink);
        FillRect(cr, fx + modulePixels, fy + modulePixels, 5 * modulePixels, 5 * modulePixels,
                 Hex(0xffffff));
        FillRect(cr, fx + 2 * modulePixels, fy + 2 * modulePixels, 3 * modulePixels,
                 3 * modulePixels, ink);
    }
}

}  // namespace

// Works on the target surface instead of through cr, so RenderPicture's translation and clip do
// not apply. That fits only while the picture has one state and the surface is exactly one cell.
void PaintWindowShadow(cairo_t* cr, int, int, int) {
    // Nine-slice margin 14 = 10 px shadow + 4 px corner radius.
    SoftShadowPanel(cairo_get_target(cr), 10, 4, 0.22);
}

void PaintDialogShadow(cairo_t* cr, int, int, int) {
    // Nine-slice margin 8 = 5 px shadow + 3 px corner radius.
    SoftShadowPanel(cairo_get_target(cr), 5, 3, 0.28);
}

void PaintCaptionBand(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(0xffffff));
    // The rule takes the last row, y = 60 in the 61 px picture, and has to follow the fill, which
    // would cover it.
    FillRect(cr, 0, h - 1, w, 1, Hex(kRule));
}

void PaintToolbarBand(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(kBand));
    FillRect(cr, 0, h - 1, w, 1, Hex(kRule));
}

void PaintBottomBand(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(kBand));
    // The rule is on the first row here, not the last as in the other two bands.
    FillRect(cr, 0, 0, w, 1, Hex(kRule));
}

// All measures are fractions of size, so one routine draws each icon size. The layers build up in
// order: accent tile, white picture, accent disc, white disc, arrow.
void PaintAppIcon(cairo_t* cr, int size) {
    const double s = size;
    FillRoundedRect(cr, 0, 0, s, s, s * 0.22, Hex(kAccent));
    // A white picture in the upper left and a white badge with a down-arrow (compress).
    const int line = std::max(2, static_cast<int>(std::lround(s / 18)));
    // Cutting to whole pixels keeps the picture's edges on the pixel grid; size 32 gives x 5, y 6,
    // width 17 and height 14.
    const int px = static_cast<int>(s * 0.16), py = static_cast<int>(s * 0.19);
    const int pw = static_cast<int>(s * 0.56), ph = static_cast<int>(s * 0.46);
    PictureGlyph(cr, px, py, pw, ph, line, Hex(0xffffff), Hex(0xffffff));
    const double bx = s * 0.71, by = s * 0.71, br = s * 0.21;
    // This disc has the tile's colour and is one line wider than the badge, so it cuts a gap
    // between the picture and the white badge drawn next.
    cairo_arc(cr, bx, by, br + line, 0, 2 * std::numbers::pi);
    SetColor(cr, Hex(kAccent));
    cairo_fill(cr);
    cairo_arc(cr, bx, by, br, 0, 2 * std::numbers::pi);
    SetColor(cr, Hex(0xffffff));
    cairo_fill(cr);
    ArrowGlyph(cr, bx, by - br * 0.55, br * 1.1, std::max(1.5, s / 20), true, Hex(kAccent));
}

void PaintLogo(cairo_t* cr, int w, int, int) {
    PaintAppIcon(cr, w);
}

void PaintEditFrame(cairo_t* cr, int w, int h, int) {
    FramedRoundedRect(cr, 0, 0, w, h, 3, Hex(0xffffff), Hex(0xd0d0d0));
}

void PaintDropArea(cairo_t* cr, int w, int h, int) {
    // Inset by 1 with radius 7, so its corners share their centres with the radius 8 corners of
    // the dashed outline.
    FillRoundedRect(cr, 1, 1, w - 2, h - 2, 7, Hex(0xfafbfd));
    StrokeDashedRoundedRectInside(cr, 0, 0, w, h, 8, Hex(0xc8d3e6), 2, 8, 5);
}

void PaintFileIcon(cairo_t* cr, int w, int h, int) {
    // A back sheet and a front sheet with a folded corner holding a picture glyph.
    const int sheetW = 50, sheetH = 64;
    // The offsets centre the two sheets as a pair. In a 90 by 115 cell the front sheet starts at
    // (13, 30) and the back one at (27, 20), which leaves 13 px free on both sides.
    const int frontX = (w - sheetW) / 2 - 7, frontY = (h - sheetH) / 2 + 5;
    FillRoundedRect(cr, frontX + 14, frontY - 10, sheetW, sheetH, 4, Hex(0xdfe6f2));
    // The half pixels put the 1 px outline on pixel centres, where it stays sharp instead of
    // spreading over two rows or columns.
    const double l = frontX + 0.5, t = frontY + 0.5, r = frontX + sheetW - 0.5,
                 b = frontY + sheetH - 0.5, fold = 12;
    cairo_move_to(cr, l, t);
    cairo_line_to(cr, r - fold, t);
    cairo_line_to(cr, r, t + fold);
    cairo_line_to(cr, r, b);
    cairo_line_to(cr, l, b);
    cairo_close_path(cr);
    SetColor(cr, Hex(0xffffff));
    // Keeps the path, so the stroke below outlines the same sheet; a plain fill would clear it.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColor(cr, Hex(0xb8c6de));
    cairo_stroke(cr);
    // The two inner edges of the fold; with the slanted edge of the outline they close the
    // triangle.
    cairo_move_to(cr, r - fold, t);
    cairo_line_to(cr, r - fold, t + fold);
    cairo_line_to(cr, r, t + fold);
    cairo_stroke(cr);
    PictureGlyph(cr, frontX + 9, frontY + 26, sheetW - 18, 26, 2, Hex(kAccent), Hex(kAccent));
}

void PaintEmptyPreview(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(0xf3f4f6));
    const int gw = 72, gh = 56;
    PictureGlyph(cr, (w - gw) / 2, (h - gh) / 2, gw, gh, 3, Hex(0xdcdfe5), Hex(0xdcdfe5));
}

void PaintBlack(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(0x000000));
}

void PaintSettingsTitle(cairo_t* cr, int w, int h, int state) {
    PaintToolbarBand(cr, w, h, state);
}

void PaintWhite(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(0xffffff));
}

void PaintVerticalRule(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(0xdddddd));
}

void PaintHorizontalRule(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(kRule));
}

void PaintMask(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(0x000000, 0.45));
}

void PaintThumbFrame(cairo_t* cr, int w, int h, int) {
    FramedRoundedRect(cr, 0, 0, w, h, 4, Hex(0xffffff), Hex(0xe0e0e0));
}

void PaintResourceIcon(cairo_t* cr, int w, int h, int) {
    PictureGlyph(cr, 1, 3, w - 2, h - 6, 1, Hex(kAccent), Hex(kAccent));
}

void PaintCustomerService(cairo_t* cr, int w, int h, int) {
    FillRect(cr, 0, 0, w, h, Hex(0xffffff));
    CentredText(cr, "微信客服", w / 2, 34, 20, true, Hex(0x333333));
    // With 25 modules of 8 px the side is 200, so in a 300 px wide picture qx is 50. The frame
    // then runs from 37 to 263, and the lower text starts at y = 340.
    const int modules = 25, modulePixels = 8, side = modules * modulePixels;
    const int qx = (w - side) / 2, qy = 100;
    StrokeRoundedRectInside(cr, qx - 13, qy - 13, side + 26, side + 26, 6, Hex(kRule));
    QrLikeSquare(cr, qx, qy, modules, modulePixels);
    CentredText(cr, "扫一扫添加客服微信", w / 2, qy + side + 40, 15, false, Hex(0x666666));
}

void PaintSliderRail(cairo_t* cr, int w, int h, int) {
    // Dividing by 2.0 gives fully round ends for odd heights too: 5 px needs a radius of 2.5,
    // where integer division would give 2.
    FillRoundedRect(cr, 0, 0, w, h, h / 2.0, Hex(0xe3e3e3));
}

void PaintSliderFilledRail(cairo_t* cr, int w, int h, int) {
    FillRoundedRect(cr, 0, 0, w, h, h / 2.0, Hex(kAccent));
}

}  // namespace skinpainter
