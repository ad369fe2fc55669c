/*
 * Checks the notch shape's pointer tracking, closing the mirror by an outside click, the snap-in
 * and the delayed shrink. The fixture starts with the idle notch shown, and the tests drive it
 * through pointer, screen and space notifications. A snap-in needs two steps to finish:
 * mainQueue.drain runs the posted half, and advance then lets the 0.04-second fade-back run.
 */
#include <QSignalSpy>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/overlay_controller_harness.h"

namespace velmar {
namespace {

// The first screen has no housing and a 25-point top panel: the notch shape is a 108 x 28 tab
// whose top is 30 points below the screen's top.
class NotchTrackingTest : public OverlayControllerHarness {
protected:
    NotchTrackingTest() { showNotchIdle(); }
    void movePointer(QPointF location) {
        // The location is set before the event, because the controller reads the pointer's
        // position when notified.
        pointer.location = location;
        pointerEvents.mouseMoves.notify();
    }
};

TEST_F(NotchTrackingTest, TheShapeIsWhereTheLayoutPutIt) {
    EXPECT_EQ(controller->notchShapeRect(), QRectF(666, 842, 108, 28));
    EXPECT_EQ(model().shapeSize(), QSizeF(108, 28));
}

TEST_F(NotchTrackingTest, ThePointerReachesTwoPointsAboveTheShape) {
    // The shape's top is at 842 + 28 = 870 and the reach ends at 872, so 871 is inside and 873
    // outside.
    movePointer({720, 871});
    EXPECT_TRUE(controller->pointerInShape());
    movePointer({720, 873});
    EXPECT_FALSE(controller->pointerInShape());
}

TEST_F(NotchTrackingTest, EnteringTakesTheMouseAndHoversOnce) {
    ASSERT_TRUE(window->ignoresMouseEvents());
    QSignalSpy hovered(&model(), &OverlayModel::idleHoveredChanged);
    movePointer({720, 850});
    movePointer({721, 851});
    EXPECT_FALSE(window->ignoresMouseEvents());
    EXPECT_TRUE(model().idleHovered());
    EXPECT_EQ(hovered.count(), 1);

    // Counts calls of the setter: two moves outside may switch click-through on just once.
    const int sets = window->ignoresMouseSets;
    movePointer({100, 100});
    movePointer({101, 100});
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_EQ(window->ignoresMouseSets, sets + 1);
    // Click-through returns at once, but the hover ends with the 0.2-second grace of handleHover.
    advance(0.2);
    EXPECT_FALSE(model().idleHovered());
}

TEST_F(NotchTrackingTest, FloatingModeIgnoresThePointerTest) {
    controller->setStyle(floatingStyle());
    movePointer({720, 850});
    EXPECT_FALSE(controller->pointerInShape());
}

TEST_F(NotchTrackingTest, AClickOutsideTheShapeClosesTheMirror) {
    controller->setMirrorOpen(true);
    pointer.location = {720, 850};
    pointerEvents.mouseDowns.notify();
    EXPECT_EQ(mirror.closes, 0);
    // The pointer is placed without a move event; the click handler looks up the position itself.
    pointer.location = {100, 100};
    pointerEvents.mouseDowns.notify();
    EXPECT_EQ(mirror.closes, 1);

    controller->setMirrorOpen(false);
    // The pointer is still outside, but with the mirror closed there is nothing left to close.
    pointerEvents.mouseDowns.notify();
    EXPECT_EQ(mirror.closes, 1);
}

TEST_F(NotchTrackingTest, AClickInFloatingModeLeavesTheMirror) {
    controller->setMirrorOpen(true);
    controller->setStyle(floatingStyle());
    pointer.location = {100, 100};
    pointerEvents.mouseDowns.notify();
    EXPECT_EQ(mirror.closes, 0);
}

TEST_F(NotchTrackingTest, ASpaceChangeRedrawsTheNotchFromASliver) {
    const int fronts = window->ordersFront;
    screens.spaceChanges.notify();
    EXPECT_EQ(window->alpha(), 0);
    EXPECT_TRUE(model().shapeSnap());
    // The sliver for a screen without a housing; one with a notch gets 22 x 2.
    EXPECT_EQ(model().shapeSize(), QSizeF(4, 2));
    EXPECT_TRUE(controller->notchAppearing());
    mainQueue.drain();
    // The follow-up after a space change brings the panel to the front instead of laying it out.
    EXPECT_EQ(window->ordersFront, fronts + 1);
    advance(0.04);
    EXPECT_EQ(window->alpha(), 1);
    EXPECT_FALSE(model().shapeSnap());
    EXPECT_FALSE(controller->notchAppearing());
    // The real size comes back with the refresh at the end of the fade-back.
    EXPECT_EQ(model().shapeSize(), QSizeF(108, 28));
}

TEST_F(NotchTrackingTest, TwoSnapInsLeaveOnlyTheLatestToFinish) {
    screens.spaceChanges.notify();
    mainQueue.drain();
    advance(0.02);
    screens.spaceChanges.notify();
    // 0.05 seconds after the first drain, so the first fade-back was due at 0.04. The second
    // snap-in isn't drained yet, so alpha can be 0 here only if the first one gave up.
    advance(0.03);  // the first one's fade-back finds its token changed
    EXPECT_EQ(window->alpha(), 0);
    mainQueue.drain();
    advance(0.04);
    EXPECT_EQ(window->alpha(), 1);
    EXPECT_FALSE(model().shapeSnap());
}

TEST_F(NotchTrackingTest, ASnapInWithoutAShapeOnlyLaysOut) {
    // A width of 0 sends snapIn straight to its follow-up, the refresh that restores the size:
    // nothing is posted and alpha stays 1.
    model().setShapeSize(QSizeF(0, 0));
    const int alphaFades = static_cast<int>(window->fades.size());
    controller->snapNotchIn();
    EXPECT_EQ(window->alpha(), 1);
    EXPECT_FALSE(model().shapeSnap());
    EXPECT_EQ(model().shapeSize(), QSizeF(108, 28));
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    EXPECT_EQ(static_cast<int>(window->fades.size()), alphaFades);
}

TEST_F(NotchTrackingTest, FollowingTheMouseToAnotherDisplaySnapsIn) {
    screens.list.push_back(screen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}, 2));
    pointer.location = {2000, 500};
    // No move event is sent; the time passing is enough for the controller to notice the new
    // display.
    advance(0.2);
    EXPECT_EQ(controller->preferredDisplayID(), 2u);
    EXPECT_EQ(window->alpha(), 0);
    mainQueue.drain();
    advance(0.04);
    EXPECT_EQ(window->alpha(), 1);
    // The second display starts at 1440 and is 1920 wide, so its middle is 960 further right.
    EXPECT_EQ(window->frame().center().x(), 1440 + 960);
}

TEST_F(NotchTrackingTest, AShrinkWaitsFor480ms) {
    measurer.size = QSizeF(420, 2000);
    controller->showResult("Dlouhý text");
    const QRectF large = window->frame();
    // The content measures 2000 points high, but 360 of them count towards the window.
    ASSERT_EQ(large.height(), 30 + 28 + 360 + 28);  // drop + top + 360 + margin
    controller->dismissResult();
    // The shrink is due at 0.48 seconds: the window is still large at 0.47 and small at 0.49.
    advance(0.47);
    EXPECT_EQ(window->frame(), large);
    advance(0.02);
    EXPECT_LT(window->frame().height(), large.height());
    EXPECT_EQ(controller->requestedFrame(), window->frame());
}

TEST_F(NotchTrackingTest, ANewerLayoutMakesAPendingShrinkObsolete) {
    measurer.size = QSizeF(420, 2000);
    controller->showResult("Dlouhý text");
    const QRectF large = window->frame();
    controller->dismissResult();
    advance(0.2);
    controller->showResult("Znovu");
    // Far beyond the first shrink's 0.48 seconds. Its callback finds a newer token and leaves the
    // large frame alone.
    advance(1);
    EXPECT_EQ(window->frame(), large);
}

}  // namespace
}  // namespace velmar
