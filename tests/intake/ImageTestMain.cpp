// Test entry point for the tests that decode images. ImageMagick is set up as the program sets
// it up (our policy first on its search path, its own folder), with two additions the fixtures
// need: they draw pictures from plain canvases and save them in formats the program itself
// never writes. Fixtures hand ImageMagick bytes, never paths, like the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "intake/FormatTable.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "tests/intake/ImageFixtures.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testimages::TempFolder home;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // A $TMPDIR of its own, to see that ImageMagick leaves nothing there.
    std::filesystem::create_directory(home / "tmp");
    setenv("TMPDIR", (home / "tmp").c_str(), 1);
    InitAppFolders();
    ImageLibrarySetup setup{home / "magick", testimages::FixtureRights()};
    if (!InitImageLibrary(setup)) return 1;
    BuildFormatTable();
    const int result = RUN_ALL_TESTS();
    ShutdownImageLibrary();
    return result;
}
