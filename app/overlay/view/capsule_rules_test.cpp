/*
 * Pins the sizes, angles and wording of the recording capsule and its nudge as tables of expected
 * values. States, edges and nudge actions run as parameterized suites, and each case feeds several
 * functions at once, since their results have to agree with one another. Layout structs are
 * compared whole through their defaulted equality, so a new field is covered as soon as it is
 * added. Plain doubles in them must match exactly, while QSizeF and QPointF compare with Qt's own
 * tolerance.
 */
#include "app/overlay/view/capsule_rules.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using S = DictationState;
using I = CapsuleIndicator;

struct StatusCase {
    DictationState state;
    // Rows below fill this by position: indicator, bars, amplitude, spacing.
    CapsuleStatus expected;
};

class CapsuleStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The indicator is checked both on its own and inside the layout, so the two functions cannot
// drift apart for a state. The 50 × 16 box is the same one capsuleItems is expected to hand out as
// statusBox.
TEST_P(CapsuleStatusTest, IndicatorAndItsBarsFollowTheState) {
    const auto& c = GetParam();
    EXPECT_EQ(capsuleIndicator(c.state), c.expected.indicator);
    EXPECT_EQ(capsuleStatus(c.state, QSizeF(50, 16)), c.expected);
}

// Six states share the processing row: full box, swing 0.42, no spacing. Nothing forces this list
// to be complete, so a state added to the enum needs a row of its own.
INSTANTIATE_TEST_SUITE_P(
    States, CapsuleStatusTest,
    ::testing::Values(StatusCase{S::recording, {I::liveBars, {50, 16}, 0, 0}},
                      // Success: bars 18 narrower (32 in a 50 box) and calmer, then the checkmark.
                      StatusCase{S::success, {I::successMark, {32, 16}, 0.25, 6}},
                      StatusCase{S::error, {I::errorMark, {0, 0}, 0, 5}},
                      StatusCase{S::idle, {I::processing, {50, 16}, 0.42, 0}},
                      StatusCase{S::arming, {I::processing, {50, 16}, 0.42, 0}},
                      StatusCase{S::finalizingSTT, {I::processing, {50, 16}, 0.42, 0}},
                      StatusCase{S::polishing, {I::processing, {50, 16}, 0.42, 0}},
                      StatusCase{S::inserting, {I::processing, {50, 16}, 0.42, 0}},
                      StatusCase{S::observingCorrections, {I::processing, {50, 16}, 0.42, 0}}));

// A second box size shows that the bars are derived from the box and not fixed at 50 × 16: success
// takes 18 off the width, 70 − 18 = 52, and leaves the height alone. For a width of 12 the same
// sum gives −6, which is expected to stop at 0.
TEST(CapsuleStatusBoxTest, BarsTakeTheBoxTheyAreGiven) {
    EXPECT_EQ(capsuleStatus(S::recording, QSizeF(70, 20)).bars, QSizeF(70, 20));
    EXPECT_EQ(capsuleStatus(S::success, QSizeF(70, 20)).bars, QSizeF(52, 20));
    EXPECT_EQ(capsuleStatus(S::polishing, QSizeF(70, 20)).bars, QSizeF(70, 20));
    // A box too small for the checkmark's room leaves no bars rather than a negative width.
    EXPECT_EQ(capsuleStatus(S::success, QSizeF(12, 16)).bars, QSizeF(0, 16));
}

// One edge of the screen with the results of four functions for it. The angle recurs inside items
// and label, so a row whose three angles differ would describe a capsule with its parts turned
// apart.
struct PlacementCase {
    // Becomes the end of the test's name, so it must be unique in the suite and hold only
    // characters GoogleTest accepts there: letters, digits and underscores.
    const char* name;
    bool vertical;
    bool flipVertical;
    double angle;
    CapsuleItems items;
    CapsuleFrame row;
    CapsuleFrame warning;
    SilentLabelLayout label;
};

class CapsulePlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// capsuleFrame takes no flip flag, which is why both side rows expect the same frames. The flag
// changes only the sign of the angle at the sides.
TEST_P(CapsulePlacementTest, FramesAndAnglesFollowTheEdge) {
    const auto& c = GetParam();
    EXPECT_EQ(capsuleRotation(c.vertical, c.flipVertical), c.angle);
    EXPECT_EQ(capsuleItems(c.vertical, c.flipVertical), c.items);
    EXPECT_EQ(capsuleFrame(false, c.vertical), c.row);
    EXPECT_EQ(capsuleFrame(true, c.vertical), c.warning);
    EXPECT_EQ(silentLabelLayout(c.vertical, c.flipVertical), c.label);
}

// At the sides the frames swap width and height (48 × 17 becomes 17 × 48), but statusBox stays 50
// × 16 because it is measured before turning. Along a horizontal edge the warning's 264 less 12 of
// padding at both ends leaves 240, the label's maximum length; at the sides the label stops at
// 230.
INSTANTIATE_TEST_SUITE_P(
    Edges, CapsulePlacementTest,
    ::testing::Values(
        // Along the top or bottom nothing turns, even with the flag left over from a side.
        PlacementCase{"horizontal", false, false, 0,
                      {{48, 17}, {-2, 1.5}, {50, 16}, {50, 16}, 0, 10},
                      {{144, 30}, 12, 12},
                      {{264, 34}, 12, 12},
                      {std::nullopt, 0, 240}},
        PlacementCase{"horizontalFlipped", false, true, 0,
                      {{48, 17}, {-2, 1.5}, {50, 16}, {50, 16}, 0, 10},
                      {{144, 30}, 12, 12},
                      {{264, 34}, 12, 12},
                      {std::nullopt, 0, 240}},
        PlacementCase{"right", true, false, -90,
                      {{17, 48}, {0, 0}, {50, 16}, {16, 50}, -90, 10},
                      {{30, 144}, 12, 12},
                      {{34, 264}, 12, 12},
                      {QSizeF(15, 230), -90, 230}},
        PlacementCase{"left", true, true, 90,
                      {{17, 48}, {0, 0}, {50, 16}, {16, 50}, 90, 10},
                      {{30, 144}, 12, 12},
                      {{34, 264}, 12, 12},
                      {QSizeF(15, 230), 90, 230}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NudgeCase {
    NudgeAction action;
    // Absent and empty are different values here: an absent hint adds nothing to the name, an
    // empty one still adds the joining space.
    std::optional<QString> hint;
    QString accessibleName;
};

class NudgeHintTest : public ::testing::TestWithParam<NudgeCase> {};

TEST_P(NudgeHintTest, HintAndAccessibleNameFollowTheAction) {
    const auto& c = GetParam();
    const QString text = QStringLiteral("Tohle jste mohli diktovat.");
    EXPECT_EQ(nudgeHint(c.action), c.hint);
    // Feeds the real hint back in, so the name is tested with what nudgeHint returns and not with
    // a copy of it.
    EXPECT_EQ(nudgeAccessibleName(text, nudgeHint(c.action)), c.accessibleName);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, NudgeHintTest,
    ::testing::Values(
        NudgeCase{NudgeAction::dictate, QStringLiteral("Kliknutím začnete diktovat."),
                  QStringLiteral("Tohle jste mohli diktovat. Kliknutím začnete diktovat.")},
        NudgeCase{NudgeAction::openSettings, QStringLiteral("Kliknutím otevřete nastavení."),
                  QStringLiteral("Tohle jste mohli diktovat. Kliknutím otevřete nastavení.")},
        NudgeCase{NudgeAction::openAccount, QStringLiteral("Kliknutím otevřete účet."),
                  QStringLiteral("Tohle jste mohli diktovat. Kliknutím otevřete účet.")},
        // No hint at all, not an empty one: the label is the text alone, without a trailing space.
        NudgeCase{NudgeAction::none, std::nullopt, QStringLiteral("Tohle jste mohli diktovat.")}));

// QString() converts to an optional that holds a value, so the joining branch runs and leaves
// "Text " with its trailing space.
TEST(NudgeAccessibleNameTest, AnEmptyHintStillJoinsWithASpace) {
    EXPECT_EQ(nudgeAccessibleName("Text", QString()), "Text ");
    EXPECT_EQ(nudgeAccessibleName("", std::nullopt), "");
}

// The text gets what the row leaves over: 260 − 2 × 12 padding − 8 spacing − 20 close button =
// 208, and 300 − 52 = 248. Changing one of these parts must change the text width too.
TEST(NudgeHostLayoutTest, WidthByNarrowAndWhatIsLeftForTheText) {
    const NudgeHostLayout narrow = nudgeHostLayout(true);
    const NudgeHostLayout wide = nudgeHostLayout(false);
    // The extra parentheses are needed because braces do not shield commas from the macro, which
    // would otherwise see too many arguments.
    EXPECT_EQ(narrow, (NudgeHostLayout{260, 12, 8, 8, 20, 208, 0.94, 0.25}));
    EXPECT_EQ(wide, (NudgeHostLayout{300, 12, 8, 8, 20, 248, 0.94, 0.25}));
}

}  // namespace
}  // namespace velmar
