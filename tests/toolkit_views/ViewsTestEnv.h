#pragma once
// One toolkit application for the whole test program: the headless platform, the real
// render and decoder modules, the program's resources (skins, menu style), and a small host
// window built from inline XML that records the events and messages it receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/HeadlessPlatform.h"
#include "toolkit/SHostWnd.h"

// Set up on first use; fails the calling test when a module cannot be loaded.
HeadlessPlatform* ViewsPlatform();

class RecordingHost : public SHostWnd {
public:
    struct Event {
        int id;
        std::string name;
        int curSel;  // EventCBSelChange only, else -1
    };
    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };

    explicit RecordingHost(const std::string& inlineLayout) : SHostWnd(inlineLayout) {}
    BOOL _HandleEvent(EventArgs* args) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD msgMapId) override;

    // Creates the window at screen point (x, y), shows it and lays it out.
    bool CreateShown(int x = 100, int y = 100);
    std::vector<Event> events;
    std::vector<Message> commands;  // WM_COMMAND only
};

// A left click (press and release) at client point `pt`, through the host's mouse path.
void ClickAt(SHostWnd* host, CPoint pt);
void WheelAt(SHostWnd* host, CPoint pt, int delta);
CPoint CenterOf(const CRect& rect);
