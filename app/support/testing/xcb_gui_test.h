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

    // A QML animation still running when its view went away leaves Qt's per-thread animation
    // timer registered with the unified timer until a queued stop runs; that timer dies with
    // the application, so the stop must run first or the next test's animations read it.
    ~XcbGuiTest() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spinQtFor(30);
    }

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
