/*
 * Drives OverlayController over the harness's fakes: a case changes a style, placement, visibility
 * or service, then reads what reached the panel, the model and the fakes' counters. Time passes
 * when a case calls advance(), so fades and the tick can be checked just before and just after
 * they are due. The pointer `window` is null until the controller makes its panel, so cases that
 * read the panel first show it or set a style that differs from the default. Frames are in points
 * with y growing upward. The later fixtures change the screen list to test which display is chosen
 * and how the panel is laid out again.
 */
#include "app/overlay/overlay_controller.h"

#include <QSignalSpy>

#include "app/overlay/testing/overlay_controller_harness.h"

namespace velmar {
namespace {

using ControllerTest = OverlayControllerHarness;

// An equal style has to return early. The first write equals the default, so not even a panel is
// made; for the repeated notch style the start count is compared with the count after the first
// write, whatever that was.
TEST_F(ControllerTest, WritingTheSameStyleTwiceAppliesItOnce) {
    controller->setStyle(OverlayStyle{});  // the style in force already
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(agents.starts, 0);

    controller->setStyle(notchStyle());
    const int starts = agents.starts;
    EXPECT_GT(starts, 0);
    controller->setStyle(notchStyle());
    EXPECT_EQ(agents.starts, starts);
    EXPECT_EQ(model().style(), notchStyle());
    EXPECT_EQ(mirror.embedded, true);
}

// The caller's own setPlacement(bottomCenter) is not reported; the callback tells of a placement
// the controller chose itself. That is why the list holds topCenter alone.
TEST_F(ControllerTest, NotchModeMovesABottomPlacementToTheTopAndSaysSo) {
    std::vector<OverlayPlacement> reported;
    controller->onPlacementChange = [&](OverlayPlacement placement) { reported.push_back(placement); };
    controller->setPlacement(OverlayPlacement::bottomCenter);
    controller->setStyle(notchStyle());
    EXPECT_EQ(controller->placement(), OverlayPlacement::topCenter);
    EXPECT_EQ(reported, std::vector<OverlayPlacement>{OverlayPlacement::topCenter});

    controller->applyConfiguration();  // already at the top: nothing to report
    EXPECT_EQ(reported.size(), 1u);
}

// Both side placements are vertical, and flipVertical tells them apart: true on the left, false on
// the right. The drag code sets the same pair by hand while the panel moves.
TEST_F(ControllerTest, PlacementSetsTheVerticalFlags) {
    controller->setPlacement(OverlayPlacement::leftCenter);
    EXPECT_TRUE(model().vertical());
    EXPECT_TRUE(model().flipVertical());
    controller->setPlacement(OverlayPlacement::rightCenter);
    EXPECT_TRUE(model().vertical());
    EXPECT_FALSE(model().flipVertical());
}

// The model starts with false, so writing false emits nothing and the first true is the one
// change.
TEST_F(ControllerTest, CanInsertLastReachesTheModelOnlyOnAChange) {
    QSignalSpy spy(&model(), &OverlayModel::canInsertLastChanged);
    controller->setCanInsertLast(false);
    EXPECT_EQ(spy.count(), 0);
    controller->setCanInsertLast(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(model().canInsertLast());
}

TEST_F(ControllerTest, TurningBothSurfacesOffWhileIdleFadesOutIn200ms) {
    showFloatingIdle();
    ASSERT_TRUE(window->isVisible());
    OverlayStyle off = floatingStyle();
    off.idleLine = false;
    controller->setStyle(off);
    ASSERT_FALSE(window->fades.empty());
    EXPECT_EQ(window->fades.back().alpha, 0);
    EXPECT_EQ(window->fades.back().seconds, 0.2);
    // 0.19 s is just short of the 0.2 s fade and 0.19 + 0.02 = 0.21 s is just past it. The panel
    // stays ordered in until the fade has run.
    advance(0.19);
    EXPECT_TRUE(window->isVisible());
    advance(0.02);
    EXPECT_FALSE(window->isVisible());
    // Opacity goes back to 1 once the panel is hidden; otherwise a later show without animation
    // would bring up an invisible panel.
    EXPECT_EQ(window->alpha(), 1);
}

TEST_F(ControllerTest, AShowDuringAFadeOutKeepsThePanel) {
    showFloatingIdle();
    controller->setVisible(false, true);
    advance(0.1);
    controller->setVisible(true, true);
    // Runs to 0.6 s after the hide, well past the end of the abandoned fade. Its completion must
    // not order the panel out, which ordersOut == 0 confirms.
    advance(0.5);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->alpha(), 1);
    EXPECT_EQ(window->ordersOut, 0);
}

TEST_F(ControllerTest, ShowsWithAndWithoutAnimation) {
    controller->setVisible(true, false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->alpha(), 1);
    EXPECT_TRUE(window->fades.empty());

    controller->setVisible(false, false);
    EXPECT_FALSE(window->isVisible());
    controller->setVisible(true, true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->alpha(), 0);
    // A count of one also shows that the unanimated hide above added no fade. It is an ASSERT
    // because the next lines index the list.
    ASSERT_EQ(window->fades.size(), 1u);
    EXPECT_EQ(window->fades[0].alpha, 1);
    EXPECT_EQ(window->fades[0].seconds, 0.12);
    advance(0.12);
    EXPECT_EQ(window->alpha(), 1);
}

// Configuring again may call start() again, but observers and pointer monitors must not be added
// twice, or each event would be handled twice.
TEST_F(ControllerTest, NotchConfiguredTwiceSubscribesOnce) {
    controller->setStyle(notchStyle());
    const int starts = agents.starts;
    controller->applyConfiguration();
    EXPECT_EQ(agents.starts, starts + 1);  // the monitor ignores a start while it runs
    EXPECT_EQ(agents.observers.added, 1);
    EXPECT_EQ(nowPlaying.starts, 1);
    EXPECT_EQ(nowPlaying.observers.added, 1);
    EXPECT_EQ(pointerEvents.mouseDowns.added, 1);
    EXPECT_EQ(pointerEvents.mouseMoves.added, 1);
    EXPECT_EQ(window->level(), OverlayWindow::statusLevel);
    EXPECT_TRUE(window->movesToActiveSpace);
}

TEST_F(ControllerTest, ARefusedMonitorIsSkippedAndTheOtherWorks) {
    // Set before the style, because switching to the notch is what installs the monitors.
    pointerEvents.refuseMouseDown = true;
    controller->setStyle(notchStyle());
    EXPECT_EQ(pointerEvents.mouseDowns.added, 0);
    EXPECT_EQ(pointerEvents.mouseMoves.added, 1);
}

TEST_F(ControllerTest, FloatingModeSetsTheFloatingLevelAndTakesTheMouse) {
    controller->setStyle(floatingStyle());
    EXPECT_EQ(window->level(), OverlayWindow::floatingLevel);
    EXPECT_FALSE(window->movesToActiveSpace);
    EXPECT_FALSE(window->ignoresMouseEvents());
    EXPECT_TRUE(window->acceptsMouseMoved);
    EXPECT_EQ(agents.starts, 0);
}

TEST_F(ControllerTest, APausedTrackStopsTheMusicLevels) {
    // Maps the player's name to the identifier the music levels follow, so it has to be there
    // before a track is published.
    nowPlaying.bundleIDs["Spotify"] = "com.spotify.client";
    controller->setStyle(notchStyle());
    nowPlaying.publish(NowPlayingTrack{"Spotify", "Song", "Band", true, "1"});
    EXPECT_TRUE(model().musicPlaying());
    EXPECT_EQ(musicLevels.follows.back(), std::optional<std::string>("com.spotify.client"));

    // The same track with just the playing flag turned off. The levels are told to follow nothing,
    // rather than being left on the last player.
    nowPlaying.publish(NowPlayingTrack{"Spotify", "Song", "Band", false, "1"});
    EXPECT_FALSE(model().musicPlaying());
    EXPECT_EQ(musicLevels.follows.back(), std::nullopt);
}

TEST_F(ControllerTest, ApprovalPresenceReachesTheModelOncePerChange) {
    controller->setStyle(notchStyle());
    QSignalSpy spy(&model(), &OverlayModel::approvalOpenChanged);
    agents.publish(true);
    agents.publish(true);
    EXPECT_TRUE(model().approvalOpen());
    EXPECT_EQ(spy.count(), 1);
}

// The callbacks are assigned after the model has been wired, so the wiring must look them up when
// a gesture arrives and not copy them earlier. The silent warning's tap and the settings gesture
// share onNudgeOpenSettings, hence two calls.
TEST_F(ControllerTest, ModelGesturesReachTheCallbacks) {
    controller->setVisible(true, false);  // makes the panel, which wires the model
    int cancels = 0;
    int settings = 0;
    std::optional<KeepAwakePolicy::Duration> picked;
    controller->onCancel = [&] { ++cancels; };
    controller->onNudgeOpenSettings = [&] { ++settings; };
    controller->onAwakePick = [&](KeepAwakePolicy::Duration duration) { picked = duration; };
    model().onCancel();
    model().onSilentWarningTap();
    model().onOpenSettings();
    model().onAwakePick(KeepAwakePolicy::Duration::fourHours);
    model().onDictateClick();  // unset: nothing
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(settings, 2);
    EXPECT_EQ(picked, KeepAwakePolicy::Duration::fourHours);
}

TEST_F(ControllerTest, AnchorFrameIsTheContentAsDrawn) {
    showFloatingIdle();
    controller->setPlacement(OverlayPlacement::bottomCenter);
    ASSERT_EQ(window->frame(), QRectF(656, 0, 128, 68));
    ASSERT_EQ(model().edgeShift(), QSizeF(0, 25));
    // The content sits 14 points inside the panel on each side: 656 + 14 = 670 and 128 - 28 = 100
    // across, 68 - 28 = 40 high. Its y is 0 + 14 - 25 = -11, since the edge shift draws it lower
    // than the panel's frame alone would say.
    EXPECT_EQ(controller->anchorFrame(), QRectF(670, -11, 100, 40));
}

TEST_F(ControllerTest, TimersDoNothingOnceTheControllerIsGone) {
    showFloatingIdle();
    controller->showToast(makeToast());
    controller->setVisible(false, true);
    controller.reset();
    advance(10);
    mainQueue.drain();
    // After ten seconds and a drained main queue, a tick that kept rearming itself would still
    // show up here as pending.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// Display choice and the tick.

class DisplayFollowTest : public OverlayControllerHarness {
protected:
    DisplayFollowTest() {
        // A second display, number 2, directly to the right of the first, whose width is 1440. The
        // pointer starts on the first.
        screens.list.push_back(screen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}, 2));
        pointer.location = {700, 400};
    }
    // Makes an application frontmost and gives it a focused 200 x 30 field. The accessibility
    // element is registered under the pid that activate() returned, which ties the two together.
    void focusFieldAt(double x, double y) {
        const std::int32_t pid = workspace.activate({4321, std::string("org.example.editor"), {}, false});
        auto app = ax.addApplication(pid);
        auto field = ax.makeElement({{"AXPosition", platform::AXPoint{x, y}}, {"AXSize", platform::AXSize{200, 30}}});
        ax.setAttribute(app, "AXFocusedUIElement", field);
    }
};

TEST_F(DisplayFollowTest, TheIdleOverlayFollowsTheMouseWithinOneTick) {
    controller->setPlacement(OverlayPlacement::bottomCenter);
    showFloatingIdle();
    controller->handleHover(true);
    model().setButtonHover(true, true, false);
    ASSERT_EQ(controller->preferredDisplayID(), 1u);

    pointer.location = {2000, 500};
    advance(0.2);
    EXPECT_EQ(controller->preferredDisplayID(), 2u);
    EXPECT_FALSE(model().idleHovered());
    EXPECT_FALSE(model().hoverDictate());
    // One pop for the whole hover, although the line and two of its buttons were hovered.
    EXPECT_EQ(cursors.pops, 1);
    // Centred on the second display: 1440 + 1920 / 2 = 2400, less half the panel's 128, gives
    // 2336.
    EXPECT_EQ(window->frame(), QRectF(2336, 0, 128, 68));
}

TEST_F(DisplayFollowTest, ARunningDictationStaysOnItsDisplay) {
    showFloatingIdle();
    controller->showRecording(DictationState::recording, 0.1f, false);
    pointer.location = {2000, 500};
    advance(0.4);
    EXPECT_EQ(controller->preferredDisplayID(), 1u);
    EXPECT_LT(window->frame().x(), 1440);
}

TEST_F(DisplayFollowTest, TheFocusedFieldPicksTheDictationsDisplay) {
    showFloatingIdle();
    // On the 900 point high first screen, 300 from the top is y 600 counted upward, so the field
    // lies on the second display while the mouse is still on the first.
    focusFieldAt(2000, 300);  // accessibility y grows downward from the first screen's top
    controller->showRecording(DictationState::recording, 0.1f, false);
    EXPECT_EQ(controller->preferredDisplayID(), 2u);
    EXPECT_GE(window->frame().x(), 1440);
}

TEST_F(DisplayFollowTest, WithoutAccessibilityTheMouseScreenIsUsed) {
    showFloatingIdle();
    focusFieldAt(2000, 300);
    ax.trusted = false;
    controller->showRecording(DictationState::recording, 0.1f, false);
    EXPECT_EQ(controller->preferredDisplayID(), 1u);
}

// Small differences are tolerated so that the tick does not fight over rounding. Both moves start
// from the laid-out frame, so the second is off by 3 points, not 4.
TEST_F(DisplayFollowTest, APanelMovedBy3PointsIsCorrectedAnd1PointIsNot) {
    showFloatingIdle();
    const QRectF laid = window->frame();
    window->setFrame(laid.translated(1, 0));
    advance(0.2);
    EXPECT_EQ(window->frame(), laid.translated(1, 0));
    window->setFrame(laid.translated(3, 0));
    advance(0.2);
    EXPECT_EQ(window->frame(), laid);
}

TEST_F(DisplayFollowTest, AChangedVisibleAreaIsLaidOutAgain) {
    controller->setPlacement(OverlayPlacement::bottomCenter);
    showFloatingIdle();
    screens.list[0].visibleFrame = QRectF(0, 70, 1440, 805);  // a bottom panel appeared
    advance(0.2);
    // The panel's margin hangs 25 points below the visible area: 70 - 25 = 45. There is room for
    // it now, so the edge shift drops from 25 to 0.
    EXPECT_EQ(window->frame(), QRectF(656, 45, 128, 68));
    EXPECT_EQ(model().edgeShift(), QSizeF(0, 0));
}

TEST_F(DisplayFollowTest, AScreenChangeClearsTheButtonHoverAndLaysOut) {
    controller->setPlacement(OverlayPlacement::bottomCenter);
    showFloatingIdle();
    model().setButtonHover(true, false, false);
    screens.list[0].visibleFrame = QRectF(0, 70, 1440, 805);
    // No time is advanced, so the notification itself must bring the new layout, without waiting
    // for a tick.
    screens.changes.notify();
    EXPECT_FALSE(model().hoverInsert());
    EXPECT_EQ(window->frame(), QRectF(656, 45, 128, 68));
}

class NoScreenTest : public OverlayControllerHarness {
protected:
    NoScreenTest() { screens.list.clear(); }
};

// With no screen connected the area is still a usable size for layout, while layoutScreen() is
// empty and callers have to check it.
TEST_F(NoScreenTest, LayoutAreaFallsBack) {
    EXPECT_EQ(controller->layoutArea(), QRectF(0, 0, 1200, 800));
    EXPECT_EQ(controller->layoutScreen(), std::nullopt);
}

}  // namespace
}  // namespace velmar
