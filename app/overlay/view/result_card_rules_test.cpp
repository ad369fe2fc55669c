/*
 * Checks the result card's rules with tables of literal inputs and outcomes: the look for each
 * pair of flags, the text shown, the countdown and the two height limits. Times are built from a
 * fixed start and passed in, so nothing waits or reads the clock. The Czech texts are written out
 * again here, so a changed wording in the rules fails until both places agree.
 */
#include "app/overlay/view/result_card_rules.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

const QString kClickFirst = QStringLiteral("Nejdřív klikněte do pole, pak diktujte – nebo text zkopírujte");
const QString kCopiedHint = QStringLiteral("Zkopírováno do schránky");

// There is no field for the ring or the corrections hint: both are checked against `editor`.
struct FlagsCase {
    bool isFinal;
    bool copied;
    QString hint;
    bool editor;
    QString closeName;
    bool closeCloses;
    QString copyLabel;
    bool copyEnabled;
    double copyFill;
};

// The rows are the four combinations of the flags. `copied` alone picks the hint, copy label and
// fill, `isFinal` alone picks the close button's name and action, and the editor needs final
// without copied.
TEST(ResultCardRules, TheTwoFlagsChooseHintRowRingCloseAndCopy) {
    const FlagsCase cases[] = {
        {false, false, kClickFirst, false, "Zrušit diktování", false, "Kopírovat", true, 0.20},
        {false, true, kCopiedHint, false, "Zrušit diktování", false, "Zkopírováno", false, 0.12},
        {true, false, kClickFirst, true, "Zavřít", true, "Kopírovat", true, 0.20},
        {true, true, kCopiedHint, false, "Zavřít", true, "Zkopírováno", false, 0.12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "isFinal " << c.isFinal << " copied " << c.copied);
        // The two texts differ on purpose, so here the corrections hint depends on the flags
        // alone.
        const ResultCardLook look = resultCardLook(c.isFinal, c.copied, "upraveno", "text");
        EXPECT_EQ(look.hint, c.hint);
        EXPECT_EQ(look.editor, c.editor);
        EXPECT_EQ(look.ring, c.editor) << "the ring runs only while the text can be edited";
        EXPECT_EQ(look.correctionsHint, c.editor) << "corrected, so the hint follows the editor";
        EXPECT_EQ(look.closeName, c.closeName);
        EXPECT_EQ(look.closeCloses, c.closeCloses);
        EXPECT_EQ(look.copyLabel, c.copyLabel);
        EXPECT_EQ(look.copyEnabled, c.copyEnabled);
        EXPECT_DOUBLE_EQ(look.copyFillOpacity, c.copyFill);
        EXPECT_EQ(look.correctionsHintText, "Kopírovat uloží i vaše opravy");
    }
}

struct TextCase {
    QString edited;
    QString transcript;
    QString shown;
    bool corrected;
};

// An empty edit shows the transcript but still compares as different from it, hence `true` in the
// second row. The fourth row differs by one trailing space.
TEST(ResultCardRules, ShownTextPrefersTheCorrectionAndCorrectedComparesExactly) {
    const TextCase cases[] = {
        {"", "", "", false},
        {"", "Dobrý den", "Dobrý den", true},
        {"Dobrý den", "Dobrý den", "Dobrý den", false},
        {"Dobrý den ", "Dobrý den", "Dobrý den ", true},
        {"Dobrý večer", "", "Dobrý večer", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(("'" + c.edited + "' over '" + c.transcript + "'").toStdString());
        EXPECT_EQ(resultShownText(c.edited, c.transcript), c.shown);
        EXPECT_EQ(resultCorrected(c.edited, c.transcript), c.corrected);
        // With final and not copied, the comparison alone decides the hint; the next check flips
        // `copied` and expects it gone for the same texts.
        EXPECT_EQ(resultCardLook(true, false, c.edited, c.transcript).correctionsHint, c.corrected);
        EXPECT_FALSE(resultCardLook(true, true, c.edited, c.transcript).correctionsHint) << "not once copied";
    }
}

struct CountdownCase {
    const char* name;
    bool started;
    bool paused;
    milliseconds elapsed;
    double fraction;
    double degrees;
};

// Each second takes 0.25: after 3 s the fraction is 0.25 and the arc 90 degrees. A start 1 s ahead
// gives 1.25, which is left uncapped as a fraction while the arc stops at 360.
TEST(ResultCardRules, CountdownEmptiesInFourSecondsAndStopsAtZero) {
    const CountdownCase cases[] = {
        {"no start", false, false, milliseconds(2000), 1.0, 360},
        {"paused", true, true, milliseconds(2000), 1.0, 360},
        {"fresh", true, false, milliseconds(0), 1.0, 360},
        {"half", true, false, milliseconds(2000), 0.5, 180},
        {"quarter left", true, false, milliseconds(3000), 0.25, 90},
        {"ended", true, false, milliseconds(4000), 0.0, 0},
        {"long after", true, false, milliseconds(9000), 0.0, 0},
        {"start ahead", true, false, milliseconds(-1000), 1.25, 360},
    };
    const Clock::time_point start = Clock::time_point(std::chrono::seconds(1'800'000'000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a start the elapsed time still goes into `at`, which shows that it is ignored.
        const auto from = c.started ? std::optional(start) : std::nullopt;
        const double fraction = resultCountdownFraction(from, c.paused, start + c.elapsed);
        EXPECT_DOUBLE_EQ(fraction, c.fraction);
        EXPECT_DOUBLE_EQ(resultCountdownDegrees(fraction), c.degrees);
    }
}

// Covers both sides of each bound and the bounds themselves: 17 rises to 44, 800 drops to 190, and
// 120.5 passes through unrounded.
TEST(ResultCardRules, EditorTakesItsIdealHeightBetweenBounds) {
    const std::pair<double, double> cases[] = {{0, 44}, {17, 44}, {44, 44}, {120.5, 120.5}, {190, 190}, {800, 190}};
    for (const auto& [ideal, height] : cases) EXPECT_DOUBLE_EQ(resultEditorHeight(ideal), height) << ideal;
}

TEST(ResultCardRules, ReadOnlyTextStopsAtTenLines) {
    struct Case {
        double contentHeight;
        int lines;
        double height;
    };
    // Lines are 17 high, so the limit is 10 * 17 = 170: 11 lines of 187 in all are cut to 187 * 10
    // / 11 = 170. The first row has no lines and must come back as 0.
    const Case cases[] = {{0, 0, 0}, {17, 1, 17}, {170, 10, 170}, {187, 11, 170}, {510, 30, 170}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(resultReadOnlyHeight(c.contentHeight, c.lines), c.height) << c.lines;
}

}  // namespace
}  // namespace velmar
