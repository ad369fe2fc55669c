/*
 * Checks where the timer's panel opens and how it comes and goes. The first test calls place()
 * alone, as a table of geometry; the others drive a LineTimer made by the fixture and read the
 * fixture's log, panel and monitor counts. Opening takes two steps, the folded panel at once and
 * its content when the main queue is drained, and closing folds the content first and orders the
 * panel out later. Some tests therefore slip a close or an open in between these steps.
 */
#include "app/companions/timer/line_timer_panel.h"

#include <gtest/gtest.h>

#include "app/companions/timer/testing/line_timer_fixture.h"

namespace velmar {
namespace {

using timertest::LineTimerFixture;
namespace panel = line_timer_panel;

// The first rectangle is the whole screen, the second the part a panel may use. With y growing
// upwards, 800 - 772 leaves a strip of 28 at the top.
const OverlayScreen laptop = timertest::screen(QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 772));
// Right of the laptop, with a panel of 40 at its bottom.
const OverlayScreen monitor = timertest::screen(QRectF(1280, 0, 1920, 1080), QRectF(1280, 40, 1920, 1040));

struct PlacementCase {
    const char* name;
    QRectF anchor;
    OverlayPlacement placement;
    std::vector<OverlayScreen> screens;
    std::optional<OverlayScreen> main;
    panel::Placement expected;
};

// The panel is 440 x 150, centred on the anchor and 4 away from it, then clamped 6 inside the
// usable area. In the first case x = 640 - 220 = 420 and y = 20 + 30 + 4 = 54; under the top panel
// y = 794 is cut to 772 - 6 - 150 = 616. Where the bounds cross, as on the 400 x 120 screen, x
// takes the upper one, 400 - 446 = -46, and not the lower one, 6. With no screen the bounds of an
// empty rectangle give -446 and -156.
TEST(LineTimerPanelTest, OpensBesideTheOverlayOnItsSideAndKeepsInsideTheScreen) {
    const std::vector<PlacementCase> cases{
        {"above an overlay at the bottom", QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter, {laptop}, laptop,
         {QRectF(420, 54, 440, 150), panel::bottom}},
        {"below an overlay at the top", QRectF(590, 740, 100, 30), OverlayPlacement::topCenter, {laptop}, laptop,
         {QRectF(420, 586, 440, 150), panel::top}},
        {"right of an overlay at the left", QRectF(10, 350, 30, 100), OverlayPlacement::leftCenter, {laptop}, laptop,
         {QRectF(44, 325, 440, 150), panel::leading}},
        {"left of an overlay at the right", QRectF(1240, 350, 30, 100), OverlayPlacement::rightCenter, {laptop},
         laptop, {QRectF(796, 325, 440, 150), panel::trailing}},
        {"pushed in from the left edge", QRectF(0, 20, 60, 30), OverlayPlacement::bottomCenter, {laptop}, laptop,
         {QRectF(6, 54, 440, 150), panel::bottom}},
        {"pushed down below the top panel", QRectF(590, 700, 100, 90), OverlayPlacement::bottomCenter, {laptop},
         laptop, {QRectF(420, 616, 440, 150), panel::bottom}},
        {"pushed up from the bottom edge", QRectF(1240, 0, 30, 40), OverlayPlacement::rightCenter, {laptop}, laptop,
         {QRectF(796, 6, 440, 150), panel::trailing}},
        {"on the second screen, clamped to it", QRectF(3150, 500, 40, 100), OverlayPlacement::leftCenter,
         {laptop, monitor}, laptop, {QRectF(2754, 475, 440, 150), panel::leading}},
        {"on the first screen it intersects", QRectF(1260, 300, 40, 100), OverlayPlacement::leftCenter,
         {laptop, monitor}, monitor, {QRectF(834, 275, 440, 150), panel::leading}},
        {"on no screen: the main one", QRectF(-900, 500, 100, 30), OverlayPlacement::bottomCenter, {laptop, monitor},
         monitor, {QRectF(1286, 534, 440, 150), panel::bottom}},
        {"a screen smaller than the panel: the upper bound wins", QRectF(100, 100, 50, 20),
         OverlayPlacement::bottomCenter, {timertest::screen(QRectF(0, 0, 400, 120), QRectF(0, 0, 400, 120))}, std::nullopt,
         {QRectF(-46, -36, 440, 150), panel::bottom}},
        {"no screen at all", QRectF(100, 100, 50, 20), OverlayPlacement::topCenter, {}, std::nullopt,
         {QRectF(-446, -156, 440, 150), panel::top}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panel::place(c.anchor, c.placement, c.screens, c.main), c.expected) << c.name;
    }
}

TEST(LineTimerPanelTest, OpeningShowsThePanelFoldedAndRevealsItOnTheNextTurn) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.open(QRectF(590, 740, 100, 30), OverlayPlacement::topCenter);
    EXPECT_TRUE(timer.isOpen());
    EXPECT_EQ(timer.generation(), 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"opened", "frame", "front"}));
    ASSERT_NE(f.panel, nullptr);
    EXPECT_EQ(f.panel->frame(), QRectF(420, 586, 440, 150));
    EXPECT_EQ(timer.growsFrom(), panel::top);
    EXPECT_FALSE(timer.shown());
    EXPECT_EQ(timer.clickMonitorCount(), 1u);
    EXPECT_EQ(f.pointerEvents.mouseDowns.count(), 1u);
    f.mainQueue.drain();
    EXPECT_TRUE(timer.shown());

    // Open again: nothing at all.
    f.log.clear();
    // Another anchor and another side, so that an open that was not ignored would show in the log,
    // the generation or growsFrom().
    timer.open(QRectF(0, 0, 10, 10), OverlayPlacement::leftCenter);
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(timer.generation(), 1);
    EXPECT_EQ(timer.growsFrom(), panel::top);
}

TEST(LineTimerPanelTest, ClosingFoldsTheContentAndOrdersThePanelOutLater) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.close();
    EXPECT_TRUE(f.log.empty()) << "closing while closed does nothing";
    EXPECT_EQ(timer.generation(), 0);

    timer.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    f.mainQueue.drain();
    f.log.clear();
    timer.close();
    EXPECT_EQ(f.log, (std::vector<std::string>{"closed"}));
    // Open and close each raise the generation by one; the ignored close above left it at 0.
    EXPECT_EQ(timer.generation(), 2);
    EXPECT_FALSE(timer.shown());
    EXPECT_EQ(timer.clickMonitorCount(), 0u);
    EXPECT_EQ(f.pointerEvents.mouseDowns.count(), 0u) << "no monitor remains installed";
    // The two advances bracket the delay of 0.32 s, during which the panel has to stay on screen
    // for its content to fold.
    f.advance(0.31);
    EXPECT_TRUE(f.panel->isVisible());
    f.advance(0.01);
    EXPECT_FALSE(f.panel->isVisible());

    // The panel is kept for the next open.
    timer.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    EXPECT_EQ(f.panelsMade, 1);
    EXPECT_TRUE(f.panel->isVisible());
}

TEST(LineTimerPanelTest, ReopeningWithinTheFoldKeepsThePanelOnScreen) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    timer.close();
    f.advance(0.2);
    timer.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    // This ends 1.2 s after the close, well past its 0.32 s, so an order-out left over from it
    // would have hit the reopened panel by now.
    f.advance(1);
    EXPECT_TRUE(f.panel->isVisible());
    EXPECT_EQ(f.count("out"), 0);
}

TEST(LineTimerPanelTest, AnOpenClosedBeforeItsRevealStaysFolded) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    timer.close();
    // The reveal queued by open() gets its turn only after the close and must not show the content
    // of a closed panel.
    f.mainQueue.drain();
    EXPECT_FALSE(timer.shown());
}

TEST(LineTimerPanelTest, APressOutsideEveryPanelClosesIt) {
    struct Case {
        const char* name;
        QPointF at;
        bool open;
    };
    const QRectF overlay(590, 20, 100, 30);
    const std::vector<Case> cases{
        {"into the timer's panel", QPointF(640, 120), true},
        {"into the overlay's panel", QPointF(600, 30), true},
        {"elsewhere", QPointF(100, 700), false},
    };
    for (const auto& c : cases) {
        LineTimerFixture f;
        LineTimer& timer = f.make();
        timer.open(overlay, OverlayPlacement::bottomCenter);
        // Beside this overlay the timer's panel covers x 420 to 860 and y 54 to 204, so (640, 120)
        // hits it, while (600, 30) lies only in the area listed here. (100, 700) is in neither.
        f.panel->panelAreas = {overlay};
        f.pointer.location = c.at;
        f.pointerEvents.mouseDowns.notify();
        EXPECT_EQ(timer.isOpen(), c.open) << c.name;
    }
}

TEST(LineTimerPanelTest, OpensWithoutAMonitorWhenTheSystemRefusesOne) {
    LineTimerFixture f;
    // Set before open(), which installs the monitor; the opening must not depend on getting one.
    f.pointerEvents.refuseMouseDown = true;
    LineTimer& timer = f.make();
    timer.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    EXPECT_TRUE(timer.isOpen());
    EXPECT_EQ(timer.clickMonitorCount(), 0u);
}

}  // namespace
}  // namespace velmar
