/*
 * Parses layout attributes and does the arithmetic of the two layout passes. MeasureChildren works
 * out how much room a parent needs for its visible children, and LayoutChildren gives the children
 * rectangles inside the parent's content box; both choose between stacking in a row or column and
 * absolute placement by `pos`. They reach the children through GetDesiredSize and Move. The public
 * parsers that return bool store a result only on success, so a malformed text leaves the earlier
 * value in place. Coordinates may refer to the previous visible sibling, which makes the order of
 * children matter.
 */
#include "toolkit/SLayoutParam.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "toolkit/SWindow.h"

namespace {

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Empty parts are kept: "1,,3" gives three parts and an empty text gives one. Callers check the
// number of parts, and ParseInt refuses the empty ones.
std::vector<std::string> SplitTrimmed(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t next = text.find(separator, start);
        // After the last separator `next` is npos, so the length exceeds what is left and substr
        // takes everything to the end.
        parts.push_back(Trim(text.substr(start, next - start)));
        if (next == std::string::npos) break;
        start = next + 1;
    }
    return parts;
}

// The whole of `text` must be a decimal integer (an optional sign included).
bool ParseInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts a minus sign but no plus sign, so a plus is stepped over here.
    if (*first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, out);
    // The end test refuses trailing text such as "12px", for which from_chars has already stored
    // 12. Callers therefore pass a local variable and use it only on success.
    return error == std::errc() && end == last && first != last;
}

// Reads one coordinate: "10" counts from the near edge, "-10" from the far edge and "[10" from the
// previous sibling.
bool ParsePosItem(const std::string& text, SPosItem& out) {
    if (text.empty()) return false;
    SPosItem item;
    std::string number = text;
    if (text[0] == '[') {
        item.kind = SPosItem::FromPrev;
        // The offset after the bracket may be negative: "[-5" starts 5 before the end of the
        // previous sibling.
        number = Trim(text.substr(1));
    } else if (text[0] == '-') {
        // "-N" counts from the far edge; "-0" is that edge itself.
        item.kind = SPosItem::FromEnd;
        number = Trim(text.substr(1));
        // The leading minus is already taken off, so a second sign, as in "--5", is refused
        // instead of turning the distance round.
        if (!number.empty() && (number[0] == '-' || number[0] == '+')) return false;
    }
    if (!ParseInt(number, item.value)) return false;
    out = item;
    return true;
}

bool IsBox(SLayoutKind kind) {
    return kind == SLayoutKind::HBox || kind == SLayoutKind::VBox;
}

int SizeAlong(const CSize& size, bool horizontal) {
    return horizontal ? size.cx : size.cy;
}

// Resolves one pos coordinate against the content box and the previous visible sibling.
int ResolveCoordinate(const SPosItem& item, bool horizontal, const CRect& content,
                      const CRect* previous) {
    // In a content box from 10 to 210, "20" gives 30 and "-20" gives 190; "[20" after a sibling
    // that ends at 80 gives 100.
    const int nearEdge = horizontal ? content.left : content.top;
    const int farEdge = horizontal ? content.right : content.bottom;
    switch (item.kind) {
        case SPosItem::FromStart:
            return nearEdge + item.value;
        case SPosItem::FromEnd:
            return farEdge - item.value;
        case SPosItem::FromPrev:
            // The first visible child has no sibling to follow, so its offset counts from the near
            // edge.
            if (!previous) return nearEdge + item.value;
            return (horizontal ? previous->right : previous->bottom) + item.value;
    }
    return nearEdge;
}

// Hidden children are left out, so in a box they take up neither room nor an interval.
std::vector<SWindow*> VisibleChildren(SWindow* parent) {
    std::vector<SWindow*> children;
    for (size_t i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* child = parent->GetChild(i);
        if (child && child->IsVisible()) children.push_back(child);
    }
    return children;
}

// Absolute placement: by pos, sizes from size/width/height or from the content.
void LayoutAbsolute(SWindow* parent, const CRect& content) {
    const CRect* previous = nullptr;
    for (size_t i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* child = parent->GetChild(i);
        if (!child) continue;
        const SLayoutParam& lp = child->LayoutParam();
        CRect rect;
        if (lp.pos.size() == 4) {
            rect.left = ResolveCoordinate(lp.pos[0], true, content, previous);
            rect.top = ResolveCoordinate(lp.pos[1], false, content, previous);
            // A bracket in the third or fourth place also counts from the previous sibling's right
            // or bottom edge, not from this window's own left or top.
            rect.right = ResolveCoordinate(lp.pos[2], true, content, previous);
            rect.bottom = ResolveCoordinate(lp.pos[3], false, content, previous);
            // Crossed edges collapse to size 0 at the left or top: left 50 with right 30 gives an
            // empty rectangle at 50.
            rect.right = std::max(rect.right, rect.left);
            rect.bottom = std::max(rect.bottom, rect.top);
        } else {
            int x = content.left, y = content.top;
            if (lp.pos.size() == 2) {
                x = ResolveCoordinate(lp.pos[0], true, content, previous);
                y = ResolveCoordinate(lp.pos[1], false, content, previous);
            }
            // Room runs from the start position to the far content edge: with content from 0 to
            // 200, a start at 150 leaves 50, and a start beyond 200 leaves 0.
            const int roomX = std::max(0, content.right - x);
            const int roomY = std::max(0, content.bottom - y);
            // A wrapped size also comes out as `room` here and is replaced below by the measured
            // one.
            auto fixedOrFill = [](const SSizeSpec& sizeSpec, int room) {
                return sizeSpec.mode == SSizeSpec::Fixed ? sizeSpec.value : room;
            };
            const bool wrapX = lp.width.mode == SSizeSpec::Wrap;
            const bool wrapY = lp.height.mode == SSizeSpec::Wrap;
            int width = fixedOrFill(lp.width, roomX);
            int height = fixedOrFill(lp.height, roomY);
            // A wrapped axis is measured with the room as its limit, the other axis with its final
            // size, so a child whose height depends on its width is asked about the width it will
            // get.
            if (wrapX || wrapY) {
                CSize desired =
                    child->GetDesiredSize(wrapX ? roomX : width, wrapY ? roomY : height);
                if (wrapX) width = desired.cx;
                if (wrapY) height = desired.cy;
            }
            rect = CRect(x, y, x + width, y + height);
        }
        child->Move(rect);
        // Taken after Move, so the next child follows the rectangle this window really has. Hidden
        // children are placed as well but do not serve as a reference.
        if (child->IsVisible()) previous = &child->GetWindowRect();
    }
}

// One child in terms of the stack's direction: main runs along the stack and cross at right angles
// to it, so the same steps serve rows and columns.
struct BoxItem {
    SWindow* window = nullptr;
    int mainSize = 0;  // along the stack
    int mainMarginBefore = 0, mainMarginAfter = 0;
    int crossMarginBefore = 0, crossMarginAfter = 0;
};

// Works in three steps: sizes the children along the stack, shares out the remaining length, then
// places them one after another with a running cursor.
void LayoutBox(SWindow* parent, const CRect& content, const SLayoutParam& container) {
    const bool horizontal = container.kind == SLayoutKind::HBox;
    const int mainLength = horizontal ? content.Width() : content.Height();
    const int crossLength = horizontal ? content.Height() : content.Width();
    std::vector<SWindow*> children = VisibleChildren(parent);
    if (children.empty()) return;

    std::vector<BoxItem> items;
    // Intervals lie only between children: three children with an interval of 5 use 10. The return
    // above rules out a count of zero.
    int used = container.interval * (static_cast<int>(children.size()) - 1);
    float totalWeight = 0.f;
    int fillCount = 0;
    for (SWindow* child : children) {
        const SLayoutParam& lp = child->LayoutParam();
        BoxItem item;
        item.window = child;
        item.mainMarginBefore = horizontal ? lp.extend.left : lp.extend.top;
        item.mainMarginAfter = horizontal ? lp.extend.right : lp.extend.bottom;
        item.crossMarginBefore = horizontal ? lp.extend.top : lp.extend.left;
        item.crossMarginAfter = horizontal ? lp.extend.bottom : lp.extend.right;
        const SSizeSpec& mainSpec = horizontal ? lp.width : lp.height;
        const SSizeSpec& crossSpec = horizontal ? lp.height : lp.width;
        if (mainSpec.mode == SSizeSpec::Fixed) {
            item.mainSize = mainSpec.value;
        } else if (mainSpec.mode == SSizeSpec::Wrap) {
            int crossRoom = crossLength - item.crossMarginBefore - item.crossMarginAfter;
            // A wrapped main size may depend on the cross size, so a fixed cross size replaces the
            // available room as the limit.
            if (crossSpec.mode == SSizeSpec::Fixed) crossRoom = crossSpec.value;
            CSize desired = horizontal ? child->GetDesiredSize(mainLength, crossRoom)
                                       : child->GetDesiredSize(crossRoom, mainLength);
            item.mainSize = SizeAlong(desired, horizontal);
        } else if (lp.weight <= 0.f) {
            ++fillCount;  // takes its share of what is left, below
        }
        if (lp.weight > 0.f) totalWeight += lp.weight;
        used += item.mainSize + item.mainMarginBefore + item.mainMarginAfter;
        items.push_back(item);
    }

    // What the fixed and wrapped sizes leave over goes to the weighted children, in
    // proportion to their weights; without weights, fill children share it equally.
    const int leftOver = std::max(0, mainLength - used);
    if (totalWeight > 0.f) {
        float cumulative = 0.f;
        int given = 0;
        for (BoxItem& item : items) {
            const float weight = item.window->LayoutParam().weight;
            if (weight <= 0.f) continue;
            cumulative += weight;
            // Shares are differences between rounded running totals, so no pixel gets lost: 100
            // over three weights of 1 gives totals 33, 67 and 100, and shares 33, 34 and 33.
            const int upTo = static_cast<int>(std::lround(leftOver * cumulative / totalWeight));
            // Added, not assigned: a fixed or wrapped child with a weight grows from its own size,
            // while a fill child starts from 0.
            item.mainSize += upTo - given;
            given = upTo;
        }
    } else if (fillCount > 0) {
        int index = 0, given = 0;
        for (BoxItem& item : items) {
            const SLayoutParam& lp = item.window->LayoutParam();
            if ((horizontal ? lp.width : lp.height).mode != SSizeSpec::Fill) continue;
            ++index;
            // Running totals again hand out the whole rest: 100 among three children gives 33, 66
            // and 100, so the sizes are 33, 33 and 34.
            const int upTo = leftOver * index / fillCount;
            item.mainSize = upTo - given;
            given = upTo;
        }
    }

    // Counted again now that the shares are included. A weighted or fill child takes up the
    // remaining length, so boxGravity shows an effect only when there is none.
    int stackLength = container.interval * (static_cast<int>(items.size()) - 1);
    for (const BoxItem& item : items)
        stackLength += item.mainSize + item.mainMarginBefore + item.mainMarginAfter;
    int cursor = horizontal ? content.left : content.top;
    // A stack longer than the box has no slack: it starts at the near edge whatever the gravity
    // and runs past the far one.
    const int slack = std::max(0, mainLength - stackLength);
    if (container.boxGravity == SGravity::Center)
        cursor += slack / 2;
    else if (container.boxGravity == SGravity::End)
        cursor += slack;

    const int crossStart = horizontal ? content.top : content.left;
    for (const BoxItem& item : items) {
        const SLayoutParam& lp = item.window->LayoutParam();
        const SSizeSpec& crossSpec = horizontal ? lp.height : lp.width;
        const int crossRoom = crossLength - item.crossMarginBefore - item.crossMarginAfter;
        int crossSize = crossRoom;
        if (crossSpec.mode == SSizeSpec::Fixed) {
            crossSize = crossSpec.value;
        } else if (crossSpec.mode == SSizeSpec::Wrap) {
            // Measured with the final main size, which for weighted and fill children was not
            // known in the first loop.
            CSize desired = horizontal ? item.window->GetDesiredSize(item.mainSize, crossRoom)
                                       : item.window->GetDesiredSize(crossRoom, item.mainSize);
            crossSize = SizeAlong(desired, !horizontal);
        }
        const bool hasGravity = horizontal ? lp.hasGravityY : lp.hasGravityX;
        const SGravity gravity =
            hasGravity ? (horizontal ? lp.gravityY : lp.gravityX) : SGravity::Start;
        // Gravity moves the child within the room between its margins: room 40 and size 30 give an
        // offset of 5 for Center and 10 for End. A centred child larger than the room sticks out
        // on both sides.
        int crossPos = crossStart + item.crossMarginBefore;
        if (gravity == SGravity::Center)
            crossPos += (crossRoom - crossSize) / 2;
        else if (gravity == SGravity::End)
            crossPos += crossRoom - crossSize;

        const int mainPos = cursor + item.mainMarginBefore;
        CRect rect = horizontal
                         ? CRect(mainPos, crossPos, mainPos + item.mainSize, crossPos + crossSize)
                         : CRect(crossPos, mainPos, crossPos + crossSize, mainPos + item.mainSize);
        item.window->Move(rect);
        // The next child starts after this one's far margin plus the interval, so neighbouring
        // margins add up and do not merge.
        cursor = mainPos + item.mainSize + item.mainMarginAfter + container.interval;
    }
}

// The extent a child needs along one axis when its parent wraps its content.
int AbsoluteExtent(const SLayoutParam& lp, bool horizontal, int desired, int previousEnd) {
    const SSizeSpec& sizeSpec = horizontal ? lp.width : lp.height;
    const int axis = horizontal ? 0 : 1;
    // The far edge is not known while the parent is being measured, so a start tied to it counts
    // as 0.
    auto startOf = [&](const SPosItem& item) {
        if (item.kind == SPosItem::FromStart) return item.value;
        if (item.kind == SPosItem::FromPrev) return previousEnd + item.value;
        return 0;
    };
    if (lp.pos.size() == 4) {
        const SPosItem& first = lp.pos[axis];
        const SPosItem& second = lp.pos[axis + 2];
        // With neither coordinate tied to the far edge, `pos` alone fixes the end: "10,0,90,20"
        // needs 90 across, whatever the child wants.
        if (first.kind != SPosItem::FromEnd && second.kind != SPosItem::FromEnd)
            return std::max(startOf(first), startOf(second));
        // Keeps the desired size between the two edges: "10,0,-20,30" with a desired width of 50
        // needs 10 + 50 + 20 = 80 across.
        int need = startOf(first) + desired;
        if (second.kind == SPosItem::FromEnd) need += second.value;
        return need;
    }
    // Fill counts as the desired size here, because the parent has no size yet that could be
    // filled.
    const int size = sizeSpec.mode == SSizeSpec::Fixed ? sizeSpec.value : desired;
    if (lp.pos.size() == 2) {
        const SPosItem& item = lp.pos[axis];
        // "-N" from the far edge needs at least N (or the window's own size) of room.
        if (item.kind == SPosItem::FromEnd) return std::max(item.value, size);
        // "[5" after an extent of 40, with a size of 30, needs 75.
        return startOf(item) + size;
    }
    return size;
}

}  // namespace

// Two items give only the top left corner, four give all edges. They are collected in a local
// list, so one bad item leaves `pos` as it was.
bool SLayoutParam::ParsePos(const std::string& text) {
    std::vector<std::string> parts = SplitTrimmed(text, ',');
    if (parts.size() != 2 && parts.size() != 4) return false;
    std::vector<SPosItem> items(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        if (!ParsePosItem(parts[i], items[i])) return false;
    pos = std::move(items);
    return true;
}

// Reads "120" as a fixed size, "-1" as wrap and "-2" as fill; lower numbers are refused.
bool SLayoutParam::ParseSizeValue(const std::string& text, SSizeSpec& out) {
    int value = 0;
    if (!ParseInt(Trim(text), value)) return false;
    SSizeSpec sizeSpec;
    sizeSpec.specified = true;
    if (value == -1) {
        sizeSpec.mode = SSizeSpec::Wrap;
    } else if (value == -2) {
        sizeSpec.mode = SSizeSpec::Fill;
    } else if (value >= 0) {
        sizeSpec.mode = SSizeSpec::Fixed;
        sizeSpec.value = value;
    } else {
        return false;
    }
    out = sizeSpec;
    return true;
}

bool SLayoutParam::ParseSize(const std::string& text) {
    std::vector<std::string> parts = SplitTrimmed(text, ',');
    if (parts.size() != 2) return false;
    SSizeSpec w, h;
    // Both halves are checked before either member is set, so "100,x" changes neither.
    if (!ParseSizeValue(parts[0], w) || !ParseSizeValue(parts[1], h)) return false;
    width = w;
    height = h;
    return true;
}

bool SLayoutParam::ParseRect(const std::string& text, CRect& out) {
    std::vector<std::string> parts = SplitTrimmed(text, ',');
    int v[4] = {0, 0, 0, 0};
    // A single number stands for all four sides: "8" means the same as "8,8,8,8". Two or three
    // numbers are refused.
    if (parts.size() == 1) {
        if (!ParseInt(parts[0], v[0])) return false;
        out = CRect(v[0], v[0], v[0], v[0]);
        return true;
    }
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!ParseInt(parts[i], v[i])) return false;
    out = CRect(v[0], v[1], v[2], v[3]);
    return true;
}

// Words that do not fit the axis fall back to Start: "bottom" has no effect horizontally, nor
// "right" vertically.
SGravity SLayoutParam::ParseGravity(const std::string& text, bool horizontal) {
    const std::string word = Trim(text);
    if (word == "center" || word == "middle") return SGravity::Center;
    if (horizontal ? word == "right" : word == "bottom") return SGravity::End;
    return SGravity::Start;
}

void LayoutChildren(SWindow* parent) {
    if (!parent) return;
    // Children get rectangles in the same coordinates as this box, not relative to the parent's
    // corner.
    const CRect content = parent->GetClientRect();
    const SLayoutParam& container = parent->LayoutParam();
    if (IsBox(container.kind))
        LayoutBox(parent, content, container);
    else
        LayoutAbsolute(parent, content);
}

CSize MeasureChildren(SWindow* parent, int widthLimit, int heightLimit) {
    CSize content;
    if (!parent) return content;
    const SLayoutParam& container = parent->LayoutParam();
    const CRect& pad = container.padding;
    // A negative limit is passed down as -1, since taking off the padding and clamping would turn
    // it into 0. A limit of 100 with padding 10 on both sides leaves 80.
    const int innerWidth = widthLimit < 0 ? -1 : std::max(0, widthLimit - pad.left - pad.right);
    const int innerHeight = heightLimit < 0 ? -1 : std::max(0, heightLimit - pad.top - pad.bottom);
    std::vector<SWindow*> children = VisibleChildren(parent);

    if (IsBox(container.kind)) {
        const bool horizontal = container.kind == SLayoutKind::HBox;
        // The clamp keeps an empty box from subtracting one interval.
        int along = container.interval * std::max(0, static_cast<int>(children.size()) - 1);
        int across = 0;
        for (SWindow* child : children) {
            const SLayoutParam& lp = child->LayoutParam();
            const SSizeSpec& mainSpec = horizontal ? lp.width : lp.height;
            const SSizeSpec& crossSpec = horizontal ? lp.height : lp.width;
            CSize desired;
            // With both sizes fixed the answer would not be used, so the child is not asked.
            if (mainSpec.mode != SSizeSpec::Fixed || crossSpec.mode != SSizeSpec::Fixed)
                desired = child->GetDesiredSize(innerWidth, innerHeight);
            const int mainSize =
                mainSpec.mode == SSizeSpec::Fixed ? mainSpec.value : SizeAlong(desired, horizontal);
            const int crossSize = crossSpec.mode == SSizeSpec::Fixed
                                      ? crossSpec.value
                                      : SizeAlong(desired, !horizontal);
            const CRect& e = lp.extend;
            // Main sizes add up while the largest cross size wins: children of 30 x 10 and 40 x 20
            // in a row with interval 5 need 75 x 20.
            along += mainSize + (horizontal ? e.left + e.right : e.top + e.bottom);
            across =
                std::max(across, crossSize + (horizontal ? e.top + e.bottom : e.left + e.right));
        }
        content = horizontal ? CSize{along, across} : CSize{across, along};
    } else {
        // These take the place of the previous sibling's rectangle, because measuring moves no
        // window. They start at 0, the near edge of the content.
        int previousRight = 0, previousBottom = 0;
        for (SWindow* child : children) {
            const SLayoutParam& lp = child->LayoutParam();
            CSize desired;
            if (lp.pos.size() != 4 || lp.width.mode != SSizeSpec::Fixed ||
                lp.height.mode != SSizeSpec::Fixed)
                desired = child->GetDesiredSize(innerWidth, innerHeight);
            const int right = AbsoluteExtent(lp, true, desired.cx, previousRight);
            const int bottom = AbsoluteExtent(lp, false, desired.cy, previousBottom);
            // Absolute children may overlap, so the farthest end counts and not the sum: ends at
            // 80 and 60 need 80.
            content.cx = std::max(content.cx, right);
            content.cy = std::max(content.cy, bottom);
            previousRight = right;
            previousBottom = bottom;
        }
    }
    // The padding taken off the limits is added back here, so the result is the parent's outer
    // size.
    return {std::max(0, content.cx + pad.left + pad.right),
            std::max(0, content.cy + pad.top + pad.bottom)};
}
