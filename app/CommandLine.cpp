/*
 * Turns argv into a CommandLine result and path arguments into full paths. ParseCommandLine lets
 * GLib write the raw options into an OptionValues, has BatchOptionsProblem check how they fit
 * together, then picks the mode and copies the given values over the defaults in BatchOptions.
 * Nothing here prints or ends the process: mode and text go back to the caller. Paths stay as
 * typed until AbsolutePathOf resolves them against a folder the caller supplies, such as the one
 * from CurrentFolder.
 */
#include "app/CommandLine.h"

#include <glib.h>

#include <memory>
#include <string>

#include "engine/WorkerJobs.h"

namespace {

// Marks an integer option that was not on the command line. Zero could not do this, since
// --quality 0 is a valid request and --jobs 0 has to be refused.
constexpr int kNotGiven = G_MININT;

// Receives the raw results of the parse and owns the strings GLib allocates for them. A null
// pointer means the option was not given, an empty string that it was given empty. Pass it by
// reference, since a copy would free the same strings again.
struct OptionValues {
    gboolean help = FALSE;
    gboolean version = FALSE;
    gboolean batch = FALSE;
    gint quality = kNotGiven;
    gchar* format = nullptr;
    gchar* output = nullptr;  // a file name: bytes as given
    gboolean overwrite = FALSE;
    gchar* suffix = nullptr;
    gint jobs = kNotGiven;
    gchar** remaining = nullptr;  // G_OPTION_REMAINING: everything that is not an option

    ~OptionValues() {
        g_free(format);
        g_free(output);
        g_free(suffix);
        g_strfreev(remaining);
    }
};

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

// Built-in help is off so that parsing never exits the process; --help is an option of ours
// and prints the same text GLib would.
std::unique_ptr<GOptionContext, ContextDeleter> MakeContext(OptionValues& values) {
    static const char kSummary[] =
        "Compresses pictures to JPEG at a chosen quality.\n"
        "\n"
        "Without --batch the window opens with the PATHs (files, folders or file:// URIs) in\n"
        "its list, added as a drop of them would add them (when the program already runs, the\n"
        "PATHs are handed to its window, which comes to the front).\n"
        "\n"
        "With --batch every picture of the PATHs (folders scanned with their subfolders) is\n"
        "compressed without a window. Outputs go next to their sources with the suffix, into\n"
        "the --output folder, or over the sources with --overwrite; a file is replaced only\n"
        "after its new content was written completely. The encoder gets 55 % of the quality,\n"
        "as in the window. Ctrl+C stops after the pictures in progress. Exit status: 0 when\n"
        "every picture was written, 1 when some were skipped, 2 on a usage error, 130 when\n"
        "stopped by Ctrl+C.";
    // GLib writes through these addresses during the parse, so values has to outlive it, and each
    // field's type must match its entry: gboolean for NONE, gint for INT. FILENAME keeps the bytes
    // as given where STRING converts to UTF-8, so the folder, the suffix and the paths use
    // FILENAME. The empty last entry ends the table.
    const GOptionEntry entries[] = {
        {"help", 'h', 0, G_OPTION_ARG_NONE, &values.help, "Show this help and exit", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &values.version, "Print the version and exit",
         nullptr},
        {"batch", 'b', 0, G_OPTION_ARG_NONE, &values.batch, "Compress the PATHs without a window",
         nullptr},
        {"quality", 'q', 0, G_OPTION_ARG_INT, &values.quality,
         "Quality 0 to 100 on the window's scale (default 100)", "N"},
        {"format", 'f', 0, G_OPTION_ARG_STRING, &values.format,
         "Output format and extension: jpg or jpeg (default jpg)", "jpg|jpeg"},
        {"output", 'o', 0, G_OPTION_ARG_FILENAME, &values.output,
         "Write every output into the folder DIR", "DIR"},
        {"overwrite", 0, 0, G_OPTION_ARG_NONE, &values.overwrite,
         "Replace each source by its output", nullptr},
        {"suffix", 's', 0, G_OPTION_ARG_FILENAME, &values.suffix,
         "Text put before every '.' of an output name (default _vexopress)", "TEXT"},
        {"jobs", 'j', 0, G_OPTION_ARG_INT, &values.jobs,
         "Pictures compressed at once (default: one per processor)", "N"},
        {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &values.remaining, nullptr,
         nullptr},
        {},
    };
    std::unique_ptr<GOptionContext, ContextDeleter> context(g_option_context_new("[PATH…]"));
    g_option_context_set_help_enabled(context.get(), FALSE);
    g_option_context_set_summary(context.get(), kSummary);
    // GLib copies the entries, so the local array may go when this function returns; the addresses
    // in them still point into the caller's values.
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    return context;
}

std::string HelpText(GOptionContext* context) {
    gchar* text = g_option_context_get_help(context, TRUE, nullptr);
    std::string help = text ? text : "";
    g_free(text);
    return help;
}

// Checks the batch options against each other; "" when they fit.
std::string BatchOptionsProblem(const OptionValues& values, size_t pathCount) {
    // The pointers are tested for null and not for content, so an empty --suffix counts as given
    // too and is refused without --batch.
    const bool anyBatchOption = values.quality != kNotGiven || values.format || values.output ||
                                values.overwrite || values.suffix || values.jobs != kNotGiven;
    if (!values.batch)
        return anyBatchOption ? "--quality, --format, --output, --overwrite, --suffix and --jobs "
                                "belong to --batch"
                              : "";
    if (pathCount == 0) return "--batch needs at least one PATH";
    if (values.quality != kNotGiven && (values.quality < 0 || values.quality > 100))
        return "--quality must be 0 to 100";
    if (values.format && std::string(values.format) != "jpg" &&
        std::string(values.format) != "jpeg")
        return "--format must be jpg or jpeg";
    if (values.output && values.overwrite) return "--output and --overwrite exclude each other";
    if (values.output && !*values.output) return "--output needs a folder";
    if (values.overwrite && values.suffix) return "--overwrite writes no suffix";
    // Without --output the results go next to their sources, so with nothing inserted the output
    // for a.jpg would be named a.jpg again. In a separate folder the empty suffix is accepted.
    if (values.suffix && !*values.suffix && !values.output)
        return "an empty --suffix replaces the sources: say --overwrite";
    if (values.suffix && std::string(values.suffix).find('/') != std::string::npos)
        return "--suffix cannot hold '/'";
    // The same bound as the window's `jobs` setting.
    if (values.jobs != kNotGiven && (values.jobs < 1 || values.jobs > kMaxWorkerJobs))
        return "--jobs must be 1 to " + std::to_string(kMaxWorkerJobs);
    return "";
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
    // Declared after values and so destroyed before it: the context never outlives the fields its
    // entries point to.
    auto context = MakeContext(values);
    // The parser removes what it reads from the vector it is given: hand it a copy.
    gchar** args = g_new0(gchar*, argc + 1);
    // The parser frees the strings it removes, so the elements must come from g_strdup and cannot
    // point into argv. The extra zeroed slot is the null that ends the vector.
    for (int i = 0; i < argc; ++i) args[i] = g_strdup(argv[i]);
    GError* error = nullptr;
    const bool parsed = g_option_context_parse_strv(context.get(), &args, &error);
    g_strfreev(args);
    std::string problem;
    if (!parsed) {
        problem = error ? error->message : "bad arguments";
        g_clear_error(&error);
    }
    for (gchar** path = values.remaining; path && *path; ++path) result.paths.emplace_back(*path);
    // Help and version skip this check, so --help --quality 300 still prints the help. A parse
    // failure has already set the problem and wins over both.
    if (problem.empty() && !values.help && !values.version)
        problem = BatchOptionsProblem(values, result.paths.size());
    // The order decides when several apply: a problem first, then help, version and batch. If none
    // matches, the mode keeps its default, Window.
    if (!problem.empty()) {
        result.mode = CommandLine::Mode::UsageError;
        result.text = "vexopress: " + problem + "\n\n" + HelpText(context.get());
    } else if (values.help) {
        result.mode = CommandLine::Mode::Help;
        result.text = HelpText(context.get());
    } else if (values.version) {
        result.mode = CommandLine::Mode::Version;
        result.text = VersionLine() + "\n";
    } else if (values.batch) {
        result.mode = CommandLine::Mode::Batch;
        BatchOptions& batch = result.batch;
        if (values.quality != kNotGiven) batch.quality = values.quality;
        if (values.format) batch.format = values.format;
        if (values.output) batch.outputFolder = values.output;
        batch.overwrite = values.overwrite;
        if (values.suffix) batch.suffix = values.suffix;
        // Without --jobs the default 0 stays, which means one per processor.
        if (values.jobs != kNotGiven) batch.jobs = values.jobs;
    }
    return result;
}

std::string CurrentFolder() {
    gchar* folder = g_get_current_dir();
    std::string current = folder ? folder : "/";
    g_free(folder);
    return current;
}

// Works on the text alone and does not check that the file exists. It sets path only on success
// and error only on failure. An argument starting with "file:" is read as a URI, so a relative
// file with such a name has to be given as ./file:name.
bool AbsolutePathOf(const std::string& argument, const std::string& currentFolder,
                    std::string& path, std::string& error) {
    std::string full = argument;
    if (argument.rfind("file:", 0) == 0) {
        GError* uriError = nullptr;
        gchar* host = nullptr;
        gchar* local = g_filename_from_uri(argument.c_str(), &host, &uriError);
        // A file of another machine is not ours to open, even if a path of that name exists.
        const bool here = !host || g_ascii_strcasecmp(host, "localhost") == 0 ||
                          g_ascii_strcasecmp(host, g_get_host_name()) == 0;
        std::string problem;
        // The failed conversion is tested first. In the next branch host cannot be null, because a
        // missing host counts as this machine.
        if (!local)
            problem = argument + ": " + (uriError ? uriError->message : "not a local file");
        else if (!here)
            problem = argument + ": a file on another machine (" + host + ")";
        else
            full = local;
        // Freed only now, since the messages above are built from uriError and host, and full is
        // copied from local.
        g_clear_error(&uriError);
        g_free(local);
        g_free(host);
        if (!problem.empty()) {
            error = problem;
            return false;
        }
    } else if (argument.empty()) {
        // Joined like a relative path, an empty argument would silently mean the whole current
        // folder.
        error = "an empty path";
        return false;
    } else if (argument[0] != '/') {
        full = currentFolder + "/" + argument;
    }
    // Drop "." steps and doubled '/', so "./a.png" and "a.png" name the same item.
    std::string clean;
    size_t start = 0;
    // For "/in//./a.png" the steps are "", "in", "", "." and "a.png", which gives "/in/a.png". A
    // trailing '/' is dropped the same way. After the last step start is one past the size, which
    // ends the loop.
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        const std::string step = full.substr(start, end - start);
        if (!step.empty() && step != ".") clean += "/" + step;
        start = end + 1;
    }
    // The root itself has no steps left, so its '/' is put back here.
    path = clean.empty() ? "/" : clean;
    return true;
}
