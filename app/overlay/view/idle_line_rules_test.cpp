/*
 * Checks the idle line's rules against literal values: small truth tables for the yes/no and
 * opacity rules, a parameterized suite for what the three buttons show, and worked rectangles and
 * points for the layout. The expected numbers are written out and not computed from the constants
 * in the code, so changing a face size or gap makes the geometry cases fail until they are updated
 * too. Several cases depend on the array order timer, mirror, keep-awake.
 */
#include "app/overlay/view/idle_line_rules.h"

#include <gtest/gtest.h>

namespace velmar::idleline {
namespace {

TEST(IdleLineRulesTest, FaceSizesAndGlyphsFollowTheLayout) {
    EXPECT_EQ(faceSide(false), 28);
    EXPECT_EQ(faceSide(true), 20);
    EXPECT_EQ(glyphPointSize(false), 12);
    EXPECT_EQ(glyphPointSize(true), 9.5);
}

// Lists all eight combinations of the three flags. The order of precedence shows in the rows with
// several set: active gives 0.32 even when hovered, and the notch matters only when both other
// flags are off.
TEST(IdleLineRulesTest, HighlightByActiveHoveredAndLayout) {
    const struct {
        bool active;
        bool hovered;
        bool notch;
        double opacity;
    } cases[] = {
        {true, true, false, 0.32},  {true, false, false, 0.32}, {true, true, true, 0.32},
        {true, false, true, 0.32},  {false, true, false, 0.18}, {false, true, true, 0.18},
        {false, false, false, 0.0}, {false, false, true, 0.10},
    };
    for (const auto& c : cases) {
        // Exact comparison works here because the function returns its literals without
        // arithmetic. The three flags are streamed so a failure names its row.
        EXPECT_EQ(highlightOpacity(c.active, c.hovered, c.notch), c.opacity)
            << c.active << c.hovered << c.notch;
    }
}

TEST(IdleLineRulesTest, BackdropOnlyFloating) {
    EXPECT_TRUE(backdropShown(true, false));
    EXPECT_FALSE(backdropShown(true, true));
    EXPECT_FALSE(backdropShown(false, false));
    EXPECT_FALSE(backdropShown(false, true));
}

TEST(IdleLineRulesTest, RingKeepsAStubAndNeverPassesTheFullCircle) {
    const struct {
        double progress;
        double degrees;
    } cases[] = {{0, 7.2}, {0.01, 7.2}, {0.02, 7.2}, {0.25, 90}, {0.5, 180}, {1, 360}, {1.4, 360}, {-0.3, 7.2}};
    for (const auto& c : cases) EXPECT_NEAR(ringDegrees(c.progress), c.degrees, 1e-9) << c.progress;
}

// One state of the model and what the three buttons should show for it; each array is indexed like
// the result of buttons.
struct ButtonsCase {
    const char* name;
    // Filled with designated initializers in the rows, which must follow the declaration order of
    // ButtonInputs; fields left out keep their defaults.
    ButtonInputs in;
    // Timer, mirror, keep-awake.
    std::array<QString, 3> symbols;
    // Empty means no ring at all, while 0.0 means a ring at its start, so the two are not
    // interchangeable in a row.
    std::optional<double> timerProgress;
    std::array<bool, 3> active;
    std::array<bool, 3> hovered;
    std::array<QString, 3> names;
};

class IdleLineButtonsTest : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(IdleLineButtonsTest, FacesLabelsAndHoverFollowTheModel) {
    const ButtonsCase& c = GetParam();
    const auto all = buttons(c.in);
    for (int i = 0; i < 3; ++i) {
        const Button& b = all[std::size_t(i)];
        // Adds the button's index to a failure message, as the checks in the loop read alike for
        // all three.
        SCOPED_TRACE(i);
        EXPECT_EQ(b.symbol, c.symbols[std::size_t(i)]);
        EXPECT_EQ(b.active, c.active[std::size_t(i)]);
        EXPECT_EQ(b.hovered, c.hovered[std::size_t(i)]);
        EXPECT_EQ(b.accessibleName, c.names[std::size_t(i)]);
        // The tooltip index must equal the array position, or a hover would be reported for a
        // neighbouring button.
        EXPECT_EQ(b.hoverIndex, i);
    }
    // Progress belongs to the timer alone; the other two must hold no value, not merely 0.
    EXPECT_EQ(all[0].progress, c.timerProgress);
    EXPECT_FALSE(all[1].progress.has_value());
    EXPECT_FALSE(all[2].progress.has_value());
}

// The look with no companion in use. Rows reuse these values wherever an input should leave
// symbols or names alone, so a change to the resting look is made here, though rows that spell out
// all three strings need it as well.
const std::array<QString, 3> kRestSymbols{"timer", "video", "cup.and.saucer"};
const std::array<QString, 3> kRestNames{"Časovač", "Zrcátko, náhled kamery", "Nespi, počítač nepůjde spát"};

// Each row moves one companion or one hover flag away from rest, so a failure points at a single
// input. A running timer changes its name and ring but does not light the face; that takes
// timerOpen or timerRinging. The mirror and keep-awake change symbol, name and light together.
INSTANTIATE_TEST_SUITE_P(
    States, IdleLineButtonsTest,
    ::testing::Values(
        ButtonsCase{"rest", {}, kRestSymbols, std::nullopt, {false, false, false}, {false, false, false}, kRestNames},
        // Progress shows only while the timer runs, whatever it last was.
        ButtonsCase{"stoppedTimerKeepsNoRing", {.timerProgress = 0.6}, kRestSymbols, std::nullopt,
                    {false, false, false}, {false, false, false}, kRestNames},
        ButtonsCase{"timerRunning", {.timerRunning = true, .timerProgress = 0.4}, kRestSymbols, 0.4,
                    {false, false, false}, {false, false, false},
                    {"Časovač běží", "Zrcátko, náhled kamery", "Nespi, počítač nepůjde spát"}},
        ButtonsCase{"timerJustStarted", {.timerRunning = true, .timerProgress = 0}, kRestSymbols, 0.0,
                    {false, false, false}, {false, false, false},
                    {"Časovač běží", "Zrcátko, náhled kamery", "Nespi, počítač nepůjde spát"}},
        ButtonsCase{"timerOpen", {.timerOpen = true}, kRestSymbols, std::nullopt, {true, false, false},
                    {false, false, false}, kRestNames},
        ButtonsCase{"timerRinging", {.timerRinging = true}, kRestSymbols, std::nullopt, {true, false, false},
                    {false, false, false}, kRestNames},
        ButtonsCase{"mirrorOpen", {.mirrorOpen = true}, {"timer", "video.fill", "cup.and.saucer"}, std::nullopt,
                    {false, true, false}, {false, false, false},
                    {"Časovač", "Zavřít zrcátko", "Nespi, počítač nepůjde spát"}},
        ButtonsCase{"awakeActive", {.awakeActive = true}, {"timer", "video", "cup.and.saucer.fill"}, std::nullopt,
                    {false, false, true}, {false, false, false},
                    {"Časovač", "Zrcátko, náhled kamery", "Nespi je zapnuté, kliknutím ho vypnete"}},
        // Each hover flag lights its own button only.
        ButtonsCase{"hoverTimer", {.hoverDictate = true}, kRestSymbols, std::nullopt, {false, false, false},
                    {true, false, false}, kRestNames},
        ButtonsCase{"hoverMirror", {.hoverInsert = true}, kRestSymbols, std::nullopt, {false, false, false},
                    {false, true, false}, kRestNames},
        ButtonsCase{"hoverAwake", {.hoverAwake = true}, kRestSymbols, std::nullopt, {false, false, false},
                    {false, false, true}, kRestNames}),
    [](const auto& info) { return std::string(info.param.name); });

// These traits are constants in buttons and do not depend on the inputs, so default inputs are
// enough to check them.
TEST(IdleLineRulesTest, ButtonsFixedTraits) {
    const auto all = buttons({});
    EXPECT_EQ(all[0].action, ButtonAction::timerClick);
    EXPECT_EQ(all[1].action, ButtonAction::mirrorClick);
    EXPECT_EQ(all[2].action, ButtonAction::awakeClick);
    // Only the timer draws its own disc; the other two share the pair's capsule.
    EXPECT_TRUE(all[0].backdrop);
    // A disc of their own here would be drawn on top of the capsule that pairFrame describes.
    EXPECT_FALSE(all[1].backdrop);
    EXPECT_FALSE(all[2].backdrop);
    // How each reports to the model's button hover: timer, neither, awake.
    EXPECT_TRUE(all[0].hoverTimer);
    // The two report flags are never both set; the mirror has neither and is known by its
    // hoverIndex alone.
    EXPECT_FALSE(all[0].hoverAwake);
    EXPECT_FALSE(all[1].hoverTimer);
    EXPECT_FALSE(all[1].hoverAwake);
    EXPECT_FALSE(all[2].hoverTimer);
    EXPECT_TRUE(all[2].hoverAwake);
    EXPECT_FALSE(all[0].hasMenu);
    EXPECT_FALSE(all[1].hasMenu);
    EXPECT_TRUE(all[2].hasMenu);
}

// All four combinations: either reason is enough, so a companion in use keeps the buttons out
// after the pointer has left.
TEST(IdleLineRulesTest, ButtonsShowWhileHoveredOrACompanionIsInUse) {
    EXPECT_FALSE(buttonsShown(false, false));
    EXPECT_TRUE(buttonsShown(true, false));
    EXPECT_TRUE(buttonsShown(false, true));
    EXPECT_TRUE(buttonsShown(true, true));
}

// Along the edge the faces start at 6, then 6 + 28 + 4 = 38, then 38 + 28 = 66. The pair spans the
// last two, 38 to 94, which is 56 long. The vertical row holds the same numbers with x and y
// swapped.
TEST(IdleLineRulesTest, ButtonFramesMatchTheHoverZone) {
    const struct {
        bool vertical;
        std::array<QRectF, 3> frames;
        QRectF pair;
    } cases[] = {
        {false, {QRectF(6, 6, 28, 28), QRectF(38, 6, 28, 28), QRectF(66, 6, 28, 28)}, QRectF(38, 6, 56, 28)},
        {true, {QRectF(6, 6, 28, 28), QRectF(6, 38, 28, 28), QRectF(6, 66, 28, 28)}, QRectF(6, 38, 28, 56)},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(buttonFrame(i, c.vertical), c.frames[std::size_t(i)]) << i << c.vertical;
        EXPECT_EQ(pairFrame(c.vertical), c.pair) << c.vertical;
        // 6 of padding beyond the last button fills the 100 × 40 zone exactly.
        const QRectF last = buttonFrame(2, c.vertical);
        // Reads the far edge on the long axis: 66 + 28 + 6 = 100. A wider face or gap would push
        // the last button out of the zone.
        EXPECT_EQ((c.vertical ? last.bottom() : last.right()) + kButtonsPadding, 100);
    }
}

TEST(IdleLineRulesTest, AwakeDotFloatsPastTheLinesEndWithAGap) {
    // Horizontal line 56 × 6: the dot from 60 to 65, centred across.
    EXPECT_EQ(awakeDotFrame(false), QRectF(60, 0.5, 5, 5));
    // Vertical line 6 × 56: 4 below its lower end.
    EXPECT_EQ(awakeDotFrame(true), QRectF(0.5, 60, 5, 5));
}

// The area runs from 0 to 1440 and from 30 to 900. On the right, 1400 + 140 passes 1440, so the
// menu ends at the pointer and starts at 1260; at the bottom, 880 + 100 passes 900, giving 780. In
// exactFit both far edges land on the limit, 1440 and 900, which still counts as fitting.
TEST(IdleLineRulesTest, MenuOpensBesideThePointerAndStaysOnScreen) {
    const QRectF area(0, 30, 1440, 870);  // below a 30-pt bar
    const QSizeF menu(140, 100);
    const struct {
        const char* name;
        QPointF pointer;
        QPointF origin;
    } cases[] = {
        {"roomBelowRight", {700, 400}, {700, 400}},
        {"rightEdgeFlipsLeft", {1400, 400}, {1260, 400}},
        {"bottomEdgeFlipsUp", {700, 880}, {700, 780}},
        {"corner", {1400, 880}, {1260, 780}},
        {"exactFit", {1300, 800}, {1300, 800}},
        // A pointer above the usable area (on the bar) still puts the menu inside.
        {"aboveTheArea", {700, 10}, {700, 30}},
    };
    // The calls after this loop test the limits. A height of 1000 at y 500 flips to −500 and is
    // then raised to 30. On the second screen the right edge is 1440 + 1600 = 3040, so 2990 flips
    // to 2850, which shows that the area's own origin is respected.
    for (const auto& c : cases) EXPECT_EQ(menuOrigin(c.pointer, menu, area), c.origin) << c.name;
    // Too tall to fit either way: kept inside, its top edge at the area's top.
    EXPECT_EQ(menuOrigin({700, 500}, QSizeF(140, 1000), area), QPointF(700, 30));
    // A second screen to the right of the first.
    EXPECT_EQ(menuOrigin({2990, 1000}, menu, QRectF(1440, 0, 1600, 1200)), QPointF(2850, 1000));
}

}  // namespace
}  // namespace velmar::idleline
