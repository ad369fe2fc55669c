/*
 * Checks where the mirror's panel goes and how it behaves over its life, with no window system.
 * The first test feeds anchors and screens to the pure placement function; the others use a
 * fixture whose fake window, mirror and pointer events write what happens to a shared log. A show
 * places the folded panel at once and leaves the reveal to the main queue, so a test drains that
 * queue to get past the opening. Coordinates have y up throughout.
 */
#include "app/companions/mirror/mirror_panel.h"

#include <gtest/gtest.h>

#include "app/companions/mirror/testing/mirror_panel_fixture.h"

namespace velmar {
namespace {

using mirrortest::MirrorPanelFixture;
namespace side = companion_panel;

// The visible frame is 28 shorter than the screen, and with y up those 28 are missing at the top.
const OverlayScreen laptop = mirrortest::screen(QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 772));
// Right of the laptop, with a panel of 40 at its bottom.
const OverlayScreen monitor = mirrortest::screen(QRectF(1280, 0, 1920, 1080), QRectF(1280, 40, 1920, 1040));

TEST(MirrorPanelTest, OpensBesideTheOverlayOnItsSideAndKeepsInsideTheScreen) {
    // The expected frames follow from a panel of 384 by 282, a gap of 4 to the anchor and a margin
    // of 6 to the visible frame. Pushed down below the top panel, for instance, the bottom would
    // be 600 + 90 + 4 = 694, but 772 - 6 - 282 = 484 is the highest allowed. On the small screen
    // the upper bounds, 300 - 6 - 384 = -90 and 200 - 6 - 282 = -88, beat the lower bound of 6. No
    // screen at all acts like an empty one at the origin.
    const struct {
        const char* name;
        QRectF anchor;
        OverlayPlacement placement;
        std::vector<OverlayScreen> screens;
        std::optional<OverlayScreen> main;
        mirror_panel::Placement expected;
    } cases[] = {
        {"above an overlay at the bottom", QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter, {laptop}, laptop,
         {QRectF(448, 54, 384, 282), side::bottom}},
        {"below an overlay at the top", QRectF(590, 740, 100, 30), OverlayPlacement::topCenter, {laptop}, laptop,
         {QRectF(448, 454, 384, 282), side::top}},
        {"right of an overlay at the left", QRectF(10, 350, 30, 100), OverlayPlacement::leftCenter, {laptop}, laptop,
         {QRectF(44, 259, 384, 282), side::leading}},
        {"left of an overlay at the right", QRectF(1240, 350, 30, 100), OverlayPlacement::rightCenter, {laptop},
         laptop, {QRectF(852, 259, 384, 282), side::trailing}},
        {"pushed in from the left edge", QRectF(0, 20, 60, 30), OverlayPlacement::bottomCenter, {laptop}, laptop,
         {QRectF(6, 54, 384, 282), side::bottom}},
        {"pushed in from the right edge", QRectF(1220, 20, 60, 30), OverlayPlacement::bottomCenter, {laptop}, laptop,
         {QRectF(890, 54, 384, 282), side::bottom}},
        {"pushed down below the top panel", QRectF(590, 600, 100, 90), OverlayPlacement::bottomCenter, {laptop},
         laptop, {QRectF(448, 484, 384, 282), side::bottom}},
        {"pushed up from the bottom edge", QRectF(1240, 0, 30, 40), OverlayPlacement::rightCenter, {laptop}, laptop,
         {QRectF(852, 6, 384, 282), side::trailing}},
        {"on the second screen, clamped to it", QRectF(3150, 500, 40, 100), OverlayPlacement::leftCenter,
         {laptop, monitor}, laptop, {QRectF(2810, 409, 384, 282), side::leading}},
        {"on the first screen it intersects", QRectF(1260, 300, 40, 100), OverlayPlacement::leftCenter,
         {laptop, monitor}, monitor, {QRectF(890, 209, 384, 282), side::leading}},
        {"on no screen: the main one", QRectF(-900, 500, 100, 30), OverlayPlacement::bottomCenter, {laptop, monitor},
         monitor, {QRectF(1286, 534, 384, 282), side::bottom}},
        {"a screen smaller than the panel: the upper bound wins", QRectF(100, 100, 50, 20),
         OverlayPlacement::bottomCenter, {mirrortest::screen(QRectF(0, 0, 300, 200), QRectF(0, 0, 300, 200))},
         std::nullopt, {QRectF(-90, -88, 384, 282), side::bottom}},
        {"no screen at all", QRectF(100, 100, 50, 20), OverlayPlacement::topCenter, {}, std::nullopt,
         {QRectF(-390, -288, 384, 282), side::top}},
    };
    for (const auto& c : cases) {
        // The side the card grows from follows the placement alone and stays the same when the
        // frame is pushed in.
        EXPECT_EQ(mirror_panel::place(c.anchor, c.placement, c.screens, c.main), c.expected) << c.name;
    }
}

TEST(MirrorPanelTest, AShowPlacesThePanelFoldedInFrontAndRevealsItOnTheNextTurn) {
    MirrorPanelFixture f;
    EXPECT_EQ(f.panel.window(), nullptr) << "made at the first show";
    f.open(QRectF(590, 740, 100, 30), OverlayPlacement::topCenter);
    ASSERT_NE(f.window, nullptr);
    // The order matters: the panel is in place and folded before it comes to the front, so it
    // never appears at an old spot or unfolded.
    EXPECT_EQ(f.log, (std::vector<std::string>{"frame", "folded", "front"}));
    EXPECT_EQ(f.window->frame(), QRectF(448, 454, 384, 282));
    EXPECT_EQ(f.mirror.growsFrom, side::top);
    EXPECT_EQ(f.panel.lastAnchor(), QRectF(590, 740, 100, 30));
    EXPECT_EQ(f.panel.lastPlacement(), OverlayPlacement::topCenter);
    EXPECT_EQ(f.panel.clickMonitorCount(), 1u);
    EXPECT_EQ(f.pointerEvents.mouseDowns.count(), 1u);
    // The reveal was queued by the show and runs only now, a turn after the folded panel came up.
    f.mainQueue.drain();
    EXPECT_TRUE(f.mirror.shown);

    // A close before the turn comes skips the reveal.
    f.close();
    f.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    f.close();
    // Cleared after the close, so that anything found in the log below can come only from the
    // drained turn.
    f.log.clear();
    f.mainQueue.drain();
    EXPECT_FALSE(f.mirror.shown);
    EXPECT_EQ(f.count("shown"), 0);
    EXPECT_EQ(f.windowsMade, 1);
}

TEST(MirrorPanelTest, APressOutsideEveryPanelClosesTheMirrorAndOneIntoAPanelDoesNot) {
    MirrorPanelFixture f;
    f.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    f.mainQueue.drain();
    f.window->panelAreas.push_back(QRectF(590, 20, 100, 30));  // the overlay's panel
    // The first point lies in the mirror's own frame, 448 to 832 across and 54 to 336 up, the
    // second in the overlay's area added above.
    for (const QPointF inside : {QPointF(640, 200), QPointF(600, 30)}) {
        f.pointer.location = inside;
        f.pointerEvents.mouseDowns.notify();
    }
    EXPECT_EQ(f.count("close"), 0);
    f.pointer.location = QPointF(100, 600);
    f.pointerEvents.mouseDowns.notify();
    EXPECT_EQ(f.count("close"), 1);
    // The mirror removes the monitors as it closes.
    f.panel.removeClickMonitors();
    EXPECT_EQ(f.panel.clickMonitorCount(), 0u);
    EXPECT_EQ(f.pointerEvents.mouseDowns.count(), 0u);
}

TEST(MirrorPanelTest, ThePanelIsKeptAcrossOpensAndOrderedOutWhenTheMirrorSaysSo) {
    MirrorPanelFixture f;
    f.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    f.mainQueue.drain();
    f.close();
    // Closing leaves the window up, which gives the fold time to play; only orderOut() hides it.
    EXPECT_TRUE(f.window->isVisible());
    f.panel.orderOut();
    EXPECT_FALSE(f.window->isVisible());
    f.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(f.windowsMade, 1);
    EXPECT_EQ(f.panel.clickMonitorCount(), 1u) << "one monitor per show, none left from the last";
}

TEST(MirrorPanelTest, RelayoutAnimatesThePanelBackBesideTheLastAnchor) {
    MirrorPanelFixture f;
    f.panel.relayout();
    EXPECT_TRUE(f.log.empty()) << "nothing before the first show";
    f.open(QRectF(1240, 350, 30, 100), OverlayPlacement::rightCenter);
    f.mainQueue.drain();
    f.window->drag(QPointF(-300, 120));
    // A point that matches none of the sides, so a relayout that set it again would be noticed.
    f.mirror.growsFrom = QPointF(0.3, 0.3);
    f.log.clear();
    f.panel.relayout();
    EXPECT_EQ(f.log, (std::vector<std::string>{"animate"}));
    EXPECT_EQ(f.window->frame(), QRectF(852, 259, 384, 282));
    EXPECT_EQ(f.mirror.growsFrom, QPointF(0.3, 0.3)) << "the reveal's point is not recomputed";
    // The screens as they are now: the visible frame shrank.
    f.screens.list[0].visibleFrame = QRectF(0, 0, 1000, 772);
    f.panel.relayout();
    // The right edge moved in, so x is now 1000 - 6 - 384 = 610 instead of 852, while the height
    // still fits and y stays at 259.
    EXPECT_EQ(f.window->frame(), QRectF(610, 259, 384, 282));
}

}  // namespace
}  // namespace velmar
