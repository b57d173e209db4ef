#pragma once
// SWindow: one node of a host window's control tree. Windows own their children; a window
// is placed by its layout parameters (pos/size/weight...), painted by the toolkit, and raises
// events that go to its own slots first and then to the host window.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/CursorKind.h"
#include "base/Geometry.h"
#include "base/ObjRef.h"
#include "base/RenderApi.h"
#include "toolkit/SEvents.h"
#include "toolkit/SLayoutParam.h"

namespace pugi {
class xml_node;
}
struct ISkinObj;
class SHostWnd;

class SWindow {
public:
    SWindow();
    virtual ~SWindow();
    SWindow(const SWindow&) = delete;
    SWindow& operator=(const SWindow&) = delete;

    // The XML element name ("window", "text", "imgbtn", ...).
    static const char* GetClassNameStatic() { return "window"; }
    virtual const char* GetObjectClass() const { return GetClassNameStatic(); }
    // True when this window is of class `className` or derives from it.
    virtual bool IsClass(const char* className) const;

    // Identity.
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    int GetID() const { return m_id; }
    void SetID(int id) { m_id = id; }
    uintptr_t GetUserData() const { return m_userData; }
    void SetUserData(uintptr_t data) { m_userData = data; }

    // Tree.
    SWindow* GetParent() const { return m_parent; }
    size_t GetChildrenCount() const { return m_children.size(); }
    SWindow* GetChild(size_t index) const;
    SWindow* InsertChild(std::unique_ptr<SWindow> child, int index = -1);
    std::unique_ptr<SWindow> RemoveChild(SWindow* child);
    void DestroyAllChildren();
    SWindow* GetPrevSibling() const;
    // Finds by name below this window: children, then each child's subtree; depth -1: no limit.
    // Item windows of list and tile views are not searched.
    SWindow* FindChildByName(const std::string& name, int depth = -1) const;
    SWindow* FindChildByID(int id, int depth = -1) const;
    // By name and class; logs a diagnostic line and returns null when none matches.
    template <class T>
    T* FindChildByName2(const std::string& name, int depth = -1) const {
        SWindow* w = FindChildByNameAndClass(name, T::GetClassNameStatic(), depth);
        return static_cast<T*>(w);
    }
    SWindow* FindChildByNameAndClass(const std::string& name, const char* className,
                                     int depth) const;

    // Builds attributes and children from an XML element (children through the application's
    // window factory; `include` elements are expanded).
    virtual bool InitFromXml(const pugi::xml_node& node);
    // Sets one attribute; returns false for an attribute this class does not know. At run
    // time (loading false) a value that changes what the window shows repaints it, and one
    // that may move windows relayouts; a value the window already has changes nothing.
    virtual bool SetAttribute(const std::string& name, const std::string& value,
                              bool loading = false);
    // Called once after InitFromXml built this window and its children.
    virtual void OnInitFinished() {}

    // State.
    bool IsVisible(bool checkParents = false) const;
    void SetVisible(bool visible, bool update = true);
    bool IsDisabled(bool checkParents = false) const;
    void EnableWindow(bool enable, bool update = true);
    bool IsChecked() const { return m_checked; }
    virtual void SetCheck(bool checked);
    const std::string& GetWindowText() const { return m_text; }
    virtual void SetWindowText(const std::string& text);
    const std::string& GetToolTipText() const { return m_tip; }
    bool IsHover() const { return m_hover; }
    bool IsPushed() const { return m_pushed; }
    bool IsFocused() const;
    // Skin state from hover/pushed/disabled.
    int GetSkinState() const;

    // Geometry. Rectangles are in host-window client coordinates.
    const CRect& GetWindowRect() const { return m_rect; }
    CRect GetClientRect() const;  // window rect less padding
    // Sets the rectangle and lays out the children.
    void Move(const CRect& rect);
    // The size this window wants from its content (skin picture, text) within the limits.
    virtual CSize GetDesiredSize(int widthLimit, int heightLimit);
    // Places the children inside the client rect by their layout parameters.
    virtual void UpdateChildrenPosition();
    SLayoutParam& LayoutParam() { return m_layout; }
    const SLayoutParam& LayoutParam() const { return m_layout; }
    // Ask the host to lay out again (after a layout attribute changed) and repaint.
    void RequestRelayout();
    // True when what this window holds (text, picture) may decide its own size or that of
    // an ancestor, so that a change of it needs a new layout.
    bool ContentDecidesLayout() const;
    // Ask the host to repaint this window's rectangle (where it shows: inside its ancestors,
    // and not at all under a hidden one). Whatever changes what a window draws calls it.
    void Invalidate();
    // Tells the host that something inspection reports (text, visibility, enabled, checked,
    // geometry) changed.
    void NotifyHostContentChanged();

    // Look.
    ISkinObj* GetSkin() const { return m_skin.get(); }
    void SetSkin(ISkinObj* skin);  // shares a reference
    // The window's font, else its parent's, else the UI definition's default.
    const SFontDesc& GetFont() const;
    // Text colour for the current state; a window without colours of its own takes its
    // parent's (so a label follows the state of the button holding it).
    COLORREF32 GetTextColor() const;
    CursorKind GetCursor() const { return m_cursor; }

    // Painting: background, skin, OnPaint, then children (clipped to this window). With an
    // area, windows that lie outside it are skipped (the caller clips to it).
    void PaintTree(IRenderTarget* rt);
    void PaintTree(IRenderTarget* rt, const CRect& area);
    virtual void OnPaint(IRenderTarget* rt);
    // Paints the window text inside `rect` with the window's font, colour and alignment.
    void DrawWindowText(IRenderTarget* rt, const CRect& rect);

    // Input. HitTest returns the deepest visible window under the point that takes mouse
    // input (message-transparent windows pass it to what lies beneath).
    virtual SWindow* HitTest(CPoint pt);
    bool IsMsgTransparent() const { return m_msgTransparent; }
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();
    virtual void OnMouseMove(CPoint pt) {}
    virtual void OnLButtonDown(CPoint pt);
    virtual void OnLButtonUp(CPoint pt);  // raises the command event when released inside
    virtual void OnLButtonDblClk(CPoint pt) {}
    virtual bool OnMouseWheel(int delta) { return false; }  // true when consumed
    virtual void OnKeyChar(const std::string& utf8) {}
    virtual void OnKeyDown(int keyCode) {}
    virtual void OnSetFocus() {}
    virtual void OnKillFocus() {}
    virtual bool IsFocusable() const { return false; }
    // Capture release without a click (the pointer left while pressed, a popup took over).
    virtual void OnCaptureLost();
    // True when hovering or pressing this window changes what is drawn: a plain window
    // without a skin with states or colours for them repaints nothing when the pointer
    // comes, goes or presses.
    bool ShowsPointerState() const;

    // Events.
    bool subscribeEvent(int eventId, const ISlot& slot) {
        return m_events.subscribeEvent(eventId, slot);
    }
    bool unsubscribeEvent(int eventId, const ISlot& slot) {
        return m_events.unsubscribeEvent(eventId, slot);
    }
    SEventSet& GetEventSet() { return m_events; }
    // Runs this window's slots, then (when unhandled and bubbling) the host's _HandleEvent.
    bool FireEvent(EventArgs& args);
    // The command event raised on click, for windows that have a name or an id.
    void FireCommand();

    // The host window this tree belongs to (null while detached).
    SHostWnd* GetHost() const;
    void SetHostForRoot(SHostWnd* host) { m_host = host; }

    // Item windows of list/tile views are children of the view but not part of name lookup.
    bool IsItemPanel() const { return m_itemPanel; }
    void SetItemPanel(bool item) { m_itemPanel = item; }

protected:
    // Content box of the window (rect less padding), used by layout and painting.
    CRect m_rect;
    std::string m_text;
    std::string m_tip;
    SFontDesc m_font;
    bool m_fontSet = false;
    std::optional<COLORREF32> m_colorText, m_colorTextHover, m_colorTextPush, m_colorTextDisable;
    std::optional<COLORREF32> m_colorBkgnd, m_colorBkgndHover;
    unsigned m_textAlign = 0x1 | 0x4 | 0x20;  // centred, single line
    bool m_dotted = false;
    bool m_msgTransparent = false;
    CursorKind m_cursor = CursorKind::Arrow;
    bool m_hover = false;
    bool m_pushed = false;

private:
    // What the base attributes set, compared before and after a run-time change.
    struct AttributeState;
    AttributeState CaptureAttributeState() const;
    SWindow* FindChildImpl(const std::string& name, int id, const char* className, int depth) const;
    void ApplyStyleClass(const std::string& className);

    std::string m_name;
    std::string m_gravityText;
    int m_id = 0;
    uintptr_t m_userData = 0;
    SWindow* m_parent = nullptr;
    SHostWnd* m_host = nullptr;  // set on the root only
    std::vector<std::unique_ptr<SWindow>> m_children;
    SLayoutParam m_layout;
    SAutoRefPtr<ISkinObj> m_skin;
    SEventSet m_events;
    bool m_visible = true;
    bool m_disabled = false;
    bool m_checked = false;
    bool m_itemPanel = false;
};

// True when `w` is `ancestor` or lies inside it.
bool IsAncestorOrSelf(const SWindow* ancestor, const SWindow* w);

// Parses "#rrggbb", "#rrggbbaa" and "rgb(r,g,b)"/"rgba(r,g,b,a)" into 0xAARRGGBB.
std::optional<COLORREF32> ParseColor(const std::string& text);
// Parses "face:微软雅黑,size:12,bold:1,adding:2" onto `font` (unknown keys ignored).
void ParseFont(const std::string& text, SFontDesc& font);
