// The command line: --help and --version, usage errors, and the arguments that are not
// options, kept byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

CommandLine Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vexopress");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

struct ModeCase {
    std::vector<std::string> args;
    CommandLine::Mode mode;
    const char* textHas;  // a piece of the text to print
};

TEST(CommandLine, ModesAndTheirTexts) {
    using Mode = CommandLine::Mode;
    const ModeCase cases[] = {
        {{}, Mode::Window, ""},
        {{"--version"}, Mode::Version, "vexopress " VX_VERSION "\n"},
        {{"--help"}, Mode::Help, "--version"},
        {{"-h"}, Mode::Help, "--help"},
        // Help wins over the version, as in most programs.
        {{"--version", "--help"}, Mode::Help, "Usage:"},
        {{"--frobnicate"}, Mode::UsageError, "Unknown option --frobnicate"},
        {{"-x"}, Mode::UsageError, "Unknown option -x"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = Parse(c.args);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_NE(line.text.find(c.textHas), std::string::npos) << line.text;
    }
}

TEST(CommandLine, UsageErrorShowsTheUsageAndVersionIsOneLine) {
    const CommandLine error = Parse({"--frobnicate"});
    EXPECT_EQ(error.text.rfind("vexopress: ", 0), 0u) << error.text;
    EXPECT_NE(error.text.find("Usage:"), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("--help"), std::string::npos) << error.text;
    EXPECT_EQ(Parse({"--version"}).text, VersionLine() + "\n");
    EXPECT_EQ(VersionLine(), "vexopress " VX_VERSION);
}

TEST(CommandLine, ArgumentsThatAreNotOptionsStayAsGiven) {
    const std::string odd = "line\nbreak \xff\xfe latin-1 \xe9.png";
    const CommandLine line = Parse({"a.png", odd, "--", "--version", "-", "file:///tmp/x y.png"});
    EXPECT_EQ(line.mode, CommandLine::Mode::Window);
    EXPECT_EQ(line.paths,
              (std::vector<std::string>{"a.png", odd, "--version", "-", "file:///tmp/x y.png"}));
}

}  // namespace
