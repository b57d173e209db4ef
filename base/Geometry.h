/*
 * Provides integer points, sizes and rectangles as plain values that are copied and compared field
 * by field. Since right and bottom are exclusive, neighbouring rectangles can share an edge
 * without sharing a point.
 */
#pragma once
// Win32-shaped geometry: rectangles are [left, right) x [top, bottom).
#include <algorithm>

struct CPoint {
    int x = 0, y = 0;
    bool operator==(const CPoint&) const = default;
};

struct CSize {
    int cx = 0, cy = 0;
    bool operator==(const CSize&) const = default;
};

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Inverted edges count as empty too, although Width or Height is then negative.
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(CPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    CPoint TopLeft() const { return {left, top}; }
    void Offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    CRect Intersect(const CRect& o) const {
        CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom));
        // Turns every empty overlap into the zero rectangle: spans 0 to 10 and 20 to 30 would
        // otherwise leave left 20 and right 10.
        if (r.IsEmpty()) return CRect();
        return r;
    }
    // The smallest rectangle holding both (an empty one adds nothing).
    CRect Union(const CRect& o) const {
        if (IsEmpty()) return o;
        if (o.IsEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    // Takes one inset per side; insets larger than the rectangle give inverted edges, which
    // IsEmpty reports.
    CRect Deflate(int l, int t, int r, int b) const {
        return {left + l, top + t, right - r, bottom - b};
    }
    bool operator==(const CRect&) const = default;
};
