// The command line: --help and --version, usage errors, and the arguments that are not
// options, kept byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// Feeds lists of arguments to the parser and compares the resulting mode, text, paths and batch
// options with tables of expected values. Parse adds a program name in front and a null at the
// end, so a row holds only what a user would type. Rows run under a trace of their arguments,
// which names the failing one. The last table bypasses Parse and gives single arguments to
// AbsolutePathOf, with /home/u as the base folder.
CommandLine Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vexopress");
    std::vector<const char*> argv;
    // The pointers are taken after the insert, which can move the strings, and hold only until
    // args goes at the return.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    // The count leaves out the closing null: for {"-h"} it is 2 while argv has 3 entries.
    return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

struct ModeCase {
    std::vector<std::string> args;
    CommandLine::Mode mode;
    // An empty piece is found in any text, so such a row checks the mode alone.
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
        {{"a.png"}, Mode::Window, ""},
        {{"--batch", "a.png"}, Mode::Batch, ""},
        {{"--batch"}, Mode::UsageError, "--batch needs at least one PATH"},
        {{"--quality", "50", "a.png"}, Mode::UsageError, "belong to --batch"},
        {{"--batch", "--quality", "101", "a.png"}, Mode::UsageError, "0 to 100"},
        {{"--batch", "--quality", "-1", "a.png"}, Mode::UsageError, "0 to 100"},
        {{"--batch", "--quality", "ten", "a.png"}, Mode::UsageError, "--quality"},
        {{"--batch", "--format", "png", "a.png"}, Mode::UsageError, "jpg or jpeg"},
        {{"--batch", "--format", "JPG", "a.png"}, Mode::UsageError, "jpg or jpeg"},
        {{"--batch", "--output", "/o", "--overwrite", "a.png"}, Mode::UsageError, "exclude"},
        {{"--batch", "--output", "", "a.png"}, Mode::UsageError, "needs a folder"},
        {{"--batch", "--overwrite", "--suffix", "_s", "a.png"}, Mode::UsageError, "no suffix"},
        {{"--batch", "--suffix", "", "a.png"}, Mode::UsageError, "--overwrite"},
        {{"--batch", "--suffix", "a/b", "a.png"}, Mode::UsageError, "'/'"},
        {{"--batch", "--jobs", "0", "a.png"}, Mode::UsageError, "--jobs must be 1 to 64"},
        {{"--batch", "--jobs", "65", "a.png"}, Mode::UsageError, "--jobs must be 1 to 64"},
        {{"--batch", "--output"}, Mode::UsageError, "--output"},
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
    // With position 0, rfind can match only at the start, so this tests a prefix.
    EXPECT_EQ(error.text.rfind("vexopress: ", 0), 0u) << error.text;
    EXPECT_NE(error.text.find("Usage:"), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("--help"), std::string::npos) << error.text;
    EXPECT_EQ(Parse({"--version"}).text, VersionLine() + "\n");
    EXPECT_EQ(VersionLine(), "vexopress " VX_VERSION);
}

TEST(CommandLine, ArgumentsThatAreNotOptionsStayAsGiven) {
    // A newline and bytes that are not valid UTF-8. The space and the dot also end the hex
    // escapes, which would otherwise take in any hex digit that follows.
    const std::string odd = "line\nbreak \xff\xfe latin-1 \xe9.png";
    // The first "--" ends the options and is dropped, so "--version" after it is a path and the
    // mode stays Window. A lone "-" is a path too, and the URL is not decoded at this stage.
    const CommandLine line = Parse({"a.png", odd, "--", "--version", "-", "file:///tmp/x y.png"});
    EXPECT_EQ(line.mode, CommandLine::Mode::Window);
    EXPECT_EQ(line.paths,
              (std::vector<std::string>{"a.png", odd, "--version", "-", "file:///tmp/x y.png"}));
}

struct BatchCase {
    std::vector<std::string> args;
    BatchOptions expected;
};

TEST(CommandLine, BatchOptionsAndTheirDefaults) {
    // The expected options are filled by position: quality, format, output folder, overwrite,
    // suffix, jobs. Reordering the members of BatchOptions means reordering these rows.
    const BatchCase cases[] = {
        {{"--batch", "a.png"}, {100, "jpg", "", false, "_vexopress", 0}},
        {{"-b", "-q", "55", "-f", "jpeg", "-o", "/out", "-j", "3", "a.png"},
         {55, "jpeg", "/out", false, "_vexopress", 3}},
        {{"--batch", "--quality=1", "--overwrite", "a.png"}, {1, "jpg", "", true, "_vexopress", 0}},
        {{"--batch", "--quality", "0", "--suffix", "-small", "a.png"},
         {0, "jpg", "", false, "-small", 0}},
        // Plain names are fine in another folder.
        {{"--batch", "--output", "o", "--suffix", "", "a.png"}, {100, "jpg", "o", false, "", 0}},
        {{"--batch", "--jobs", "64", "a.png"}, {100, "jpg", "", false, "_vexopress", 64}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = Parse(c.args);
        // Stops at the first row that is not a batch, printing the text, since its options would
        // mean nothing.
        ASSERT_EQ(line.mode, CommandLine::Mode::Batch) << line.text;
        EXPECT_EQ(line.batch.quality, c.expected.quality);
        EXPECT_EQ(line.batch.format, c.expected.format);
        EXPECT_EQ(line.batch.outputFolder, c.expected.outputFolder);
        EXPECT_EQ(line.batch.overwrite, c.expected.overwrite);
        EXPECT_EQ(line.batch.suffix, c.expected.suffix);
        // 0 stands for no --jobs given; as an explicit value it is a usage error, so the two
        // cannot be confused.
        EXPECT_EQ(line.batch.jobs, c.expected.jobs);
        EXPECT_EQ(line.paths, std::vector<std::string>{"a.png"});
    }
}

TEST(CommandLine, HelpDescribesEveryOption) {
    const std::string help = Parse({"--help"}).text;
    for (const char* option : {"--help", "--version", "--batch", "--quality", "--format",
                               "--output", "--overwrite", "--suffix", "--jobs", "PATH"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

struct PathCase {
    const char* argument;
    const char* expected;  // null: refused
};

TEST(CommandLine, PathArgumentsBecomeFullPaths) {
    // Doubled slashes, "." and a trailing slash go, so "sub//./b.jpg" becomes /home/u/sub/b.jpg.
    // ".." stays, because after a symbolic link it may lead elsewhere than the text suggests. File
    // URLs are percent-decoded, and only an empty host or localhost is accepted.
    const PathCase cases[] = {
        {"/abs/a.png", "/abs/a.png"},
        {"a.png", "/home/u/a.png"},
        {"./a.png", "/home/u/a.png"},
        {"sub//./b.jpg", "/home/u/sub/b.jpg"},
        {"../up.png", "/home/u/../up.png"},
        {"dir/", "/home/u/dir"},
        {".", "/home/u"},
        {"/", "/"},
        {"line\nbreak.png", "/home/u/line\nbreak.png"},
        {"file:///tmp/x%20y.png", "/tmp/x y.png"},
        {"file://localhost/tmp/%E5%9B%BE.png", "/tmp/\xE5\x9B\xBE.png"},
        {"file:///tmp/%0A.png", "/tmp/\n.png"},
        {"file://otherhost/tmp/a.png", nullptr},
        {"file:relative.png", nullptr},
        {"", nullptr},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string path, error;
        const bool ok = AbsolutePathOf(c.argument, "/home/u", path, error);
        // A refusal must also give a reason. The continue keeps the null away from the string
        // comparison below, which needs a real string.
        if (!c.expected) {
            EXPECT_FALSE(ok) << path;
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(path, c.expected);
    }
}

}  // namespace
