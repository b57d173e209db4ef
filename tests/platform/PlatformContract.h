#pragma once
// What every IPlatform host promises the toolkit, as one suite that each host's test program
// instantiates with its own platform:
//   INSTANTIATE_TEST_SUITE_P(Gtk, PlatformContract, ::testing::Values(&MakeGtkPlatform));
#include <gtest/gtest.h>

#include "platform/IPlatform.h"

// Returns the host under test (owned by the test program), or null when it cannot run here.
using PlatformFactory = IPlatform* (*)();

class PlatformContract : public ::testing::TestWithParam<PlatformFactory> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs one loop level until `done` holds or a generous bound passes; returns whether it
    // held, so a lost wake-up fails the test instead of hanging it.
    bool RunUntil(const std::function<bool()>& done);
    IPlatform* m_platform = nullptr;
};
