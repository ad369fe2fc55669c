/*
 * Pins the floating and notch layouts to exact numbers, mostly with tables whose rows are named
 * after the state or position they cover. States are built from an idle LayoutState by small
 * changes, and a recording Measure shows whether the layout asked for the content's size and at
 * what width. Sizes and placements have separate tables, and LayoutPasses then runs the steps
 * joined. Rows with several flags set fix the priority between states, so reordering the tests in
 * the layout code shows up here.
 */
#include "app/overlay/layout/overlay_layout.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velmar::overlay {
namespace {

using Mode = OverlayModel::Mode;
using P = OverlayPlacement;

const QRectF kFirstScreen(0, 0, 1440, 900);
const QRectF kBelowMenuBar(0, 0, 1440, 875);

LayoutState idle() { return {}; }
// Works on its own copy, so a shared state such as active can serve as the start of several
// others.
LayoutState with(LayoutState state, auto change) {
    change(state);
    return state;
}

// A measure that answers a fixed size and remembers the width it was offered.
struct Measure {
    QSizeF answer;
    // Stays empty until the callback runs, which is how a row can show that nothing was measured.
    // A second call would overwrite the first width.
    std::optional<double> proposed;
    // The callback holds a pointer to this object, so the Measure must outlive it and stay where
    // it is.
    ContentMeasure callback() {
        return [this](double width) {
            proposed = width;
            return answer;
        };
    }
};

// In rows that expect no measurement, the measured size is left as {} and plays no part in the
// result.
struct PanelCase {
    const char* name;
    LayoutState state;
    P placement;
    QSizeF measured;
    std::optional<double> proposed;  // none: nothing measured
    QSizeF panel;
};

class FloatingPanelSize : public ::testing::TestWithParam<PanelCase> {};

TEST_P(FloatingPanelSize, FirstMatchingRow) {
    const auto& c = GetParam();
    Measure measure{c.measured, std::nullopt};
    // The layout has to run before the check of proposed, since this call is what fills it in.
    EXPECT_EQ(floatingPanelSize(c.state, c.placement, measure.callback()), c.panel);
    EXPECT_EQ(measure.proposed, c.proposed);
}

// These states build on one another, and objects at namespace scope are initialised in the order
// they are defined, so a state must stand below the one it starts from.
const auto active = with(idle(), [](auto& s) { s.mode = Mode::active; });
const auto silent = with(active, [](auto& s) { s.silentWarning = true; });
const auto card = with(idle(), [](auto& s) { s.mode = Mode::card; });
const auto toast = with(idle(), [](auto& s) { s.nudgeVisible = s.hasToast = true; });
const auto compactToast = with(toast, [](auto& s) { s.toastCompact = true; });
const auto nudge = with(idle(), [](auto& s) { s.nudgeVisible = true; });
const auto narrowNudge = with(nudge, [](auto& s) { s.nudgeNarrow = true; });
const auto hovered = with(idle(), [](auto& s) { s.idleHovered = true; });
const auto dragged = with(idle(), [](auto& s) { s.moving = true; });
// Has two flags set to show that dragging decides the size: 124 by 50, not 128 by 68.
const auto draggedHovered = with(hovered, [](auto& s) { s.moving = true; });
const auto timer = with(idle(), [](auto& s) { s.timerRunning = true; });

// Rows at a side edge show which sizes are turned: recording becomes 58 by 172, while the card
// stays 448 wide and the toast 368. Limits are tested from outside: a card of 2000 comes down to
// 388 and one of 10 goes up to 72. A plain toast keeps 368 even if its content is 250 wide; a
// compact one takes 251 from 250.4.
INSTANTIATE_TEST_SUITE_P(
    Rows, FloatingPanelSize,
    ::testing::Values(
        PanelCase{"recording", active, P::bottomCenter, {}, {}, {172, 58}},
        PanelCase{"recordingVertical", active, P::rightCenter, {}, {}, {58, 172}},
        PanelCase{"silent", silent, P::topCenter, {}, {}, {292, 62}},
        PanelCase{"silentVertical", silent, P::leftCenter, {}, {}, {62, 292}},
        PanelCase{"cardRoundedUp", card, P::bottomCenter, {300, 200.2}, 448, {448, 201}},
        PanelCase{"cardTooHigh", card, P::bottomCenter, {448, 2000}, 448, {448, 388}},
        PanelCase{"cardTooLow", card, P::bottomCenter, {448, 10}, 448, {448, 72}},
        PanelCase{"cardVerticalNotSwapped", card, P::leftCenter, {448, 100}, 448, {448, 100}},
        PanelCase{"compactToastMeasuredWidth", compactToast, P::bottomCenter, {250.4, 90}, 368, {251, 90}},
        PanelCase{"compactToastAtMost368", compactToast, P::bottomCenter, {500, 90}, 368, {368, 90}},
        PanelCase{"toastFullWidth", toast, P::bottomCenter, {250, 20}, 368, {368, 68}},
        PanelCase{"toastTooHigh", toast, P::rightCenter, {368, 400}, 368, {368, 148}},
        PanelCase{"nudge", nudge, P::bottomCenter, {328, 10}, 328, {328, 48}},
        PanelCase{"narrowNudge", narrowNudge, P::bottomCenter, {288, 500}, 288, {288, 168}},
        PanelCase{"hovered", hovered, P::bottomCenter, {}, {}, {128, 68}},
        PanelCase{"dragged", dragged, P::bottomCenter, {}, {}, {124, 50}},
        PanelCase{"draggedVertical", dragged, P::leftCenter, {}, {}, {50, 124}},
        PanelCase{"draggedWhileHovered", draggedHovered, P::topCenter, {}, {}, {124, 50}},
        PanelCase{"resting", idle(), P::bottomCenter, {}, {}, {128, 68}},
        PanelCase{"restingVertical", idle(), P::rightCenter, {}, {}, {68, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

// This panel size is not one the layout produces, so a result of 172 by 72 can only come from
// taking the margin of 28 off it. The line and the zone ignore it. The timer state is not hovered
// and still gets the zone.
TEST(FloatingShapeSize, LineZoneOrPanelLessMargin) {
    const QSizeF panel(200, 100);
    EXPECT_EQ(floatingShapeSize(idle(), P::bottomCenter, panel), QSizeF(56, 6));
    EXPECT_EQ(floatingShapeSize(idle(), P::leftCenter, panel), QSizeF(6, 56));
    EXPECT_EQ(floatingShapeSize(hovered, P::topCenter, panel), QSizeF(100, 40));
    EXPECT_EQ(floatingShapeSize(hovered, P::rightCenter, panel), QSizeF(40, 100));
    EXPECT_EQ(floatingShapeSize(timer, P::bottomCenter, panel), QSizeF(100, 40));
    EXPECT_EQ(floatingShapeSize(nudge, P::bottomCenter, panel), QSizeF(172, 72));
    EXPECT_EQ(floatingShapeSize(active, P::bottomCenter, panel), QSizeF(172, 72));
    EXPECT_EQ(floatingShapeSize(card, P::leftCenter, panel), QSizeF(172, 72));
}

// Area limits where the shape may stand, full where the panel may; frame and edgeShift are the
// expected results.
struct FloatingCase {
    const char* name;
    QSizeF panel;
    QSizeF shape;
    P placement;
    QRectF area;
    QRectF full;
    QRectF frame;
    QSizeF edgeShift;
};

class FloatingPlacement : public ::testing::TestWithParam<FloatingCase> {};

TEST_P(FloatingPlacement, FrameAndEdgeShift) {
    const auto& c = GetParam();
    const FloatingLayout layout = floatingLayout(c.panel, c.shape, c.placement, c.area, c.full);
    EXPECT_EQ(layout.frame, c.frame);
    EXPECT_EQ(layout.edgeShift, c.edgeShift);
}

// A positive edgeShift height moves the content down and a negative one up. On the second screen
// the line's centre is at y 100 + 6 + 3 = 109, so the panel wants 75, is held at 100 and the
// content moves down by 25. At the top with an area up to 940, a capsule panel wants y 890 but may
// start no higher than 900 - 58 = 842; of the 48 points lost the margin gives back 14. The row
// with the Dock needs no shift because y 45 is on the screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatingPlacement,
    ::testing::Values(
        // Stopped by the screen's bottom; the line moves down inside the panel, 9 points above it.
        FloatingCase{"idleLineWithoutDock", {128, 68}, {56, 6}, P::bottomCenter, kBelowMenuBar, kFirstScreen,
                     {656, 0, 128, 68}, {0, 25}},
        FloatingCase{"idleLineAboveDock", {128, 68}, {56, 6}, P::bottomCenter, {0, 70, 1440, 805}, kFirstScreen,
                     {656, 45, 128, 68}, {0, 0}},
        // Wanted x 1390 is clamped to 1382; y 351.5 rounds to 352.
        FloatingCase{"recordingAtTheRight", {58, 172}, {30, 144}, P::rightCenter, kBelowMenuBar, kFirstScreen,
                     {1382, 352, 58, 172}, {8, 0}},
        FloatingCase{"idleLineAtTheLeft", {68, 128}, {6, 56}, P::leftCenter, kBelowMenuBar, kFirstScreen,
                     {0, 374, 68, 128}, {-25, 0}},
        FloatingCase{"hoverZoneAtTheTop", {128, 68}, {100, 40}, P::topCenter, kBelowMenuBar, kFirstScreen,
                     {656, 815, 128, 68}, {0, 0}},
        // 38 points of overflow; the capsule's margin absorbs only 14.
        FloatingCase{"overflowBeyondTheInset", {172, 58}, {144, 30}, P::bottomCenter, {0, -30, 1440, 930},
                     kFirstScreen, {634, 0, 172, 58}, {0, 14}},
        FloatingCase{"overflowAtTheTop", {172, 58}, {144, 30}, P::topCenter, {0, 0, 1440, 940}, kFirstScreen,
                     {634, 842, 172, 58}, {0, -14}},
        FloatingCase{"secondScreen", {128, 68}, {56, 6}, P::bottomCenter, {1440, 100, 1920, 980},
                     {1440, 100, 1920, 1080}, {2336, 100, 128, 68}, {0, 25}}),
    [](const auto& info) { return std::string(info.param.name); });

// Half the free space across the edge is (68 - 6) / 2 = 31 for the line, and one point less is
// allowed. At the left edge the widths count: (448 - 420) / 2 = 14. The last panel is smaller than
// its shape, which gives -10 and so 0.
TEST(FloatingPlacementInset, IdleLineMayReachTheEdgeOthersOnlyTheMargin) {
    EXPECT_EQ(floatingAllowedInset({128, 68}, {56, 6}, P::bottomCenter), 30);
    EXPECT_EQ(floatingAllowedInset({68, 128}, {6, 56}, P::rightCenter), 30);
    EXPECT_EQ(floatingAllowedInset({128, 68}, {100, 40}, P::bottomCenter), 14);
    EXPECT_EQ(floatingAllowedInset({448, 300}, {420, 272}, P::leftCenter), 14);
    EXPECT_EQ(floatingAllowedInset({50, 20}, {56, 40}, P::bottomCenter), 0);
}

// In the fallback the area equals the frame, so no strip is set aside for a menu bar.
TEST(FloatingPlacementScreen, WithoutAScreenTheDefaultFrame) {
    EXPECT_EQ(floatingArea(std::nullopt), QRectF(0, 0, 1440, 900));
    EXPECT_EQ(floatingFull(std::nullopt), QRectF(0, 0, 1440, 900));
    OverlayScreen screen;
    screen.frame = QRectF(0, 0, 1920, 1080);
    screen.visibleFrame = QRectF(0, 0, 1920, 1052);
    EXPECT_EQ(floatingArea(screen), screen.visibleFrame);
    EXPECT_EQ(floatingFull(screen), screen.frame);
}

// The two screens give different collapsed heights, margin included: 38 + 28 = 66 with the
// housing, and 25 + 5 + 28 + 28 = 86 without.
const NotchScreen kNotched{QRectF(0, 0, 1512, 982), 200, 38};
const NotchScreen kPlain{QRectF(0, 0, 1440, 900), 0, 25};

// The state carries its own screen, which is where notchContentSize takes the housing from, so the
// rows need no separate screen column.
LayoutState on(const NotchScreen& screen, LayoutState state) {
    state.notchScreen = screen;
    return state;
}

struct NotchSizeCase {
    const char* name;
    LayoutState state;
    QSizeF measured;
    std::optional<double> proposed;
    QSizeF content;
};

class NotchContentSize : public ::testing::TestWithParam<NotchSizeCase> {};

// The proposed width is checked too, since in the notch it includes the margin and the housing's
// side: 18 + 420 + 28 = 466 for the card.
TEST_P(NotchContentSize, FirstMatchingRow) {
    const auto& c = GetParam();
    Measure measure{c.measured, std::nullopt};
    EXPECT_EQ(notchContentSize(c.state, measure.callback()), c.content);
    EXPECT_EQ(measure.proposed, c.proposed);
}

const auto handsFree = with(active, [](auto& s) { s.handsFree = true; });
// Sets the mirror flag as well, so that the row fails if the mirror is tested before the approval.
const auto approval = with(idle(), [](auto& s) { s.approvalOpen = s.mirrorOpen = true; });
const auto mirror = with(idle(), [](auto& s) { s.mirrorOpen = true; });
const auto ringing = with(idle(), [](auto& s) { s.timerRinging = true; });
const auto music = with(idle(), [](auto& s) { s.musicPlaying = true; });
const auto awake = with(idle(), [](auto& s) { s.awakeActive = true; });

// Heights of measured content are limited relative to the collapsed height: the card goes from 66
// + 30 = 96 to 66 + 360 = 426 with the housing, and up to 86 + 360 = 446 without. The silent
// warning is 2 * 92 + 200 + 18 + 28 = 430 wide. A housing of 300 exceeds what the standard width
// covers, so the nook grows to 540 + 18 + 28 = 586; its height of 32 is raised to 34, which gives
// 34 + 92 + 12 + 28 = 166.
INSTANTIATE_TEST_SUITE_P(
    Rows, NotchContentSize,
    ::testing::Values(
        NotchSizeCase{"idleNotched", on(kNotched, idle()), {}, {}, {246, 66}},
        NotchSizeCase{"idlePlain", on(kPlain, idle()), {}, {}, {136, 86}},
        NotchSizeCase{"recordingNotched", on(kNotched, active), {}, {}, {346, 66}},
        NotchSizeCase{"handsFreeNotched", on(kNotched, handsFree), {}, {}, {378, 66}},
        NotchSizeCase{"silentNotched", on(kNotched, silent), {}, {}, {430, 66}},
        NotchSizeCase{"recordingPlain", on(kPlain, active), {}, {}, {138, 86}},
        NotchSizeCase{"cardClampedHigh", on(kNotched, card), {466, 2000}, 466, {466, 426}},
        NotchSizeCase{"cardClampedHighPlain", on(kPlain, card), {448, 2000}, 448, {448, 446}},
        NotchSizeCase{"cardRaisedLow", on(kNotched, card), {466, 10}, 466, {466, 96}},
        NotchSizeCase{"cardRoundedUp", on(kNotched, card), {466, 150.1}, 466, {466, 151}},
        NotchSizeCase{"toast", on(kNotched, toast), {386, 500}, 386, {386, 196}},
        NotchSizeCase{"nudge", on(kNotched, nudge), {346, 500}, 346, {346, 206}},
        NotchSizeCase{"narrowNudgePlain", on(kPlain, narrowNudge), {288, 5}, 288, {288, 116}},
        NotchSizeCase{"approvalBeforeMirror", on(kNotched, approval), {}, {}, {564, 182}},
        NotchSizeCase{"approvalPlain", on(kPlain, approval), {}, {}, {546, 212}},
        NotchSizeCase{"mirror", on(kNotched, mirror), {}, {}, {540, 344}},
        NotchSizeCase{"mirrorPlain", on(kPlain, mirror), {}, {}, {522, 336}},
        NotchSizeCase{"nook", on(kNotched, hovered), {}, {}, {564, 170}},
        NotchSizeCase{"nookPlain", on(kPlain, hovered), {}, {}, {546, 196}},
        NotchSizeCase{"nookWideHousing", on(NotchScreen{kNotched.frame, 300, 32}, hovered), {}, {}, {586, 166}},
        NotchSizeCase{"timerNotched", on(kNotched, timer), {}, {}, {350, 66}},
        NotchSizeCase{"ringingPlain", on(kPlain, ringing), {}, {}, {142, 86}},
        NotchSizeCase{"musicNotched", on(kNotched, music), {}, {}, {346, 66}},
        NotchSizeCase{"awakePlain", on(kPlain, awake), {}, {}, {138, 86}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotchLayoutCase {
    const char* name;
    NotchScreen screen;
    QSizeF content;
    // Listed as the shape's size, the shape's rectangle, the panel's frame and the edge shift, in
    // the order of NotchLayout's fields.
    NotchLayout expected;
};

class NotchPlacement : public ::testing::TestWithParam<NotchLayoutCase> {};

TEST_P(NotchPlacement, ShapeAndPanel) {
    EXPECT_EQ(notchLayout(GetParam().screen, GetParam().content), GetParam().expected);
}

// The panel of the idle notch is sized for the open mirror: 38 + 278 + 12 + 28 = 356 high and 518
// + 18 + 28 = 564 wide, so it starts at y 982 - 356 = 626. The card of 426 is higher and moves the
// bottom to 556, while the top stays at 982. On the screen 1441 wide the middle is 820.5: the
// shape keeps x 766.5, and the panel's 547.5 becomes 548.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotchPlacement,
    ::testing::Values(
        NotchLayoutCase{"notchedIdle", kNotched, {246, 66},
                        {{218, 38}, {647, 944, 218, 38}, {474, 626, 564, 356}, {0, -14}}},
        // The tab's top is 30 points below the screen's top.
        NotchLayoutCase{"plainIdle", kPlain, {136, 86},
                        {{108, 28}, {666, 842, 108, 28}, {447, 518, 546, 382}, {0, -14}}},
        // Content higher than the largest idle content makes the panel higher.
        NotchLayoutCase{"notchedTallCard", kNotched, {466, 426},
                        {{438, 398}, {537, 584, 438, 398}, {474, 556, 564, 426}, {0, -14}}},
        NotchLayoutCase{"oddWidthRounds", NotchScreen{QRectF(100, 0, 1441, 900), 0, 24}, {136, 85},
                        {{108, 28}, {766.5, 843, 108, 28}, {548, 519, 546, 381}, {0, -14}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutPasses, StepsTogether) {
    OverlayScreen screen;
    screen.frame = kFirstScreen;
    screen.visibleFrame = kBelowMenuBar;
    // An empty measure is enough here, because the idle state takes its size from constants.
    const FloatingPass pass = floatingPass(idle(), P::bottomCenter, screen, {});
    EXPECT_EQ(pass.panelSize, QSizeF(128, 68));
    EXPECT_EQ(pass.shapeSize, QSizeF(56, 6));
    EXPECT_EQ(pass.layout, (FloatingLayout{{656, 0, 128, 68}, {0, 25}}));
    // Without a screen the default frame is both the area and the bound.
    EXPECT_EQ(floatingPass(idle(), P::bottomCenter, std::nullopt, {}).layout,
              (FloatingLayout{{656, 0, 128, 68}, {0, 25}}));

    // The answer of 2000 is cut to 426 before placement, so the shape is 426 - 28 = 398 high and
    // the panel grows with the card.
    Measure measure{{466, 2000}, std::nullopt};
    const NotchLayout notch = notchLayout(on(kNotched, card), measure.callback());
    EXPECT_EQ(notch.shapeSize, QSizeF(438, 398));
    EXPECT_EQ(notch.frame, QRectF(474, 556, 564, 426));
}

// A width of 563 against 564 is exactly one point less and does not count; 562 does, and so does a
// height of 354.5 against 356. The last frame has moved but is larger in both measures.
TEST(NotchShrinking, MoreThanOnePointNarrowerOrLower) {
    const QRectF current(474, 626, 564, 356);
    EXPECT_FALSE(notchShrinking(current, current));
    EXPECT_FALSE(notchShrinking({475, 626, 563, 356}, current));
    EXPECT_TRUE(notchShrinking({475, 626, 562, 356}, current));
    EXPECT_TRUE(notchShrinking({474, 628, 564, 354.5}, current));
    EXPECT_FALSE(notchShrinking({400, 500, 700, 400}, current));
}

TEST(LayoutState, ReadsTheModel) {
    OverlayModel model;
    model.setMode(Mode::idle);
    model.setNudgeVisible(true);
    model.setToast(OverlayToast{"✅", "Hotovo", {}, {}, {}, true, false});
    // Neither hovering nor the mirror is switched on, so companionActive has to come from the open
    // timer and nookOpen from the approval.
    model.setTimerOpen(true);
    model.setApprovalOpen(true);
    model.setNotchScreen(kNotched);
    const LayoutState state = layoutState(model);
    EXPECT_TRUE(state.nudgeVisible);
    EXPECT_TRUE(state.hasToast);
    EXPECT_TRUE(state.toastCompact);
    EXPECT_TRUE(state.companionActive());
    EXPECT_TRUE(state.nookOpen());
    EXPECT_EQ(state.notchScreen, kNotched);
    EXPECT_FALSE(state.mirrorOpen);
}

}  // namespace
}  // namespace velmar::overlay
