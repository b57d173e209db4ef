// Where the settings come from: config.ini in the executable's folder, else the user's
// $XDG_CONFIG_HOME/vexopress/config.ini (~/.config/vexopress/config.ini), with the
// environment over both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "update/AppConfig.h"

namespace {

namespace fs = std::filesystem;

struct CandidateCase {
    const char* exeFolder;
    const char* xdgConfigHome;
    const char* home;
    std::vector<std::string> expected;
};

TEST(ConfigFile, CandidatesInOrder) {
    const CandidateCase cases[] = {
        {"/opt/vx/", "/x/cfg", "/home/u", {"/opt/vx/config.ini", "/x/cfg/vexopress/config.ini"}},
        {"/opt/vx/",
         nullptr,
         "/home/u",
         {"/opt/vx/config.ini", "/home/u/.config/vexopress/config.ini"}},
        // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG rule says.
        {"/opt/vx/",
         "cfg",
         "/home/u",
         {"/opt/vx/config.ini", "/home/u/.config/vexopress/config.ini"}},
        {"/opt/vx/", "", "/home/u", {"/opt/vx/config.ini", "/home/u/.config/vexopress/config.ini"}},
        // No usable home at all: only the executable's folder.
        {"/opt/vx/", nullptr, nullptr, {"/opt/vx/config.ini"}},
        {"/opt/vx/", nullptr, "relative", {"/opt/vx/config.ini"}},
        {"", "/x/cfg", nullptr, {"/x/cfg/vexopress/config.ini"}},
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(std::string(c.exeFolder) + " | " + (c.xdgConfigHome ? c.xdgConfigHome : "-") +
                     " | " + (c.home ? c.home : "-"));
        EXPECT_EQ(ConfigFileCandidates(c.exeFolder, c.xdgConfigHome, c.home), c.expected);
    }
}

class ConfigFileOnDisk : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vx-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string Write(const std::string& relative, const std::string& text) {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    fs::path m_root;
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

}  // namespace
