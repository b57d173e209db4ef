// A review aid: every picture on one sheet, enlarged without smoothing so single pixels show.
#pragma once

#include <cairo.h>

#include <string>
#include <utility>
#include <vector>

namespace skinpainter {

// Lays the named pictures out in rows on a plain backdrop, `zoom` times enlarged, and writes
// the sheet as a PNG. Returns false when the file cannot be written.
bool WriteContactSheet(const std::vector<std::pair<std::string, cairo_surface_t*>>& pictures,
                       int zoom, const std::string& path);

}  // namespace skinpainter
