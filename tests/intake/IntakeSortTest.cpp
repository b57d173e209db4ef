// The intake rule: which paths become images, folders to scan, refusals or nothing.
#include <gtest/gtest.h>

#include "intake/IntakeSort.h"

namespace {

TEST(IntakeSortTest, EachPathGetsItsVerdictInTheOrderGiven) {
    const std::vector<IntakePath> paths = {
        {"/p/photo.jpg", PathKind::RegularFile},
        {"/p/album", PathKind::Folder},
        {"/p/PHOTO.JPEG", PathKind::RegularFile},
        {"/p/notes.txt", PathKind::RegularFile},
        {"/p/README", PathKind::RegularFile},
        {"/p/album.png", PathKind::Folder},  // a folder, whatever its name
        {"/p/gone.png", PathKind::Missing},
        {"/p/pipe.png", PathKind::Other},
        {"", PathKind::RegularFile},
        {"/p/scan.tif", PathKind::RegularFile},       // "tif" is not in the table ("tiff" is)
        {"/p/dotted.name/x", PathKind::RegularFile},  // the folder's dot is not an extension
        {"/p/trailing.", PathKind::RegularFile},
        {"/p/Ünïcode.PnG", PathKind::RegularFile},
        {"/p/fake.jpġ", PathKind::RegularFile},  // a non-ASCII letter never matches a key
    };
    const IntakeVerdict I = IntakeVerdict::Image, F = IntakeVerdict::Folder,
                        R = IntakeVerdict::Refused, S = IntakeVerdict::Skipped;
    const std::vector<IntakeVerdict> expected = {I, F, I, R, R, F, S, S, S, R, R, R, I, R};
    const std::vector<IntakeDecision> decisions = SortIntakePaths(paths);
    ASSERT_EQ(decisions.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].path);
        EXPECT_EQ(decisions[i].path, paths[i].path);
        EXPECT_EQ(decisions[i].verdict, expected[i]);
    }
    EXPECT_EQ(CountVerdicts(decisions, I), 3);
    EXPECT_EQ(CountVerdicts(decisions, F), 2);
    EXPECT_EQ(CountVerdicts(decisions, R), 6);
    EXPECT_EQ(CountVerdicts(decisions, S), 3);
}

TEST(IntakeSortTest, AnEmptyListGivesNoDecisions) {
    EXPECT_TRUE(SortIntakePaths({}).empty());
}

}  // namespace
