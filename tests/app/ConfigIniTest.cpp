// config.ini parsing and where a setting comes from: the environment, then config.ini in the
// current directory, then the built-in default.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "update/AppConfig.h"

namespace {

namespace fs = std::filesystem;

// Checks ReadIniValue on texts in memory, then ConfigValue against a real config.ini and real
// environment variables. The second test changes the current folder and the environment, which the
// whole process shares, so it notes the old folder and XDG_CONFIG_HOME first and puts them back at
// the end. In between it adds and removes sources one at a time, so that the same key is answered
// by each in turn.
TEST(ConfigIniTest, ReadsKeysOfTheAppSectionOnly) {
    struct Case {
        const char* what;
        const char* text;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "[App]\npid=12\nsid=34\n", "sid", "34"},
        {"white space anywhere is dropped", "  [ App ]\r\n p i d = 1 2 \r\n", "pid", "12"},
        {"other sections are ignored", "[Other]\npid=1\n[App]\npid=2\n", "pid", "2"},
        {"the section ends at the next one", "[App]\n[Next]\npid=3\n", "pid", ""},
        {"keys before any section are ignored", "pid=4\n[App]\n", "pid", ""},
        {"an empty value counts as absent", "[App]\npid=\n", "pid", ""},
        {"a longer key is another key", "[App]\npidx=5\npid=6\n", "pid", "6"},
        {"the first definition wins", "[App]\npid=7\npid=8\n", "pid", "7"},
        {"keys are case-sensitive", "[App]\nPID=9\n", "pid", ""},
        {"the section name is case-sensitive", "[app]\npid=10\n", "pid", ""},
        {"a value keeps its '='", "[App]\nurl=a=b\n", "url", "a=b"},
        {"no text", "", "pid", ""},
    };
    // A missing key and an empty value both come back as "", so the table cannot tell them apart.
    for (const Case& c : cases) EXPECT_EQ(ReadIniValue(c.text, c.key), c.expected) << c.what;
}

TEST(ConfigIniTest, TheEnvironmentWinsOverConfigIniWhichWinsOverTheDefault) {
    // An array and not a literal, because mkdtemp writes the real name over the X's.
    char pattern[] = "/tmp/vx-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    // No file of the user's behind the program's own (ConfigFileTest covers that one).
    const char* savedConfigHome = std::getenv("XDG_CONFIG_HOME");
    // Copied before the setenv below, which may invalidate the pointer from getenv.
    const std::string savedValue = savedConfigHome ? savedConfigHome : "";
    setenv("XDG_CONFIG_HOME", (folder / "no-config").c_str(), 1);
    std::ofstream(folder / "config.ini") << "[App]\nwebsite_url=https://ini.example/\n";
    unsetenv("VEXOPRESS_WEBSITE_URL");
    unsetenv("VEXOPRESS_TUTORIAL_URL");

    EXPECT_EQ(ConfigValue("website_url", "https://default/"), "https://ini.example/");
    // This key is in neither the file nor the environment, so the default comes back although a
    // config.ini exists.
    EXPECT_EQ(ConfigValue("tutorial_url", "https://default/t"), "https://default/t");
    setenv("VEXOPRESS_WEBSITE_URL", "https://env.example/", 1);
    EXPECT_EQ(ConfigValue("website_url", "https://default/"), "https://env.example/");
    setenv("VEXOPRESS_WEBSITE_URL", "", 1);  // an empty variable does not count
    EXPECT_EQ(ConfigValue("website_url", "https://default/"), "https://ini.example/");
    // With the variable still empty and the file gone, only the default is left.
    fs::remove(folder / "config.ini");
    EXPECT_EQ(ConfigValue("website_url", "https://default/"), "https://default/");

    unsetenv("VEXOPRESS_WEBSITE_URL");
    if (savedConfigHome)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Leaves the folder before deleting it, so later tests do not start in a current folder that
    // no longer exists.
    fs::current_path(previous);
    fs::remove_all(folder);
}

}  // namespace
