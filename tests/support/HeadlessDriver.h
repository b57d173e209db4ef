#pragma once
// Drives the program's real windows on the headless host the way a user would: finds open
// host windows and controls by name, clicks, hovers, drops files, types, saves pictures, and
// runs the loop until a condition holds. Input goes through the same native-window calls the
// GTK host makes, so what a test does is what a person can do: a hidden, covered or
// input-disabled control cannot be clicked.
#include <functional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "platform/headless/HeadlessPlatform.h"

class SHostWnd;
class SWindow;
class HeadlessWindow;

class HeadlessDriver {
public:
    explicit HeadlessDriver(HeadlessPlatform& platform) : m_platform(platform) {}

    HeadlessPlatform& Platform() { return m_platform; }

    // Open host windows in creation order.
    std::vector<SHostWnd*> Hosts() const;
    // The newest open host window whose layout name (e.g. "LAYOUT:XML_TIP") or title matches.
    SHostWnd* FindHost(const std::string& layoutOrTitle) const;
    // The native record behind a host window (null when it has none).
    HeadlessWindow* Native(SHostWnd* host) const;

    // The `index`-th control named `name` in depth-first order, item windows of list and tile
    // views included.
    SWindow* FindControl(SHostWnd* host, const std::string& name, int index = 0) const;
    // Centre of the control's visible part, in client coordinates.
    bool ControlCentre(SHostWnd* host, SWindow* control, CPoint& centre);

    // Each returns false, with the reason in LastError(), when a user could not do it.
    bool Click(SHostWnd* host, const std::string& name, int index = 0);
    bool Click(SHostWnd* host, SWindow* control);
    bool DoubleClick(SHostWnd* host, const std::string& name, int index = 0);
    bool Hover(SHostWnd* host, const std::string& name, int index = 0);
    bool Wheel(SHostWnd* host, const std::string& name, int delta, int index = 0);
    // Moves the pointer out of the window.
    void Leave(SHostWnd* host);
    // Drags local files over the control and drops them; false when the drop was refused.
    bool Drop(SHostWnd* host, const std::vector<std::string>& paths, const std::string& name);
    // Types UTF-8 text into the focused control, or presses one key (VK code).
    bool TypeText(SHostWnd* host, const std::string& text);
    bool PressKey(SHostWnd* host, int keyCode);
    // Paints the window now and saves its picture as PNG.
    bool SavePng(SHostWnd* host, const std::string& path);

    // Runs the loop (one level) until `done` holds or `timeoutMs` passes; returns done().
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    // Runs the loop until the window has painted: on the screen, as a window a user clicks in.
    bool PumpUntilPainted(SHostWnd* host, int timeoutMs = 10000);

    const std::string& LastError() const { return m_lastError; }

private:
    // Checks a user could point at the control; fills the client point to use.
    bool Reach(SHostWnd* host, SWindow* control, CPoint& pt);
    bool CanTakeInput(SHostWnd* host);
    void SendMouse(SHostWnd* host, int kind, CPoint pt, int wheel = 0);

    HeadlessPlatform& m_platform;
    std::string m_lastError;
};
