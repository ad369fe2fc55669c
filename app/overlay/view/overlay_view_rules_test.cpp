/*
 * Pins the overlay's view rules to literal tables: notch geometry and row sizes, branch choice,
 * corner radius, change key, spring, state mark, outline and floating frames. The rules are free
 * functions called on plain values, so the tests share no fixture or state and can run in any
 * order. The larger tables loop over braced rows, with a scoped trace to name the failing one.
 * Expected numbers are written out rather than computed, so a changed constant in the rules shows
 * up here.
 */
#include "app/overlay/view/overlay_view_rules.h"

#include <gtest/gtest.h>

namespace velmar::overlayview {
namespace {

// A notchWidth of 0 makes a screen without a notch: the rows that pass 0 expect hasNotch to be
// false.
NotchScreen screen(double notchWidth, double topHeight) {
    NotchScreen s;
    s.notchWidth = notchWidth;
    s.topHeight = topHeight;
    return s;
}

// The rows fill these fields by position, so moving a field means editing each row. The inner
// braces follow NotchGeometry's own order, from hasNotch to spacerHeight.
struct GeometryCase {
    double notchWidth;
    double topHeight;
    NotchGeometry expected;
    QSizeF recording;
    QSizeF handsFree;
    QSizeF silent;
    QSizeF plain;
};

// A dictation row is two ears, the gap and both side paddings wide. Without a notch that is 2 * 50
// + 10 = 110 when recording, 2 * 66 + 10 = 142 hands-free and 2 * 92 + 10 = 194 when silent; a
// 200-wide notch gives 2 * 50 + 200 + 2 * 9 = 318. The plain size has no ears: 200 + 18 = 218 with
// that notch, but a width of its own, 108, without one.
TEST(OverlayViewRulesTest, NotchGeometryAndRowSizesFollowTheScreen) {
    const GeometryCase cases[] = {
        // No notch: a pill 5 below the menu bar, no side padding, a 10-pt gap.
        {0, 24, {false, 10, 28, 0, 0, 29}, {110, 28}, {142, 28}, {194, 28}, {108, 28}},
        {0, 22, {false, 10, 28, 0, 0, 27}, {110, 28}, {142, 28}, {194, 28}, {108, 28}},
        // A menu bar so low that the body would not come below it: no spacer.
        {0, -5, {false, 10, 28, 0, 0, 0}, {110, 28}, {142, 28}, {194, 28}, {108, 28}},
        {0, -8, {false, 10, 28, 0, 0, 0}, {110, 28}, {142, 28}, {194, 28}, {108, 28}},
        // A hardware notch: the gap is the housing, the rows its height, 9 on each side.
        {200, 32, {true, 200, 32, 9, 9, 0}, {318, 32}, {350, 32}, {402, 32}, {218, 32}},
        {185, 38, {true, 185, 38, 9, 9, 0}, {303, 38}, {335, 38}, {387, 38}, {203, 38}},
    };
    for (const auto& c : cases) {
        const NotchScreen s = screen(c.notchWidth, c.topHeight);
        SCOPED_TRACE(testing::Message() << c.notchWidth << " x " << c.topHeight);
        // Without a notch the spacer is topHeight + 5, held at 0 from below: 24 gives 29, while -5
        // and -8 both give 0. With a notch there is no spacer and topHeight becomes the row
        // height.
        EXPECT_EQ(notchGeometry(s), c.expected);
        EXPECT_EQ(recordingRowSize(s, false), c.recording);
        EXPECT_EQ(recordingRowSize(s, true), c.handsFree);
        EXPECT_EQ(silentRowSize(s), c.silent);
        EXPECT_EQ(plainNotchSize(s), c.plain);
    }
}

// The silent warning wins over hands-free, so both flags together still give 92.
TEST(OverlayViewRulesTest, EarWidths) {
    EXPECT_EQ(earWidth(false, false), 50);
    EXPECT_EQ(earWidth(true, false), 66);
    EXPECT_EQ(earWidth(false, true), 92);
    EXPECT_EQ(earWidth(true, true), 92);
}

// One row feeds both branch functions, though they take different flags: `moving` goes to the
// floating one alone, `silentWarning` to the notch one alone.
struct BranchCase {
    Mode mode;
    bool nudgeVisible;
    bool hasToast;
    bool silentWarning;
    bool moving;
    NotchBranch notch;
    FloatingBranch floating;
};

// Mode decides first: active and card ignore the nudge and the toast, so active with both up still
// gives recordingRow and capsule. In idle, `moving` matters only when no nudge is up, turning
// idleIndicator into dragPlaceholder. A silent microphone changes the notch body's row but leaves
// the floating capsule as it is.
TEST(OverlayViewRulesTest, BranchByMode) {
    using N = NotchBranch;
    using F = FloatingBranch;
    const BranchCase cases[] = {
        {Mode::idle, false, false, false, false, N::idleRows, F::idleIndicator},
        {Mode::idle, false, false, false, true, N::idleRows, F::dragPlaceholder},
        // A toast shows only while the nudge area is up; it wins over the nudge.
        {Mode::idle, false, true, false, false, N::idleRows, F::idleIndicator},
        {Mode::idle, true, true, false, false, N::toast, F::toast},
        {Mode::idle, true, true, false, true, N::toast, F::toast},
        {Mode::idle, true, false, false, false, N::nudge, F::nudge},
        {Mode::idle, true, false, false, true, N::nudge, F::nudge},
        // The silent microphone counts in mode active only.
        {Mode::idle, false, false, true, false, N::idleRows, F::idleIndicator},
        {Mode::active, false, false, false, false, N::recordingRow, F::capsule},
        {Mode::active, true, true, false, true, N::recordingRow, F::capsule},
        {Mode::active, false, false, true, false, N::silentRow, F::capsule},
        {Mode::card, false, false, false, false, N::card, F::card},
        {Mode::card, true, true, true, true, N::card, F::card},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << c.nudgeVisible << c.hasToast << c.silentWarning << c.moving);
        EXPECT_EQ(notchBranch(c.mode, c.nudgeVisible, c.hasToast, c.silentWarning), c.notch);
        EXPECT_EQ(floatingBranch(c.mode, c.nudgeVisible, c.hasToast, c.moving), c.floating);
    }
}

// `mirrorOpen` bears on the radius alone; notchExpanded does not take it.
struct RadiusCase {
    Mode mode;
    bool mirrorOpen;
    bool nudgeVisible;
    bool nookOpen;
    bool hasNotch;
    bool expanded;
    double radius;
};

// Collapsed, the radius is 13 with a notch and 14 without. Expanded it is 22, except in idle with
// the mirror open and no nudge, where it is 16. The nook opens the body in idle but not in active,
// while a nudge opens it in both.
TEST(OverlayViewRulesTest, ExpandedAndCornerRadius) {
    const RadiusCase cases[] = {
        {Mode::idle, false, false, false, true, false, 13},
        {Mode::idle, false, false, false, false, false, 14},
        {Mode::idle, true, false, true, true, true, 16},  // the mirror open
        {Mode::idle, true, true, true, false, true, 22},  // the mirror open under a nudge
        {Mode::idle, false, true, false, true, true, 22},
        {Mode::idle, false, false, true, false, true, 22},  // the nook under the pointer
        {Mode::card, false, false, false, true, true, 22},
        {Mode::card, true, false, true, false, true, 22},
        // Mode active never opens with the pointer.
        {Mode::active, false, false, true, true, false, 13},
        {Mode::active, false, false, true, false, false, 14},
        {Mode::active, true, false, true, false, false, 14},
        {Mode::active, false, true, false, false, true, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << c.mirrorOpen << c.nudgeVisible << c.nookOpen << c.hasNotch);
        EXPECT_EQ(notchExpanded(c.mode, c.nudgeVisible, c.nookOpen), c.expanded);
        EXPECT_EQ(notchCornerRadius(c.mode, c.mirrorOpen, c.nudgeVisible, c.nookOpen, c.hasNotch), c.radius);
    }
}

// The key joins the eight values with `|` in the order of ChangeKeyInputs, mode first and state
// last. A value left out would let its change pass without a new key, so the second half flips one
// field at a time against a common base.
TEST(OverlayViewRulesTest, ChangeKeyWritesEveryValue) {
    EXPECT_EQ(notchChangeKey({}), "idle|false|false|false|false|false|false|idle");
    EXPECT_EQ(notchChangeKey({Mode::active, true, true, true, true, true, true, DictationState::finalizingSTT}),
              "active|true|true|true|true|true|true|finalizingSTT");
    // Any one value changes the key.
    const ChangeKeyInputs base{Mode::card, false, false, false, false, false, false, DictationState::success};
    // One copy of the base per field, indexed in field order. A ninth field needs a ninth copy and
    // its own line below to be covered.
    std::vector<ChangeKeyInputs> variants(8, base);
    variants[0].mode = Mode::idle;
    variants[1].nookOpen = true;
    variants[2].musicPlaying = true;
    variants[3].timerActive = true;
    variants[4].silentWarning = true;
    variants[5].handsFree = true;
    variants[6].nudgeVisible = true;
    variants[7].state = DictationState::error;
    // Variants are compared with the base, not with one another; the printed index tells which
    // field failed to change the key.
    for (size_t i = 0; i < variants.size(); ++i) EXPECT_NE(notchChangeKey(variants[i]), notchChangeKey(base)) << i;
}

// The spring follows `nookOpen` in active too: it gets the open spring there, although
// notchExpanded is false for the same inputs. Card gets it without the nook.
TEST(OverlayViewRulesTest, SpringOpensSofterThanItCloses) {
    const Spring open{0.5, 0.7};
    const Spring closed{0.38, 0.88};
    EXPECT_EQ(notchSpring(Mode::card, false), open);
    EXPECT_EQ(notchSpring(Mode::idle, true), open);
    EXPECT_EQ(notchSpring(Mode::active, true), open);
    EXPECT_EQ(notchSpring(Mode::idle, false), closed);
    EXPECT_EQ(notchSpring(Mode::active, false), closed);
}

// Recording, success and error have marks of their own; the other six states listed share
// processingBars, idle included.
TEST(OverlayViewRulesTest, StateMarkAndFinishButton) {
    const struct {
        DictationState state;
        StateMark mark;
    } cases[] = {
        {DictationState::recording, StateMark::liveBars},
        {DictationState::success, StateMark::checkmark},
        {DictationState::error, StateMark::errorDot},
        {DictationState::idle, StateMark::processingBars},
        {DictationState::arming, StateMark::processingBars},
        {DictationState::finalizingSTT, StateMark::processingBars},
        {DictationState::polishing, StateMark::processingBars},
        {DictationState::inserting, StateMark::processingBars},
        {DictationState::observingCorrections, StateMark::processingBars},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stateMark(c.state), c.mark) << rawValue(c.state);
        // The finish button belongs to hands-free recording only.
        EXPECT_EQ(finishButtonShown(true, c.state), c.state == DictationState::recording) << rawValue(c.state);
        EXPECT_FALSE(finishButtonShown(false, c.state)) << rawValue(c.state);
    }
}

// An open mirror removes the outline in idle alone; active and card keep it. The loop then shows
// that a notch rules the outline out in these three modes, whatever the mirror does.
TEST(OverlayViewRulesTest, OutlineOnlyWithoutANotchAndNotOverTheIdleMirror) {
    EXPECT_TRUE(notchOutlineShown(false, Mode::idle, false));
    EXPECT_FALSE(notchOutlineShown(false, Mode::idle, true));
    EXPECT_TRUE(notchOutlineShown(false, Mode::active, true));
    EXPECT_TRUE(notchOutlineShown(false, Mode::card, true));
    for (Mode mode : {Mode::idle, Mode::active, Mode::card}) {
        EXPECT_FALSE(notchOutlineShown(true, mode, false));
        EXPECT_FALSE(notchOutlineShown(true, mode, true));
    }
}

// Each function is asked for both placements, so 96 x 22 must come back as 22 x 96. The two line
// sizes stay smaller than their frames either way.
TEST(OverlayViewRulesTest, FloatingFramesSwapWhenVertical) {
    EXPECT_EQ(dragPlaceholderSize(false), QSizeF(96, 22));
    EXPECT_EQ(dragPlaceholderSize(true), QSizeF(22, 96));
    EXPECT_EQ(dragLineSize(false), QSizeF(76, 8));
    EXPECT_EQ(dragLineSize(true), QSizeF(8, 76));
    EXPECT_EQ(idleIndicatorSize(false), QSizeF(100, 40));
    EXPECT_EQ(idleIndicatorSize(true), QSizeF(40, 100));
    EXPECT_EQ(idleLineSize(false), QSizeF(56, 6));
    EXPECT_EQ(idleLineSize(true), QSizeF(6, 56));
}

}  // namespace
}  // namespace velmar::overlayview
