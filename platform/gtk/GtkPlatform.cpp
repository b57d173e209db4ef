#include "platform/gtk/GtkPlatform.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdlib>

#include "platform/gtk/GtkNativeWindow.h"

namespace {
constexpr guint kKeepRunningPollMs = 100;

struct QuitSignalData {
    GtkPlatform* platform;
    int signal;
};

struct TimerData {
    GtkPlatform* platform;
    int id;
    std::function<bool()> tick;
};

// Runs `argv` without a shell; GLib reaps the child.
bool SpawnArgv(const std::vector<std::string>& args, bool searchPath) {
    std::vector<gchar*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSpawnFlags flags = searchPath ? G_SPAWN_SEARCH_PATH : GSpawnFlags(0);
    bool started =
        g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error);
    if (!started) {
        g_printerr("vexopress: cannot start %s: %s\n", args[0].c_str(),
                   error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    return started;
}
}  // namespace

std::unique_ptr<IPlatform> GtkPlatform::TryCreate(std::string& error) {
    int argc = 0;
    char** argv = nullptr;
    return TryCreate(argc, argv, error);
}

std::unique_ptr<IPlatform> GtkPlatform::TryCreate(int& argc, char**& argv, std::string& error) {
    if (!gtk_init_check(argc ? &argc : nullptr, argc ? &argv : nullptr)) {
        const char* display = std::getenv("DISPLAY");
        error = display && *display ? std::string("cannot open display ") + display
                                    : std::string("cannot open a display (DISPLAY is not set)");
        return nullptr;
    }
    return std::unique_ptr<IPlatform>(new GtkPlatform());
}

GtkPlatform::~GtkPlatform() {
    SetQuitSignalHandler(nullptr);
    {
        std::lock_guard lock(m_wakeMutex);
        if (m_wakeSource) {
            g_source_destroy(m_wakeSource);
            g_source_unref(m_wakeSource);
            m_wakeSource = nullptr;
        }
    }
    for (auto& [id, source] : m_timers) g_source_remove(source);
    for (auto& [name, cursor] : m_cursors) g_object_unref(cursor);
}

std::unique_ptr<IPlatformWindow> GtkPlatform::CreateNativeWindow(IPlatformWindowSink* sink,
                                                                 const SNativeWindowDesc& desc) {
    return std::make_unique<GtkNativeWindow>(this, sink, desc);
}

void GtkPlatform::RunLoop(const std::function<bool()>& keepRunning) {
    // A level entered from inside the wake handler must still serve what is queued.
    WakeUp();
    // Conditions that another thread changes without a wake-up are still seen: the level
    // looks at keepRunning() at least this often.
    guint poll = g_timeout_add(
        kKeepRunningPollMs, [](gpointer) { return G_SOURCE_CONTINUE; }, nullptr);
    while (keepRunning()) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(poll);
}

void GtkPlatform::WakeUp() {
    // An explicit source on the default context: it runs on whichever thread iterates that
    // context (the window thread), never on the caller, and wakes a blocked iteration.
    std::lock_guard lock(m_wakeMutex);
    if (m_wakeSource) return;
    m_wakeSource = g_idle_source_new();
    g_source_set_priority(m_wakeSource, G_PRIORITY_DEFAULT);
    g_source_set_callback(m_wakeSource, GSourceFunc(&GtkPlatform::OnWake), this, nullptr);
    g_source_attach(m_wakeSource, g_main_context_default());
}

int GtkPlatform::OnWake(void* self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    {
        // Cleared before the handler runs, so a wake-up during it schedules another pass.
        std::lock_guard lock(platform->m_wakeMutex);
        if (platform->m_wakeSource) g_source_unref(platform->m_wakeSource);
        platform->m_wakeSource = nullptr;
    }
    if (platform->m_wakeHandler) platform->m_wakeHandler();
    return G_SOURCE_REMOVE;
}

void GtkPlatform::SetWakeHandler(std::function<void()> handler) {
    m_wakeHandler = std::move(handler);
}

int GtkPlatform::AddTimer(int intervalMs, std::function<bool()> tick) {
    int id = m_nextTimerId++;
    auto* data = new TimerData{this, id, std::move(tick)};
    m_timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(std::max(intervalMs, 0)),
                                      GSourceFunc(&GtkPlatform::OnTimer), data,
                                      [](gpointer d) { delete static_cast<TimerData*>(d); });
    return id;
}

int GtkPlatform::OnTimer(void* raw) {
    // GLib keeps `data` alive until this returns, even if the tick removes its own timer.
    auto* data = static_cast<TimerData*>(raw);
    if (data->tick()) return G_SOURCE_CONTINUE;
    data->platform->m_timers.erase(data->id);
    return G_SOURCE_REMOVE;
}

void GtkPlatform::RemoveTimer(int timerId) {
    auto it = m_timers.find(timerId);
    if (it == m_timers.end()) return;
    g_source_remove(it->second);
    m_timers.erase(it);
}

void GtkPlatform::SetQuitSignalHandler(std::function<void(int signal)> handler) {
    m_quitSignalHandler = std::move(handler);
    if (m_quitSignalHandler && m_signalSources.empty()) {
        // GLib's signal sources: the signal only wakes the default context, and the source
        // runs on whichever loop level iterates it, nested dialogs included.
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            m_signalSources.push_back(g_unix_signal_add_full(
                G_PRIORITY_HIGH, signal, GSourceFunc(&GtkPlatform::OnQuitSignal),
                new QuitSignalData{this, signal},
                [](gpointer d) { delete static_cast<QuitSignalData*>(d); }));
        }
    } else if (!m_quitSignalHandler) {
        // Removing the last source gives the signal its default action back.
        for (unsigned source : m_signalSources) g_source_remove(source);
        m_signalSources.clear();
    }
}

int GtkPlatform::OnQuitSignal(void* raw) {
    auto* data = static_cast<QuitSignalData*>(raw);
    GtkPlatform* platform = data->platform;
    // Whatever waits for the user's answer is cancelled, so the program's loops can unwind.
    for (GtkWidget* dialog : std::vector<GtkWidget*>(platform->m_runningDialogs))
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    if (platform->m_quitSignalHandler) platform->m_quitSignalHandler(data->signal);
    return G_SOURCE_CONTINUE;
}

bool GtkPlatform::ShellOpen(const std::string& target) {
    return SpawnArgv({"xdg-open", target}, true);
}

bool GtkPlatform::Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnArgv(argv, program.find('/') == std::string::npos);
}

CPoint GtkPlatform::GetCursorPos() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x, y};
}

CRect GtkPlatform::GetWorkArea() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {0, 0, 1024, 768};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

GdkCursor* GtkPlatform::NamedCursor(const char* name) {
    auto it = m_cursors.find(name);
    if (it != m_cursors.end()) return it->second;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_display_get_default(), name);
    if (!cursor) cursor = gdk_cursor_new_for_display(gdk_display_get_default(), GDK_LEFT_PTR);
    m_cursors[name] = cursor;
    return cursor;
}

GtkWindow* GtkPlatform::ParentOf(IPlatformWindow* owner) {
    auto* window = dynamic_cast<GtkNativeWindow*>(owner);
    return window ? window->Window() : nullptr;
}
