/*
 * Builds the shared toolkit once for the test program and drives host windows with synthetic mouse
 * events. RecordingHost keeps the toolkit events and WM_COMMAND messages it receives, so tests can
 * check them after ClickAt or WheelAt has returned.
 */
#include "tests/toolkit_views/ViewsTestEnv.h"

#include <memory>

#include "tests/support/TestToolkit.h"

HeadlessPlatform* ViewsPlatform() {
    // Lives until the process ends: windows and skins refer to it from static teardown.
    static TestToolkit* env = new TestToolkit("views", true);
    EXPECT_TRUE(env->error.empty()) << env->error;
    return env->app ? &env->platform : nullptr;
}

BOOL RecordingHost::_HandleEvent(EventArgs* args) {
    int curSel = -1;
    if (auto* sel = dynamic_cast<EventCBSelChange*>(args)) curSel = sel->nCurSel;
    events.push_back({args->GetID(), args->nameFrom, curSel});
    return TRUE;
}

BOOL RecordingHost::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam,
                                         LRESULT& result, DWORD) {
    // Other messages are reported as unhandled, with result left untouched.
    if (msg != WM_COMMAND) return FALSE;
    commands.push_back({msg, wParam, lParam});
    result = 0;
    return TRUE;
}

bool RecordingHost::CreateShown(int x, int y) {
    // The layout is forced after showing, so callers can read control rectangles at once.
    if (!Create(nullptr, x, y)) return false;
    ShowWindow(SW_SHOW);
    UpdateLayoutNow();
    return true;
}

void ClickAt(SHostWnd* host, CPoint pt) {
    SMouseEvent ev;
    ev.pt = pt;
    ev.kind = SMouseEvent::Move;
    host->OnNativeMouse(ev);
    ev.kind = SMouseEvent::Down;
    host->OnNativeMouse(ev);
    ev.kind = SMouseEvent::Up;
    host->OnNativeMouse(ev);
}

void WheelAt(SHostWnd* host, CPoint pt, int delta) {
    SMouseEvent ev;
    ev.kind = SMouseEvent::Wheel;
    ev.pt = pt;
    ev.wheelDelta = delta;
    host->OnNativeMouse(ev);
}

CPoint CenterOf(const CRect& rect) {
    // A rectangle from (300, 180) to (420, 300) gives (360, 240); odd sums lose their half to
    // integer division.
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}
