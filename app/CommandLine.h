#pragma once
// The program's command line, read with GLib's option parser:
//   vexopress [--help] [--version]
#include <string>
#include <vector>

struct CommandLine {
    enum class Mode {
        Window,      // start the program as usual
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
};

// The version line printed by --version: "vexopress <version>".
std::string VersionLine();

// Reads argv without changing it; argv[0] is the program's name.
CommandLine ParseCommandLine(int argc, const char* const* argv);
