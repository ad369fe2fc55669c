#pragma once

#include <cstdlib>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "app/support/testing/x11_test_pointer.h"

namespace velmar::testing {

// A GUI application on the session's X server and a test pointer, for the desktop tests of the
// Qt backends.
class XcbGuiTest : public ::testing::Test {
protected:
    // The session's one screen.
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 800;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(pointer.ready()) << pointer.problem();
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QGuiApplication app{argc, argv};
    X11TestPointer pointer;
};

}  // namespace velmar::testing
