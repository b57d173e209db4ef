// Drawing helpers shared by every skin painter: colours, crisp rectangles and rules,
// rounded rectangles, soft shadows and state colour sets.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace skinpainter {

// A colour with straight (not premultiplied) alpha, components in 0..1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

// 0xRRGGBB with an optional opacity.
Rgba Hex(uint32_t rgb, double alpha = 1.0);
// The same colour at a multiplied opacity (used for faded, disabled glyphs).
Rgba Faded(Rgba c, double factor);

void SetColor(cairo_t* cr, Rgba c);

// Fills whole pixels; x, y, w, h are integers so edges never blur.
void FillRect(cairo_t* cr, int x, int y, int w, int h, Rgba c);

// Adds a rounded rectangle path; r is clamped to half the shorter side.
void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r);

void FillRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r, Rgba c);

// A border of `line` whole pixels lying inside the pixel box x, y, w, h: the path runs
// through the middle of the border so straight edges stay on pixel boundaries.
void StrokeRoundedRectInside(cairo_t* cr, int x, int y, int w, int h, double r, Rgba c,
                             int line = 1);

// Like StrokeRoundedRectInside, dashed: solid corners, and on each side dashes spread evenly
// so both ends of the side look the same.
void StrokeDashedRoundedRectInside(cairo_t* cr, int x, int y, int w, int h, double r, Rgba c,
                                   int line, double dash, double gap);

// Fill plus a 1 px inside border, the usual flat control face.
void FramedRoundedRect(cairo_t* cr, int x, int y, int w, int h, double r, Rgba fill, Rgba border);

// A white panel inset by `shadow` pixels on every side, surrounded by a soft alpha shadow
// that fades from `strength` at the panel edge to nothing at the picture edge.
void SoftShadowPanel(cairo_surface_t* surface, int shadow, double radius, double strength);

// The four looks of a flat push button.
enum State { Normal = 0, Hover = 1, Pushed = 2, Disabled = 3 };

// Face and border colours of a state.
struct FaceColors {
    Rgba fill;
    Rgba border;
};

// Solid accent button (start, OK).
FaceColors AccentFace(int state);
// White button with a grey border that turns blue under the mouse.
FaceColors PlainFace(int state);

// Accent blues of the house style.
constexpr uint32_t kAccent = 0x2f7bf5;
constexpr uint32_t kAccentHover = 0x4a8ff7;
constexpr uint32_t kAccentPushed = 0x1f63d1;
constexpr uint32_t kAccentDisabled = 0xb8cdf2;

}  // namespace skinpainter
