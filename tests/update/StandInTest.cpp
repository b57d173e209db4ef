#include "tests/update/StandInTest.h"

#include <stdlib.h>

#include <filesystem>

namespace fs = std::filesystem;

std::unique_ptr<HttpsStandIn> StandInTest::s_standIn;
std::string StandInTest::s_folder;

void StandInTest::SetUp() {
    if (!s_standIn) {
        s_folder = TempFolder();
        s_standIn = std::make_unique<HttpsStandIn>();
        if (!s_standIn->Start(s_folder)) FAIL() << s_standIn->Error();
    }
    // A failed start leaves the object in place, so later tests stop here instead of starting it
    // again.
    ASSERT_GT(s_standIn->Port(), 0) << s_standIn->Error();
}

void StandInTest::TearDownTestSuite() {
    s_standIn.reset();
    std::error_code ec;
    if (!s_folder.empty()) fs::remove_all(s_folder, ec);
    s_folder.clear();
}

HttpsStandIn& StandInTest::StandIn() {
    return *s_standIn;
}

std::string StandInTest::TempFolder() {
    char pattern[] = "/tmp/vexopress-update-XXXXXX";
    return mkdtemp(pattern) ? pattern : "/tmp";
}
