// The application's reduce motion over the session's real desktop settings: GNOME's animation
// switch, changed through dconf by the desktop's own tool while the application runs.
#include "app/shell/desktop_motion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include "app/support/qt_main_queue.h"
#include "app/workspace/design/design_qml_objects.h"
#include "platform/desktop/gnome/desktop_motion_preference.h"
#include "platform/desktop/process/child_process.h"

namespace velmar {
namespace {

// A fatal assertion ends only the function it stands in, so callers wrap this one in
// ASSERT_NO_FATAL_FAILURE to stop the test when gsettings exits with anything but 0.
void gnomeAnimations(bool on) {
    ASSERT_EQ(platform::runToExit({"gsettings", "set", "org.gnome.desktop.interface", "enable-animations",
                                   on ? "true" : "false"}),
              0);
}

// Runs the event loop until `done` holds, for a few seconds at most.
template <class Done>
bool within(Done done) {
    QElapsedTimer timer;
    timer.start();
    // The limit is 10000 ms. The condition is tested first, so one that already holds returns
    // without running an event.
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents comes back at once when nothing is pending; the pause keeps the wait from
        // taking a whole core.
        QThread::msleep(5);
    }
    // Asked once more, so a change that the last pass delivered still counts after the time is up.
    return done();
}

class DesktopMotionDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("VELMAR_DESKTOP_SESSION"), nullptr) << "needs with-desktop-session"; }
    // The design settings are shared by the whole process and would carry reduced motion into the
    // next test.
    ~DesktopMotionDesktopTest() override { DesignSettings::shared().setReduceMotion(false); }

    static inline int argc = 1;
    static inline char name[] = "desktop_motion";
    // QCoreApplication keeps using argc and argv while it lives, hence static storage.
    static inline char* argv[] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

TEST_F(DesktopMotionDesktopTest, SwitchingTheDesktopsAnimationsOffAndOnFlipsTheAppsReduceMotionLive) {
    // Switched before the follower exists, so the first expectation covers the value found at
    // start, not a change.
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(false));
    QtMainQueue queue;
    OverlayModel overlay;
    platform::DesktopMotionPreference preference;
    DesktopMotion motion(preference, queue, &overlay);
    EXPECT_TRUE(within([&] { return DesignSettings::shared().reduceMotion() && overlay.reduceMotion(); }))
        << "the desktop's setting at start";

    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(true));
    EXPECT_TRUE(within([&] { return !DesignSettings::shared().reduceMotion() && !overlay.reduceMotion(); }));
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(false));
    EXPECT_TRUE(within([&] { return DesignSettings::shared().reduceMotion() && overlay.reduceMotion(); }));
}

}  // namespace
}  // namespace velmar
