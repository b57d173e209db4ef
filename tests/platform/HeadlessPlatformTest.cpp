// The headless host: loop levels, timers, cross-thread wake-ups, scripted dialogs and the
// window records the integration tests rely on.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/platform/PlatformContract.h"

namespace {

// The contract tests share this one instance. The tests below create their own, so their records
// and timers start empty.
IPlatform* MakeHeadlessPlatform() {
    static HeadlessPlatform platform;
    return &platform;
}

INSTANTIATE_TEST_SUITE_P(Headless, PlatformContract, ::testing::Values(&MakeHeadlessPlatform));

// Loops are bounded so a lost wake-up fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(10);

struct RecordingSink : IPlatformWindowSink {
    struct SizeCall {
        int width, height;
        UINT type;
        // Lets a whole report be compared at once, as in the show-state test below.
        bool operator==(const SizeCall&) const = default;
    };
    std::vector<SizeCall> sizes;
    int closeRequests = 0;
    int paints = 0;
    void OnNativeSize(int width, int height, UINT type) override {
        sizes.push_back({width, height, type});
    }
    void OnNativeCloseRequest() override { ++closeRequests; }
    void OnNativeMouse(const SMouseEvent&) override {}
    void OnNativeKey(const SKeyEvent&) override {}
    void OnNativeFocus(bool) override {}
    IRenderTarget* OnNativePaint() override {
        ++paints;
        return nullptr;
    }
    bool OnNativeDragOver(CPoint) override { return false; }
    void OnNativeDragLeave() override {}
    void OnNativeDrop(const std::vector<std::string>&, CPoint) override {}
};

// Runs one loop level until `done` holds or the bound passes; returns whether it held.
bool RunUntil(HeadlessPlatform& platform, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    // The predicate means "keep running", so it turns false when `done` holds or the time is up.
    platform.RunLoop([&] { return !done() && std::chrono::steady_clock::now() < deadline; });
    return done();
}

TEST(HeadlessLoop, QueuedActionsRunInOrderInsideTheInnermostLevel) {
    HeadlessPlatform platform;
    // Each step is noted with the loop depth it ran at, so one comparison covers both order and
    // nesting.
    std::vector<std::pair<std::string, int>> seen;
    bool modalOpen = false;
    bool outerDone = false;
    // The first action opens a "modal" level; the second must run inside it and close it,
    // the way a test answers a dialog that blocks its own code.
    platform.QueueAction([&] {
        seen.push_back({"open", platform.LoopDepth()});
        modalOpen = true;
        // Blocks inside the first action. It can end only if this inner level also serves the
        // queue, because the second action is what clears modalOpen.
        platform.RunLoop([&] { return modalOpen; });
        seen.push_back({"after modal", platform.LoopDepth()});
        outerDone = true;
    });
    platform.QueueAction([&] {
        seen.push_back({"answer", platform.LoopDepth()});
        modalOpen = false;
    });
    ASSERT_TRUE(RunUntil(platform, [&] { return outerDone; }));
    std::vector<std::pair<std::string, int>> expected{
        {"open", 1}, {"answer", 2}, {"after modal", 1}};
    EXPECT_EQ(seen, expected);
    // Both levels have been left, so the depth is back where it started.
    EXPECT_EQ(platform.LoopDepth(), 0);
}

TEST(HeadlessLoop, QuitSignalsReachTheHandlerFromNestedLevelsUntilGivenBack) {
    HeadlessPlatform platform;
    std::vector<std::pair<int, int>> caught;  // signal, loop depth
    platform.SetQuitSignalHandler(
        [&](int signal) { caught.emplace_back(signal, platform.LoopDepth()); });
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int signal : signals) {
        // Raised inside a nested level (a modal dialog's loop), served there.
        platform.QueueAction([&] {
            raise(signal);
            // Called from an action that already runs at depth 1, so this loop is level 2 and the
            // handler should note 2 for each signal.
            RunUntil(platform, [&] { return !caught.empty() && caught.back().first == signal; });
        });
        ASSERT_TRUE(
            RunUntil(platform, [&] { return !caught.empty() && caught.back().first == signal; }))
            << "signal " << signal;
    }
    EXPECT_EQ(caught, (std::vector<std::pair<int, int>>{{SIGTERM, 2}, {SIGINT, 2}, {SIGHUP, 2}}));

    // Giving the signals back must restore the default action for each of the three, not just stop
    // the calls.
    platform.SetQuitSignalHandler(nullptr);
    for (int signal : signals) {
        struct sigaction current {};
        ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << "signal " << signal;
    }
}

TEST(HeadlessTimers, TickUntilTheyReturnFalseAndCanBeRemovedFromAnyTick) {
    HeadlessPlatform platform;
    int fastTicks = 0, removedTicks = 0, ticksAtRemoval = -1, stopperTicks = 0;
    // Never ends by itself; only the RemoveTimer call below can stop it.
    int removed = platform.AddTimer(1, [&] { return ++removedTicks, true; });
    // Ticks three times: the counts 1 and 2 return true, 3 returns false and ends the timer.
    platform.AddTimer(2, [&] { return ++fastTicks < 3; });
    // Its 60 seconds are longer than the 10-second bound of the loop, so it stays registered
    // without ever being due.
    int never = platform.AddTimer(60000, [&] {
        ADD_FAILURE() << "not due";
        return false;
    });
    platform.AddTimer(1, [&] {
        // Removes another timer from inside a tick, then keeps ticking until 5. The later ticks
        // give a timer that was wrongly kept time to show itself.
        if (++stopperTicks == 2) {
            platform.RemoveTimer(removed);
            ticksAtRemoval = removedTicks;
        }
        return stopperTicks < 5;
    });
    ASSERT_TRUE(RunUntil(platform, [&] { return stopperTicks == 5 && fastTicks == 3; }));
    EXPECT_EQ(removedTicks, ticksAtRemoval) << "a removed timer must not tick again";
    // Three of the four timers are gone, one removed and two finished; the 60-second one remains.
    EXPECT_EQ(platform.TimerCount(), 1u) << "finished timers are dropped";
    platform.RemoveTimer(never);
    EXPECT_EQ(platform.TimerCount(), 0u);
}

TEST(HeadlessTimers, ATickThatNestsALoopIsNotReentered) {
    HeadlessPlatform platform;
    int ticks = 0, depthOfTick = -1;
    bool otherTicked = false;
    platform.AddTimer(1, [&] {
        ++ticks;
        depthOfTick = platform.LoopDepth();
        // Added during the tick, it must run in the nested loop below, or that loop would not end.
        // The comma expression sets the flag and returns false, so it ticks once.
        platform.AddTimer(1, [&] { return otherTicked = true, false; });
        // While this loop runs, the outer timer's 1 ms interval passes again. A second entry would
        // add another timer and another nested loop; `ticks` staying at 1 shows that this does not
        // happen.
        platform.RunLoop([&] { return !otherTicked; });  // a modal dialog inside a tick
        return false;
    });
    // Waiting for zero timers makes sure that the outer tick has returned too and its timer has
    // been dropped.
    ASSERT_TRUE(RunUntil(platform, [&] { return otherTicked && platform.TimerCount() == 0; }));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(depthOfTick, 1);
}

struct MessageBoxCase {
    UINT type;
    int dismissAnswer;
};

TEST(HeadlessDialogs, UnscriptedMessageBoxesAreDismissedAndRecorded) {
    // The icon flags must not change the answer: the same buttons give the same result with and
    // without one. Without a script, the box answers as if it had been closed.
    const MessageBoxCase cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_YESNO | MB_ICONWARNING, IDNO},
    };
    HeadlessPlatform platform;
    RecordingSink sink;
    auto owner = platform.CreateNativeWindow(&sink, {});
    for (const auto& c : cases) {
        EXPECT_EQ(platform.MessageBox(owner.get(), "正文", "提示", c.type), c.dismissAnswer)
            << "type " << c.type;
    }
    // Each call leaves one record in call order, so the last record belongs to the last case.
    ASSERT_EQ(platform.MessageBoxes().size(), std::size(cases));
    const auto& last = platform.MessageBoxes().back();
    EXPECT_EQ(last.owner, owner.get());
    EXPECT_EQ(last.text, "正文");
    EXPECT_EQ(last.caption, "提示");
    EXPECT_EQ(last.type, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(last.answer, IDNO);
}

TEST(HeadlessDialogs, ScriptedAnswersAreUsedOnceInOrder) {
    HeadlessPlatform platform;
    platform.ScriptMessageBoxAnswer(IDYES);
    platform.ScriptMessageBoxAnswer(IDOK);
    EXPECT_EQ(platform.MessageBox(nullptr, "a", "c", MB_YESNO), IDYES);
    EXPECT_EQ(platform.MessageBox(nullptr, "b", "c", MB_OKCANCEL), IDOK);
    // Both scripted answers are used up, so this box falls back to the dismiss answer for yes/no.
    EXPECT_EQ(platform.MessageBox(nullptr, "c", "c", MB_YESNO), IDNO);

    std::vector<SFileFilter> filters{{"All files (*.*)", "*.*"}, {"jpg files(*.jpg)", "*.jpg"}};
    // The percent sign, brackets and space must come back unchanged, as nothing may treat a path
    // as a pattern or format.
    platform.ScriptOpenFileAnswer({true, {"/data/a b.jpg", "/data/%d[0].png"}});
    // The old content shows that the result replaces the list and is not appended to it.
    std::vector<std::string> paths{"stale"};
    EXPECT_TRUE(platform.OpenFileDialog(nullptr, "", filters, 0, true, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/data/a b.jpg", "/data/%d[0].png"}));
    // Nothing is scripted for this second call, so it counts as cancelled: it returns false and
    // empties the list.
    EXPECT_FALSE(platform.OpenFileDialog(nullptr, "t", filters, 1, false, paths));
    EXPECT_TRUE(paths.empty());
    ASSERT_EQ(platform.OpenFileDialogs().size(), 2u);
    EXPECT_TRUE(platform.OpenFileDialogs()[0].answered);
    EXPECT_TRUE(platform.OpenFileDialogs()[0].multiSelect);
    EXPECT_EQ(platform.OpenFileDialogs()[0].filters[1].pattern, "*.jpg");
    // The record separates a scripted answer from the fallback, and is kept in both cases.
    EXPECT_FALSE(platform.OpenFileDialogs()[1].answered);
    EXPECT_EQ(platform.OpenFileDialogs()[1].selectedFilter, 1);

    platform.ScriptFolderAnswer({false, ""});
    platform.ScriptFolderAnswer({true, "/out"});
    // A refused folder dialog leaves the caller's string alone, unlike the file dialog, which
    // clears its list.
    std::string folder = "kept";
    EXPECT_FALSE(platform.BrowseForFolder(nullptr, "请选择输出目录", folder));
    EXPECT_EQ(folder, "kept");
    EXPECT_TRUE(platform.BrowseForFolder(nullptr, "请选择输出目录", folder));
    EXPECT_EQ(folder, "/out");
    // Both scripted folder answers are spent, so the third call is refused and recorded as
    // unanswered.
    EXPECT_FALSE(platform.BrowseForFolder(nullptr, "x", folder));
    ASSERT_EQ(platform.FolderDialogs().size(), 3u);
    EXPECT_EQ(platform.FolderDialogs()[0].title, "请选择输出目录");
    EXPECT_FALSE(platform.FolderDialogs()[2].answered);
}

TEST(HeadlessDialogs, ShellRequestsAreRecordedNotRun) {
    HeadlessPlatform platform;
    EXPECT_TRUE(platform.ShellOpen("/tmp/out folder"));
    // The second argument holds shell characters; it must be recorded as one argument, and no
    // process is started.
    EXPECT_TRUE(platform.Spawn("AutoUpdate", {"320", "info; rm -rf ~"}));
    // Makes later requests report failure. The failing one is still recorded, so ShellOpened lists
    // both.
    platform.SetShellResult(false);
    EXPECT_FALSE(platform.ShellOpen("https://example.invalid/"));
    EXPECT_EQ(platform.ShellOpened(),
              (std::vector<std::string>{"/tmp/out folder", "https://example.invalid/"}));
    ASSERT_EQ(platform.Spawned().size(), 1u);
    EXPECT_EQ(platform.Spawned()[0].args[1], "info; rm -rf ~");
}

struct SysCommandCase {
    WPARAM command;
    int state;
    RecordingSink::SizeCall size;
};

TEST(HeadlessWindows, SysCommandsChangeTheShowStateAndReportTheSize) {
    HeadlessPlatform platform;
    // A maximised window takes the size of the work area, which is where 1600 by 900 in the steps
    // comes from.
    platform.SetWorkArea({0, 0, 1600, 900});
    RecordingSink sink;
    SNativeWindowDesc desc;
    desc.width = 400;
    desc.height = 300;
    auto window = platform.CreateNativeWindow(&sink, desc);
    window->Move(50, 60);
    EXPECT_FALSE(window->IsShown());
    window->Show(SW_SHOWNORMAL);
    EXPECT_TRUE(sink.sizes.empty()) << "showing alone does not change the size";

    // The steps build on each other. Minimising reports the size the window had before, and
    // restoring goes back to the state before it: after maximise and minimise, the first restore
    // gives maximised and only the second gives the normal 400 by 300.
    const SysCommandCase steps[] = {
        {SC_MAXIMIZE, SW_SHOWMAXIMIZED, {1600, 900, SIZE_MAXIMIZED}},
        {SC_MINIMIZE, SW_SHOWMINIMIZED, {1600, 900, SIZE_MINIMIZED}},
        {SC_RESTORE, SW_SHOWMAXIMIZED, {1600, 900, SIZE_MAXIMIZED}},  // back to maximised
        {SC_RESTORE, SW_SHOWNORMAL, {400, 300, SIZE_RESTORED}},
        {SC_MINIMIZE, SW_SHOWMINIMIZED, {400, 300, SIZE_MINIMIZED}},
        {SC_RESTORE, SW_SHOWNORMAL, {400, 300, SIZE_RESTORED}},
    };
    for (const auto& step : steps) {
        // Cleared before each command so that exactly one report per step can be checked.
        sink.sizes.clear();
        window->SysCommand(step.command);
        EXPECT_EQ(window->GetShowState(), step.state) << "command " << step.command;
        ASSERT_EQ(sink.sizes.size(), 1u) << "command " << step.command;
        EXPECT_EQ(sink.sizes[0], step.size) << "command " << step.command;
    }
    // The position set by Move has survived all the steps: 50 + 400 = 450 and 60 + 300 = 360.
    EXPECT_EQ(window->GetScreenRect(), CRect(50, 60, 450, 360));
    window->SysCommand(SC_CLOSE);
    EXPECT_EQ(sink.closeRequests, 1);
}

TEST(HeadlessWindows, PresentRestoresAMinimisedWindowAndDestroyedOnesAreForgotten) {
    HeadlessPlatform platform;
    RecordingSink sink;
    auto window = platform.CreateNativeWindow(&sink, {});
    // The cast relies on the headless platform creating HeadlessWindow objects; it gives access to
    // the present count, which the general interface is not used for here.
    auto* record = static_cast<HeadlessWindow*>(window.get());
    window->Show(SW_MINIMIZE);
    window->Present();
    EXPECT_EQ(window->GetShowState(), SW_SHOWNORMAL);
    EXPECT_EQ(record->PresentCount(), 1);
    ASSERT_EQ(platform.Windows().size(), 1u);
    // The platform drops the window from its list, while the object itself lives on in the
    // unique_ptr. The calls that follow must therefore be accepted without reaching the sink.
    window->Destroy();
    EXPECT_TRUE(platform.Windows().empty());
    window->SysCommand(SC_CLOSE);
    window->Show(SW_SHOWMAXIMIZED);
    EXPECT_EQ(sink.closeRequests, 0) << "no sink calls after Destroy";
}

TEST(HeadlessWindows, TheLoopPaintsInvalidatedWindowsOnlyWhileTheyCanBeSeen) {
    HeadlessPlatform platform;
    RecordingSink sink;
    auto window = platform.CreateNativeWindow(&sink, {});
    // One loop pass: the queued action runs, then pending paints happen.
    auto runOnce = [&] {
        // Declared inside the lambda so that each pass waits for its own action and not for an
        // earlier one.
        bool ran = false;
        platform.QueueAction([&] { ran = true; });
        RunUntil(platform, [&] { return ran; });
    };
    window->Invalidate();
    runOnce();
    EXPECT_EQ(sink.paints, 0) << "hidden";
    window->Show(SW_SHOW);
    runOnce();
    EXPECT_EQ(sink.paints, 1);
    // A further pass without a new Invalidate must not paint, so the count stays at 1.
    runOnce();
    EXPECT_EQ(sink.paints, 1) << "nothing invalidated";
    window->Show(SW_MINIMIZE);
    window->Invalidate();
    runOnce();
    EXPECT_EQ(sink.paints, 1) << "minimised";
    // Once the window can be seen again it is painted once, taking the count from 1 to 2.
    window->Show(SW_RESTORE);
    runOnce();
    EXPECT_EQ(sink.paints, 2);
}

TEST(HeadlessWindows, WithAFrameIntervalAWindowPaintsAtMostOncePerFrame) {
    HeadlessPlatform platform;
    constexpr auto kFrame = std::chrono::milliseconds(200);
    // Frames of 200 ms leave time to run several actions between two paints.
    platform.SetFrameInterval(kFrame);
    RecordingSink sink;
    auto window = platform.CreateNativeWindow(&sink, {});
    window->Show(SW_SHOW);
    // Taken before the first paint: the frames are counted from no later than this.
    const auto firstPaint = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil(platform, [&] { return sink.paints == 1; }));

    // Changes within the frame: their actions run at once, their paint waits for the frame.
    int actions = 0;
    for (int i = 0; i < 3; ++i) {
        // Each action invalidates the window, so three paints would follow if the requests were
        // not merged.
        platform.QueueAction([&] {
            ++actions;
            window->Invalidate();
        });
    }
    ASSERT_TRUE(RunUntil(platform, [&] { return actions == 3; }));
    // On a slow machine the frame may already be over and the second paint may rightly have
    // happened, so the count is checked only while less than 200 ms have passed.
    if (std::chrono::steady_clock::now() - firstPaint < kFrame) {
        EXPECT_EQ(sink.paints, 1) << "painted before the frame was over";
    }

    // Nothing else to do: the loop wakes for the frame and paints the three changes once.
    ASSERT_TRUE(RunUntil(platform, [&] { return sink.paints == 2; }));
    // The second paint may come late but not early, so only the lower limit is checked.
    EXPECT_GE(std::chrono::steady_clock::now() - firstPaint, kFrame);
}

}  // namespace
