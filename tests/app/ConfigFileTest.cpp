// Where the settings come from: config.ini in the current directory (the executable's folder
// once start-up has begun), else the user's $XDG_CONFIG_HOME/vexopress/config.ini
// (~/.config/vexopress/config.ini), with the environment over both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "update/AppConfig.h"

namespace {

namespace fs = std::filesystem;

struct CandidateCase {
    const char* xdgConfigHome;
    const char* home;
    std::vector<std::string> expected;
};

TEST(ConfigFile, CandidatesInOrder) {
    const CandidateCase cases[] = {
        {"/x/cfg", "/home/u", {"config.ini", "/x/cfg/vexopress/config.ini"}},
        {nullptr, "/home/u", {"config.ini", "/home/u/.config/vexopress/config.ini"}},
        // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG rule says.
        {"cfg", "/home/u", {"config.ini", "/home/u/.config/vexopress/config.ini"}},
        {"", "/home/u", {"config.ini", "/home/u/.config/vexopress/config.ini"}},
        // No usable home at all: only the program's own file.
        {nullptr, nullptr, {"config.ini"}},
        {nullptr, "relative", {"config.ini"}},
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(std::string(c.xdgConfigHome ? c.xdgConfigHome : "-") + " | " +
                     (c.home ? c.home : "-"));
        EXPECT_EQ(ConfigFileCandidates(c.xdgConfigHome, c.home), c.expected);
    }
}

class ConfigFileOnDisk : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vx-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_previousFolder = fs::current_path();
        if (const char* saved = std::getenv("XDG_CONFIG_HOME")) m_savedConfigHome = saved;
    }
    void TearDown() override {
        fs::current_path(m_previousFolder);
        unsetenv("VEXOPRESS_WEBSITE_URL");
        if (m_savedConfigHome)
            setenv("XDG_CONFIG_HOME", m_savedConfigHome->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root);
    }
    std::string Write(const std::string& relative, const std::string& text) {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    fs::path m_root;
    fs::path m_previousFolder;
    std::optional<std::string> m_savedConfigHome;
};

TEST_F(ConfigFileOnDisk, TheFirstFileThatExistsIsRead) {
    const std::string first = (m_root / "exe/config.ini").string();
    const std::string second = Write("user/vexopress/config.ini", "[App]\nwebsite_url=user\n");
    EXPECT_EQ(ReadIniValue(ReadFirstConfigFile({first, second}), "website_url"), "user");
    Write("exe/config.ini", "[App]\nwebsite_url=beside\n");
    EXPECT_EQ(ReadIniValue(ReadFirstConfigFile({first, second}), "website_url"), "beside");
    // A folder of that name is no settings file.
    fs::create_directories(m_root / "dir/config.ini");
    EXPECT_EQ(ReadIniValue(ReadFirstConfigFile({(m_root / "dir/config.ini").string(), second}),
                           "website_url"),
              "user");
    EXPECT_EQ(ReadFirstConfigFile({(m_root / "none").string()}), "");
}

TEST_F(ConfigFileOnDisk, TheUsersFileServesWhenTheProgramsFolderHasNoneAndTheEnvironmentWins) {
    // The program's folder (the current one) without config.ini, as an installed program's is.
    fs::create_directories(m_root / "program");
    fs::current_path(m_root / "program");
    setenv("XDG_CONFIG_HOME", (m_root / "cfg").c_str(), 1);
    unsetenv("VEXOPRESS_WEBSITE_URL");
    EXPECT_EQ(ConfigValue("website_url", "built-in"), "built-in");
    Write("cfg/vexopress/config.ini", "[App]\nwebsite_url=https://user.example/\n");
    EXPECT_EQ(ConfigValue("website_url", "built-in"), "https://user.example/");
    // The program's own file comes first when there is one.
    Write("program/config.ini", "[App]\nwebsite_url=https://beside.example/\n");
    EXPECT_EQ(ConfigValue("website_url", "built-in"), "https://beside.example/");
    setenv("VEXOPRESS_WEBSITE_URL", "https://env.example/", 1);
    EXPECT_EQ(ConfigValue("website_url", "built-in"), "https://env.example/");
}

}  // namespace
