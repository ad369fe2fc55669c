/*
 * Checks the idle row rules against tables of worked values, and the priority order also against
 * every combination of flags. Most tables are walked by a loop that names the failing case in its
 * message. Expected structs are filled by position, so reordering the fields of IdleFlags, Timing
 * or RowTransition changes what the tables mean.
 */
#include "app/overlay/view/idle_notch_rules.h"

#include <array>
#include <cmath>

#include <gtest/gtest.h>

namespace velmar::overlayview {
namespace {

// Sets only the two measures the cases vary; a width of 0 stands for a screen without a notch.
NotchScreen screen(double notchWidth, double topHeight) {
    NotchScreen s;
    s.notchWidth = notchWidth;
    s.topHeight = topHeight;
    return s;
}

// The flags are listed in the order IdleFlags declares them, and an empty list leaves them all
// false.
struct ChoiceCase {
    const char* what;
    IdleFlags flags;
    IdleRow row;
};

// Hand-picked overlaps of flags, each with the row that has to win. Ringing without running has a
// case of its own because two flags lead to the timer row.
TEST(IdleNotchRulesTest, TheFirstRowThatAppliesIsShown) {
    // approvalOpen, mirrorOpen, nookOpen, timerRunning, timerRinging, musicPlaying, awakeActive
    const ChoiceCase cases[] = {
        {"nothing", {}, IdleRow::plain},
        {"approval and mirror", {true, true, true, false, false, false, false}, IdleRow::approval},
        {"mirror after the approval closed", {false, true, true, false, false, false, false}, IdleRow::mirror},
        {"approval over everything", {true, false, true, true, true, true, true}, IdleRow::approval},
        {"mirror over a running timer", {false, true, true, true, false, true, true}, IdleRow::mirror},
        {"hovered while the timer runs", {false, false, true, true, false, false, false}, IdleRow::nook},
        {"hovered over music and keep-awake", {false, false, true, false, false, true, true}, IdleRow::nook},
        {"running timer", {false, false, false, true, false, false, false}, IdleRow::timer},
        {"ringing, not running", {false, false, false, false, true, false, false}, IdleRow::timer},
        {"timer over music", {false, false, false, true, false, true, false}, IdleRow::timer},
        {"music once the timer stopped", {false, false, false, false, false, true, false}, IdleRow::nowPlaying},
        {"music over keep-awake", {false, false, false, false, false, true, true}, IdleRow::nowPlaying},
        {"keep-awake alone", {false, false, false, false, false, false, true}, IdleRow::keepAwake},
    };
    // Compares names instead of enum values, which works as long as name() gives each row a
    // different text.
    for (const ChoiceCase& c : cases) EXPECT_EQ(name(idleRow(c.flags)), name(c.row)) << c.what;
}

// Over every combination of the seven flags: a flag of a row below the chosen one never changes
// the choice, and clearing the flag that chose the row always does.
TEST(IdleNotchRulesTest, LowerRowsNeverDisplaceAHigherOne) {
    using Member = bool IdleFlags::*;
    // Each flag with the row it asks for, highest first.
    const std::array<std::pair<Member, IdleRow>, 7> flags{{{&IdleFlags::approvalOpen, IdleRow::approval},
                                                            {&IdleFlags::mirrorOpen, IdleRow::mirror},
                                                            {&IdleFlags::nookOpen, IdleRow::nook},
                                                            {&IdleFlags::timerRunning, IdleRow::timer},
                                                            {&IdleFlags::timerRinging, IdleRow::timer},
                                                            {&IdleFlags::musicPlaying, IdleRow::nowPlaying},
                                                            {&IdleFlags::awakeActive, IdleRow::keepAwake}}};
    // Each number from 0 to 127 is one combination, bit i standing for flags[i]. For example 40 =
    // 8 + 32 sets timerRunning and musicPlaying, so the timer row is expected.
    for (int bits = 0; bits < 128; ++bits) {
        IdleFlags f;
        // Stays -1 when no flag is set, which is the case for the plain row.
        int highest = -1;
        for (int i = 0; i < 7; ++i) {
            f.*flags[i].first = (bits >> i) & 1;
            // Since the table runs from the highest row down, the first flag found set is the one
            // that decides; later ones must not overwrite it.
            if (highest < 0 && f.*flags[i].first) highest = i;
        }
        const IdleRow row = idleRow(f);
        SCOPED_TRACE(testing::Message() << "flags " << bits);
        EXPECT_EQ(row, highest < 0 ? IdleRow::plain : flags[highest].second);
        // Flips each flag below the deciding one, on or off, and expects the same row. The test on
        // highest skips the combination without flags, where setting any flag would rightly change
        // the row. With timerRunning deciding, timerRinging is flipped too and still leads to the
        // timer.
        for (int i = highest + 1; highest >= 0 && i < 7; ++i) {
            IdleFlags toggled = f;
            toggled.*flags[i].first = !(f.*flags[i].first);
            EXPECT_EQ(idleRow(toggled), row) << "flag " << i;
        }
    }
}

// One screen and the sizes it must give. The two rows with 50-wide ears share a field because
// their sizes are equal.
struct GeometryCase {
    double notchWidth;
    double topHeight;
    double approvalWidth;
    QSizeF timer;
    QSizeF earRow;  // now playing and keep-awake
    QSizeF mirror;
    double mirrorSpacer;
    QSizeF plain;
};

// The widths 278 and 300 lie at and beyond the point where the approval panel outgrows its floor
// of 518: 278 + 240 is exactly 518, 300 + 240 is 540. The two screens without a notch differ only
// in topHeight, which shows that it has no influence there.
TEST(IdleNotchRulesTest, RowSizesFollowTheScreen) {
    const GeometryCase cases[] = {
        // No notch: a 10-pt gap, 28 high, no side padding; the mirror has no spacer.
        {0, 24, 518, {114, 28}, {110, 28}, {494, 278}, 0, {108, 28}},
        {0, 0, 518, {114, 28}, {110, 28}, {494, 278}, 0, {108, 28}},
        // With a notch: the housing's width and height, 9 on each side.
        {200, 32, 518, {322, 32}, {318, 32}, {512, 310}, 32, {218, 32}},
        {278, 38, 518, {400, 38}, {396, 38}, {512, 316}, 38, {296, 38}},
        {300, 38, 540, {422, 38}, {418, 38}, {512, 316}, 38, {318, 38}},
    };
    for (const GeometryCase& c : cases) {
        const NotchScreen s = screen(c.notchWidth, c.topHeight);
        SCOPED_TRACE(testing::Message() << c.notchWidth << " x " << c.topHeight);
        // Exact comparison is fine here, as the inputs and results are whole numbers that a double
        // holds without rounding.
        EXPECT_EQ(approvalPanelWidth(s), c.approvalWidth);
        EXPECT_EQ(idleRowSize(IdleRow::timer, s), c.timer);
        // On the 200 x 32 screen: 2 * 50 + 200 + 2 * 9 = 318.
        EXPECT_EQ(idleRowSize(IdleRow::nowPlaying, s), c.earRow);
        EXPECT_EQ(idleRowSize(IdleRow::keepAwake, s), c.earRow);
        // On the 200 x 32 screen: 494 + 2 * 9 = 512 wide and 32 + 278 = 310 high.
        EXPECT_EQ(idleRowSize(IdleRow::mirror, s), c.mirror);
        EXPECT_EQ(mirrorSpacerHeight(s), c.mirrorSpacer);
        EXPECT_EQ(idleRowSize(IdleRow::plain, s), c.plain);
        // The panels that size themselves from what they hold.
        EXPECT_FALSE(idleRowSize(IdleRow::approval, s));
        EXPECT_FALSE(idleRowSize(IdleRow::nook, s));
    }
}

// Lists all seven rows, so the zero widths are checked as well as the ears.
TEST(IdleNotchRulesTest, EarWidthsByRow) {
    const std::pair<IdleRow, double> cases[] = {
        {IdleRow::timer, 52}, {IdleRow::nowPlaying, 50}, {IdleRow::keepAwake, 50},
        {IdleRow::approval, 0}, {IdleRow::mirror, 0},    {IdleRow::nook, 0},      {IdleRow::plain, 0},
    };
    for (const auto& [row, width] : cases) {
        EXPECT_EQ(idleEarWidth(row), width) << name(row).toStdString();
        // Ties the two functions together: a row counts as an ear row exactly when its ears have a
        // width.
        EXPECT_EQ(isEarRow(row), width > 0) << name(row).toStdString();
    }
}

// A started second counts as whole: 61.2 shows 62 seconds, and 0.2 still shows one. Negative time
// stops at zero, minutes run on past 59 without an hours field, and ringing overrides any
// remaining time.
TEST(IdleNotchRulesTest, ClockCountsUpToTheWholeSecondAndSaysTimeWhileRinging) {
    const struct {
        double remaining;
        bool ringing;
        const char* text;
    } cases[] = {
        {61.2, false, "01:02"}, {60, false, "01:00"},  {59.01, false, "01:00"}, {0.2, false, "00:01"},
        {0, false, "00:00"},    {-3, false, "00:00"},  {900, false, "15:00"},   {3600, false, "60:00"},
        {61.2, true, "Čas!"},   {0, true, "Čas!"},
    };
    for (const auto& c : cases) {
        // The alert word has a letter outside ASCII, so the expected text is decoded as UTF-8.
        EXPECT_EQ(timerClockText(c.remaining, c.ringing), QString::fromUtf8(c.text)) << c.remaining << " " << c.ringing;
    }
}

// 0.02 is the point where the stub takes over: 360 * 0.02 = 7.2, and 0.01 and 0 give the same. The
// tolerance absorbs the rounding of such fractions in binary.
TEST(IdleNotchRulesTest, ArcRunsTheRemainingFractionWithAStubAtLeast) {
    const std::pair<double, double> cases[] = {{1, 360}, {0.5, 180}, {0.25, 90}, {0.02, 7.2}, {0.01, 7.2}, {0, 7.2}};
    for (const auto& [progress, degrees] : cases) EXPECT_NEAR(timerArcDegrees(progress), degrees, 1e-9) << progress;
}

// Compares whole transitions, so a field set by mistake fails too. The spring entry therefore
// lists duration 0 and the easeOut curve, the defaults that a spring leaves untouched.
TEST(IdleNotchRulesTest, EachRowComesAndGoesItsOwnWay) {
    using Curve = Timing::Curve;
    using Effect = RowTransition::Effect;
    using Kind = Timing::Kind;
    // An untouched Timing: the ear rows and the plain row must not bring timings of their own.
    const Timing none;
    const struct {
        IdleRow row;
        RowTransition expected;
    } cases[] = {
        {IdleRow::approval,
         {Effect::fade, 1, {Kind::ease, 0.1, 0.25, Curve::easeOut, 0, 0}, {Kind::ease, 0, 0.12, Curve::easeIn, 0, 0}, false}},
        {IdleRow::mirror,
         {Effect::fadeScale, 0.85, {Kind::spring, 0.06, 0, Curve::easeOut, 0.45, 0.82},
          {Kind::ease, 0, 0.14, Curve::easeIn, 0, 0}, false}},
        {IdleRow::nook,
         {Effect::reveal, 1, {Kind::ease, 0.1, 0.28, Curve::easeOut, 0, 0}, {Kind::ease, 0, 0.12, Curve::easeIn, 0, 0}, false}},
        {IdleRow::timer, {Effect::fade, 1, none, none, true}},
        {IdleRow::nowPlaying, {Effect::fade, 1, none, none, true}},
        {IdleRow::keepAwake, {Effect::fade, 1, none, none, true}},
        {IdleRow::plain, {Effect::none, 1, none, none, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(rowTransition(c.row), c.expected) << name(c.row).toStdString();
}

// Covers each source of the timing in turn: the notch's spring, the controller's spring, its
// easing, and no animation.
TEST(IdleNotchRulesTest, EarRowsMoveWithTheAnimationOfTheChange) {
    using Kind = Timing::Kind;
    // Differs from the controller's 0.32 and 0.8 in both values, so the results below show which
    // spring was taken.
    const Spring notch{0.38, 0.88};
    // The notch layout's spring wins over the controller's when the change key changes too.
    const Timing keyed = accompanyingTiming(true, OverlayAnimation::spring(0.32, 0.8), notch);
    EXPECT_EQ(keyed.kind, Kind::spring);
    EXPECT_EQ(keyed.response, 0.38);
    EXPECT_EQ(keyed.dampingFraction, 0.88);
    const Timing controllers = accompanyingTiming(false, OverlayAnimation::spring(0.32, 0.8), notch);
    EXPECT_EQ(controllers.kind, Kind::spring);
    EXPECT_EQ(controllers.response, 0.32);
    EXPECT_EQ(controllers.dampingFraction, 0.8);
    // The curve has to come through as easeInOut, since a default Timing would say easeOut.
    const Timing eased = accompanyingTiming(false, OverlayAnimation::easeInOut(0.3), notch);
    EXPECT_EQ(eased.kind, Kind::ease);
    EXPECT_EQ(eased.duration, 0.3);
    EXPECT_EQ(eased.curve, Timing::Curve::easeInOut);
    // A change made without an animation jumps.
    EXPECT_EQ(accompanyingTiming(false, OverlayAnimation{}, notch).kind, Kind::none);
}

}  // namespace
}  // namespace velmar::overlayview
