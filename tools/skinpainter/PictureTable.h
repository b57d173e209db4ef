// The list of skin pictures: name, size of one state, how the states are laid out, painter.
#pragma once

#include <cairo.h>

#include <span>

namespace skinpainter {

// How a picture's states are arranged.
enum class Strip {
    Vertical,    // stacked top to bottom (also used for one-state pictures)
    SideBySide,  // left to right
    Grid4x2,     // 4 columns (states) by 2 rows (scroll bar thumb, rail)
};

// Paints one state into a cell whose top left corner is the cairo origin. For Grid4x2 the
// state is row * 4 + column.
using Painter = void (*)(cairo_t* cr, int width, int height, int state);

struct Picture {
    const char* name;
    int cellWidth;
    int cellHeight;
    int states;
    Strip strip;
    Painter paint;
};

// Every picture the skins use, in the order of the skin list.
std::span<const Picture> Pictures();

// Draws `picture` into a new ARGB surface of its full strip size.
cairo_surface_t* RenderPicture(const Picture& picture);

}  // namespace skinpainter
