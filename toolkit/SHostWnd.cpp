/*
 * Joins a control tree to one native window. Create loads the layout, makes the native window and
 * lays the tree out; after that the platform calls the OnNative methods, which send messages or
 * call controls directly. Changes are only noted at first: RequestLayout sets m_layoutDirty and
 * InvalidateRect collects rectangles, and the next Render settles the layout, then paints what was
 * noted. Hover, capture, focus and drop entries are plain pointers into the tree, so
 * OnWindowDestroying has to drop them before a control goes.
 */
#include "toolkit/SHostWnd.h"

#include <cstring>
#include <pugixml.hpp>

#include "toolkit/SApplication.h"
#include "toolkit/SDirtyRects.h"
#include "toolkit/SLayoutDump.h"
#include "toolkit/SLog.h"
#include "toolkit/SMessageLoop.h"

namespace {

// The file list of a platform drop, offered as CF_HDROP.
class SFileDataObject : public TObjRefImpl<IDataObject> {
public:
    explicit SFileDataObject(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    bool GetFileList(unsigned format, std::vector<std::string>& paths) override {
        if (format != CF_HDROP) return false;
        paths = m_paths;
        return true;
    }

private:
    std::vector<std::string> m_paths;
};

// Past this many separate rectangles the nearest ones are merged: each costs one pass over
// the windows that cross it.
constexpr size_t kMaxDirtyRects = 8;

// Counts the window itself, so a root has depth 1 and null has 0. FindDropControl uses it to
// prefer the innermost control.
int Depth(const SWindow* w) {
    int d = 0;
    for (; w; w = w->GetParent()) ++d;
    return d;
}

}  // namespace

unsigned DragQueryFileCount(HDROP drop) {
    return drop ? unsigned(drop->paths.size()) : 0;
}

std::string DragQueryFile(HDROP drop, unsigned index) {
    if (!drop || index >= drop->paths.size()) return {};
    return drop->paths[index];
}

SHostWnd::SHostWnd(const std::string& layoutName) : m_layoutName(layoutName) {}

// Unlike DestroyWindow, this sends no WM_DESTROY and does not call OnFinalMessage: in a base
// destructor, virtual calls no longer reach the subclass.
SHostWnd::~SHostWnd() {
    if (m_hWnd) {
        // Destroyed without DestroyWindow (a dialog object going out of scope).
        if (m_native) m_native->Destroy();
        m_native.reset();
        SMessageLoop::UnregisterHost(this);
        SLayoutDump::OnHostDestroyed(this);
        m_hWnd = nullptr;
    }
    // These entries point into the tree, so they are emptied before the root is freed.
    m_dropTargets.clear();
    m_hover = m_capture = m_focus = nullptr;
    m_root.reset();
}

bool SHostWnd::LoadLayout() {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) return false;
    pugi::xml_document doc;
    // A name starting with '<' is the layout's XML itself; anything else is an address for the
    // application to load.
    bool loaded = !m_layoutName.empty() && m_layoutName[0] == '<'
                      ? bool(doc.load_string(m_layoutName.c_str()))
                      : app->LoadXmlDocument(m_layoutName, doc);
    if (!loaded) {
        SLog::Write("cannot load the layout [%s]", m_layoutName.c_str());
        return false;
    }
    pugi::xml_node top = doc.document_element();
    m_title = app->ResolveValue(top.attribute("title").value());
    m_layoutWidth = top.attribute("width").as_int(0);
    m_layoutHeight = top.attribute("height").as_int(0);
    m_resizable = top.attribute("resizable").as_int(0) != 0;
    m_translucent = top.attribute("translucent").as_int(0) != 0;
    if (auto margin = top.attribute("margin")) SLayoutParam::ParseRect(margin.value(), m_margin);
    // The window's icon for the desktop (title bars, task lists): the large one if given.
    std::string icon = top.attribute("bigIcon").value();
    if (icon.empty()) icon = top.attribute("smallIcon").value();
    if (!icon.empty()) m_icon = SAutoRefPtr<IBitmap>::Adopt(app->LoadImage(icon));
    // The root exists even when the layout has no "root" element, so Create can use it without a
    // check once LoadLayout has succeeded.
    m_root = std::make_unique<SWindow>();
    m_root->SetHostForRoot(this);
    pugi::xml_node rootNode = top.child("root");
    if (rootNode) m_root->InitFromXml(rootNode);
    return true;
}

HWND SHostWnd::Create(HWND parent, int x, int y, int width, int height) {
    if (m_hWnd) return m_hWnd;
    if (!LoadLayout()) return nullptr;
    // A size of zero or less takes the layout's value. The result is stored back, since layout,
    // centring and the picture all read m_layoutWidth and m_layoutHeight.
    if (width <= 0) width = m_layoutWidth;
    if (height <= 0) height = m_layoutHeight;
    m_layoutWidth = width;
    m_layoutHeight = height;

    SNativeWindowDesc desc;
    desc.title = m_title;
    desc.layoutName = m_layoutName[0] == '<' ? std::string("inline") : m_layoutName;
    desc.width = width;
    desc.height = height;
    desc.resizable = m_resizable;
    desc.translucent = m_translucent;
    desc.margin = m_margin;
    desc.icon = m_icon.get();
    desc.owner = parent ? parent->GetNative() : nullptr;
    ConfigureNativeWindow(desc);
    // Set before the native window exists: SendMessage answers 0 while m_hWnd is null, so a size
    // callback during creation would be lost.
    m_hWnd = this;
    SMessageLoop::RegisterHost(this);
    m_native = GetPlatform()->CreateNativeWindow(this, desc);
    // With x and y both 0 the window stays where the platform put it.
    if (x || y) m_native->Move(x, y);
    // WM_CREATE comes before the first layout, so what its handler changes in the tree is already
    // measured by the Move below.
    DispatchWindowMessage(WM_CREATE, 0, 0);
    m_root->Move(CRect(0, 0, width, height));
    m_layoutDirty = false;
    // The picture's memory is taken now, not on the first paint: a window created hidden
    // (a progress dialog) comes up later without that cost.
    PrepareRenderTarget();
    NotifyContentChanged();
    return m_hWnd;
}

LRESULT SHostWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // m_hWnd is read here only on the window thread; a call from another thread is handed to the
    // message loop, which runs it there.
    if (SMessageLoop::IsWindowThread())
        return m_hWnd ? DispatchWindowMessage(msg, wParam, lParam) : 0;
    return SMessageLoop::SendCrossThread(this, msg, wParam, lParam);
}

bool SHostWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!SMessageLoop::IsLiveHost(this)) return false;
    SMessageLoop::Post(this, msg, wParam, lParam);
    return true;
}

LRESULT SHostWnd::DispatchWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The return value decides, not `result`: a handler that returns TRUE with a result of 0 still
    // keeps DefWindowProc from running.
    if (ProcessWindowMessage(m_hWnd, msg, wParam, lParam, result, 0)) return result;
    return DefWindowProc(msg, wParam, lParam);
}

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) {
    return FALSE;
}

LRESULT SHostWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SIZE:
            OnSize(UINT(wParam),
                   CSize{int(LOWORD(uintptr_t(lParam))), int(HIWORD(uintptr_t(lParam)))});
            return 0;
        case WM_CLOSE:
            DestroyWindow();
            return 0;
        case WM_SYSCOMMAND:
            // Windows keeps the low four bits of a system command for its own use, so they are
            // masked off: 0xF012 becomes 0xF010.
            if (m_native) m_native->SysCommand(wParam & 0xFFF0);
            return 0;
        default:
            return 0;
    }
}

BOOL SHostWnd::_HandleEvent(EventArgs*) {
    return FALSE;
}

void SHostWnd::ShowWindow(int swCommand) {
    if (!m_native) return;
    if (swCommand != SW_HIDE && m_layoutDirty) UpdateLayoutNow();
    m_native->Show(swCommand);
    NotifyContentChanged();
}

void SHostWnd::CenterWindow(HWND reference) {
    if (!m_native) return;
    // Centred over another window, or over the screen's work area when the reference is
    // none or the window itself.
    bool overOther = reference && reference != this && reference->m_native;
    // Half of the spare space goes on each side: in an area 1920 wide starting at 0, a window 400
    // wide lands at 760. A window larger than the area gets a negative offset and sticks out
    // evenly.
    CRect area = overOther ? reference->m_native->GetScreenRect() : GetPlatform()->GetWorkArea();
    // The window's own size from its layout: a native window not shown yet may not know it.
    m_native->Move(area.left + (area.Width() - m_layoutWidth) / 2,
                   area.top + (area.Height() - m_layoutHeight) / 2);
    NotifyContentChanged();
}

void SHostWnd::DestroyWindow() {
    if (!m_hWnd) return;
    // Sent while the handle, the native window and the controls still exist, so a handler can read
    // their state.
    DispatchWindowMessage(WM_DESTROY, 0, 0);
    // The control tree stays until this object goes: the call may come from a handler of
    // one of its controls, which must be able to return safely.
    if (m_capture) m_capture->OnCaptureLost();
    m_hover = m_capture = m_focus = nullptr;
    if (m_native) m_native->Destroy();
    m_native.reset();
    SMessageLoop::UnregisterHost(this);
    SLayoutDump::OnHostDestroyed(this);
    m_hWnd = nullptr;
    // Comes last, so an override finds IsWindow false and the native window gone.
    OnFinalMessage();
}

int SHostWnd::GetShowState() const {
    return m_native ? m_native->GetShowState() : SW_HIDE;
}
bool SHostWnd::IsVisible() const {
    return m_native && m_native->IsShown();
}
CRect SHostWnd::GetScreenRect() const {
    return m_native ? m_native->GetScreenRect() : CRect();
}

void SHostWnd::OnSize(UINT type, CSize size) {
    m_sizeType = type;
    // A minimized window keeps its last size and layout, so restoring it to the same size needs no
    // new picture.
    if (type == SIZE_MINIMIZED || !m_root) return;
    // A size with a zero side is not stored, but the tree is still laid out at the previous size.
    if (size.cx > 0 && size.cy > 0) {
        m_layoutWidth = size.cx;
        m_layoutHeight = size.cy;
    }
    UpdateLayoutNow();
}

SWindow* SHostWnd::FindChildByName(const std::string& name, int depth) const {
    return m_root ? m_root->FindChildByName(name, depth) : nullptr;
}

SWindow* SHostWnd::FindChildByID(int id, int depth) const {
    return m_root ? m_root->FindChildByID(id, depth) : nullptr;
}

void SHostWnd::RegisterDragDrop(SWindow* control, IDropTarget* target) {
    if (!control || !target) return;
    RevokeDragDrop(control);  // one target per control: a new registration replaces the old
    m_dropTargets.emplace_back(control, SAutoRefPtr<IDropTarget>::Share(target));
}

void SHostWnd::RevokeDragDrop(SWindow* control) {
    std::erase_if(m_dropTargets, [&](auto& entry) { return entry.first == control; });
}

SWindow* SHostWnd::FindDropControl(CPoint pt) const {
    SWindow* best = nullptr;
    for (auto& [control, target] : m_dropTargets) {
        if (!control->IsVisible(true) || !control->GetWindowRect().PtInRect(pt)) continue;
        // The deepest visible control under the point wins, so a target inside a panel hides the
        // panel's own. At equal depth the one registered first stays.
        if (!best || Depth(control) > Depth(best)) best = control;
    }
    return best;
}

bool SHostWnd::DeliverDrop(const std::vector<std::string>& paths, CPoint pt) {
    if (m_layoutDirty) UpdateLayoutNow();
    SWindow* control = FindDropControl(pt);
    // A drop ends the drag, so the control is forgotten here without a DragLeave.
    m_dragOverControl = nullptr;
    if (!control) return false;
    // Holds its own reference: a handler may revoke the registration or destroy the control while
    // the drop is still running.
    SAutoRefPtr<IDropTarget> target = SAutoRefPtr<IDropTarget>::Share(DropTargetFor(control));
    auto data = SAutoRefPtr<IDataObject>::Adopt(new SFileDataObject(paths));
    unsigned effect = DROPEFFECT_LINK;
    // The target is entered again because OnNativeDragOver passes no data object; this call is the
    // first to carry the file list.
    target->DragEnter(data.get(), pt, &effect);
    // DragEnter may have changed the effect, so Drop starts again from the link effect.
    effect = DROPEFFECT_LINK;
    return target->Drop(data.get(), pt, &effect) == HRESULT_S_OK;
}

void SHostWnd::InvalidateAll() {
    m_fullRepaint = true;
    // The full repaint covers the collected rectangles, and InvalidateRect adds none while it is
    // pending.
    m_dirtyRects.clear();
    if (m_native) m_native->Invalidate();
}

void SHostWnd::InvalidateRect(const CRect& rect) {
    // Cut to the client area; a part entirely outside causes no repaint.
    const CRect part = rect.Intersect(CRect(0, 0, m_layoutWidth, m_layoutHeight));
    if (part.IsEmpty()) return;
    if (!m_fullRepaint) AddDirtyRect(m_dirtyRects, part, kMaxDirtyRects);
    if (m_native) m_native->InvalidateRect(part);
}

void SHostWnd::RequestLayout() {
    m_layoutDirty = true;
    // The layout runs before the next paint; the windows it moves invalidate where they were
    // and where they go, so only those are painted again.
    if (m_native) m_native->Invalidate();
}

void SHostWnd::UpdateLayoutNow() {
    if (!m_root) return;
    // Binding list items during layout may change texts and ask again; a few passes settle it.
    for (int pass = 0; pass < 3; ++pass) {
        // Cleared before the Move so that a request made during it can be seen afterwards. If the
        // third pass still leaves one, the flag stays set and the next Render lays out again.
        m_layoutDirty = false;
        m_root->Move(CRect(0, 0, m_layoutWidth, m_layoutHeight));
        if (!m_layoutDirty) break;
    }
    NotifyContentChanged();
}

void SHostWnd::PrepareRenderTarget() {
    if (!m_renderTarget) {
        SApplication* app = SApplication::getSingletonPtr();
        IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
        // Without a factory the target stays null, and Render then returns null.
        if (!factory) return;
        m_renderTarget = SAutoRefPtr<IRenderTarget>::Adopt(
            factory->CreateRenderTarget(m_layoutWidth, m_layoutHeight));
        m_fullRepaint = true;
    }
    if (m_renderTarget->Width() != m_layoutWidth || m_renderTarget->Height() != m_layoutHeight) {
        m_renderTarget->Resize(m_layoutWidth, m_layoutHeight);
        m_fullRepaint = true;  // a resized target's pixels are undefined
    }
}

IRenderTarget* SHostWnd::Render() {
    if (!m_root) return nullptr;
    // Layout goes first because the windows it moves add to the dirty rectangles taken below.
    if (m_layoutDirty) UpdateLayoutNow();
    PrepareRenderTarget();
    if (!m_renderTarget) return nullptr;
    // Taken before painting: whatever a control invalidates while it paints comes next time.
    const bool full = m_fullRepaint;
    const std::vector<CRect> dirty = std::move(m_dirtyRects);
    m_fullRepaint = false;
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before controls
    // add to it during painting.
    m_dirtyRects.clear();
    IRenderTarget* rt = m_renderTarget.get();
    m_painted = true;
    if (full) {
        rt->Clear(0);
        m_root->PaintTree(rt);
    } else {
        // The rest of the picture is still right: only the invalidated parts are cleared and
        // painted again, by the windows that cross them.
        for (const CRect& rect : dirty) {
            // The clip must be in place before Clear, which would otherwise wipe the parts of the
            // kept picture that are not painted again.
            rt->PushClip(rect);
            rt->Clear(0);
            m_root->PaintTree(rt, rect);
            rt->PopClip();
        }
    }
    return rt;
}

void SHostWnd::SetCapture(SWindow* w) {
    // The previous holder is not told; callers that take the capture away by force call
    // OnCaptureLost themselves.
    m_capture = w;
    if (m_native) m_native->CaptureMouse(w != nullptr);
}

void SHostWnd::SetFocus(SWindow* w) {
    if (m_focus == w) return;
    SWindow* old = m_focus;
    // Switched before the callbacks, so GetFocus already gives the new window inside OnKillFocus
    // and OnSetFocus.
    m_focus = w;
    if (old) old->OnKillFocus();
    if (w) w->OnSetFocus();
}

void SHostWnd::OnWindowDestroying(SWindow* w) {
    // The whole subtree counts: destroying a panel also forgets a focused control inside it. No
    // callbacks are made, since the windows concerned are going away.
    if (m_hover && IsAncestorOrSelf(w, m_hover)) m_hover = nullptr;
    if (m_capture && IsAncestorOrSelf(w, m_capture)) m_capture = nullptr;
    if (m_focus && IsAncestorOrSelf(w, m_focus)) m_focus = nullptr;
    if (m_dragOverControl && IsAncestorOrSelf(w, m_dragOverControl)) m_dragOverControl = nullptr;
    std::erase_if(m_dropTargets, [&](auto& entry) { return IsAncestorOrSelf(w, entry.first); });
}

void SHostWnd::NotifyContentChanged() {
    SLayoutDump::OnHostChanged(this);
}

void SHostWnd::ConfigureNativeWindow(SNativeWindowDesc&) {}

void SHostWnd::OnNativeSize(int width, int height, UINT sizeType) {
    // Packs both sizes as WM_SIZE expects, height in the upper 16 bits: 800 by 600 gives 600 *
    // 65536 + 800 = 39322400. The mask keeps the width out of the height's bits.
    SendMessage(WM_SIZE, sizeType, LPARAM((uintptr_t(height) << 16) | (uintptr_t(width) & 0xFFFF)));
}

void SHostWnd::OnNativeMoved() {
    NotifyContentChanged();  // the screen coordinates of every control changed
}

void SHostWnd::OnNativeCloseRequest() {
    // Goes through the message map first, so a program can keep the window open by handling
    // WM_CLOSE; unhandled, it reaches DefWindowProc.
    SendMessage(WM_CLOSE, 0, 0);
}

void SHostWnd::UpdateHover(CPoint pt, bool inside) {
    if (m_layoutDirty) UpdateLayoutNow();
    SWindow* target = inside && m_root ? m_root->HitTest(pt) : nullptr;
    // While a control has the capture, it alone can be hovered. With the pointer anywhere else the
    // hover is null, so a held button sees leave and enter as the pointer crosses its edge.
    if (m_capture) target = (target == m_capture) ? target : nullptr;
    // Nothing below runs for moves within one control, so a changed tooltip or cursor shows only
    // after the hover changes.
    if (target == m_hover) return;
    SWindow* old = m_hover;
    m_hover = target;
    if (old) old->OnMouseLeave();
    if (target) target->OnMouseEnter();
    // A list item lights up while the pointer is anywhere inside it, also over its children.
    for (SWindow* changed : {old, target})
        for (SWindow* w = changed ? changed->GetParent() : nullptr; w; w = w->GetParent())
            if (w->IsItemPanel()) w->Invalidate();
    if (!m_native) return;
    std::string tip;
    CursorKind cursor = CursorKind::Arrow;
    // Walks outward, and the nearest window with a tip supplies it; the cursor is found
    // separately. Arrow counts as not set, so a child with the arrow takes its parent's cursor.
    for (SWindow* w = target; w; w = w->GetParent()) {
        if (tip.empty()) tip = w->GetToolTipText();
        if (cursor == CursorKind::Arrow) cursor = w->GetCursor();
    }
    m_native->SetToolTip(tip);
    m_native->SetCursor(cursor);
}

void SHostWnd::OnNativeMouse(const SMouseEvent& ev) {
    if (!m_root || !m_hWnd) return;
    switch (ev.kind) {
        case SMouseEvent::Move:
            UpdateHover(ev.pt, true);
            if (m_capture)
                m_capture->OnMouseMove(ev.pt);
            else if (m_hover)
                m_hover->OnMouseMove(ev.pt);
            break;
        case SMouseEvent::Leave:
            // A captured drag goes on outside the window, so leaving does not touch the hover
            // then.
            if (!m_capture) UpdateHover(ev.pt, false);
            break;
        case SMouseEvent::Down: {
            if (ev.button != 1) break;
            UpdateHover(ev.pt, true);
            SWindow* target = m_root->HitTest(ev.pt);
            if (!target || target->IsDisabled(true)) break;
            // Pressing on a control that takes no focus also removes it from the one that had it.
            SetFocus(target->IsFocusable() ? target : nullptr);
            // Captured before the call, so the matching Up reaches this control wherever the
            // pointer is by then.
            SetCapture(target);
            target->OnLButtonDown(ev.pt);
            break;
        }
        case SMouseEvent::Up: {
            if (ev.button != 1 || !m_capture) break;
            SWindow* target = m_capture;
            // Released before the handler runs, so the hover update after it may pick any control
            // again, not just this one.
            SetCapture(nullptr);
            target->OnLButtonUp(ev.pt);  // may fire a command that changes or closes the window
            if (m_hWnd) UpdateHover(ev.pt, true);
            break;
        }
        case SMouseEvent::DoubleClick: {
            SWindow* target = m_root->HitTest(ev.pt);
            if (target && !target->IsDisabled(true)) target->OnLButtonDblClk(ev.pt);
            break;
        }
        case SMouseEvent::Wheel: {
            UpdateHover(ev.pt, true);
            // Offered to the hovered window first, then to each parent, until one returns true: a
            // scrolling list gets the wheel over its items.
            for (SWindow* w = m_hover; w; w = w->GetParent())
                if (w->OnMouseWheel(ev.wheelDelta)) break;
            break;
        }
    }
}

void SHostWnd::OnNativeKey(const SKeyEvent& ev) {
    if (!m_focus) return;
    if (ev.kind == SKeyEvent::Char)
        m_focus->OnKeyChar(ev.text);
    else
        m_focus->OnKeyDown(ev.keyCode);
}

void SHostWnd::OnNativeFocus(bool focused) {
    if (!focused && m_capture) {
        SWindow* c = m_capture;
        // Losing the window focus cancels a press: the control gets OnCaptureLost instead of
        // OnLButtonUp, and an Up arriving later finds no capture and is ignored.
        SetCapture(nullptr);
        c->OnCaptureLost();
    }
}

IRenderTarget* SHostWnd::OnNativePaint() {
    return Render();
}

bool SHostWnd::OnNativeDragOver(CPoint pt) {
    if (m_layoutDirty) UpdateLayoutNow();
    SWindow* control = FindDropControl(pt);
    unsigned effect = DROPEFFECT_LINK;
    // A change of control means a leave for the old target and an enter for the new one; staying
    // on the same control gives DragOver.
    if (control != m_dragOverControl) {
        // Must run before m_dragOverControl changes, since it finds the old target through that
        // field.
        OnNativeDragLeave();
        m_dragOverControl = control;
        if (!control) return false;
        DropTargetFor(control)->DragEnter(nullptr, pt, &effect);
    } else {
        if (!control) return false;
        DropTargetFor(control)->DragOver(pt, &effect);
    }
    // The effect starts as a link, so the drag is accepted unless the target sets it to none.
    return effect != DROPEFFECT_NONE;
}

void SHostWnd::OnNativeDragLeave() {
    if (m_dragOverControl) DropTargetFor(m_dragOverControl)->DragLeave();
    m_dragOverControl = nullptr;
}

// The pointer is borrowed from the list and lasts only while the registration does; DeliverDrop
// takes a reference for that reason.
IDropTarget* SHostWnd::DropTargetFor(SWindow* control) const {
    for (auto& [registered, target] : m_dropTargets)
        if (registered == control) return target.get();
    return nullptr;
}

void SHostWnd::OnNativeDrop(const std::vector<std::string>& paths, CPoint pt) {
    DeliverDrop(paths, pt);
}
