// Reading a source file: only regular files are read, judged on the opened descriptor, and no
// further than the size it had when opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "intake/FileBytes.h"
#include "intake/ImageItem.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using testimages::ExitCodeWithin;
using testimages::TempFolder;

struct ReadCase {
    const char* name;  // inside the test folder, or an absolute path
    FileReadStatus expected;
    std::string bytes = {};  // what is read (nothing unless the read succeeds)
};

// A folder holding each kind of file a source path may name, and links to each.
class OddFiles {
public:
    OddFiles() {
        testimages::WriteAll(m_folder / "photo.png", kPhotoBytes);
        testimages::WriteAll(m_folder / "empty.jpg", "");
        EXPECT_EQ(mkfifo((m_folder / "pipe.png").c_str(), 0644), 0);
        EXPECT_EQ(mkdir((m_folder / "folder.jpg").c_str(), 0755), 0);
        Link("link-photo.png", m_folder / "photo.png");
        Link("link-pipe.png", m_folder / "pipe.png");
        Link("link-folder.jpg", m_folder / "folder.jpg");
        Link("link-zero.jpg", "/dev/zero");
        Link("link-null.png", "/dev/null");
        Link("dangling.png", m_folder / "missing.png");
        Link("loop.png", m_folder / "loop.png");
    }
    std::string Path(const char* name) const {
        return name[0] == '/' ? std::string(name) : m_folder / name;
    }
    static constexpr const char* kPhotoBytes = "\x89PNG\r\n\x1a\n not really, but bytes";

private:
    void Link(const char* name, const std::string& target) {
        EXPECT_EQ(symlink(target.c_str(), (m_folder / name).c_str()), 0) << name;
    }
    TempFolder m_folder;
};

TEST(ReadRegularFile, ReadsOnlyRegularFilesAndNeverStalls) {
    OddFiles files;
    const ReadCase cases[] = {
        {"photo.png", FileReadStatus::Ok, OddFiles::kPhotoBytes},
        {"empty.jpg", FileReadStatus::Ok, ""},
        {"link-photo.png", FileReadStatus::Ok, OddFiles::kPhotoBytes},
        // A pipe without a writer would block the open; a device would be read for ever.
        {"pipe.png", FileReadStatus::NotRegularFile},
        {"/dev/zero", FileReadStatus::NotRegularFile},
        {"/dev/null", FileReadStatus::NotRegularFile},
        {"folder.jpg", FileReadStatus::NotRegularFile},
        {"link-pipe.png", FileReadStatus::NotRegularFile},
        {"link-zero.jpg", FileReadStatus::NotRegularFile},
        {"link-null.png", FileReadStatus::NotRegularFile},
        {"link-folder.jpg", FileReadStatus::NotRegularFile},
        {"missing.png", FileReadStatus::CannotOpen},
        {"dangling.png", FileReadStatus::CannotOpen},
        {"loop.png", FileReadStatus::CannotOpen},
    };
    for (const ReadCase& c : cases) {
        const std::string path = files.Path(c.name);
        // In a child with a time limit: a read that stalls fails this case instead of hanging.
        const int code = ExitCodeWithin([&] {
            std::string bytes = "stale";
            const FileReadStatus status = ReadRegularFile(path, bytes);
            return static_cast<int>(status) * 2 + (bytes == c.bytes ? 1 : 0);
        });
        EXPECT_EQ(code, static_cast<int>(c.expected) * 2 + 1) << c.name;
        // The wrapper the readers use agrees.
        if (code >= 0 && c.expected != FileReadStatus::Ok) {
            std::string bytes;
            EXPECT_EQ(ExitCodeWithin([&] { return ReadFileBytes(path, bytes) ? 1 : 0; }), 0)
                << c.name;
        }
    }
}

TEST(ReadRegularFile, SizeLimitComesFromTheOpenedFile) {
    OddFiles files;
    const std::string path = files.Path("photo.png");
    const uint64_t size = std::string(OddFiles::kPhotoBytes).size();
    std::string bytes;
    EXPECT_EQ(ReadRegularFile(path, bytes, size - 1), FileReadStatus::TooLarge);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadRegularFile(path, bytes, size), FileReadStatus::Ok);
    EXPECT_EQ(bytes, OddFiles::kPhotoBytes);
}

TEST(Probe, PipesDevicesAndFoldersFailLikeCorruptFiles) {
    OddFiles files;
    TempFolder thumbnails;
    for (const char* name :
         {"pipe.png", "link-pipe.png", "link-zero.jpg", "folder.jpg", "link-folder.jpg"}) {
        const int code = ExitCodeWithin([&] {
            ImageItem item(files.Path(name));
            item.thumbnailPath = thumbnails / "thumb.jpg";
            item.Probe();
            const bool failedLikeCorrupt = item.width == -2 && item.height == -2 && !item.probed &&
                                           item.sizeText.empty() &&
                                           access(item.thumbnailPath.c_str(), F_OK) != 0;
            return failedLikeCorrupt ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << name;
    }
}

}  // namespace
