// The GTK host on a real X server (run through tests/e2e/with-xvfb.sh): loop levels, wake-ups
// from other threads, timers, native windows and the native dialogs' contents and answers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/RenderApi.h"
#include "platform/gtk/GtkPlatform.h"
#include "tests/platform/PlatformContract.h"

namespace {

// Upper limit for each wait, so that an event that never comes fails the test instead of hanging
// it.
constexpr auto kBound = std::chrono::seconds(20);

// Creates the GTK host on first use and keeps it for the rest of the process, so the tests here
// share one instance. A failed creation is not tried again: the reason goes to stderr and later
// calls return null as well.
IPlatform* Platform() {
    static std::unique_ptr<IPlatform> platform = [] {
        std::string error;
        auto p = GtkPlatform::TryCreate(error);
        if (!p) std::fprintf(stderr, "gtk: %s\n", error.c_str());
        return p;
    }();
    return platform.get();
}

bool RunUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    // RunLoop continues while its predicate is true, so the condition is negated here. The final
    // call of done() gives the result, whether the loop ended by success or by the time limit.
    Platform()->RunLoop([&] { return !done() && std::chrono::steady_clock::now() < deadline; });
    return done();
}

class GtkPlatformTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, which would otherwise call through a null
    // platform.
    void SetUp() override { ASSERT_NE(Platform(), nullptr) << "no display"; }
    // The platform outlives the test, so a wake handler that refers to the test's locals must not
    // stay installed.
    void TearDown() override { Platform()->SetWakeHandler(nullptr); }
};

// The address of Platform is passed, not its result, so no GTK host is created while the tests are
// still being registered.
INSTANTIATE_TEST_SUITE_P(Gtk, PlatformContract, ::testing::Values(&Platform));

// A sink with a solid picture, recording what the window reports.
struct PictureSink : IPlatformWindowSink {
    IRenderTarget* target = nullptr;
    int paints = 0, closeRequests = 0;
    std::vector<UINT> sizeTypes;
    void OnNativeSize(int, int, UINT type) override { sizeTypes.push_back(type); }
    void OnNativeCloseRequest() override { ++closeRequests; }
    void OnNativeMouse(const SMouseEvent&) override {}
    void OnNativeKey(const SKeyEvent&) override {}
    void OnNativeFocus(bool focus) override { focused = focus; }
    bool focused = false;
    // The comma expression counts the paint and then hands back a null target.
    IRenderTarget* OnNativePaint() override { return ++paints, nullptr; }
    bool OnNativeDragOver(CPoint) override { return false; }
    void OnNativeDragLeave() override {}
    void OnNativeDrop(const std::vector<std::string>&, CPoint) override {}
};

TEST_F(GtkPlatformTest, WindowsShowPaintMoveAndFollowTheWindowManagersState) {
    PictureSink sink;
    SNativeWindowDesc desc;
    desc.title = "Vexopress test";
    desc.width = 320;
    desc.height = 200;
    desc.resizable = true;
    auto window = Platform()->CreateNativeWindow(&sink, desc);
    // Creating a window does not show it; Show does that below.
    EXPECT_FALSE(window->IsShown());
    window->Move(40, 50);
    window->Show(SW_SHOWNORMAL);
    ASSERT_TRUE(RunUntil([&] { return sink.paints > 0; })) << "the window was never drawn";
    // The expected rectangle is the position plus the size: 40 + 320 = 360 and 50 + 200 = 250. It
    // is waited for because the X server and window manager place windows asynchronously.
    ASSERT_TRUE(RunUntil([&] { return window->GetScreenRect() == CRect(40, 50, 360, 250); }))
        << window->GetScreenRect().left << "," << window->GetScreenRect().top;

    // The window manager has taken the window over once it gives it the focus.
    ASSERT_TRUE(RunUntil([&] { return sink.focused; }));
    window->SysCommand(SC_MAXIMIZE);
    // Read before the loop runs again, so the show state must follow the request at once. The size
    // report comes only after the window manager has acted and is waited for separately.
    EXPECT_EQ(window->GetShowState(), SW_SHOWMAXIMIZED);
    ASSERT_TRUE(RunUntil([&] {
        return !sink.sizeTypes.empty() && sink.sizeTypes.back() == SIZE_MAXIMIZED;
    })) << "the window manager did not maximise";
    EXPECT_TRUE(RunUntil(
        [&] { return window->GetScreenRect().Width() == Platform()->GetWorkArea().Width(); }));
    window->SysCommand(SC_MINIMIZE);
    // back() needs a non-empty list, which the wait for SIZE_MAXIMIZED above has already ensured.
    ASSERT_TRUE(RunUntil([&] { return sink.sizeTypes.back() == SIZE_MINIMIZED && !sink.focused; }));
    // Present must bring the window back from minimised. The wait accepts any other size type,
    // since the window was maximised before; SC_RESTORE then takes it to its normal size.
    window->Present();
    ASSERT_TRUE(RunUntil([&] { return sink.sizeTypes.back() != SIZE_MINIMIZED; }));
    window->SysCommand(SC_RESTORE);
    ASSERT_TRUE(RunUntil([&] { return sink.sizeTypes.back() == SIZE_RESTORED; }));
    EXPECT_EQ(window->GetShowState(), SW_SHOWNORMAL);

    // Closing only asks the sink, once and without a loop pass. The window stays until Destroy is
    // called.
    window->SysCommand(SC_CLOSE);
    EXPECT_EQ(sink.closeRequests, 1);
    window->Destroy();
    window->Show(SW_SHOW);  // harmless after Destroy
    EXPECT_FALSE(window->IsShown());
}

// The newest visible dialog of the process, found from inside its own loop.
GtkWidget* OpenDialog() {
    // The search does not stop at the first hit, so the last visible dialog in GTK's list wins.
    // Null means that none is visible.
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    // Frees only the list cells; the widgets still belong to GTK.
    g_list_free(windows);
    return found;
}

std::vector<std::string> ButtonLabels(GtkWidget* dialog) {
    std::vector<std::string> labels;
    // The action area holds the buttons in their order on screen.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* area = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
    G_GNUC_END_IGNORE_DEPRECATIONS
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* c = children; c; c = c->next)
        if (GTK_IS_BUTTON(c->data)) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(c->data)));
    g_list_free(children);
    return labels;
}

// Runs `inspect` on the dialog once it is on screen (from a timer inside the dialog's loop)
// until it returns true. A dialog that does not close within the bound is closed and fails.
void WhenDialogOpens(std::function<bool(GtkWidget*)> inspect) {
    // Must be called before the blocking dialog call, since it only starts a timer and returns.
    // The shared pointer lets copies of the tick use one `inspect` together with its state.
    auto shared = std::make_shared<std::function<bool(GtkWidget*)>>(std::move(inspect));
    auto deadline = std::chrono::steady_clock::now() + kBound;
    Platform()->AddTimer(20, [shared, deadline] {
        GtkWidget* dialog = OpenDialog();
        // Checked before anything else, so the failure is also reported when no dialog ever
        // appeared. Closing the dialog lets the blocked caller return.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the dialog did not close";
            if (dialog) gtk_window_close(GTK_WINDOW(dialog));
            return false;
        }
        // A dialog can be visible to GTK before it is mapped on screen; returning true tries again
        // at the next 20 ms tick.
        if (!dialog || !gtk_widget_get_mapped(dialog)) return true;
        // The two results have opposite senses: `inspect` returns true when finished, while a
        // timer returns true to go on.
        return !(*shared)(dialog);
    });
}

TEST_F(GtkPlatformTest, MessageBoxesShowOurButtonsAndReturnTheirAnswers) {
    std::vector<std::string> labels;
    std::string title;
    WhenDialogOpens([&](GtkWidget* dialog) {
        labels = ButtonLabels(dialog);
        title = gtk_window_get_title(GTK_WINDOW(dialog));
        // The Win32 answer is used directly as the GTK response id, so responding with IDNO makes
        // MessageBox return IDNO.
        gtk_dialog_response(GTK_DIALOG(dialog), IDNO);
        return true;
    });
    EXPECT_EQ(Platform()->MessageBox(nullptr, "确定要删除吗？", "提示", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(labels, (std::vector<std::string>{"是", "否"}));
    EXPECT_EQ(title, "提示");

    // Closed by the window manager: the box's cancel answer.
    WhenDialogOpens([&](GtkWidget* dialog) {
        // The labels are read first, while the dialog still exists.
        labels = ButtonLabels(dialog);
        gtk_window_close(GTK_WINDOW(dialog));
        return true;
    });
    EXPECT_EQ(Platform()->MessageBox(nullptr, "text", "caption", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(labels, (std::vector<std::string>{"确定", "取消"}));
}

TEST_F(GtkPlatformTest, QuitSignalsCancelTheOpenDialogAndReachTheHandlerUntilGivenBack) {
    std::vector<int> caught;
    Platform()->SetQuitSignalHandler([&](int signal) { caught.push_back(signal); });
    // A logout while a box waits for its answer: the box gives its cancel answer.
    WhenDialogOpens([&](GtkWidget*) {
        // Raised from a timer inside the box's own loop, which is the moment when MessageBox is
        // blocked.
        raise(SIGTERM);
        return true;
    });
    EXPECT_EQ(Platform()->MessageBox(nullptr, "text", "caption", MB_OKCANCEL), IDCANCEL);
    // The handler may run only after the box has returned, so the loop gets another chance to
    // deliver the signal.
    EXPECT_TRUE(RunUntil([&] { return !caught.empty(); }));
    EXPECT_EQ(caught, std::vector<int>{SIGTERM});

    // Raised while no loop is running; the next loop must still pick it up. Waiting after each
    // signal keeps the order in `caught` definite.
    raise(SIGINT);
    EXPECT_TRUE(RunUntil([&] { return caught.size() == 2; }));
    raise(SIGHUP);
    EXPECT_TRUE(RunUntil([&] { return caught.size() == 3; }));
    EXPECT_EQ(caught, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));

    // The handler refers to the local `caught` and the platform outlives this test, so it has to
    // be removed before the test returns.
    Platform()->SetQuitSignalHandler(nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        // With a null new action sigaction only reads the current one, which must be the system
        // default again.
        ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << "signal " << signal;
    }
}

TEST_F(GtkPlatformTest, TheFileChooserOffersOurFiltersAndReturnsTheChosenFiles) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "vx-gtk-chooser";
    std::filesystem::create_directories(folder);
    // The capital extension and the space in the second name put both files to the test of a
    // filter written as "*.jpg".
    std::vector<std::string> files{(folder / "A.JPG").string(), (folder / "b c.jpg").string()};
    for (const auto& f : files) std::ofstream(f) << "x";

    std::vector<SFileFilter> filters{{"All files (*.*)", "*.*"}, {"jpg files(*.jpg)", "*.jpg"}};
    std::vector<std::string> names;
    std::string current;
    bool multiple = false, upperCaseMatches = false;
    WhenDialogOpens([&](GtkWidget* dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // This lambda can run on several ticks before the file is selectable; without clearing,
        // the names would pile up.
        names.clear();
        GSList* list = gtk_file_chooser_list_filters(chooser);
        for (GSList* f = list; f; f = f->next)
            names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
        // The list cells belong to the caller but the filters do not, so only the cells are freed.
        g_slist_free(list);
        GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
        current = selected ? gtk_file_filter_get_name(selected) : "";
        GtkFileFilterInfo info{};
        // `contains` tells GTK which fields of the info are filled in; here it is the display name
        // alone.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = "PHOTO.JPG";
        upperCaseMatches = selected && gtk_file_filter_filter(selected, &info);
        multiple = gtk_file_chooser_get_select_multiple(chooser);
        // The folder loads asynchronously: select again on later ticks until it shows.
        gtk_file_chooser_select_filename(chooser, files[0].c_str());
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        guint count = g_slist_length(chosen);
        // Unlike the filter list above, these names are newly allocated strings, so each one is
        // freed along with the list.
        g_slist_free_full(chosen, g_free);
        // No selection yet means the folder is still loading. Accepting now would return no file.
        if (count == 0) return false;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return true;
    });
    std::vector<std::string> paths;
    // The filter index counts from zero: 1 preselects the jpg filter, as `current` confirms.
    EXPECT_TRUE(Platform()->OpenFileDialog(nullptr, "", filters, 1, true, paths));
    EXPECT_EQ(names, (std::vector<std::string>{"All files (*.*)", "jpg files(*.jpg)"}));
    EXPECT_EQ(current, "jpg files(*.jpg)");
    EXPECT_TRUE(upperCaseMatches);
    EXPECT_TRUE(multiple);
    EXPECT_EQ(paths, std::vector<std::string>{files[0]});

    WhenDialogOpens([&](GtkWidget* dialog) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return true;
    });
    EXPECT_FALSE(Platform()->OpenFileDialog(nullptr, "", filters, 0, true, paths));
    // `paths` still held the file from the first call, so a cancelled dialog must clear it.
    EXPECT_TRUE(paths.empty());

    std::string folderTitle;
    WhenDialogOpens([&](GtkWidget* dialog) {
        folderTitle = gtk_window_get_title(GTK_WINDOW(dialog));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // As a user does: go into the folder and choose it.
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        // The change of folder may not have taken effect yet, and the getter can return null.
        // Accepting before it matches would return another folder.
        bool ready = current && folder == current;
        g_free(current);
        if (!ready) return false;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return true;
    });
    std::string chosen;
    EXPECT_TRUE(Platform()->BrowseForFolder(nullptr, "请选择输出目录", chosen));
    EXPECT_EQ(folderTitle, "请选择输出目录");
    EXPECT_EQ(chosen, folder.string());
    std::filesystem::remove_all(folder);
}

}  // namespace
