/*
 * Draws a list of named pictures onto one sheet and saves it as a PNG. WriteContactSheet first
 * works out a position for each picture, because the sheet's height must be known before its
 * surface is created. It then paints the backdrop, and for each picture a label with the enlarged
 * pixels below it. The positions are matched to the pictures by index, so both passes must walk
 * the list in the same order.
 */
#include "ContactSheet.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace skinpainter {
namespace {

constexpr int kSheetWidth = 1800;
constexpr int kGap = 16;
constexpr int kLabel = 16;

// A pale violet no picture uses, so white faces, grey rules and transparency all show.
void Backdrop(cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.91, 0.85, 0.95);
    cairo_paint(cr);
}

void Label(cairo_t* cr, const std::string& text, int x, int y) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei 8");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    // Pango draws the layout with its top left corner at the current point, so (x, y) is the top
    // of the text and not its baseline.
    cairo_move_to(cr, x, y);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

}  // namespace

bool WriteContactSheet(const std::vector<std::pair<std::string, cairo_surface_t*>>& pictures,
                       int zoom, const std::string& path) {
    // First pass places the pictures in rows; the second draws them.
    struct Place {
        int x, y;
    };
    std::vector<Place> places;
    int x = kGap, y = kGap, rowHeight = 0;
    for (const auto& [name, surface] : pictures) {
        // The minimum of 120 leaves tiny pictures some room for their label.
        const int w = std::max(cairo_image_surface_get_width(surface) * zoom, 120);
        const int h = cairo_image_surface_get_height(surface) * zoom + kLabel;
        // The second test keeps a picture wider than the sheet from opening a new row when it is
        // already first; it is cut off at the right instead. At width 400 the starts are 16, 432,
        // 848 and 1264; the next, 1680, would end at 2080 and wraps.
        if (x + w > kSheetWidth && x > kGap) {
            x = kGap, y += rowHeight + kGap, rowHeight = 0;
        }
        places.push_back({x, y});
        x += w + kGap;
        rowHeight = std::max(rowHeight, h);
    }
    // An empty list still gives a sheet 32 pixels high, just the two gaps.
    const int height = y + rowHeight + kGap;

    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSheetWidth, height);
    cairo_t* cr = cairo_create(sheet);
    Backdrop(cr);
    for (size_t i = 0; i < pictures.size(); ++i) {
        Label(cr, pictures[i].first, places[i].x, places[i].y);
        cairo_save(cr);
        cairo_translate(cr, places[i].x, places[i].y + kLabel);
        cairo_scale(cr, zoom, zoom);
        // The source is placed in the coordinates current at this call, so translate and scale
        // must come first. The filter belongs to this source and has to be set after it. Restoring
        // then drops the scale before the next label.
        cairo_set_source_surface(cr, pictures[i].second, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(sheet, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(sheet);
    return written;
}

}  // namespace skinpainter
