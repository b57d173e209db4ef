#pragma once
// Layout parameters of one window, parsed from its attributes, and the layout of a
// container's children. The attribute grammar is described in toolkit/README.md.
#include <string>
#include <vector>

#include "base/Geometry.h"

// One coordinate of "pos": from the near edge, the far edge ("-N") or the previous
// sibling's far edge ("[N").
struct SPosItem {
    enum Kind { FromStart, FromEnd, FromPrev };
    Kind kind = FromStart;
    int value = 0;
    bool operator==(const SPosItem&) const = default;
};

// One dimension of "size": a number of pixels, wrap the content (-1) or fill the parent (-2).
struct SSizeSpec {
    enum Mode { Fixed, Wrap, Fill };
    Mode mode = Wrap;
    int value = 0;
    bool specified = false;
    bool operator==(const SSizeSpec&) const = default;
};

enum class SLayoutKind { Absolute, HBox, VBox };
enum class SGravity { Start, Center, End };

struct SLayoutParam {
    std::vector<SPosItem> pos;  // 0, 2 or 4 items
    SSizeSpec width, height;
    float weight = 0.f;
    CRect extend;  // margins around the child in a box layout (l,t,r,b)
    bool hasGravityX = false, hasGravityY = false;
    SGravity gravityX = SGravity::Start, gravityY = SGravity::Start;  // layout_gravity

    // Container side.
    SLayoutKind kind = SLayoutKind::Absolute;
    CRect padding;  // may be negative
    int interval = 0;
    SGravity boxGravity = SGravity::Start;  // where the stack sits along its axis

    bool operator==(const SLayoutParam&) const = default;

    // Parsers return false for malformed values (the attribute is then ignored).
    bool ParsePos(const std::string& text);
    static bool ParseSizeValue(const std::string& text, SSizeSpec& out);
    bool ParseSize(const std::string& text);                     // "w,h"
    static bool ParseRect(const std::string& text, CRect& out);  // "l,t,r,b" or one value for all
    static SGravity ParseGravity(const std::string& text, bool horizontal);
};

class SWindow;
// Places every child of `parent` inside its client rect.
void LayoutChildren(SWindow* parent);
// Size a window asks for when it wraps its children (box layouts sum, absolute takes the
// extent of the children's positions).
// The result includes the parent's padding; limits are the parent's outer size, -1 for none.
CSize MeasureChildren(SWindow* parent, int widthLimit, int heightLimit);
