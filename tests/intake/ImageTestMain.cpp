// Test entry point for the tests that decode images. ImageMagick never lets a program raise
// the system policy's limits, so a permissive policy is put first on its search path: the
// limits that then hold are the program's own, and the tests see them work on any machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "intake/FormatTable.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "tests/intake/ImageFixtures.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testimages::TempFolder home;
    testimages::WriteAll(home / "policy.xml", R"(<policymap>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="10GP"/>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="8GiB"/>
</policymap>
)");
    setenv("MAGICK_CONFIGURE_PATH", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    InitAppFolders();
    InitImageLibrary();
    BuildFormatTable();
    return RUN_ALL_TESTS();
}
