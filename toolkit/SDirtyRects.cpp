/*
 * Folds each new rectangle into the list so that a list without overlaps stays that way, then
 * joins pairs until the limit holds. Joined rectangles go through the same function again, as
 * their union may touch others.
 */
#include "toolkit/SDirtyRects.h"

#include <cstdint>
#include <limits>

namespace {

// Widened to 64 bits before multiplying, so large rectangles do not overflow.
int64_t Area(const CRect& r) {
    return r.IsEmpty() ? 0 : int64_t(r.Width()) * r.Height();
}

bool Contains(const CRect& outer, const CRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Overlaps(const CRect& a, const CRect& b) {
    return !a.Intersect(b).IsEmpty();
}

}  // namespace

void AddDirtyRect(std::vector<CRect>& rects, const CRect& rect, size_t limit) {
    if (rect.IsEmpty()) return;
    for (const CRect& r : rects)
        if (Contains(r, rect)) return;
    // Overlapping rectangles become one, which may overlap others in turn.
    CRect merged = rect;
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            if (!Overlaps(rects[i], merged) && !Contains(merged, rects[i])) continue;
            merged = merged.Union(rects[i]);
            rects.erase(rects.begin() + ptrdiff_t(i));
            again = true;
            // The grown rectangle may now reach entries already passed, so the scan starts over.
            break;
        }
    }
    rects.push_back(merged);
    if (limit < 1) limit = 1;
    while (rects.size() > limit) {
        // The pair whose union paints the fewest pixels that neither needed.
        size_t bestA = 0, bestB = 1;
        int64_t bestWaste = std::numeric_limits<int64_t>::max();
        for (size_t a = 0; a < rects.size(); ++a)
            for (size_t b = a + 1; b < rects.size(); ++b) {
                // Two 10 by 10 squares with a gap of 10 between them have a 30 by 10 union: 300 -
                // 100 - 100 = 100 wasted.
                const int64_t waste =
                    Area(rects[a].Union(rects[b])) - Area(rects[a]) - Area(rects[b]);
                if (waste < bestWaste) {
                    bestWaste = waste;
                    bestA = a;
                    bestB = b;
                }
            }
        const CRect joined = rects[bestA].Union(rects[bestB]);
        // bestB is the larger index, so erasing it first keeps bestA valid.
        rects.erase(rects.begin() + ptrdiff_t(bestB));
        rects.erase(rects.begin() + ptrdiff_t(bestA));
        // The union may now overlap others: add it back through the merging path.
        AddDirtyRect(rects, joined, limit);
    }
}
