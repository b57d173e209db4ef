#pragma once
// The program's command line, read with GLib's option parser:
//   vexopress [PATH...]                      the window, with PATHs added as a drop would
//   vexopress --batch [OPTION...] PATH...    the batch without a window
//   vexopress --help | --version
#include <cstdint>
#include <string>
#include <vector>

// The command-line batch's settings, checked by ParseCommandLine.
struct BatchOptions {
    int32_t quality = 100;              // the quality scale the window's slider shows, 0..100
    std::string format = "jpg";         // "jpg" or "jpeg": encoder format and extension
    std::string outputFolder;           // --output: every output in this folder
    bool overwrite = false;             // --overwrite: each source replaced by its output
    std::string suffix = "_vexopress";  // inserted before every '.' of the name
    int jobs = 0;                       // images at once; 0: one per processor
};

struct CommandLine {
    enum class Mode {
        Window,      // start the window with `paths` added
        Batch,       // run the batch over `paths` with `batch`
        Help,        // print `text` on standard output, exit 0
        Version,     // print `text` on standard output, exit 0
        UsageError,  // print `text` on standard error, exit kUsageErrorExit
    };
    static constexpr int kUsageErrorExit = 2;

    Mode mode = Mode::Window;
    // What to print for Help, Version and UsageError.
    std::string text;
    // The arguments that are not options, as bytes exactly as given.
    std::vector<std::string> paths;
    BatchOptions batch;
};

// The version line printed by --version: "vexopress <version>".
std::string VersionLine();

// Reads argv without changing it; argv[0] is the program's name.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The current folder ("/" when it cannot be told).
std::string CurrentFolder();

// A path argument as a full path: a "file:" URI becomes its local path (escapes decoded), a
// relative path is joined to `currentFolder` (with "." steps and doubled '/' dropped; ".." is
// kept, as a link may lead elsewhere). False, with the reason in `error`, for a URI that names
// no local file.
bool AbsolutePathOf(const std::string& argument, const std::string& currentFolder,
                    std::string& path, std::string& error);
