/*
 * Turns a control's name into the window-level mouse, key, drop and paint calls of a host window,
 * refusing where a user could not act. Pointer actions look the control up, pass through Reach to
 * get a client point, and then send events through SendMouse or the host's drag calls. Typing and
 * key presses need only CanTakeInput. The checks leave their reason in m_lastError, which later
 * successes do not clear, so read it only straight after a false result.
 */
#include "tests/support/HeadlessDriver.h"

#include <chrono>

#include "platform/headless/HeadlessWindow.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SLayoutDump.h"
#include "toolkit/SWindow.h"

namespace {

// Searches below w in pre-order; w itself is not tested. The count is shared by reference through
// the whole recursion, so a match in one branch uses up a place for the next. With remaining at 1,
// the first match lowers it to 0 and the second is returned.
SWindow* FindNth(SWindow* w, const std::string& name, int& remaining) {
    for (size_t i = 0; i < w->GetChildrenCount(); ++i) {
        SWindow* child = w->GetChild(i);
        if (child->GetName() == name && remaining-- == 0) return child;
        if (SWindow* found = FindNth(child, name, remaining)) return found;
    }
    return nullptr;
}
}  // namespace

std::vector<SHostWnd*> HeadlessDriver::Hosts() const {
    return SLayoutDump::OpenHosts();
}

SHostWnd* HeadlessDriver::FindHost(const std::string& layoutOrTitle) const {
    std::vector<SHostWnd*> hosts = Hosts();
    // Walking backwards makes the later window win when two share a layout or title.
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) {
        if (SLayoutDump::LayoutLabel(*it) == layoutOrTitle || (*it)->GetTitle() == layoutOrTitle)
            return *it;
    }
    return nullptr;
}

HeadlessWindow* HeadlessDriver::Native(SHostWnd* host) const {
    // A missing native and one of another type both come out as null, so callers need a single
    // test.
    return host ? dynamic_cast<HeadlessWindow*>(host->GetNative()) : nullptr;
}

SWindow* HeadlessDriver::FindControl(SHostWnd* host, const std::string& name, int index) const {
    if (!host || !host->GetRoot()) return nullptr;
    // FindNth counts this down, so it works on a copy of index.
    int remaining = index;
    return FindNth(host->GetRoot(), name, remaining);
}

bool HeadlessDriver::CanTakeInput(SHostWnd* host) {
    HeadlessWindow* native = Native(host);
    if (!host || !host->IsWindow() || !native) {
        m_lastError = "the window is gone";
        return false;
    }
    // A minimised window can still count as shown, hence the second test.
    if (!native->IsShown() || native->GetShowState() == SW_SHOWMINIMIZED) {
        m_lastError = "the window " + host->GetLayoutName() + " is not on the screen";
        return false;
    }
    if (!native->InputEnabled()) {
        m_lastError = "the window " + host->GetLayoutName() + " does not take input (modal child)";
        return false;
    }
    return true;
}

bool HeadlessDriver::ControlCentre(SHostWnd* host, SWindow* control, CPoint& centre) {
    if (!control) return false;
    // Pending layout has to be applied before rectangles are read, or the point could come from
    // old positions.
    host->UpdateLayoutNow();
    CRect visible = SLayoutDump::VisibleRect(control);
    if (!control->IsVisible(true) || visible.IsEmpty()) return false;
    // Uses the visible part, so a half-scrolled control is still hit where it shows. A part from x
    // 10 to 70 gives x 40.
    centre = {visible.left + visible.Width() / 2, visible.top + visible.Height() / 2};
    return true;
}

bool HeadlessDriver::Reach(SHostWnd* host, SWindow* control, CPoint& pt) {
    // This must come first: it rejects a null or closed host, which the steps below use unchecked.
    if (!CanTakeInput(host)) return false;
    if (!control) {
        m_lastError = "no such control";
        return false;
    }
    if (!ControlCentre(host, control, pt)) {
        m_lastError = "control '" + control->GetName() + "' is not visible";
        return false;
    }
    // What lies on top at that point gets the click; something unrelated there covers it.
    SWindow* hit = host->GetRoot()->HitTest(pt);
    // A hit on a descendant, such as a part inside the control, is accepted, and so is a hit on an
    // ancestor, which happens when the control lets clicks through. No hit at all is accepted too.
    if (hit && !IsAncestorOrSelf(control, hit) && !IsAncestorOrSelf(hit, control)) {
        m_lastError = "control '" + control->GetName() + "' is covered by '" + hit->GetName() +
                      "' (" + hit->GetObjectClass() + ")";
        return false;
    }
    return true;
}

void HeadlessDriver::SendMouse(SHostWnd* host, int kind, CPoint pt, int wheel) {
    if (!host->IsWindow()) return;  // an earlier event closed it
    SMouseEvent ev;
    ev.kind = SMouseEvent::Kind(kind);
    ev.pt = pt;
    ev.wheelDelta = wheel;
    CRect screen = host->GetScreenRect();
    // The platform cursor moves before the event goes out, so a handler that asks for it finds the
    // matching screen position. A window at 100,50 with pt 20,10 gives 120,60.
    m_platform.SetCursorPos({screen.left + pt.x, screen.top + pt.y});
    host->OnNativeMouse(ev);
}

bool HeadlessDriver::Click(SHostWnd* host, const std::string& name, int index) {
    SWindow* control = FindControl(host, name, index);
    // A null host ends here as well, because FindControl returns null for it.
    if (!control) {
        m_lastError = "no control named '" + name + "'";
        return false;
    }
    return Click(host, control);
}

bool HeadlessDriver::Click(SHostWnd* host, SWindow* control) {
    CPoint pt;
    if (!Reach(host, control, pt)) return false;
    // The move comes first so the control is hovered before it is pressed. True means the point
    // was reachable: if one event closes the window, SendMouse drops the rest.
    SendMouse(host, SMouseEvent::Move, pt);
    SendMouse(host, SMouseEvent::Down, pt);
    SendMouse(host, SMouseEvent::Up, pt);
    return true;
}

bool HeadlessDriver::DoubleClick(SHostWnd* host, const std::string& name, int index) {
    CPoint pt;
    if (!Reach(host, FindControl(host, name, index), pt)) return false;
    // The order a desktop reports: the second press comes as the double click.
    SendMouse(host, SMouseEvent::Move, pt);
    SendMouse(host, SMouseEvent::Down, pt);
    SendMouse(host, SMouseEvent::Up, pt);
    SendMouse(host, SMouseEvent::DoubleClick, pt);
    SendMouse(host, SMouseEvent::Up, pt);
    return true;
}

bool HeadlessDriver::Hover(SHostWnd* host, const std::string& name, int index) {
    CPoint pt;
    if (!Reach(host, FindControl(host, name, index), pt)) return false;
    SendMouse(host, SMouseEvent::Move, pt);
    return true;
}

bool HeadlessDriver::Wheel(SHostWnd* host, const std::string& name, int delta, int index) {
    CPoint pt;
    if (!Reach(host, FindControl(host, name, index), pt)) return false;
    SendMouse(host, SMouseEvent::Move, pt);
    SendMouse(host, SMouseEvent::Wheel, pt, delta);
    return true;
}

void HeadlessDriver::Leave(SHostWnd* host) {
    // The point lies just outside the client area. Reach is not consulted, so this also works on a
    // window that takes no input.
    if (host && host->IsWindow()) SendMouse(host, SMouseEvent::Leave, {-1, -1});
}

bool HeadlessDriver::Drop(SHostWnd* host, const std::vector<std::string>& paths,
                          const std::string& name) {
    CPoint pt;
    if (!Reach(host, FindControl(host, name), pt)) return false;
    // The answer to the drag-over decides. A refusal ends the drag with a leave, so the host is
    // not left in the middle of one, and no drop follows.
    if (!host->OnNativeDragOver(pt)) {
        host->OnNativeDragLeave();
        m_lastError = "control '" + name + "' refused the drag";
        return false;
    }
    host->OnNativeDrop(paths, pt);
    return true;
}

bool HeadlessDriver::TypeText(SHostWnd* host, const std::string& text) {
    if (!CanTakeInput(host)) return false;
    SKeyEvent ev;
    ev.kind = SKeyEvent::Char;
    // The whole string travels in one Char event, not one per character.
    ev.text = text;
    host->OnNativeKey(ev);
    return true;
}

bool HeadlessDriver::PressKey(SHostWnd* host, int keyCode) {
    if (!CanTakeInput(host)) return false;
    SKeyEvent ev;
    // Only the key-down is sent; no Char or key-up follows it.
    ev.kind = SKeyEvent::KeyDown;
    ev.keyCode = keyCode;
    host->OnNativeKey(ev);
    return true;
}

bool HeadlessDriver::SavePng(SHostWnd* host, const std::string& path) {
    if (!host || !host->IsWindow()) {
        m_lastError = "the window is gone";
        return false;
    }
    IRenderTarget* target = host->OnNativePaint();
    if (!target) {
        m_lastError = "the window painted nothing";
        return false;
    }
    // A failed write returns false without setting m_lastError.
    return target->SavePng(path);
}

bool HeadlessDriver::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The loop goes on while this returns true. The condition is asked again after the loop, so it
    // must bear repeated calls, and one that comes true right at the deadline still counts.
    m_platform.RunLoop([&] { return !done() && std::chrono::steady_clock::now() < deadline; });
    return done();
}

bool HeadlessDriver::PumpUntilPainted(SHostWnd* host, int timeoutMs) {
    HeadlessWindow* native = Native(host);
    if (!native) {
        m_lastError = "the window has no native window";
        return false;
    }
    // The condition holds the native pointer, so the window has to outlive the wait. A timeout
    // returns false without a new error text.
    return PumpUntil([native] { return !native->PaintPending(); }, timeoutMs);
}
