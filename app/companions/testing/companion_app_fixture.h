#pragma once

// Header-only: the library glob takes every .cpp.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <QApplication>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "tests/support/temp_dir.h"

namespace velmar::testing {

// The whole application's desktop services on the test session, over empty data in a temporary
// configuration and data folder, for driving a notch companion as the notch's actions do.
class CompanionAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(platform::pulsetest::missingSession(), std::nullopt);
        for (const char* folder : {"config", "data"}) std::filesystem::create_directories(root.path() / folder);
        ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    }
    // The companions' cards animate.
    void TearDown() override { runQueuedStops(); }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QApplication app{argc, argv};
    testsupport::TempDir root;
};

}  // namespace velmar::testing
