/*
 * Drives the timer inside the application's assembled services and checks that the timer, the
 * overlay's model and the real sink agree. Clicks enter through the overlay controller's
 * onTimerClick, which is tested once the AppController has started. The services are built before
 * the controller that uses them and outlive it.
 */
#include <cstdlib>
#include <filesystem>

#include <QApplication>

#include <gtest/gtest.h>

#include "app/companions/testing/companion_app_fixture.h"
#include "app/controller/app_controller.h"
#include "app/overlay/qt/notch_companions.h"
#include "app/shell/desktop_services.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/selection_clients.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace pulsetest = platform::pulsetest;
using testing::spinUntil;

std::string sinkVolume(const std::string& sink) {
    return pulsetest::run("pactl get-sink-volume " + sink + " | grep -o '[0-9]*%' | head -n 1");
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class LineTimerAppDesktopTest : public testing::CompanionAppTest {};

// The application's own timer, driven as the notch's timer action drives it.
TEST_F(LineTimerAppDesktopTest, TheNotchsTimerActionOpensClosesAndSilencesTheApplicationsTimer) {
    const std::string sink = pulsetest::sessionVariable("VELMAR_NULL_SINK_NAME");
    // Well below the alarm's 100%, so that both the raise and the return can be seen.
    pulsetest::run("pactl set-sink-volume " + sink + " 30%");
    DesktopServices services{DesktopServices::Options{}};
    // The overlay's views must get this very object; a second timer would open and ring unseen by
    // the controller.
    EXPECT_EQ(overlay::NotchCompanions::shared().lineTimer(), &services.lineTimer);
    AppController controller(services.controllerServices());
    controller.start();
    LineTimer& timer = services.lineTimer;
    // Calling an empty std::function throws, so the test ends here if no handler was set.
    ASSERT_TRUE(services.overlayController.onTimerClick);

    services.overlayController.onTimerClick();
    EXPECT_TRUE(timer.isOpen());
    EXPECT_TRUE(services.overlayController.model().timerOpen());
    ASSERT_NE(timer.existingPanel(), nullptr);
    // The panel becomes visible through the event loop, which has to run until then.
    EXPECT_TRUE(spinUntil([&] { return timer.shown() && timer.existingPanel()->isVisible(); }));

    services.overlayController.onTimerClick();
    EXPECT_FALSE(timer.isOpen());
    EXPECT_FALSE(services.overlayController.model().timerOpen());
    // The timer counts as closed at once but its panel hides later. The panel object stays after
    // closing, so it can still be asked.
    EXPECT_TRUE(spinUntil([&] { return !timer.existingPanel()->isVisible(); }));

    timer.startAlarm();
    EXPECT_TRUE(services.overlayController.model().timerRinging());
    EXPECT_EQ(sinkVolume(sink), "100%");
    // While the alarm rings the same click silences it instead of opening the panel.
    services.overlayController.onTimerClick();
    EXPECT_FALSE(timer.isRinging());
    EXPECT_FALSE(services.overlayController.model().timerRinging());
    EXPECT_FALSE(timer.isOpen()) << "the action that silences opens nothing";
    EXPECT_EQ(sinkVolume(sink), "30%");
    controller.terminate();
}

// Quitting is the services going away: the sink the alarm raised goes back on the way out.
TEST_F(LineTimerAppDesktopTest, QuittingWhileTheAlarmRingsPutsTheSinkBack) {
    const std::string sink = pulsetest::sessionVariable("VELMAR_NULL_SINK_NAME");
    pulsetest::run("pactl set-sink-volume " + sink + " 30%");
    {
        // The inner scope destroys the controller first and then the services, with the alarm
        // still ringing when terminate is called.
        DesktopServices services{DesktopServices::Options{}};
        AppController controller(services.controllerServices());
        controller.start();
        services.lineTimer.startAlarm();
        ASSERT_TRUE(services.lineTimer.isRinging());
        EXPECT_EQ(sinkVolume(sink), "100%");
        controller.terminate();
    }
    // Read after the scope, once the timer is gone.
    EXPECT_EQ(sinkVolume(sink), "30%");
}

}  // namespace
}  // namespace velmar
