// Small pictograms drawn with cairo paths. Integer arguments are pixel positions: straight
// strokes land on whole pixels so the glyphs stay sharp at 1x.
#pragma once

#include "Paint.h"

namespace skinpainter {

// A diagonal cross centred on (cx, cy) with arms reaching `half` pixels.
void CrossGlyph(cairo_t* cr, double cx, double cy, double half, double line, Rgba c);
// An outlined square: the maximise mark.
void SquareGlyph(cairo_t* cr, int x, int y, int size, Rgba c);
// Two overlapped squares: the restore mark.
void RestoreGlyph(cairo_t* cr, int x, int y, int size, Rgba c);
// One horizontal bar: the minimise mark.
void MinusGlyph(cairo_t* cr, int x, int y, int width, Rgba c);
// Three horizontal bars: the menu mark.
void MenuGlyph(cairo_t* cr, int x, int y, int width, Rgba c);
// An outlined folder with a tab.
void FolderGlyph(cairo_t* cr, int x, int y, int w, int h, Rgba c);
// A globe in a size x size box (size odd): circle, equator, meridians.
void GlobeGlyph(cairo_t* cr, int x, int y, int size, Rgba c);
// A filled speech bubble with a tail at lower left.
void BubbleGlyph(cairo_t* cr, double x, double y, double w, double h, Rgba c);
// Two overlapping speech bubbles (the messenger mark).
void TwoBubblesGlyph(cairo_t* cr, double x, double y, double size, Rgba c);
// Three list rows, each a dot and a bar.
void ListGlyph(cairo_t* cr, int x, int y, int size, Rgba c);
// A 2 x 2 grid of tiles.
void GridGlyph(cairo_t* cr, int x, int y, int size, Rgba c);
// A picture: frame, sun and two mountains. `line` is the frame's width in pixels.
void PictureGlyph(cairo_t* cr, int x, int y, int w, int h, int line, Rgba frame, Rgba fill);
// A plus sign of `size` pixels with bars `thickness` thick.
void PlusGlyph(cairo_t* cr, int cx, int cy, int size, int thickness, Rgba c);
// An arrow pointing up (dy < 0) or down (dy > 0), shaft and head.
void ArrowGlyph(cairo_t* cr, double cx, double top, double length, double line, bool down, Rgba c);
// A small solid downward triangle, `width` (even) pixels wide at its top row.
void TriangleDownGlyph(cairo_t* cr, int cx, int top, int width, Rgba c);

}  // namespace skinpainter
