// A batch over SVG pictures and files ImageMagick must refuse: the refused ones are skipped
// without a word, the SVGs are compressed, and ImageMagick leaves no file of its own behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "intake/ImageLibrary.h"
#include "tests/ui_job/JobFixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class HostileBatchTest : public JobFixture {
protected:
    void SetUp() override {
        JobFixture::SetUp();
        fs::create_directories(TempPath("tmp"));
        m_oldTmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", TempPath("tmp").c_str(), 1);
    }
    void TearDown() override {
        if (m_oldTmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_oldTmpdir.c_str(), 1);
        JobFixture::TearDown();
    }

    // A JPEG whose frame header claims `width` x `height`.
    std::string JpegClaiming(const std::string& name, uint16_t width, uint16_t height) {
        std::string bytes = ReadBytes(MakeImage(name, 16, 16));
        const size_t frame = bytes.find("\xFF\xC0");
        EXPECT_NE(frame, std::string::npos);
        bytes[frame + 5] = static_cast<char>(height >> 8);
        bytes[frame + 6] = static_cast<char>(height);
        bytes[frame + 7] = static_cast<char>(width >> 8);
        bytes[frame + 8] = static_cast<char>(width);
        return MakeFile(name, bytes);
    }

    std::string Svg(const std::string& name, int width, int height) {
        return MakeFile(name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                                  std::to_string(width) + "\" height=\"" + std::to_string(height) +
                                  "\"><circle cx=\"10\" cy=\"10\" " +
                                  "r=\"8\" fill=\"green\"/></svg>");
    }

private:
    std::string m_oldTmpdir;
};

TEST_F(HostileBatchTest, RefusedFilesAreSkippedSilentlyAndImageMagickLeavesNothingBehind) {
    const std::string out = TempPath("out");
    fs::create_directories(out);
    Click("custom_folder");
    platform->ScriptFolderAnswer({true, out});
    Click("btn_selectFolder");

    const std::string full = ReadBytes(MakeImage("in/full.jpg", 600, 400));
    AddFiles({Svg("in/a.svg", 40, 30), JpegClaiming("in/huge.jpg", 40000, 40000),
              MakeFile("in/cut.jpg", full.substr(0, full.size() / 2)),
              MakeFile("in/drawing.png", "viewbox 0 0 9 9\nfill red circle 4,4 4,1\n"),
              Svg("in/b.svg", 50, 20)});
    ASSERT_TRUE(WaitQueueIdle());
    EXPECT_EQ(dlg->m_items[1].width, -2);  // refused from its header
    EXPECT_EQ(dlg->m_items[2].width, -2);  // damaged pixel data
    EXPECT_TRUE(dlg->m_items[2].sizeText.empty());
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());

    EXPECT_EQ(FilesIn(out), (Names{"a_vexopress.jpg", "b_vexopress.jpg"}));
    EXPECT_EQ(ReadJpeg(out + "/b_vexopress.jpg").width, 50u);
    EXPECT_TRUE(platform->MessageBoxes().empty());
    EXPECT_EQ(FilesIn(ImageLibraryFolder()), Names{"policy.xml"});
    EXPECT_TRUE(FilesIn(TempPath("tmp")).empty());
}

}  // namespace
