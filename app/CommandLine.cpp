#include "app/CommandLine.h"

#include <glib.h>

#include <memory>

namespace {

struct OptionValues {
    gboolean help = FALSE;
    gboolean version = FALSE;
    gchar** remaining = nullptr;  // G_OPTION_REMAINING: everything that is not an option
};

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

// Built-in help is off so that parsing never exits the process; --help is an option of ours
// and prints the same text GLib would.
std::unique_ptr<GOptionContext, ContextDeleter> MakeContext(OptionValues& values) {
    static const char kSummary[] = "Compresses pictures to JPEG at a chosen quality.";
    const GOptionEntry entries[] = {
        {"help", 'h', 0, G_OPTION_ARG_NONE, &values.help, "Show this help and exit", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &values.version, "Print the version and exit",
         nullptr},
        {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &values.remaining, nullptr,
         nullptr},
        {},
    };
    std::unique_ptr<GOptionContext, ContextDeleter> context(g_option_context_new(nullptr));
    g_option_context_set_help_enabled(context.get(), FALSE);
    g_option_context_set_summary(context.get(), kSummary);
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    return context;
}

std::string HelpText(GOptionContext* context) {
    gchar* text = g_option_context_get_help(context, TRUE, nullptr);
    std::string help = text ? text : "";
    g_free(text);
    return help;
}

}  // namespace

std::string VersionLine() {
    return std::string("vexopress ") + VX_VERSION;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    // The window's class comes from the program name: "vexopress" and "Vexopress", which the
    // desktop entry's StartupWMClass names, whatever link or wrapper started the program.
    if (!g_get_prgname()) g_set_prgname("vexopress");
    CommandLine result;
    OptionValues values;
    auto context = MakeContext(values);
    // The parser removes what it reads from the vector it is given: hand it a copy.
    gchar** args = g_new0(gchar*, argc + 1);
    for (int i = 0; i < argc; ++i) args[i] = g_strdup(argv[i]);
    GError* error = nullptr;
    const bool parsed = g_option_context_parse_strv(context.get(), &args, &error);
    g_strfreev(args);
    if (!parsed) {
        result.mode = CommandLine::Mode::UsageError;
        result.text = std::string("vexopress: ") + (error ? error->message : "bad arguments") +
                      "\n\n" + HelpText(context.get());
        g_clear_error(&error);
        g_strfreev(values.remaining);
        return result;
    }
    for (gchar** path = values.remaining; path && *path; ++path) result.paths.emplace_back(*path);
    g_strfreev(values.remaining);
    if (values.help) {
        result.mode = CommandLine::Mode::Help;
        result.text = HelpText(context.get());
    } else if (values.version) {
        result.mode = CommandLine::Mode::Version;
        result.text = VersionLine() + "\n";
    }
    return result;
}
