// A batch over SVG pictures and files ImageMagick must refuse: the refused ones are skipped
// without a word, the SVGs are compressed, and ImageMagick leaves no file of its own behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "intake/ImageLibrary.h"
#include "tests/ui_job/JobFixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Files in ImageMagick's folders (the program's and its workers') other than their policies.
Names MagickFilesLeft() {
    Names names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(ImageLibraryFolder(), ec))
        if (!entry.is_directory() && entry.path().filename() != "policy.xml")
            names.push_back(entry.path().string());
    return names;
}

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
    // The program's folder and each image worker's folder inside it hold only their policy.
    EXPECT_EQ(FilesIn(ImageLibraryFolder()).front(), "policy.xml");
    EXPECT_TRUE(MagickFilesLeft().empty());
    EXPECT_TRUE(FilesIn(TempPath("tmp")).empty());
}

// The process's address space in use now, from /proc/self/status (VmSize, in bytes).
size_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

TEST_F(HostileBatchTest, ARealAllocationFailureIsReportedOncePerBatch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator stops the process when an allocation fails";
#endif
    const std::string out = TempPath("out");
    fs::create_directories(out);
    Click("custom_folder");
    platform->ScriptFolderAnswer({true, out});
    Click("btn_selectFolder");
    // Three sparse files of 256 MiB: reading any of them whole cannot fit in the address space
    // left below, so the allocation really fails (std::bad_alloc). The room left is still
    // ample for the rest of the program: a thread it or a library starts meanwhile takes a
    // stack and an allocator arena (GLib aborts when pango cannot start a font thread).
    std::vector<std::string> paths;
    for (const char* name : {"in/a.png", "in/b.png", "in/c.png"}) {
        paths.push_back(MakeFile(name, ""));
        fs::resize_file(paths.back(), 256ull << 20);
    }
    paths.push_back(MakeImage("in/d.png", 12, 8));
    // The limit is this process's: the images are read here, not in worker processes (which
    // would inherit a limit sized for this process, not for them).
    dlg->m_workerPool.reset();
    rlimit before{};
    getrlimit(RLIMIT_AS, &before);
    rlimit tight = before;
    tight.rlim_cur = AddressSpaceInUse() + (160ull << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    AddFiles(paths);
    Click("btn_start");
    const bool ended = WaitBatchEnd(120000);
    setrlimit(RLIMIT_AS, &before);
    ASSERT_TRUE(ended);

    ASSERT_EQ(platform->MessageBoxes().size(), 1u);
    EXPECT_EQ(FilesIn(out), Names{"d_vexopress.jpg"});
}

}  // namespace
