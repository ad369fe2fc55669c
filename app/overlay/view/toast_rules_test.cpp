/*
 * Pins the toast rules to literal expectations: the countdown share, sizes and margins, both card
 * layouts, the pill and button looks, the SVG path and the accessible name. Where many inputs
 * share one check, a case struct holds input and expected result, a TEST_P body compares them, and
 * the instantiation after it lists the rows. The expected numbers do not come from the rules' own
 * constants, so a deliberate change of size or spacing has to be made here too.
 */
#include "app/overlay/view/toast_rules.h"

#include <cmath>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

// The name becomes the suffix of the test's name, so it must be unique within the list and hold
// only letters, digits and underscores.
struct FractionCase {
    const char* name;
    std::optional<milliseconds> endFromNow;  // none: frozen
    double frozen;
    double life;
    double fraction;
};

class ToastCountdownFraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(ToastCountdownFraction, TimeLeftOverLifeOrTheFrozenShare) {
    const auto& c = GetParam();
    // A fixed moment instead of the real clock: the rule takes the time as an argument, so the
    // time left is exactly endFromNow.
    const Clock::time_point now{std::chrono::seconds(800'000'000)};
    std::optional<Clock::time_point> end;
    if (c.endFromNow) end = now + *c.endFromNow;
    EXPECT_DOUBLE_EQ(toastCountdownFraction(end, now, c.frozen, c.life), c.fraction);
}

// Rows with an end carry a frozen share of 1, so an expected 0.5 or 0 cannot have come from it.
// The two rows with a life of zero differ only in having an end or not, and show that life matters
// only when there is one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToastCountdownFraction,
    ::testing::Values(FractionCase{"HalfLeft", milliseconds(3000), 1, 6, 0.5},
                      FractionCase{"EndPassed", milliseconds(-2000), 1, 6, 0},
                      FractionCase{"EndNow", milliseconds(0), 1, 6, 0},
                      FractionCase{"EndBeyondLife", milliseconds(9000), 1, 6, 1},
                      FractionCase{"FrozenIgnoresLife", std::nullopt, 0.4, 6, 0.4},
                      FractionCase{"FrozenWithoutLife", std::nullopt, 0.4, 0, 0.4},
                      FractionCase{"FrozenAboveFull", std::nullopt, 1.3, 6, 1},
                      FractionCase{"ZeroLife", milliseconds(3000), 1, 0, 0},
                      FractionCase{"NegativeLife", milliseconds(3000), 1, -6, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToastSizes, NormalAndCompact) {
    // The values follow the order of the fields: tile side, emoji size, tile radius, title size,
    // line limit.
    EXPECT_EQ(toastSizes(false), (ToastSizes{36, 19, 11, 13, 2}));
    EXPECT_EQ(toastSizes(true), (ToastSizes{24, 13, 7, 12, 1}));
}

TEST(ToastLayout, TrailingPaddingAndHostWidth) {
    EXPECT_EQ(toastTrailingPadding(false), 14);
    EXPECT_EQ(toastTrailingPadding(true), 8);
    EXPECT_EQ(toastHostWidth(false), 340);
    EXPECT_EQ(toastHostWidth(true), std::nullopt);
}

TEST(ToastLayout, CloseButtonStraddlesTheCornerOrStaysWithinTheNotchBodysRounding) {
    EXPECT_EQ(toastCloseShift(false), QPointF(6, -6));
    // Inside the body the 16-pt disc's centre lies within 14 - 8 of the rounding's centre.
    const QPointF shift = toastCloseShift(true);
    // The square's right edge is at -2 and its top at 2, so half its side further in the centre is
    // at (-10, 10).
    const QPointF discCentre(shift.x() - 8, shift.y() + 8);  // from the corner
    // The rounding's centre is at (-14, 14), so the two centres are hypot(4, -4), about 5.66,
    // apart; with the disc's radius of 8 that makes 13.66, just under 14.
    EXPECT_LE(std::hypot(discCentre.x() + 14, discCentre.y() - 14) + 8, 14);
}

TEST(ToastLayout, PillsUnderTheTextsTakeARowOfTheirOwnAtTheTrailingEdge) {
    const ToastRowParts parts{340, false, QSizeF(200, 34), QSizeF(60, 26), QSizeF(80, 26)};
    ToastRowLayout expected;
    expected.tile = {8, 8};
    // The column starts at 8 + 36 + 10 = 54. Its 34 of height are centred against the 36 of the
    // tile, hence 1 lower than the tile.
    expected.column = {54, 9, 340 - 54 - 8, 34};
    expected.primary = {340 - 8 - 80, 8 + 36 + 8};
    // The secondary pill ends 10 before the primary one; 52 is the top of the pill row, as
    // computed in the line above.
    expected.secondary = {340 - 8 - 80 - 10 - 60, 52};
    // The texts' 200 outdo the pills' 60 + 10 + 80 = 150 and so decide the natural width.
    expected.natural = {54 + 200 + 8, 52 + 26 + 8};
    EXPECT_EQ(toastRowLayout(parts, true), expected);
    // A compact toast, or one without pills, keeps its one row.
    for (const ToastRowParts& row : {ToastRowParts{0, true, QSizeF(80, 15), std::nullopt, QSizeF(80, 26)},
                                     ToastRowParts{340, false, QSizeF(200, 34), std::nullopt, std::nullopt}})
        EXPECT_EQ(toastRowLayout(row, true), toastRowLayout(row));
}

// The layout lists tile, column, secondary, primary and natural size; an empty pair of braces is
// the origin, where the point of a missing pill stays.
struct RowCase {
    const char* name;
    ToastRowParts parts;
    ToastRowLayout layout;
};

class ToastRow : public ::testing::TestWithParam<RowCase> {};

// pillsBelow is left at its default of false, so these cases cover the single row only.
TEST_P(ToastRow, TileTextsAndPillsInOneCentredRow) { EXPECT_EQ(toastRowLayout(GetParam().parts), GetParam().layout); }

// In BothPills the column gets 340 - 54 - 70 - 80 - 8 = 128, so the pills start at 192 and 262 and
// the last ends at 332. In TallTexts the row is 48 high, which moves the tile down to 8 + (48 -
// 36) / 2 = 14 and the pill to 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToastRow,
    ::testing::Values(
        // Texts only: the column runs to 14 pt before the trailing edge.
        RowCase{"TextsOnly",
                {340, false, {120, 30}, std::nullopt, std::nullopt},
                {{8, 8}, {54, 11, 272, 30}, {}, {}, {188, 52}}},
        // Both pills at the trailing edge, the filled one last, 8 pt before the edge.
        RowCase{"BothPills",
                {340, false, {120, 16}, QSizeF(60, 26), QSizeF(70, 26)},
                {{8, 8}, {54, 18, 128, 16}, {192, 13}, {262, 13}, {332, 52}}},
        // Two wrapped title lines and a subtitle stand taller than the tile.
        RowCase{"TallTexts",
                {340, false, {400, 48}, std::nullopt, QSizeF(70, 26)},
                {{8, 14}, {54, 8, 198, 48}, {}, {262, 19}, {542, 64}}},
        // Too little room: the column shrinks to nothing, never below.
        RowCase{"Cramped",
                {100, false, {120, 16}, std::nullopt, QSizeF(70, 26)},
                {{8, 8}, {54, 18, 0, 16}, {}, {64, 13}, {262, 52}}},
        // Compact: natural widths whatever width it is given, the 24-pt tile.
        RowCase{"Compact",
                {340, true, {80, 15}, std::nullopt, std::nullopt},
                {{8, 8}, {42, 12.5, 80, 15}, {}, {}, {136, 40}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PillCase {
    bool filled;
    bool hovered;
    // Listed as leading, trailing, vertical, spacing, fill opacity, chevron, dark text.
    ToastPillLook look;
};

class ToastPillLooks : public ::testing::TestWithParam<PillCase> {};

TEST_P(ToastPillLooks, MarginsSpacingAndFill) {
    const auto& c = GetParam();
    EXPECT_EQ(toastPillLook(c.filled, c.hovered), c.look);
}

// All four combinations of filled and hovered. Without a name generator the tests are numbered by
// position, so reordering the rows renames them.
INSTANTIATE_TEST_SUITE_P(Cases, ToastPillLooks,
                         ::testing::Values(PillCase{true, false, {11, 9, 6, 3, 1.0, true, true}},
                                           PillCase{true, true, {11, 9, 6, 6, 0.82, true, true}},
                                           PillCase{false, false, {11, 11, 6, 3, 0.12, false, false}},
                                           PillCase{false, true, {11, 11, 6, 6, 0.2, false, false}}));

struct ButtonCase {
    bool hovered;
    bool pressed;
    double wash;
    double lift;
    double scale;
};

class ToastButtonLooks : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ToastButtonLooks, WashLiftAndPressScale) {
    const auto& c = GetParam();
    EXPECT_EQ(toastButtonWash(c.hovered), c.wash);
    EXPECT_EQ(toastButtonLift(c.hovered, c.pressed), c.lift);
    EXPECT_EQ(toastButtonScale(c.pressed), c.scale);
}

// All four combinations of hovered and pressed: a pressed card keeps its wash while hovered but
// loses the lift, and it shrinks whether hovered or not.
INSTANTIATE_TEST_SUITE_P(Cases, ToastButtonLooks,
                         ::testing::Values(ButtonCase{false, false, 0, 0, 1}, ButtonCase{true, false, 0.05, -1.5, 1},
                                           ButtonCase{true, true, 0.05, 0, 0.985},
                                           ButtonCase{false, true, 0, 0, 0.985}));

TEST(RoundedRectSvgPath, CornersOfTheRadiusLimitedToHalfTheShorterSide) {
    // The rectangle spans 0.5 to 35.5, so the top edge runs from 0.5 + 10.5 = 11 to 35.5 - 10.5 =
    // 25. The comparison is of text, so spaces count as well.
    EXPECT_EQ(roundedRectSvgPath(QRectF(0.5, 0.5, 35, 35), 10.5),
              "M 11 0.5 H 25 A 10.5 10.5 0 0 1 35.5 11 V 25 A 10.5 10.5 0 0 1 25 35.5 H 11 "
              "A 10.5 10.5 0 0 1 0.5 25 V 11 A 10.5 10.5 0 0 1 11 0.5 Z");
    // Half the shorter side is 5, so the radius of 7 is cut to that and the upright sides shrink
    // to nothing: each V leads to the height already reached.
    EXPECT_EQ(roundedRectSvgPath(QRectF(0, 0, 24, 10), 7),
              "M 5 0 H 19 A 5 5 0 0 1 24 5 V 5 A 5 5 0 0 1 19 10 H 5 A 5 5 0 0 1 0 5 V 5 A 5 5 0 0 1 5 0 Z");
}

TEST(ToastAccessibleName, TextsInReadingOrderWithoutTheMissingOnes) {
    // The initialiser gives the primary text before the secondary, while the expected name has
    // them the other way round.
    const OverlayToast full{"🔋", "Baterie", "Zbývá 10 %", "Otevřít", "Později", false, false};
    EXPECT_EQ(toastAccessibleName(full), QStringLiteral("🔋, Baterie, Zbývá 10 %, Později, Otevřít"));
    // An empty emoji and absent optionals are both left out, without a stray comma.
    const OverlayToast bare{"", "Hotovo", std::nullopt, std::nullopt, std::nullopt, true, false};
    EXPECT_EQ(toastAccessibleName(bare), QStringLiteral("Hotovo"));
}

}  // namespace
}  // namespace velmar
