// Holding and dragging the floating idle line to another screen edge, on the controller over
// fakes with manual time.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/overlay_controller_harness.h"

namespace velmar {
namespace {

using Phase = OverlayWindow::Phase;
using P = OverlayPlacement;

// Keeps a frame and a visible flag in memory. Ordering out just clears the flag, so the same
// object can be shown again by a later drag.
class FakeMarkersWindow final : public MarkersWindow {
public:
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override { frame_ = frame; }
    void orderFrontRegardless() override { visible_ = true; }
    void orderOut() override { visible_ = false; }
    bool isVisible() const override { return visible_; }

private:
    QRectF frame_;
    bool visible_ = false;
};

// The harness's controller with a markers panel in memory; the line rests at the
// bottom of the 1440 x 900 screen (visible 1440 x 875): panel (656, 0, 128, 68).
class OverlayDragTest : public OverlayControllerHarness {
public:
    // For the cases' set-up.
    using OverlayControllerHarness::controller;
    using OverlayControllerHarness::makeToast;
    using OverlayControllerHarness::showFloatingIdle;
    using OverlayControllerHarness::showNotchIdle;

protected:
    // The factory has to be in place before make() builds the controller from the services. The
    // callback and the placement come after it, as they belong to the new controller.
    OverlayDragTest() {
        markersWindowFactory = [this](OverlayMarkersModel&, const QRectF&) {
            ++markersMade;
            auto made = std::make_unique<FakeMarkersWindow>();
            // The controller takes ownership of the returned window, so this plain pointer is good
            // for as long as the controller lives. It stays null until the first pick-up, when the
            // factory is called.
            markersWindow = made.get();
            return made;
        };
        make();
        controller->onPlacementChange = [this](P placement) { reported.push_back(placement); };
        controller->setPlacement(P::bottomCenter);
    }

    // Through the closure the controller installed on its panel, with the pointer there.
    bool mouse(Phase phase, QPointF point) {
        // beginMove() and the choice of screen read the pointer service, while the handler uses
        // the event's point. Both must agree, or the panel would jump to a stale position.
        pointer.location = point;
        EXPECT_TRUE(window->idleMouse) << "the panel has no first look at the mouse";
        // True means the controller consumed the event, false that it goes on to the views. The
        // check in front keeps an empty std::function from being called, since the EXPECT above
        // does not stop the helper.
        return window->idleMouse && window->idleMouse(phase, point);
    }
    // Press on the line's body and hold until the panel moves.
    void pickUp(QPointF point = {720, 40}) {
        ASSERT_TRUE(mouse(Phase::down, point));
        // Just past the 0.65 s hold. A failed ASSERT in here leaves this helper alone, and the
        // calling case carries on.
        advance(0.66);
        ASSERT_TRUE(controller->moving());
    }

    // Centred at the bottom: (1440 - 128) / 2 = 656.
    const QRectF resting{656, 0, 128, 68};
    std::vector<P> reported;
    FakeMarkersWindow* markersWindow = nullptr;
    int markersMade = 0;
};

TEST_F(OverlayDragTest, HoldingStillPicksThePanelUpUnderThePointerWithTheMarkers) {
    showFloatingIdle();
    ASSERT_EQ(window->frame(), resting);
    ASSERT_TRUE(mouse(Phase::down, {720, 40}));
    EXPECT_TRUE(controller->holding());
    advance(0.6);
    EXPECT_FALSE(controller->moving()) << "0.6 s is not yet the hold";
    EXPECT_EQ(window->frame(), resting);
    const int frontBefore = window->ordersFront;
    // 0.6 + 0.06 = 0.66 s, so the 0.65 s hold fires within this step.
    advance(0.06);
    EXPECT_TRUE(controller->moving());
    EXPECT_TRUE(model().moving());
    EXPECT_TRUE(window->hasShadow);
    // Centred under the pointer at the dragged size.
    EXPECT_EQ(window->frame(), QRectF(720 - 62, 40 - 25, 124, 50));
    ASSERT_TRUE(markersWindow);
    EXPECT_TRUE(markersWindow->isVisible());
    EXPECT_EQ(markersWindow->frame(), QRectF(0, 0, 1440, 875));
    // showMarkers() brings the markers forward first and the dragged panel second; the reverse
    // order would leave the markers covering it.
    EXPECT_GT(window->ordersFront, frontBefore) << "the dragged panel is put above the markers";
    const auto& targets = controller->markers().targets();
    ASSERT_EQ(targets.size(), 4u);
    // The bottom target is 76 wide about the screen's middle: 720 - 38 = 682.
    EXPECT_EQ(targets[0].frame, QRectF(682, 8, 76, 8));
    EXPECT_EQ(controller->markers().size(), QSizeF(1440, 875));
    EXPECT_EQ(controller->markers().highlighted(), P::bottomCenter);
    EXPECT_TRUE(reported.empty());
}

TEST_F(OverlayDragTest, DraggingToTheSidesTurnsThePanelAndReleasingTakesTheNewPlacementOnce) {
    showFloatingIdle();
    pickUp();
    // Picking up replaced the original grab offset with half the dragged size, (62, 25), so from
    // here on the panel's centre is at the pointer.
    EXPECT_TRUE(mouse(Phase::dragged, {600, 150}));
    EXPECT_EQ(window->frame(), QRectF(600 - 62, 150 - 25, 124, 50)) << "the grab point stays under the pointer";
    EXPECT_EQ(controller->markers().highlighted(), P::bottomCenter);
    EXPECT_FALSE(model().vertical());

    // The panel moves at its flat size first, finds the left edge nearest, then turns to 50 x 124
    // with a new grab offset of (25, 62). The centre stays at the pointer through the turn, so the
    // change of shape cannot change which placement is nearest.
    EXPECT_TRUE(mouse(Phase::dragged, {30, 437}));
    EXPECT_EQ(controller->markers().highlighted(), P::leftCenter);
    EXPECT_TRUE(model().vertical());
    EXPECT_TRUE(model().flipVertical());
    EXPECT_EQ(window->frame(), QRectF(30 - 25, 437 - 62, 50, 124));

    // Straight across to the other side: still upright, now facing the other way.
    EXPECT_TRUE(mouse(Phase::dragged, {1420, 437}));
    EXPECT_EQ(controller->markers().highlighted(), P::rightCenter);
    // Vertical has not changed, so followPointer() takes its second branch: it turns flipVertical
    // off and leaves the size and grab offset alone.
    EXPECT_TRUE(model().vertical());
    EXPECT_FALSE(model().flipVertical());
    EXPECT_EQ(window->frame(), QRectF(1420 - 25, 437 - 62, 50, 124));
    EXPECT_TRUE(reported.empty());

    EXPECT_TRUE(mouse(Phase::up, {1420, 437}));
    // endMove() calls the callback itself after setPlacement(), which does not report, so one
    // release gives one entry.
    EXPECT_EQ(reported, std::vector<P>{P::rightCenter});
    EXPECT_EQ(controller->placement(), P::rightCenter);
    EXPECT_FALSE(controller->moving());
    EXPECT_FALSE(model().moving());
    EXPECT_FALSE(window->hasShadow);
    EXPECT_FALSE(markersWindow->isVisible());
    // Laid out at the right edge: stopped by the screen, the line moved out inside the panel.
    EXPECT_EQ(window->frame(), QRectF(1372, 374, 68, 128));
    // Hanging 25 points past the edge, the panel would be at 1440 + 25 - 68 = 1397. The screen
    // stops it at 1372, and the line makes up those 25 points inside the panel.
    EXPECT_EQ(model().edgeShift(), QSizeF(25, 0));
    EXPECT_TRUE(model().vertical());
    EXPECT_FALSE(model().flipVertical());
    advance(1);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(OverlayDragTest, ReleasingNearTheCurrentPlacementLaysItOutThereWithoutReporting) {
    showFloatingIdle();
    pickUp();
    // Still nearest to the bottom target, so on release the target equals the current placement.
    // endMove() then refreshes the layout, which takes the panel from the pointer back to its
    // resting frame, and returns before the callback.
    EXPECT_TRUE(mouse(Phase::dragged, {800, 120}));
    EXPECT_TRUE(mouse(Phase::up, {800, 120}));
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(controller->placement(), P::bottomCenter);
    EXPECT_EQ(window->frame(), resting);
    EXPECT_FALSE(markersWindow->isVisible());

    // A second drag reuses the markers panel.
    pickUp();
    EXPECT_TRUE(markersWindow->isVisible());
    EXPECT_TRUE(mouse(Phase::up, {720, 40}));
    EXPECT_EQ(markersMade, 1);
    EXPECT_TRUE(reported.empty());
}

// The release cancels the hold, and the extra second runs past the time it would have fired. The
// release is consumed as well, because the views never saw the press it belongs to.
TEST_F(OverlayDragTest, APressReleasedBeforeTheHoldIsConsumedAndMovesNothing) {
    showFloatingIdle();
    EXPECT_TRUE(mouse(Phase::down, {720, 40}));
    advance(0.5);
    EXPECT_TRUE(mouse(Phase::up, {720, 40}));
    EXPECT_FALSE(controller->holding());
    advance(1);
    EXPECT_FALSE(controller->moving());
    EXPECT_EQ(window->frame(), resting);
    EXPECT_EQ(markersMade, 0);
    EXPECT_TRUE(reported.empty());
}

// One drag offset from the press, and whether the hold should still turn into a move after it.
struct WanderCase {
    const char* name;
    QPointF offset;
    bool moves;
};

class OverlayDragWanderTest : public OverlayDragTest, public ::testing::WithParamInterface<WanderCase> {};

TEST_P(OverlayDragWanderTest, APressThatWandersMoreThanSixPointsNeverBecomesAMove) {
    const auto& c = GetParam();
    showFloatingIdle();
    const QPointF press(720, 40);
    EXPECT_TRUE(mouse(Phase::down, press));
    advance(0.3);
    EXPECT_TRUE(mouse(Phase::dragged, press + c.offset));
    // 0.3 + 0.5 = 0.8 s, beyond the 0.65 s hold, so a hold that was not cancelled has fired by
    // now.
    advance(0.5);
    EXPECT_EQ(controller->moving(), c.moves);
    if (c.moves) return;
    // Abandoned: the rest of the gesture is still consumed, and nothing moves.
    EXPECT_TRUE(mouse(Phase::dragged, press + c.offset * 2));
    // Right by the left edge: had a move begun, this would have turned the panel and the release
    // would have reported leftCenter.
    EXPECT_TRUE(mouse(Phase::dragged, {30, 437}));
    EXPECT_TRUE(mouse(Phase::up, {30, 437}));
    EXPECT_FALSE(controller->moving());
    EXPECT_EQ(window->frame(), resting);
    EXPECT_TRUE(reported.empty());
}

// The straight-line distance counts, and it must exceed 6. (6, 0) is exactly 6 and still moves;
// (4.3, -4.3) is about 6.08 and does not, though neither axis passes 6; (4, 4) is about 5.66 and
// moves.
INSTANTIATE_TEST_SUITE_P(Offsets, OverlayDragWanderTest,
                         ::testing::Values(WanderCase{"exactlySix", {6, 0}, true},
                                           WanderCase{"sevenAcross", {7, 0}, false},
                                           WanderCase{"diagonalPastSix", {4.3, -4.3}, false},
                                           WanderCase{"diagonalWithin", {4, 4}, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OverlayDragTest, PressesOnTheIdleLineButtonsAreTheButtons) {
    showFloatingIdle();
    controller->handleHover(true);
    ASSERT_TRUE(model().idleHovered());
    const QPointF timer(690, 26);
    // The open zone is 100 wide about x 720, so it starts at 670, and 706 is 36 points into it, a
    // spot that belongs to no button.
    const QPointF gap(706, 26);  // between the timer button and the mirror's
    ASSERT_TRUE(controller->idleButtonHit(timer));
    ASSERT_FALSE(controller->idleButtonHit(gap));

    EXPECT_FALSE(mouse(Phase::down, timer));
    EXPECT_FALSE(controller->holding());
    // A drag that stays on the button is passed on too, so the button sees its whole gesture.
    EXPECT_FALSE(mouse(Phase::dragged, timer + QPointF(2, 1)));
    EXPECT_FALSE(mouse(Phase::up, timer + QPointF(2, 1)));
    advance(1);
    EXPECT_FALSE(controller->moving());

    EXPECT_TRUE(mouse(Phase::down, gap));
    EXPECT_TRUE(controller->holding());
    // Pressed beside a button, released on one: the release is the button's.
    EXPECT_FALSE(mouse(Phase::up, timer));
    // The release cancels the hold before it looks for a button, so the hold ends even when the
    // event is handed on.
    EXPECT_FALSE(controller->holding());
}

// A state in which the line must not be draggable. The function gets the fixture itself, which is
// why the fixture makes some harness members public.
struct GuardCase {
    const char* name;
    std::function<void(OverlayDragTest&)> arrange;
};

class OverlayDragGuardTest : public OverlayDragTest, public ::testing::WithParamInterface<GuardCase> {};

// The check at the top of handleIdleMouse() refuses the event before any drag state is touched, so
// the press starts no hold and the views receive the whole gesture.
TEST_P(OverlayDragGuardTest, OnlyTheRestingFloatingLineMoves) {
    GetParam().arrange(*this);
    const QRectF before = window->frame();
    const QPointF point = before.center();
    EXPECT_FALSE(mouse(Phase::down, point));
    advance(1);
    EXPECT_FALSE(mouse(Phase::dragged, point + QPointF(200, 200)));
    EXPECT_FALSE(mouse(Phase::up, point + QPointF(200, 200)));
    EXPECT_FALSE(controller->moving());
    EXPECT_FALSE(model().moving());
    EXPECT_EQ(window->frame(), before);
    EXPECT_EQ(markersMade, 0);
}

// The notch is refused for its style, the other states for a mode other than idle or a visible
// nudge.
INSTANTIATE_TEST_SUITE_P(
    States, OverlayDragGuardTest,
    ::testing::Values(GuardCase{"notch", [](OverlayDragTest& t) { t.showNotchIdle(); }},
                      GuardCase{"recording",
                                [](OverlayDragTest& t) {
                                    t.showFloatingIdle();
                                    t.controller->showRecording(DictationState::recording, 0.3f, false);
                                }},
                      GuardCase{"resultCard",
                                [](OverlayDragTest& t) {
                                    t.showFloatingIdle();
                                    t.controller->showResult("Dobrý den.");
                                }},
                      GuardCase{"nudge",
                                [](OverlayDragTest& t) {
                                    t.showFloatingIdle();
                                    t.controller->showNudge("Tohle jste mohli diktovat.", false, NudgeAction::dictate);
                                }}),
    [](const auto& info) { return info.param.name; });

// Something that claims the overlay while a drag is under way.
struct InterruptCase {
    const char* name;
    std::function<void(OverlayDragTest&)> interrupt;
};

class OverlayDragInterruptTest : public OverlayDragTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(OverlayDragInterruptTest, AToastOrADictationEndsTheDragWhereItWas) {
    showFloatingIdle();
    pickUp();
    // Takes the panel to the left edge first, so that both vertical flags are on and the
    // interruption has something to undo.
    ASSERT_TRUE(mouse(Phase::dragged, {30, 437}));
    ASSERT_TRUE(model().vertical());
    GetParam().interrupt(*this);
    EXPECT_FALSE(controller->moving());
    EXPECT_FALSE(model().moving());
    EXPECT_FALSE(model().vertical());
    EXPECT_FALSE(model().flipVertical());
    EXPECT_FALSE(window->hasShadow);
    EXPECT_FALSE(markersWindow->isVisible());
    EXPECT_EQ(controller->placement(), P::bottomCenter);
    // Laid out again at the bottom edge, whatever it shows now.
    EXPECT_NEAR(window->frame().center().x(), 720, 1);
    // A bound instead of an exact frame, as the panel's size depends on what it now shows.
    EXPECT_LT(window->frame().y(), 100);
    // The pointer's release no longer belongs to a drag.
    EXPECT_FALSE(mouse(Phase::up, {30, 437}));
    advance(1);
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(Events, OverlayDragInterruptTest,
                         ::testing::Values(InterruptCase{"toast",
                                                         [](OverlayDragTest& t) {
                                                             t.controller->showToast(OverlayDragTest::makeToast());
                                                         }},
                                           InterruptCase{"dictationStart",
                                                         [](OverlayDragTest& t) {
                                                             t.controller->showRecording(DictationState::arming, 0, false);
                                                         }}),
                         [](const auto& info) { return info.param.name; });

// beginMove() checks the state again when the hold fires. A drag begun under a toast could not
// end, because the release would be refused before it reached endMove().
TEST_F(OverlayDragTest, AToastArrivingDuringTheHoldKeepsThePanelFromBeingPickedUp) {
    showFloatingIdle();
    EXPECT_TRUE(mouse(Phase::down, {720, 40}));
    controller->showToast(makeToast(false, true));
    advance(1);
    EXPECT_FALSE(controller->moving());
    EXPECT_FALSE(model().moving());
    EXPECT_EQ(markersMade, 0);
    // The toast still lays itself out; a move in progress would have frozen the layout.
    controller->hideNudge();
    advance(0.5);
    EXPECT_EQ(window->frame(), resting);
}

// The second screen's number, which may be absent, and the display that should be preferred after
// the drop.
struct DisplayCase {
    const char* name;
    std::optional<std::uint32_t> secondID;
    std::optional<std::uint32_t> expected;
};

class OverlayDragDisplayTest : public OverlayDragTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(OverlayDragDisplayTest, EndingOnAnotherDisplayKeepsToIt) {
    const auto& c = GetParam();
    screens.list.push_back(screen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, c.secondID));
    showFloatingIdle();
    pointer.location = {720, 40};
    // Lets a tick settle the preference on display 1, so that a change, or the lack of one, can be
    // told from the drop.
    advance(0.2);
    ASSERT_EQ(controller->preferredDisplayID(), std::optional<std::uint32_t>(1));
    pickUp();
    // The nearest placement is measured on the screen under the pointer.
    ASSERT_TRUE(mouse(Phase::dragged, {1460, 540}));
    // Twenty points inside the second screen's left edge. Measured on the first screen, the same
    // point would be past its right edge and rightCenter would win.
    EXPECT_EQ(controller->markers().highlighted(), P::leftCenter);
    ASSERT_TRUE(mouse(Phase::up, {1460, 540}));
    EXPECT_EQ(controller->preferredDisplayID(), c.expected);
    EXPECT_EQ(reported, std::vector<P>{P::leftCenter});
    // Without a number the preference stays on display 1, so the panel is not expected on the
    // second screen.
    if (c.secondID) {
        EXPECT_GE(window->frame().x(), 1440) << "laid out at the second screen's left edge";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayDragDisplayTest,
                         ::testing::Values(DisplayCase{"withANumber", 7, 7},
                                           // A screen without a number leaves the choice as it was.
                                           DisplayCase{"withoutANumber", std::nullopt, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OverlayDragTest, TheHoldDoesNothingOnceTheControllerIsGone) {
    showFloatingIdle();
    EXPECT_TRUE(mouse(Phase::down, {720, 40}));
    // Copied so that it can be called after the controller has gone. The closure tests its alive
    // token first and returns false without touching the controller; while that lived, this
    // release would have been consumed.
    auto idleMouse = window->idleMouse;
    controller.reset();
    advance(1);
    EXPECT_FALSE(idleMouse(Phase::up, {720, 40})) << "with the controller gone the content takes the event";
}

}  // namespace
}  // namespace velmar
