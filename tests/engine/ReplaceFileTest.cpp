// Replacing a file: a write-protected target is kept, and the temporary file beside the
// target is journaled so that a start after a killed run removes exactly what it left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "engine/ReplaceFile.h"
#include "engine/TemporaryFileJournal.h"
#include "intake/FileBytes.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using testimages::ExitCodeWithin;
using testimages::kNobodyId;
using testimages::ListFolder;
using testimages::ReadAll;
using testimages::TempFolder;
using testimages::WriteAll;

namespace fs = std::filesystem;

struct ProtectionCase {
    const char* name;
    mode_t mode;
    bool replaced;
};

// As whoever runs the tests (root in CI): a file without any write permission is kept, whoever
// could rename over it.
TEST(ReplaceFileWithBytes, KeepsAWriteProtectedTarget) {
    TempFolder folder;
    const ProtectionCase cases[] = {
        {"read-only.jpg", 0444, false},
        {"no-access.jpg", 0000, false},
        {"owner-writes.jpg", 0644, true},
        {"group-writes.jpg", 0464, true},
    };
    for (const ProtectionCase& c : cases) {
        const std::string target = folder / c.name;
        WriteAll(target, "source bytes");
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        std::string error;
        EXPECT_EQ(ReplaceFileWithBytes(target, "new", 3, error), c.replaced) << c.name;
        EXPECT_EQ(IsWriteProtected(target), !c.replaced) << c.name;
        if (!c.replaced) {
            EXPECT_EQ(error, "the target is write-protected") << c.name;
        }
        EXPECT_EQ(ReadAll(target), c.replaced ? "new" : "source bytes") << c.name;
        struct stat info {};
        stat(target.c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    }
    // Nothing but the targets: no temporary file was left or even made for a kept one.
    EXPECT_EQ(ListFolder(folder.path()),
              "group-writes.jpg no-access.jpg owner-writes.jpg read-only.jpg");
}

// As an ordinary user in a folder that user may write: renaming over any file there would
// succeed, yet only the files the user may write are replaced.
TEST(ReplaceFileWithBytes, UnprivilegedUserReplacesOnlyFilesItMayWrite) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to become an unprivileged user";
    }
    // Under /tmp itself: the tests' own temporary folder may lie in a folder only root enters.
    char pattern[] = "/tmp/vx-unprivileged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::unique_ptr<char, void (*)(char*)> removeAtEnd(pattern, [](char* path) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    });
    chmod(pattern, 0755);
    const std::string folder = std::string(pattern) + "/shared";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), kNobodyId, kNobodyId), 0);
    struct Case {
        const char* name;
        mode_t mode;
        bool ownedByNobody;
        bool replaced;
    };
    const Case cases[] = {
        {"own-read-only.jpg", 0444, true, false},
        {"own-writable.jpg", 0644, true, true},
        {"others-read-only.jpg", 0644, false, false},  // root's file, nobody may only read it
        {"others-writable.jpg", 0666, false, true},
    };
    for (const Case& c : cases) {
        const std::string target = folder + "/" + c.name;
        WriteAll(target, "source bytes");
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        if (c.ownedByNobody) {
            ASSERT_EQ(chown(target.c_str(), kNobodyId, kNobodyId), 0);
        }
        const int code = ExitCodeWithin(
            [&] {
                std::string error;
                return ReplaceFileWithBytes(target, "new", 3, error) ? 1 : 0;
            },
            60, true);
        EXPECT_EQ(code, c.replaced ? 1 : 0) << c.name;
        EXPECT_EQ(ReadAll(target), c.replaced ? "new" : "source bytes") << c.name;
    }
    EXPECT_EQ(ListFolder(folder),
              "others-read-only.jpg others-writable.jpg own-read-only.jpg own-writable.jpg");
}

TEST(TemporaryFileName, MatchesOnlyTheFormOfOurTemporaryFiles) {
    for (const char* name : {".a.jpg.Ab12Cd", ".photo.png.zzzzzz", ".x.000000"})
        EXPECT_TRUE(IsTemporaryFileName(name)) << name;
    for (const char* name : {"a.jpg.Ab12Cd", ".a.jpg.Ab12C", ".a.jpg.Ab12Cd_", ".a.jpg.Ab-2Cd",
                             ".Ab12Cd", "..ABCDEF", "photo.jpg", ".a.jpgAb12Cd", ""})
        EXPECT_FALSE(IsTemporaryFileName(name)) << name;
}

// The journal's records, as the program writes them.
void WriteJournal(const std::string& journal, const std::vector<std::string>& paths) {
    std::string content;
    for (const std::string& path : paths) content += path + '\0';
    WriteAll(journal, content);
}

TEST(RemoveJournaledLeftovers, RemovesOnlyJournaledTemporaryFilesOfThisUser) {
    TempFolder data, images;
    WriteAll(images / "a.jpg", "source a");
    WriteAll(images / ".a.jpg.Ab12Cd", "half an encode");  // journaled: ours
    WriteAll(images / ".b.jpg.Zz99Yy", "not journaled");   // same form, never ours
    WriteAll(images / "photo.jpg", "journaled by mistake, wrong form");
    fs::create_directory(images / ".c.jpg.Qq11Ww");                  // a folder
    fs::create_symlink(images / "a.jpg", images / ".d.jpg.Rr22Ee");  // a link to a source
    WriteAll(images / ".e.jpg.Ss33Tt", "someone else's");
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown((images / ".e.jpg.Ss33Tt").c_str(), kNobodyId, kNobodyId), 0);
    }
    const std::string journal = data / "temporary-files.journal";
    WriteJournal(journal, {images / ".a.jpg.Ab12Cd", images / "photo.jpg", images / ".c.jpg.Qq11Ww",
                           images / ".d.jpg.Rr22Ee", images / ".e.jpg.Ss33Tt",
                           images / ".gone.jpg.Uu44Vv", "relative/.f.jpg.Ww55Xx"});

    const std::vector<std::string> removed = RemoveJournaledLeftovers(journal);

    EXPECT_EQ(removed, std::vector<std::string>{images / ".a.jpg.Ab12Cd"});
    EXPECT_EQ(ListFolder(images.path()), std::string(".b.jpg.Zz99Yy .c.jpg.Qq11Ww .d.jpg.Rr22Ee ") +
                                             (asRoot ? ".e.jpg.Ss33Tt " : "") + "a.jpg photo.jpg");
    EXPECT_EQ(ReadAll(images / "a.jpg"), "source a");
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(RemoveJournaledLeftovers(journal).empty()) << "no journal: nothing to do";
}

// The journal holds the temporary file's name while the file exists, and nothing after.
TEST(ReplaceFileWithBytes, JournalsTheTemporaryFileOnlyWhileItExists) {
    TempFolder data, images;
    const std::string journal = data / "journal";
    SetTemporaryFileJournal(journal);
    const std::string target = images / "a.jpg";
    std::string error;
    ASSERT_TRUE(ReplaceFileWithBytes(target, "first", 5, error)) << error;
    WriteAll(images / "b.jpg", "kept");
    chmod((images / "b.jpg").c_str(), 0444);
    EXPECT_FALSE(ReplaceFileWithBytes(images / "b.jpg", "x", 1, error));
    SetTemporaryFileJournal({});
    EXPECT_EQ(ReadAll(target), "first");
    EXPECT_EQ(ListFolder(images.path()), "a.jpg b.jpg");
    EXPECT_EQ(ListFolder(data.path()), "") << "the journal is removed once it is empty";
}

// A run killed in the middle of writing a replacement: the source is intact, its temporary file
// is left, and the next start's clean-up removes exactly that file.
TEST(ReplaceFileWithBytes, LeftoverOfARunKilledMidWriteIsRemovedAtTheNextStart) {
    TempFolder data, images;
    const std::string journal = data / "journal";
    const std::string source = images / "photo.jpg";
    WriteAll(source, "the original photo");
    WriteAll(images / ".other.jpg.AbCdEf", "a file of the same form that is not ours");
    WriteAll(images / "notes.txt", "unrelated");

    const int code = ExitCodeWithin([&] {
        SetTemporaryFileJournal(journal);
        // The file-size limit stops the write part-way; the signal it raises is turned into
        // SIGKILL, so the child dies there with no chance to tidy up, as under kill -9.
        signal(SIGXFSZ, [](int) { raise(SIGKILL); });
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit fileSize{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        const std::string replacement(1024 * 1024, 'J');
        std::string error;
        ReplaceFileWithBytes(source, replacement.data(), replacement.size(), error);
        return 0;  // not reached
    });
    ASSERT_EQ(code, -1) << "the child was to be killed in the middle of the write";

    // What the killed run left: the intact source and one journaled temporary file.
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(images.path())) {
        const std::string name = entry.path().filename();
        if (name.rfind(".photo.jpg.", 0) == 0) leftovers.push_back(entry.path());
    }
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(fs::file_size(leftovers[0]), 64u * 1024);
    EXPECT_EQ(ReadAll(source), "the original photo");

    EXPECT_EQ(RemoveJournaledLeftovers(journal), leftovers);
    EXPECT_EQ(ListFolder(images.path()), ".other.jpg.AbCdEf notes.txt photo.jpg");
    EXPECT_EQ(ReadAll(source), "the original photo");
    EXPECT_EQ(ListFolder(data.path()), "");
}

}  // namespace
