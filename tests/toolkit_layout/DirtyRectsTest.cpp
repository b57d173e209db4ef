// The list of rectangles a host repaints: merging, the limit, and never losing a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "toolkit/SDirtyRects.h"

namespace {

// One rectangle holding the point is enough, so the search stops at the first hit.
bool Covered(const std::vector<CRect>& rects, int x, int y) {
    for (const CRect& r : rects)
        if (r.PtInRect({x, y})) return true;
    return false;
}

TEST(DirtyRectsTest, MergesOverlapsAndKeepsSeparateParts) {
    struct Case {
        const char* what;
        std::vector<CRect> added;
        std::vector<CRect> expected;
    };
    // Overlapping rectangles are replaced by their bounding box, even where that adds clean
    // pixels: 0,0,10,10 with 5,5,15,15 gives 0,0,15,15. A shared edge is no overlap. In the last
    // case the new rectangle links the other two, and all three become 0,0,30,10.
    const Case cases[] = {
        {"empty adds nothing", {{5, 5, 5, 9}}, {}},
        {"apart stay apart", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"inside is dropped", {{0, 0, 10, 10}, {2, 2, 5, 5}}, {{0, 0, 10, 10}}},
        {"around replaces", {{2, 2, 5, 5}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"overlapping join", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 15, 15}}},
        {"touching edges stay apart",
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}}},
        {"a join that reaches a third takes it too",
         {{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 0, 25, 5}},
         {{0, 0, 30, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CRect> rects;
        // The limit of 8 is above the number of rectangles in any case, so only the merging rules
        // act here. The comparison below also fixes the order of the list.
        for (const CRect& r : c.added) AddDirtyRect(rects, r, 8);
        EXPECT_EQ(rects, c.expected);
    }
}

TEST(DirtyRectsTest, PastTheLimitTheClosestJoinAndNothingIsLost) {
    std::vector<CRect> rects;
    // The first four fill the limit of 4. The fifth forces a join, and the squares at 0,0 and 6,0
    // are the cheapest pair: only 2 px apart, their box 0,0,10,4 adds just 8 clean pixels.
    const std::vector<CRect> added = {{0, 0, 4, 4},  {100, 0, 104, 4}, {0, 100, 4, 104},
                                      {6, 0, 10, 4}, {50, 50, 54, 54}, {100, 100, 104, 104}};
    for (size_t i = 0; i < added.size(); ++i) {
        AddDirtyRect(rects, added[i], 4);
        // Checked after each step, since the limit has to hold at all times and not only at the
        // end.
        ASSERT_LE(rects.size(), 4u);
        // At the fifth, the two close squares at the top left became one.
        if (i == 4) {
            EXPECT_NE(std::find(rects.begin(), rects.end(), CRect(0, 0, 10, 4)), rects.end());
            EXPECT_NE(std::find(rects.begin(), rects.end(), CRect(50, 50, 54, 54)), rects.end());
        }
    }
    // Joins may enlarge the area but not drop any of it, so each pixel of each added rectangle is
    // looked up in the final list.
    for (const CRect& r : added)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) ASSERT_TRUE(Covered(rects, x, y));
    // No two overlap: a pixel is never painted twice in one repaint.
    for (size_t a = 0; a < rects.size(); ++a)
        for (size_t b = a + 1; b < rects.size(); ++b)
            EXPECT_TRUE(rects[a].Intersect(rects[b]).IsEmpty());
}

}  // namespace
