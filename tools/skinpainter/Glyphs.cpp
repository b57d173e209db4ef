/*
 * Draws small pictograms in colours chosen by the caller. Upright shapes are built from
 * whole-pixel rectangles, while slanted and curved ones are cairo paths that are stroked or
 * filled. Each function expects an empty current path, since leftovers would be drawn along with
 * the glyph, and leaves it empty again. They change the context's source colour and, when
 * stroking, its line width, so callers must set their own afterwards. Caps and joins that were
 * made round are put back to cairo's defaults.
 */
#include "Glyphs.h"

#include <cmath>
#include <numbers>

namespace skinpainter {

void CrossGlyph(cairo_t* cr, double cx, double cy, double half, double line, Rgba c) {
    cairo_move_to(cr, cx - half, cy - half);
    cairo_line_to(cr, cx + half, cy + half);
    cairo_move_to(cr, cx + half, cy - half);
    cairo_line_to(cr, cx - half, cy + half);
    cairo_set_line_width(cr, line);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetColor(cr, c);
    cairo_stroke(cr);
    // Back to the default, so that later strokes, such as dashes, do not grow at their ends.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void SquareGlyph(cairo_t* cr, int x, int y, int size, Rgba c) {
    // Radius 0 makes RoundedRectPath use a plain rectangle, which keeps the corners square.
    StrokeRoundedRectInside(cr, x, y, size, size, 0, c);
}

void RestoreGlyph(cairo_t* cr, int x, int y, int size, Rgba c) {
    // Front square at lower left; the back one shows only its top and right edges.
    const int front = size - 2;
    StrokeRoundedRectInside(cr, x, y + 2, front, front, 0, c);
    FillRect(cr, x + 2, y, front, 1, c);
    FillRect(cr, x + size - 1, y, 1, front, c);
    // Two single pixels close the back square where it meets the front one. With size 10 the front
    // covers columns 0 to 7 and rows 2 to 9; these pixels, at (2, 1) and (8, 7), begin the hidden
    // left and bottom edges.
    FillRect(cr, x + 2, y + 1, 1, 1, c);
    FillRect(cr, x + front, y + front - 1, 1, 1, c);
}

void MinusGlyph(cairo_t* cr, int x, int y, int width, Rgba c) {
    FillRect(cr, x, y, width, 1, c);
}

void MenuGlyph(cairo_t* cr, int x, int y, int width, Rgba c) {
    for (int i = 0; i < 3; ++i) FillRect(cr, x, y + i * 4, width, 1, c);
}

void FolderGlyph(cairo_t* cr, int x, int y, int w, int h, Rgba c) {
    // Outline through pixel centres: tab on the upper left, body below.
    const double l = x + 0.5, t = y + 0.5, r = x + w - 0.5, b = y + h - 0.5;
    // The tab takes 45 % of the width, then slopes down 2 pixels to the body's top edge. For a 14
    // x 11 folder at 0, 0 it ends at 6.3, and the line across the body runs at y = 4.5.
    const double tabRight = x + w * 0.45;
    cairo_move_to(cr, l, b);
    cairo_line_to(cr, l, t);
    cairo_line_to(cr, tabRight, t);
    cairo_line_to(cr, tabRight + 2, t + 2);
    cairo_line_to(cr, r, t + 2);
    cairo_line_to(cr, r, b);
    cairo_close_path(cr);
    cairo_move_to(cr, l, t + 4);
    cairo_line_to(cr, r, t + 4);
    cairo_set_line_width(cr, 1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    SetColor(cr, c);
    cairo_stroke(cr);
}

void GlobeGlyph(cairo_t* cr, int x, int y, int size, Rgba c) {
    // Odd size, so the equator and the middle meridian fall on pixel centres.
    const double r = size / 2.0, cx = x + r, cy = y + r;
    cairo_set_line_width(cr, 1);
    SetColor(cr, c);
    // Half a pixel less than the box radius, so the 1 px stroke ends exactly at the box edge.
    cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * std::numbers::pi);
    cairo_move_to(cr, x + 1, cy);
    cairo_line_to(cr, x + size - 1, cy);
    cairo_move_to(cr, cx, y + 1);
    cairo_line_to(cr, cx, y + size - 1);
    cairo_stroke(cr);
    // A meridian ellipse: a circle squeezed horizontally.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 0.5, 1);
    cairo_arc(cr, 0, 0, r - 0.5, 0, 2 * std::numbers::pi);
    // The scale is undone before stroking, so the pen keeps an even 1 px width; the path itself
    // survives the restore. Size 15 gives an ellipse 3.5 pixels wide to each side.
    cairo_restore(cr);
    cairo_stroke(cr);
}

void BubbleGlyph(cairo_t* cr, double x, double y, double w, double h, Rgba c) {
    // The body takes 78 % of the height and the tail reaches down to the rest: h = 15 gives a body
    // of 11.7 pixels.
    const double bodyH = h * 0.78;
    RoundedRectPath(cr, x, y, w, bodyH, bodyH * 0.4);
    cairo_move_to(cr, x + w * 0.22, y + bodyH - 1);
    cairo_line_to(cr, x + w * 0.18, y + h);
    cairo_line_to(cr, x + w * 0.45, y + bodyH - 1);
    cairo_close_path(cr);
    SetColor(cr, c);
    cairo_fill(cr);
}

void TwoBubblesGlyph(cairo_t* cr, double x, double y, double size, Rgba c) {
    // Back bubble lower right, front bubble upper left with a white gap between them.
    const double big = size * 0.68;
    // The order matters: the back bubble, then the cleared circle, then the front bubble inside
    // it. For size 16 the bubbles are 10.88 wide and the circle's radius is 6.64, which leaves a
    // rim of 1.2 at the sides.
    BubbleGlyph(cr, x + size - big, y + size - big * 0.95, big, big * 0.95, Faded(c, 0.75));
    cairo_save(cr);
    // Clearing erases everything already on the target within the circle, not just the back
    // bubble, so callers should draw this glyph in a group of its own. The save and restore
    // confine the operator to this step.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, x + big * 0.5, y + big * 0.4, big * 0.5 + 1.2, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_restore(cr);
    BubbleGlyph(cr, x, y, big, big * 0.9, c);
}

void ListGlyph(cairo_t* cr, int x, int y, int size, Rgba c) {
    // Spaces three 2 px rows so that the last ends at the box edge: size 14 gives rows at 0, 6 and
    // 12. An odd size ends one pixel short.
    const int gap = (size - 2) / 2;
    for (int i = 0; i < 3; ++i) {
        FillRect(cr, x, y + i * gap, 2, 2, c);
        FillRect(cr, x + 4, y + i * gap, size - 4, 2, c);
    }
}

void GridGlyph(cairo_t* cr, int x, int y, int size, Rgba c) {
    // Two tiles and a 2 px gap fill an even size exactly: 6 + 2 + 6 = 14.
    const int tile = (size - 2) / 2;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            FillRect(cr, x + col * (tile + 2), y + row * (tile + 2), tile, tile, c);
}

void PictureGlyph(cairo_t* cr, int x, int y, int w, int h, int line, Rgba frame, Rgba fill) {
    StrokeRoundedRectInside(cr, x, y, w, h, line * 1.5, frame, line);
    // Sun in the upper right, mountains along the bottom, inside the frame.
    const double in = line * 2.0;
    const double l = x + in, t = y + in, r = x + w - in, b = y + h - in;
    const double iw = r - l, ih = b - t;
    // The sun's radius is at least one pixel, so it stays visible in small pictures: an inner
    // height of 6 would give 0.78.
    cairo_arc(cr, l + iw * 0.72, t + ih * 0.28, std::max(1.0, ih * 0.13), 0, 2 * std::numbers::pi);
    SetColor(cr, fill);
    cairo_fill(cr);
    cairo_move_to(cr, l, b);
    cairo_line_to(cr, l + iw * 0.32, t + ih * 0.38);
    cairo_line_to(cr, l + iw * 0.55, t + ih * 0.72);
    cairo_line_to(cr, l + iw * 0.70, t + ih * 0.55);
    cairo_line_to(cr, r, b);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void PlusGlyph(cairo_t* cr, int cx, int cy, int size, int thickness, Rgba c) {
    // Size and thickness should both be odd or both be even, or the bars will not share a centre.
    // The middle is painted twice, so a translucent colour would show darker there.
    FillRect(cr, cx - size / 2, cy - thickness / 2, size, thickness, c);
    FillRect(cr, cx - thickness / 2, cy - size / 2, thickness, size, c);
}

void ArrowGlyph(cairo_t* cr, double cx, double top, double length, double line, bool down, Rgba c) {
    const double tip = down ? top + length : top;
    const double tail = down ? top : top + length;
    // The sign places the barbs behind the tip whichever way the arrow points. Upward with top 7
    // and length 10, the tip is at 7, the tail at 17 and the barbs at 11.5.
    const double head = length * 0.45 * (down ? -1 : 1);
    cairo_move_to(cr, cx, tail);
    cairo_line_to(cr, cx, tip);
    cairo_move_to(cr, cx - std::abs(head), tip + head);
    cairo_line_to(cr, cx, tip);
    cairo_line_to(cr, cx + std::abs(head), tip + head);
    cairo_set_line_width(cr, line);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColor(cr, c);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

void TriangleDownGlyph(cairo_t* cr, int cx, int top, int width, Rgba c) {
    // Whole-pixel rows, each two pixels narrower than the one above: sharp at any size.
    for (int row = 0; width - 2 * row > 0; ++row)
        FillRect(cr, cx - width / 2 + row, top + row, width - 2 * row, 1, c);
}

}  // namespace skinpainter
