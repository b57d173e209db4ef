#pragma once
// A test that runs against its own HTTPS stand-in (started once per test program).
#include <gtest/gtest.h>

#include <memory>

#include "tests/update/HttpsStandIn.h"

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override;
    static void TearDownTestSuite();
    // The stand-in of this test program; the test fails when it could not be started.
    static HttpsStandIn& StandIn();
    // A fresh folder for the test's own files.
    static std::string TempFolder();

private:
    static std::unique_ptr<HttpsStandIn> s_standIn;
    static std::string s_folder;
};
