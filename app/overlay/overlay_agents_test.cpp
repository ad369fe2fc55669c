#include <gtest/gtest.h>

#include "app/overlay/testing/overlay_controller_harness.h"

namespace velmar {
namespace {

using AgentAnswerTest = OverlayControllerHarness;

TEST_F(AgentAnswerTest, AnUndeliveredAnswerIsToldInAShortToast) {
    showNotchIdle();
    agents.publish(true);
    ASSERT_FALSE(model().toast());
    agents.failAnswer();
    ASSERT_TRUE(model().toast());
    EXPECT_EQ(model().toast()->title, "Odpověď se nedoručila");
    EXPECT_EQ(model().toast()->subtitle, "Žádost dál čeká na odpověď");
    EXPECT_TRUE(model().toast()->compact);
    EXPECT_TRUE(model().nudgeVisible());
    // The request still waits: the approval stays open behind the toast.
    EXPECT_TRUE(model().approvalOpen());
    advance(2.5);
    EXPECT_FALSE(model().toast()) << "gone again after a compact toast's life";
    EXPECT_TRUE(model().approvalOpen());
}

TEST_F(AgentAnswerTest, WatchedOnceHoweverOftenTheNotchIsConfigured) {
    showNotchIdle();
    controller->applyConfiguration();
    controller->showIdle();
    // showIdle runs applyConfiguration as well, so the watch was asked for more than once; the
    // check of undeliveredWatch_ lets only the first call register.
    EXPECT_EQ(agents.undelivered.count(), 1u);
    EXPECT_EQ(agents.undelivered.added, 1);
}

TEST_F(AgentAnswerTest, TheFloatingOverlayDoesNotWatch) {
    showFloatingIdle();
    EXPECT_EQ(agents.undelivered.count(), 0u);
    // Without the notch, applyConfiguration skips its agents branch, so no callback exists to
    // raise a toast.
    agents.failAnswer();
    EXPECT_FALSE(model().toast());
}

TEST_F(AgentAnswerTest, TheWatchEndsWithTheController) {
    showNotchIdle();
    ASSERT_EQ(agents.undelivered.count(), 1u);
    controller.reset();
    EXPECT_EQ(agents.undelivered.count(), 0u);
    agents.failAnswer();  // reaches nothing
}

}  // namespace
}  // namespace velmar
