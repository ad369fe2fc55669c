/*
 * Checks the hover grace, the tooltip's text and position, and the hit areas of the idle buttons
 * against the controller running in a harness. The tests set the pointer's location, report enters
 * and leaves through handleHover, and step time with advance, so the order of these calls decides
 * what a pending check sees. Setting pointer.location by itself reports no enter or leave. The
 * expected rectangles are global with y up.
 */
#include <QSignalSpy>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/overlay_controller_harness.h"

namespace velmar {
namespace {

using HoverTest = OverlayControllerHarness;

TEST_F(HoverTest, LeavingAndReenteringWithinTheGraceKeepsTheHover) {
    showFloatingIdle();
    // The spy counts changes of the flag: a collapse followed by a new hover would leave it true
    // as well, but with a count of 3.
    QSignalSpy spy(&model(), &OverlayModel::idleHoveredChanged);
    controller->handleHover(true);
    advance(0.1);
    controller->handleHover(false);
    advance(0.1);
    controller->handleHover(true);
    // Well past the moment when the check from the leave would have run, had the second enter not
    // cancelled it.
    advance(0.5);
    EXPECT_TRUE(model().idleHovered());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(HoverTest, LeavingCollapsesAfterTheGraceUnlessThePointerIsStillOverThePanel) {
    showFloatingIdle();
    controller->handleHover(true);
    pointer.location = window->frame().center();
    controller->handleHover(false);
    // The check runs at 0.2 seconds, finds the pointer inside the frame and keeps the zone open.
    advance(0.21);
    EXPECT_TRUE(model().idleHovered());

    pointer.location = {10, 10};
    // This second leave, at 0.21 seconds, restarts the grace: the check is due at 0.41, so the
    // zone is open at 0.40 and closed at 0.42.
    controller->handleHover(false);
    advance(0.19);
    EXPECT_TRUE(model().idleHovered());
    advance(0.02);
    EXPECT_FALSE(model().idleHovered());
}

TEST_F(HoverTest, LeavingTheFrameFromBesideTheShapesCollapsesWithoutAnotherLeave) {
    showFloatingIdle();
    controller->handleHover(true);
    // Off the drawn shapes but inside the frame: the one leave the panel hears.
    pointer.location = window->frame().topLeft() + QPointF(2, 2);
    controller->handleHover(false);
    advance(0.5);
    EXPECT_TRUE(model().idleHovered());
    pointer.location = {10, 10};
    // No leave is reported after the pointer moves out. The check that keeps renewing itself every
    // 0.2 seconds has to notice it within one more period.
    advance(0.21);
    EXPECT_FALSE(model().idleHovered());
}

TEST_F(HoverTest, TooltipTexts) {
    struct Case {
        int index;
        bool awake, mirror, ringing, running, statuses;
        std::string text;
    };
    // The rows cover the order of the choices: a state that is off ignores its status callback,
    // ringing wins over running, and a missing callback gives the fixed text.
    const Case cases[] = {
        {2, false, false, false, false, true, "Nenechte počítač usnout"},
        {2, true, false, false, false, true, "zbývá 1 h"},
        {2, true, false, false, false, false, "Nespí"},
        {1, false, true, false, false, true, "Zavřít zrcátko"},
        {1, false, false, false, false, true, "Zrcátko"},
        {0, false, false, true, true, true, "Vypnout budík"},
        {0, false, false, false, false, true, "Časovač"},
        {0, false, false, false, true, true, "4:59"},
        {0, false, false, false, true, false, "Časovač"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model().setAwakeActive(c.awake);
        model().setMirrorOpen(c.mirror);
        model().setTimerRinging(c.ringing);
        model().setTimerRunning(c.running);
        // Assigning nullptr empties the std::function, which tooltipText tests before calling it.
        controller->awakeStatus = c.statuses ? std::function<std::string()>([] { return "zbývá 1 h"; }) : nullptr;
        controller->timerStatus = c.statuses ? std::function<std::string()>([] { return "4:59"; }) : nullptr;
        EXPECT_EQ(controller->tooltipText(c.index), c.text);
    }
}

TEST_F(HoverTest, TheTooltipStandsAboveItsButton) {
    controller->setPlacement(OverlayPlacement::bottomCenter);
    showFloatingIdle();
    controller->handleHover(true);
    ASSERT_EQ(window->frame(), QRectF(656, 0, 128, 68));
    ASSERT_EQ(model().edgeShift(), QSizeF(0, 8));  // the open zone stands 6 points above the edge
    // The test doesn't call showQuickTooltip here; the change of the model's button hover has to
    // bring the tooltip up by itself.
    model().setButtonHover(true, false, false);  // button 1
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->visible);
    EXPECT_EQ(tooltip->text, "Zrcátko");
    // The shape's frame is (656, -8, 128, 68): x = 720 + 2 - 40, y = 60 - 18.
    EXPECT_EQ(tooltip->frame, QRectF(682, 42, 80, 24));
    EXPECT_EQ(controller->tooltipIndex(), 1);

    // With neither a hovered button nor a timer there is nothing to show, so the tooltip goes away
    // although the zone is still open.
    model().setButtonHover(false, false, false);
    EXPECT_FALSE(tooltip->visible);
}

TEST_F(HoverTest, VerticalTooltipsSitBesideTheZone) {
    controller->setPlacement(OverlayPlacement::leftCenter);
    showFloatingIdle();
    controller->handleHover(true);
    const QRectF f = window->frame().translated(model().edgeShift().width(), -model().edgeShift().height());
    controller->showQuickTooltip(2);
    // The tooltip starts 18 points inside the frame's right edge. Button 2 is 30 points below the
    // middle, and 12 is half the tooltip's height.
    EXPECT_EQ(tooltip->frame, QRectF(f.x() + f.width() - 18, f.center().y() - 30 - 12, 80, 24));
}

TEST_F(HoverTest, ATooltipPastTheRightEdgeIsMovedInside) {
    // Wider than the 1440-point screen, so both insets can't hold; the right one is kept and the
    // left side runs off the screen.
    tooltipSize = QSizeF(1500, 24);
    showFloatingIdle();
    controller->handleHover(true);
    controller->showQuickTooltip(2);
    EXPECT_EQ(tooltip->frame.x() + tooltip->frame.width(), 1440 - 4);
}

TEST_F(HoverTest, TheRunningTimersReadoutStaysUpWithoutAHover) {
    showFloatingIdle();
    controller->timerStatus = [] { return "4:59"; };
    controller->setTimerStatus(true, 0.1);  // companion active: the zone stays open
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->visible);
    EXPECT_EQ(tooltip->text, "4:59");
    // Without an index the readout takes button 0's place, whose centre is 30 points left of the
    // zone's centre at 720.
    EXPECT_EQ(tooltip->frame.center().x(), 720 - 30);
    controller->setTimerStatus(false, 0);
    EXPECT_FALSE(tooltip->visible);
}

TEST_F(HoverTest, NoTooltipInNotchMode) {
    showNotchIdle();
    controller->handleHover(true);
    // The window pointer stays null rather than merely hidden: notch mode returns before the
    // factory is asked.
    for (int index : {0, 1, 2}) controller->showQuickTooltip(index);
    EXPECT_EQ(tooltip, nullptr);
}

// Starts with the floating overlay idle and not hovered, so a test that needs the buttons has to
// open the zone first.
class IdleButtonHitTest : public OverlayControllerHarness {
protected:
    IdleButtonHitTest() {
        controller->setPlacement(OverlayPlacement::bottomCenter);
        showFloatingIdle();
    }
};

TEST_F(IdleButtonHitTest, TheCollapsedLineHasNoButtons) {
    const QRectF f = window->frame();
    for (double x = f.x(); x < f.x() + f.width(); x += 2) {
        // Sampling the whole frame in steps of 2 points would find a 28-point button wherever it
        // lay.
        for (double y = f.y(); y < f.y() + f.height(); y += 2) EXPECT_FALSE(controller->idleButtonHit({x, y}));
    }
}

TEST_F(IdleButtonHitTest, ButtonRectanglesOfTheOpenZone) {
    controller->handleHover(true);
    // A fixed frame and no shift make the expected numbers independent of the layout;
    // idleButtonHit reads both at the time of the call.
    window->setFrame(QRectF(0, 0, 128, 68));
    model().setEdgeShift(QSizeF(0, 0));
    // The zone spans x 14 to 114 and y 14 to 54; button 1 covers x 52 to 80, y 20 to 48.
    struct Case {
        QPointF point;
        bool hit;
    };
    // Left and bottom edges belong to a button, right and top edges don't: (52, 20) hits and (60,
    // 48) misses. The point (48, 30) falls into the gap between button 0, which ends at 48, and
    // button 1, which starts at 52.
    for (const Case& c : {Case{{52, 20}, true}, Case{{79.9, 47.9}, true}, Case{{80, 30}, true} /* button 2 starts where 1 ends */,
                          Case{{51.9, 30}, false}, Case{{60, 48}, false}, Case{{20, 20}, true},
                          Case{{48, 30}, false}, Case{{107.9, 30}, true}, Case{{108, 30}, false}, Case{{60, 19.9}, false}}) {
        SCOPED_TRACE(testing::Message() << c.point.x() << ", " << c.point.y());
        EXPECT_EQ(controller->idleButtonHit(c.point), c.hit);
    }
}

}  // namespace
}  // namespace velmar
