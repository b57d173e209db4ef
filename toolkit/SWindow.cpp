/*
 * Implements the window tree behind the controls: ownership of children, loading from XML,
 * attributes, layout requests, painting and pointer input. InitFromXml applies attributes, builds
 * the children and then calls OnInitFinished. Later changes go through SetAttribute or the
 * setters, which ask the host for layout or repaint when something really changed. The host
 * pointer is read from the root of the tree, so a detached subtree accepts changes without
 * requesting anything. Painting runs from parent to children and hit testing in the reverse order,
 * which gives the window painted on top the first chance at the pointer.
 */
#include "toolkit/SWindow.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <pugixml.hpp>

#include "toolkit/ISkinObj.h"
#include "toolkit/SApplication.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SLog.h"

namespace {

bool ParseBool(const std::string& v) {
    return v == "1" || v == "true";
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned AlignFromText(const std::string& v, unsigned current, bool horizontal) {
    if (horizontal) {
        // Both bits of the axis are cleared first, so "left" or an unknown word means the left
        // edge, and the other axis keeps its setting.
        current &= ~(0x1u | 0x2u);
        if (v == "center")
            current |= 0x1;
        else if (v == "right")
            current |= 0x2;
    } else {
        current &= ~(0x4u | 0x8u);
        if (v == "middle" || v == "center")
            current |= 0x4;
        else if (v == "bottom")
            current |= 0x8;
    }
    return current;
}

}  // namespace

// Reads "#" with 3 or 4 pairs of hex digits, "rgb(...)" or "rgba(...)", after resolving a leading
// "@" through the application. Text in no known form gives nullopt, which makes SetAttribute clear
// the colour in question.
std::optional<COLORREF32> ParseColor(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t[0] == '@')
        t = SApplication::getSingletonPtr() ? SApplication::getSingleton().ResolveValue(t) : t;
    if (t.size() >= 7 && t[0] == '#') {
        unsigned v[4] = {0, 0, 0, 255};
        size_t n = (t.size() - 1) / 2;
        if (n != 3 && n != 4) return std::nullopt;
        for (size_t i = 0; i < n; ++i) {
            int hi = HexValue(t[1 + 2 * i]), lo = HexValue(t[2 + 2 * i]);
            if (hi < 0 || lo < 0) return std::nullopt;
            v[i] = unsigned(hi * 16 + lo);
        }
        // The text has alpha last while the packed value has it on top: "#2F7BF580" becomes
        // 0x802F7BF5.
        return (v[3] << 24) | (v[0] << 16) | (v[1] << 8) | v[2];
    }
    unsigned r, g, b, a = 255;
    // The counts must be complete, so "rgba" with three numbers is refused. For "rgb" the alpha
    // stays 255, and larger components are cut down: 300 counts as 255.
    if (std::sscanf(t.c_str(), "rgba(%u,%u,%u,%u)", &r, &g, &b, &a) == 4 ||
        std::sscanf(t.c_str(), "rgb(%u,%u,%u)", &r, &g, &b) == 3)
        return (std::min(a, 255u) << 24) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) |
               std::min(b, 255u);
    return std::nullopt;
}

// Changes only the parts the text mentions, so the caller must pass a font that is already filled
// in. Items apply from left to right: "size:12,adding:2" ends at 14, but "adding:2,size:12" at 12.
void ParseFont(const std::string& text, SFontDesc& font) {
    size_t start = 0;
    // The last item sets end to the text's size and start one past it, which ends the loop. Empty
    // text makes one pass with an item that has no colon and is skipped.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        size_t colon = item.find(':');
        if (colon != std::string::npos) {
            std::string key = item.substr(0, colon), value = item.substr(colon + 1);
            if (key == "face")
                font.face = value;
            else if (key == "size")
                font.size = std::atoi(value.c_str());
            else if (key == "adding")
                font.size += std::atoi(value.c_str());
            else if (key == "bold")
                font.bold = ParseBool(value);
            else if (key == "italic")
                font.italic = ParseBool(value);
            else if (key == "underline")
                font.underline = ParseBool(value);
        }
        start = end + 1;
    }
}

SWindow::SWindow() = default;

SWindow::~SWindow() {
    // The host is reached through m_parent, so this relies on the parent being alive while its
    // children are destroyed.
    if (SHostWnd* host = GetHost()) host->OnWindowDestroying(this);
    // Children go first so they can still reach the host while being destroyed.
    while (!m_children.empty()) m_children.pop_back();
}

bool SWindow::IsClass(const char* className) const {
    // Letter case is ignored, and "window" matches whatever the derived class is called.
    return strcasecmp(className, GetObjectClass()) == 0 || strcasecmp(className, "window") == 0;
}

SWindow* SWindow::GetChild(size_t index) const {
    return index < m_children.size() ? m_children[index].get() : nullptr;
}

// Takes ownership of a child that must not be null. A negative index or one past the end appends.
// The returned pointer is valid as long as the child lives, since the unique_ptr moves inside the
// vector but the window does not.
SWindow* SWindow::InsertChild(std::unique_ptr<SWindow> child, int index) {
    child->m_parent = this;
    SWindow* raw = child.get();
    if (index < 0 || size_t(index) >= m_children.size())
        m_children.push_back(std::move(child));
    else
        m_children.insert(m_children.begin() + index, std::move(child));
    RequestRelayout();
    return raw;
}

// Detaches a direct child and hands its ownership to the caller; a window that is no direct child
// gives null and changes nothing.
std::unique_ptr<SWindow> SWindow::RemoveChild(SWindow* child) {
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() != child) continue;
        child->Invalidate();  // its pixels go with it
        // Repaint and notice must both come before m_parent is cleared, because the host is found
        // through the parent chain.
        if (SHostWnd* host = GetHost()) host->OnWindowDestroying(child);
        std::unique_ptr<SWindow> out = std::move(*it);
        m_children.erase(it);
        out->m_parent = nullptr;
        RequestRelayout();
        return out;
    }
    return nullptr;
}

void SWindow::DestroyAllChildren() {
    while (!m_children.empty()) {
        SWindow* last = m_children.back().get();
        last->Invalidate();
        // The host hears of the child here while it is still a complete object, and once more from
        // its destructor, so its handler has to accept the repeat.
        if (SHostWnd* host = GetHost()) host->OnWindowDestroying(last);
        m_children.pop_back();
    }
    RequestRelayout();
}

SWindow* SWindow::GetPrevSibling() const {
    if (!m_parent) return nullptr;
    SWindow* prev = nullptr;
    for (auto& c : m_parent->m_children) {
        // The first child reaches this with prev still null, which is the answer for a window
        // without an earlier sibling.
        if (c.get() == this) return prev;
        prev = c.get();
    }
    return nullptr;
}

SWindow* SWindow::FindChildImpl(const std::string& name, int id, const char* className,
                                int depth) const {
    // Depth counts levels: 1 searches the direct children, 2 also their children, and a negative
    // depth has no limit because it is passed on as -1.
    if (depth == 0) return nullptr;
    // The children first, then each child's subtree in turn: a direct child wins over a deeper
    // namesake, while a namesake deep in the first subtree wins over one in a later subtree.
    for (auto& c : m_children) {
        // Item panels are skipped with everything in them, so a window inside an item is found
        // only by a search that starts in that panel.
        if (c->m_itemPanel) continue;
        // A nonzero id decides alone and the name is then ignored. The callers refuse an empty
        // name, which would otherwise match the first unnamed child.
        bool match = id != 0 ? c->m_id == id : c->m_name == name;
        if (match && (!className || c->IsClass(className))) return c.get();
    }
    for (auto& c : m_children) {
        if (c->m_itemPanel) continue;
        if (SWindow* w = c->FindChildImpl(name, id, className, depth < 0 ? -1 : depth - 1))
            return w;
    }
    return nullptr;
}

SWindow* SWindow::FindChildByName(const std::string& name, int depth) const {
    if (name.empty()) return nullptr;
    return FindChildImpl(name, 0, nullptr, depth);
}

SWindow* SWindow::FindChildByID(int id, int depth) const {
    if (id == 0) return nullptr;
    return FindChildImpl("", id, nullptr, depth);
}

SWindow* SWindow::FindChildByNameAndClass(const std::string& name, const char* className,
                                          int depth) const {
    SWindow* w = name.empty() ? nullptr : FindChildImpl(name, 0, className, depth);
    if (!w)
        SLog::Write(
            "FindChildByName2 Failed, no window of class [%s] with name of [%s] was found within "
            "[%d] levels",
            className, name.c_str(), depth);
    return w;
}

void SWindow::ApplyStyleClass(const std::string& className) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) return;
    // Passing loading as true keeps each entry from asking for layout and repaint; SetAttribute
    // does that once for the whole class at run time.
    if (auto* attrs = app->GetStyleClass(className))
        for (auto& [k, v] : *attrs) SetAttribute(k, v, true);
}

namespace {

// Sub-elements that a control reads itself rather than as child windows.
bool IsOwnSubElement(const char* windowClass, const std::string& element) {
    const std::string cls = windowClass ? windowClass : "";
    if (cls == "listview" || cls == "tileview") return element == "template";
    if (cls == "combobox") return element == "liststyle" || element == "items";
    return false;
}

}  // namespace

bool SWindow::InitFromXml(const pugi::xml_node& node) {
    // The style class goes first so the element's own attributes override it.
    if (auto cls = node.attribute("class")) ApplyStyleClass(cls.value());
    for (auto attr : node.attributes()) {
        // Already applied above; a second time here could undo attributes that come before it in
        // the element.
        if (std::strcmp(attr.name(), "class") == 0) continue;
        // A layout's typo must not pass unseen: the resource tests fail on these lines.
        if (!SetAttribute(attr.name(), attr.value(), true))
            SLog::Write("layout: unknown attribute [%s] on <%s> [%s]", attr.name(), node.name(),
                        m_name.c_str());
    }
    // A named window without an id takes the one the application gives for its name, so
    // FindChildByID can find it too. This waits until the loop has read both attributes.
    if (m_id == 0 && !m_name.empty())
        if (SApplication* app = SApplication::getSingletonPtr()) m_id = app->NameToID(m_name);
    SApplication* app = SApplication::getSingletonPtr();
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string element = child.name();
        if (element == "include") {
            pugi::xml_document doc;
            if (app && app->LoadXmlDocument(child.attribute("src").value(), doc)) {
                pugi::xml_node root = doc.document_element();
                // The included document's root only wraps its content: its child elements become
                // children of this window, while the root makes no window and its attributes are
                // not read.
                for (auto inc : root.children()) {
                    if (inc.type() != pugi::node_element || !app) continue;
                    if (auto w = app->CreateWindowByName(inc.name())) {
                        SWindow* raw = InsertChild(std::move(w));
                        raw->InitFromXml(inc);
                    }
                }
            }
            continue;
        }
        if (!app) continue;
        auto w = app->CreateWindowByName(element);
        if (!w) {
            // A sub-element that belongs to the control, such as a list's template, makes no
            // window and is no mistake, so it is not logged.
            if (!IsOwnSubElement(GetObjectClass(), element))
                SLog::Write("layout: unknown element <%s> inside <%s> [%s]", element.c_str(),
                            node.name(), m_name.c_str());
            continue;
        }
        // The child joins the tree before it reads its own XML, so it can already reach its parent
        // and the host while loading.
        SWindow* raw = InsertChild(std::move(w));
        raw->InitFromXml(child);
    }
    // Each child has finished its own initialisation by now; STabCtrl relies on this to check its
    // selected index against the number of pages.
    OnInitFinished();
    return true;
}

// Snapshot of the values SetAttribute can change in this class, compared as a whole before and
// after. A new attribute needs a field here and a line in CaptureAttributeState; without them a
// run-time change looks like no change and is neither laid out nor painted.
struct SWindow::AttributeState {
    std::string name;
    int id = 0;
    std::string text, tip, gravityText;
    SFontDesc font;
    bool fontSet = false;
    std::optional<COLORREF32> colorText, colorTextHover, colorTextPush, colorTextDisable;
    std::optional<COLORREF32> colorBkgnd, colorBkgndHover;
    unsigned textAlign = 0;
    bool dotted = false, msgTransparent = false;
    CursorKind cursor{};
    bool visible = true, disabled = false, checked = false;
    // Compared by address only and holds no reference, which is enough for telling whether another
    // skin was set.
    const ISkinObj* skin = nullptr;
    uintptr_t userData = 0;
    SLayoutParam layout;
    bool operator==(const AttributeState&) const = default;
};

SWindow::AttributeState SWindow::CaptureAttributeState() const {
    AttributeState s;
    s.name = m_name;
    s.id = m_id;
    s.text = m_text;
    s.tip = m_tip;
    s.gravityText = m_gravityText;
    s.font = m_font;
    s.fontSet = m_fontSet;
    s.colorText = m_colorText;
    s.colorTextHover = m_colorTextHover;
    s.colorTextPush = m_colorTextPush;
    s.colorTextDisable = m_colorTextDisable;
    s.colorBkgnd = m_colorBkgnd;
    s.colorBkgndHover = m_colorBkgndHover;
    s.textAlign = m_textAlign;
    s.dotted = m_dotted;
    s.msgTransparent = m_msgTransparent;
    s.cursor = m_cursor;
    s.visible = m_visible;
    s.disabled = m_disabled;
    s.checked = m_checked;
    s.skin = m_skin.get();
    s.userData = m_userData;
    s.layout = m_layout;
    return s;
}

// Resolves the value, stores it and, unless loading, compares snapshots to find out what the host
// has to redo. False means the name is unknown here; derived controls handle their own names first
// and pass the rest on.
bool SWindow::SetAttribute(const std::string& name, const std::string& rawValue, bool loading) {
    SApplication* app = SApplication::getSingletonPtr();
    std::string value = app ? app->ResolveValue(rawValue) : rawValue;
    // At run time the program sets many attributes to the values they have (a preview shown
    // again, a list header kept in place): those must not lay out or repaint anything.
    std::optional<AttributeState> before;
    if (!loading) before = CaptureAttributeState();
    bool relayout = false;
    if (name == "name")
        m_name = value;
    else if (name == "id") {
        m_id = std::atoi(value.c_str());
        // An id may be a number or a name: "12" is used as it is, while text gives 0 from atoi and
        // is looked up.
        if (m_id == 0 && app) m_id = app->NameToID(value);
    } else if (name == "text") {
        m_text = value;
    } else if (name == "tip") {
        m_tip = value;
    } else if (name == "pos") {
        m_layout.ParsePos(value);
        relayout = true;
    } else if (name == "size") {
        m_layout.ParseSize(value);
        relayout = true;
    } else if (name == "width") {
        SLayoutParam::ParseSizeValue(value, m_layout.width);
        relayout = true;
    } else if (name == "height") {
        SLayoutParam::ParseSizeValue(value, m_layout.height);
        relayout = true;
    } else if (name == "weight") {
        m_layout.weight = float(std::atof(value.c_str()));
        relayout = true;
    } else if (name == "extend") {
        SLayoutParam::ParseRect(value, m_layout.extend);
        relayout = true;
    } else if (name == "padding") {
        SLayoutParam::ParseRect(value, m_layout.padding);
        relayout = true;
    } else if (name == "interval") {
        m_layout.interval = std::atoi(value.c_str());
        relayout = true;
    } else if (name == "layout") {
        m_layout.kind = value == "hbox"   ? SLayoutKind::HBox
                        : value == "vbox" ? SLayoutKind::VBox
                                          : SLayoutKind::Absolute;
        // "gravity" reads along the stack, so it depends on the layout whatever the order.
        if (!m_gravityText.empty())
            m_layout.boxGravity =
                SLayoutParam::ParseGravity(m_gravityText, m_layout.kind != SLayoutKind::VBox);
        relayout = true;
    } else if (name == "gravity") {
        m_gravityText = value;
        // The text is kept as well, since a later change of layout has to read it again for the
        // other axis.
        m_layout.boxGravity = SLayoutParam::ParseGravity(value, m_layout.kind != SLayoutKind::VBox);
        relayout = true;
    } else if (name == "layout_gravity") {
        // "center" applies across the stack; the box layout decides which axis that is.
        m_layout.hasGravityX = m_layout.hasGravityY = true;
        // The same text is read once for each axis, as the parent's stacking direction plays no
        // part here.
        m_layout.gravityX = SLayoutParam::ParseGravity(value, true);
        m_layout.gravityY = SLayoutParam::ParseGravity(value, false);
        relayout = true;
    } else if (name == "show" || name == "visible") {
        m_visible = ParseBool(value);
        relayout = true;
    } else if (name == "enable") {
        m_disabled = !ParseBool(value);
    } else if (name == "checked") {
        m_checked = ParseBool(value);
    } else if (name == "skin") {
        ISkinObj* skin = app ? app->GetSkin(value) : nullptr;
        m_skin = SAutoRefPtr<ISkinObj>::Share(skin);
        relayout = true;
    } else if (name == "class") {
        ApplyStyleClass(value);
    } else if (name == "font") {
        // The first font starts from the application's default and later ones build on the result.
        // A style with "size:14" followed by the element's "bold:1" therefore gives bold at 14.
        if (!m_fontSet && app) m_font = app->GetDefaultFont();
        ParseFont(value, m_font);
        m_fontSet = true;
        relayout = true;
    } else if (name == "colorText")
        m_colorText = ParseColor(value);
    else if (name == "colorTextHover")
        m_colorTextHover = ParseColor(value);
    else if (name == "colorTextPush")
        m_colorTextPush = ParseColor(value);
    else if (name == "colorTextDisable")
        m_colorTextDisable = ParseColor(value);
    else if (name == "colorBkgnd" || name == "background")
        m_colorBkgnd = ParseColor(value);
    else if (name == "colorBkgndHover")
        m_colorBkgndHover = ParseColor(value);
    else if (name == "align")
        m_textAlign = AlignFromText(value, m_textAlign, true);
    else if (name == "valign")
        m_textAlign = AlignFromText(value, m_textAlign, false);
    else if (name == "dotted")
        m_dotted = ParseBool(value);
    else if (name == "msgTransparent")
        m_msgTransparent = ParseBool(value);
    else if (name == "cursor")
        m_cursor = value == "hand" ? CursorKind::Hand : CursorKind::Arrow;
    else if (name == "multiLines") {
        // Swaps the single-line bit for the word-break bit, which GetDesiredSize tests when it
        // decides whether text wraps.
        if (ParseBool(value)) m_textAlign = (m_textAlign & ~0x20u) | 0x10u;
    } else if (name == "data") {
        m_userData = uintptr_t(std::atoll(value.c_str()));
    } else {
        return false;
    }
    if (!loading) {
        const AttributeState after = CaptureAttributeState();
        // A style class may set attributes of a derived control that this state does not hold.
        if (after == *before && name != "class") return true;
        // New text needs a layout only when the window's size follows its content; in a window of
        // fixed size a repaint is enough.
        const bool sizedByText = after.text != before->text && ContentDecidesLayout();
        const bool moves = after.layout != before->layout || after.visible != before->visible ||
                           after.skin != before->skin || after.font != before->font ||
                           after.fontSet != before->fontSet;
        // The attribute must concern layout and its result must differ. A gravity text that is
        // spelled differently but parses to the same value is only repainted. A style class may
        // touch anything, so it is laid out regardless.
        if ((relayout && moves) || sizedByText || name == "class") RequestRelayout();
        Invalidate();
        NotifyHostContentChanged();
    }
    return true;
}

bool SWindow::IsVisible(bool checkParents) const {
    if (!m_visible) return false;
    // With checkParents one hidden ancestor is enough to make the window count as hidden, whatever
    // its own flag says.
    if (checkParents && m_parent) return m_parent->IsVisible(true);
    return true;
}

void SWindow::SetVisible(bool visible, bool update) {
    if (m_visible == visible) return;
    m_visible = visible;
    // Its pixels come or go either way; `update` asks for a new layout as well.
    Invalidate();
    // Callers that lay out by themselves pass false, as STabCtrl does when it switches pages.
    if (update) RequestRelayout();
    NotifyHostContentChanged();
}

bool SWindow::IsDisabled(bool checkParents) const {
    if (m_disabled) return true;
    if (checkParents && m_parent) return m_parent->IsDisabled(true);
    return false;
}

void SWindow::EnableWindow(bool enable, bool update) {
    if (m_disabled == !enable) return;
    m_disabled = !enable;
    // With update false the new state is stored and reported to the host, but the repaint is left
    // to the caller.
    if (update) Invalidate();
    NotifyHostContentChanged();
}

void SWindow::SetCheck(bool checked) {
    if (m_checked == checked) return;
    m_checked = checked;
    Invalidate();
    NotifyHostContentChanged();
}

void SWindow::SetWindowText(const std::string& text) {
    if (m_text == text) return;
    m_text = text;
    // Text extent decides the size of wrap-content windows.
    if (ContentDecidesLayout()) RequestRelayout();
    Invalidate();
    NotifyHostContentChanged();
}

bool SWindow::IsFocused() const {
    SHostWnd* host = GetHost();
    return host && host->GetFocus() == this;
}

int SWindow::GetSkinState() const {
    // The order is the priority: a disabled window shows no press, and a pushed one shows the
    // press although the pointer is also over it.
    if (IsDisabled(true)) return SKIN_DISABLED;
    if (m_pushed) return SKIN_PUSHED;
    if (m_hover) return SKIN_HOVER;
    return SKIN_NORMAL;
}

CRect SWindow::GetClientRect() const {
    const CRect& p = m_layout.padding;
    return m_rect.Deflate(p.left, p.top, p.right, p.bottom);
}

void SWindow::Move(const CRect& rect) {
    if (!(m_rect == rect)) {
        // Both where the window was and where it is now change.
        Invalidate();
        m_rect = rect;
        Invalidate();
        NotifyHostContentChanged();
    }
    // Runs even when the rectangle is unchanged, because the children's own sizes or visibility
    // may have changed since the last layout.
    UpdateChildrenPosition();
}

// Takes the largest width and height that skin, text and children ask for, each axis on its own. A
// 20 x 20 skin with text of 50 x 14 and a padding of 4 on each side gives 58 x 22.
CSize SWindow::GetDesiredSize(int widthLimit, int heightLimit) {
    CSize size;
    if (m_skin) size = m_skin->GetSkinSize();
    if (!m_text.empty()) {
        if (SApplication* app = SApplication::getSingletonPtr()) {
            if (IRenderTarget* rt = app->GetMeasureTarget()) {
                // The width limit is used for wrapping only when the word-break bit is set and
                // there is a limit; otherwise -1 is passed in its place.
                int wrap = (m_textAlign & 0x10) && widthLimit > 0 ? widthLimit : -1;
                CSize t = rt->MeasureText(m_text, GetFont(), wrap);
                const CRect& p = m_layout.padding;
                size.cx = std::max(size.cx, t.cx + p.left + p.right);
                size.cy = std::max(size.cy, t.cy + p.top + p.bottom);
            }
        }
    }
    if (!m_children.empty()) {
        CSize c = MeasureChildren(this, widthLimit, heightLimit);
        size.cx = std::max(size.cx, c.cx);
        size.cy = std::max(size.cy, c.cy);
    }
    return size;
}

void SWindow::UpdateChildrenPosition() {
    LayoutChildren(this);
}

bool SWindow::ContentDecidesLayout() const {
    // Up the tree while each window's size may follow its content: a window that wraps its
    // content is measured, and so is any non-fixed child of a parent that is.
    for (const SWindow* w = this; w->m_parent; w = w->m_parent) {
        if (w->m_itemPanel) return false;  // its view gives it its rectangle
        const SLayoutParam& lp = w->m_layout;
        // With both sizes fixed nothing inside can change this window's size, so the ancestors
        // need no look.
        if (lp.width.mode == SSizeSpec::Fixed && lp.height.mode == SSizeSpec::Fixed) return false;
        // Four coordinates in a parent without a box layout give the whole rectangle.
        const bool placedByPos =
            w->m_parent->m_layout.kind == SLayoutKind::Absolute && lp.pos.size() == 4;
        if (!placedByPos && (lp.width.mode == SSizeSpec::Wrap || lp.height.mode == SSizeSpec::Wrap))
            return true;
        // Otherwise its parent gives it its size, unless the parent is measured in turn.
    }
    // The root was reached without meeting a window that is measured by its content.
    return false;
}

void SWindow::RequestRelayout() {
    if (SHostWnd* host = GetHost()) host->RequestLayout();
}

void SWindow::Invalidate() {
    // Only where this window can show: inside each ancestor, and nowhere under a hidden one
    // (showing that ancestor repaints it). The window itself may be hidden just now: its
    // pixels still have to go.
    CRect rect = m_rect;
    const SWindow* top = this;
    for (const SWindow* p = m_parent; p; p = p->m_parent) {
        if (!p->m_visible) return;
        // A child from 0 to 200 in a parent from 0 to 100 asks for a repaint of 0 to 100 only.
        rect = rect.Intersect(p->m_rect);
        top = p;
    }
    // The loop has left top at the root, which is where the host pointer is read.
    if (top->m_host && !rect.IsEmpty()) top->m_host->InvalidateRect(rect);
}

void SWindow::NotifyHostContentChanged() {
    if (SHostWnd* host = GetHost()) host->NotifyContentChanged();
}

void SWindow::SetSkin(ISkinObj* skin) {
    if (skin == m_skin.get()) return;
    // Null takes the skin away, and PaintTree then fills with the background colour if there is
    // one.
    m_skin = SAutoRefPtr<ISkinObj>::Share(skin);
    RequestRelayout();
    Invalidate();
}

const SFontDesc& SWindow::GetFont() const {
    // The nearest window with a font of its own decides, going up from this one; after that come
    // the application's default and a built-in font.
    if (m_fontSet) return m_font;
    if (m_parent) return m_parent->GetFont();
    // Static because the function returns a reference that has to outlive the call.
    static SFontDesc fallback{"微软雅黑", 12};
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetDefaultFont() : fallback;
}

COLORREF32 SWindow::GetTextColor() const {
    // One colour of its own stops inheritance for every state: a window with just colorTextHover
    // uses the application's default when idle, not its parent's colour.
    bool own = m_colorText || m_colorTextHover || m_colorTextPush || m_colorTextDisable;
    if (!own && m_parent) {
        // A disabled window greys its text even when its parent is enabled.
        if (m_disabled && !m_parent->IsDisabled(true)) return 0xFF999999;
        return m_parent->GetTextColor();
    }
    if (IsDisabled(true)) return m_colorTextDisable.value_or(0xFF999999);
    if (m_pushed && m_colorTextPush) return *m_colorTextPush;
    // The hover colour also serves a pushed window that has no push colour.
    if ((m_hover || m_pushed) && m_colorTextHover) return *m_colorTextHover;
    if (m_colorText) return *m_colorText;
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetDefaultTextColor() : 0xFF333333;
}

void SWindow::PaintTree(IRenderTarget* rt) {
    PaintTree(rt, m_rect);
}

void SWindow::PaintTree(IRenderTarget* rt, const CRect& area) {
    // Skipping a window skips its subtree too, which loses nothing because children are clipped to
    // their parent. The return comes before PushClip, so pushes and pops stay paired.
    if (!m_visible || m_rect.Intersect(area).IsEmpty()) return;
    rt->PushClip(m_rect);
    // A skin replaces the background colour; the colour only fills windows without one.
    if (m_skin) {
        m_skin->Draw(rt, m_rect, GetSkinState());
    } else {
        std::optional<COLORREF32> bk =
            (m_hover && m_colorBkgndHover) ? m_colorBkgndHover : m_colorBkgnd;
        if (bk) rt->FillRect(m_rect, *bk);
    }
    OnPaint(rt);
    // Children come after the window's own content and in order, so a later sibling covers an
    // earlier one.
    for (auto& c : m_children) c->PaintTree(rt, area);
    rt->PopClip();
}

void SWindow::OnPaint(IRenderTarget* rt) {
    if (!m_text.empty()) DrawWindowText(rt, GetClientRect());
}

void SWindow::DrawWindowText(IRenderTarget* rt, const CRect& rect) {
    unsigned format = m_textAlign;
    if (m_dotted) format |= DT_END_ELLIPSIS_;
    rt->DrawText(m_text, rect, GetFont(), GetTextColor(), format);
}

SWindow* SWindow::HitTest(CPoint pt) {
    if (!m_visible || !m_rect.PtInRect(pt)) return nullptr;
    // Goes from the last child to the first, the reverse of painting, so the topmost of
    // overlapping children wins.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (SWindow* w = (*it)->HitTest(pt)) return w;
    // A transparent window gives up only its own claim: its children were asked above, and null
    // lets the caller try the sibling beneath.
    return m_msgTransparent ? nullptr : this;
}

bool SWindow::ShowsPointerState() const {
    // Controls draw their states in ways of their own.
    if (std::strcmp(GetObjectClass(), GetClassNameStatic()) != 0) return true;
    // A plain window shows them through a skin with states and through colours for them
    // (its children without colours of their own take its text colour).
    return (m_skin && m_skin->GetStates() > 1) || m_colorBkgndHover || m_colorTextHover ||
           m_colorTextPush;
}

void SWindow::OnMouseEnter() {
    m_hover = true;
    if (ShowsPointerState()) Invalidate();
}

void SWindow::OnMouseLeave() {
    m_hover = false;
    if (ShowsPointerState()) Invalidate();
}

void SWindow::OnLButtonDown(CPoint pt) {
    m_pushed = true;
    if (ShowsPointerState()) Invalidate();
}

void SWindow::OnLButtonUp(CPoint pt) {
    // Kept before the flag is cleared, because a command needs a press that began on this window,
    // a release inside it and no disabled ancestor.
    bool wasPushed = m_pushed;
    m_pushed = false;
    if (ShowsPointerState()) Invalidate();
    if (wasPushed && m_rect.PtInRect(pt) && !IsDisabled(true)) FireCommand();
}

void SWindow::OnCaptureLost() {
    // Forgetting the press here means that a later release over the window fires no command.
    m_pushed = false;
    if (ShowsPointerState()) Invalidate();
}

bool SWindow::FireEvent(EventArgs& args) {
    // The window's own subscribers come first, and one that handles the event ends it. Otherwise a
    // bubbling event goes straight to the host without passing through the parents.
    if (m_events.FireEvent(args)) return true;
    if (!args.bubbleUp) return false;
    SHostWnd* host = GetHost();
    return host && host->_HandleEvent(&args);
}

void SWindow::FireCommand() {
    // A window without name, id or subscriber stays silent, so clicks on plain containers do not
    // reach the host as commands.
    if (m_name.empty() && m_id == 0 && m_events.SlotCount(EVT_CMD) == 0) return;
    EventCmd evt(this);
    FireEvent(evt);
}

SHostWnd* SWindow::GetHost() const {
    const SWindow* w = this;
    while (w->m_parent) w = w->m_parent;
    // Only the root's pointer counts. It is null for a tree not attached to a host, which the
    // callers here test for.
    return w->m_host;
}

bool IsAncestorOrSelf(const SWindow* ancestor, const SWindow* w) {
    // A window counts as its own ancestor, and a null w gives false.
    for (; w; w = w->GetParent())
        if (w == ancestor) return true;
    return false;
}
