/*
 * Drives DesktopMotion with a fake preference and a hand-run queue, so a report and its effect are
 * separate steps: nothing moves until drain() runs what the report queued.
 */
#include "app/shell/desktop_motion.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/workspace/design/design_qml_objects.h"
#include "platform/desktop/testing/fake_motion_preference.h"

namespace velmar {
namespace {

class DesktopMotionTest : public ::testing::Test {
protected:
    ~DesktopMotionTest() override { DesignSettings::shared().setReduceMotion(false); }

    platform::FakeMotionPreference preference;
    platform::ManualMainQueue queue;
    OverlayModel overlay;
};

TEST_F(DesktopMotionTest, EachReportReachesTheDesignSettingsAndTheOverlayOnTheMainQueue) {
    // Held in an optional so that the test can destroy the follower while the queue and the
    // overlay live on.
    std::optional<DesktopMotion> motion(std::in_place, preference, queue, &overlay);
    EXPECT_EQ(preference.starts, 1);

    preference.report(true);
    EXPECT_FALSE(DesignSettings::shared().reduceMotion()) << "not before the main queue runs it";
    queue.drain();
    EXPECT_TRUE(DesignSettings::shared().reduceMotion());
    EXPECT_TRUE(overlay.reduceMotion());

    preference.report(false);
    queue.drain();
    EXPECT_FALSE(DesignSettings::shared().reduceMotion());
    EXPECT_FALSE(overlay.reduceMotion());

    // Queued before the follower went, run after: nothing changes.
    preference.report(true);
    // The report of true is still queued here; were it applied, both expectations below would see
    // true instead of the earlier false.
    motion.reset();
    queue.drain();
    EXPECT_FALSE(DesignSettings::shared().reduceMotion());
    EXPECT_FALSE(overlay.reduceMotion());
}

}  // namespace
}  // namespace velmar
