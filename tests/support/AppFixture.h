#pragma once
// Runs the real program in-process on the headless host: a temporary $XDG_DATA_HOME, the
// start-up sequence up to the shown main window, and helpers to click controls by name,
// pump the message loop until something holds, make test images and save snapshots.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppRuntime.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/HeadlessDriver.h"
#include "toolkit/SHostWnd.h"
#include "ui/CMainDlg.h"

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs once the host exists, right before start-up: queue answers to start-up prompts here.
    virtual void BeforeStart() {}

    // Clicks the named control of `host` (default: the main window) at the centre of its
    // visible part, through the same mouse path a user's click takes; a hidden or covered
    // control fails the test.
    void Click(const std::string& name, SHostWnd* host = nullptr);
    void ClickWindow(SWindow* control);
    void Hover(SWindow* control);
    // Runs the message loop until `condition` holds or `timeoutMs` passes; true if it held.
    bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
    // Runs the loop for a while (lets queued work and timers run).
    void Pump(int ms);
    // Waits until the event queue is idle and empty.
    bool WaitQueueIdle(int timeoutMs = 30000);

    // Open host windows whose layout is `layoutName` (e.g. "LAYOUT:XML_TIP").
    std::vector<SHostWnd*> HostsWithLayout(const std::string& layoutName) const;
    // Snapshot of a host window, saved under <build>/test-snapshots/<name>.png.
    std::string SaveSnapshot(SHostWnd* host, const std::string& name) const;

    // A picture written with Magick++: format by the extension ("png", "jpg", "gif"...).
    std::string MakeImage(const std::string& relativePath, int width, int height,
                          const std::string& color = "#3070c0") const;
    std::string MakeFile(const std::string& relativePath, const std::string& bytes) const;
    std::string TempPath(const std::string& relative) const { return m_tempDir + "/" + relative; }

    // The running program (its Run() serves the loop until the main window is gone).
    AppRuntime& Runtime() { return *m_runtime; }

    CMainDlg* dlg = nullptr;
    HeadlessPlatform* platform = nullptr;
    // Set before SetUp() to run the update check at start-up (its settings then come from the
    // environment); otherwise the check is switched off, so no test reaches the network.
    bool checkForUpdates = false;

private:
    std::string m_tempDir;
    std::unique_ptr<HeadlessPlatform> m_platform;
    std::unique_ptr<HeadlessDriver> m_driver;
    std::unique_ptr<AppRuntime> m_runtime;
};

// Folder for snapshots a reviewer can open (inside the build tree).
std::string SnapshotFolder();
// Compares two PNG files; returns the share of pixels whose channels differ by more than
// `channelTolerance` (1.0 when sizes differ or a file cannot be read).
double PngDifference(const std::string& a, const std::string& b, int channelTolerance = 24);
