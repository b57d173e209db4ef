#pragma once
// The parts of a window to repaint, kept as a short list of rectangles. Adding a rectangle
// merges it with those it overlaps; when the list grows past its limit, the two whose union
// adds the least area become that union. The list never misses a pixel that was added.
#include <cstddef>
#include <vector>

#include "base/Geometry.h"

// Adds `rect` to `rects`, keeping at most `limit` (at least 1) rectangles.
void AddDirtyRect(std::vector<CRect>& rects, const CRect& rect, size_t limit);
