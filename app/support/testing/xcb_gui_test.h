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

    // Qt Quick's software renderer: the GL drivers of the other path leak at exit, which the
    // sanitizer build reports, and nothing the tests check depends on GL.
    static inline const bool softwareQuick = qputenv("QT_QUICK_BACKEND", "software");
    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QGuiApplication app{argc, argv};
    X11TestPointer pointer;
};

}  // namespace velmar::testing
