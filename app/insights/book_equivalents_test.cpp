/*
 * Pins the book arithmetic and its Czech texts with tables of inputs and expected values, gathered
 * around the points where a result changes form: one word below a book's length, the length
 * itself, and the ratios 1 and 10. The functions keep no state that one case could leave behind
 * for the next, so the order of cases is free. Texts from the tables are compared as UTF-8 through
 * toStdString().
 */
#include "app/insights/book_equivalents.h"

#include <gtest/gtest.h>

namespace velmar::insights {
namespace {

TEST(BookEquivalentsTest, TheFourBooksShortestFirst) {
    const auto& books = BookEquivalent::all();
    EXPECT_EQ(books[0].name, "Malý princ");
    EXPECT_EQ(books[1].name, "Harry Potter a Kámen mudrců");
    EXPECT_EQ(books[1].shortName, "Harry Potter");
    EXPECT_EQ(books[2].shortName, "Hobit");
    EXPECT_EQ(books[3].shortName, "Pán prstenů");
    // The lengths are repeated as literals because other expected values here are worked out from
    // them; a changed length means reworking those cases too.
    const int64_t words[] = {16534, 77508, 95022, 481103};
    for (int i = 0; i < kBookCount; ++i) EXPECT_EQ(books[i].words, words[i]) << i;
}

TEST(BookEquivalentsTest, CurrentBookIsTheFirstLongerThanTheTotalAndFinishedCountsReachedBooks) {
    struct Case {
        int64_t total;
        // The two numbers agree until the last book: at 481103 all four are finished, but current
        // stays at 3 because there is no further index. 100000 lies past 95022, so it already
        // belongs to the last book.
        int current, finished;
    } cases[] = {
        {-5, 0, 0},     {0, 0, 0},      {16533, 0, 0},  {16534, 1, 1},  {77507, 1, 1},
        {77508, 2, 2},  {100000, 3, 3}, {481102, 3, 3}, {481103, 3, 4}, {5000000, 3, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(currentBookIndex(c.total), c.current) << c.total;
        EXPECT_EQ(finishedBookCount(c.total), c.finished) << c.total;
    }
}

TEST(BookEquivalentsTest, RatioTextIsAShareBelowOneAndAMultipleFromOne) {
    struct Case {
        // The book picks the divisor: 100000 words are 0.208 of book 3, while 200000 are 2.105 of
        // book 2 and take one decimal.
        int book;
        int64_t total;
        const char* text;
    } cases[] = {
        {0, -100, "≈ 0 %"},
        {0, 0, "≈ 0 %"},
        {0, 1, "≈ 0 %"},
        {0, 8267, "≈ 50 %"},
        {0, 16533, "≈ 100 %"},  // 0.99994: still a share
        {0, 16534, "≈ 1,0×"},
        {1, 16534, "≈ 21 %"},
        {3, 100000, "≈ 21 %"},
        {0, 41335, "≈ 2,5×"},
        {2, 200000, "≈ 2,1×"},
        {0, 164679, "≈ 10,0×"},  // 9.96: the form follows the unrounded ratio
        {0, 165340, "≈ 10×"},
        {0, 173607, "≈ 11×"},    // 10.5: halves away from zero
        {0, 200000, "≈ 12×"},
        {0, 16534000, "≈ 1000×"},  // no digit grouping
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookEquivalent::all()[c.book].ratioText(c.total).toStdString(), c.text)
            << c.book << " " << c.total;
}

TEST(BookEquivalentsTest, ProgressIsClampedToZeroAndOne) {
    const BookEquivalent& first = BookEquivalent::all()[0];
    // The ends come straight from the clamps and are compared exactly; 8267 is half of 16534.
    EXPECT_EQ(first.progress(-10), 0);
    EXPECT_EQ(first.progress(0), 0);
    EXPECT_DOUBLE_EQ(first.progress(8267), 0.5);
    EXPECT_EQ(first.progress(16534), 1);
    EXPECT_EQ(first.progress(100000), 1);
    // One word short is not finished, though its share already rounds to 100 %.
    EXPECT_FALSE(first.finished(16533));
    EXPECT_TRUE(first.finished(16534));
}

TEST(BookEquivalentsTest, FinishedBooksTextTakesTheCzechAccusativePlural) {
    struct Case {
        // Among these counts only 2 to 4 take "knihy". 22 takes "knih", so the last digit alone
        // doesn't choose the form, and 0 goes with the large counts.
        int64_t count;
        const char* text;
    } cases[] = {
        {1, "Už jste dopsali 1 knihu"}, {2, "Už jste dopsali 2 knihy"},   {3, "Už jste dopsali 3 knihy"},
        {4, "Už jste dopsali 4 knihy"}, {0, "Už jste dopsali 0 knih"},    {5, "Už jste dopsali 5 knih"},
        {11, "Už jste dopsali 11 knih"}, {22, "Už jste dopsali 22 knih"},
    };
    for (const Case& c : cases) EXPECT_EQ(finishedBooksText(c.count).toStdString(), c.text) << c.count;
}

TEST(BookEquivalentsTest, AnyProgressFillsAtLeastAFourPointSliver) {
    struct Case {
        // At width 200, a progress of 0.01 would be 2 points and is raised to 4, while 0.5 gives
        // its plain 100.
        double width, progress, fill;
    } cases[] = {
        {200, 0, 0}, {200, 1.0 / 16534, 4}, {200, 0.01, 4}, {200, 0.5, 100}, {200, 1, 200},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(progressFillWidth(c.width, c.progress), c.fill) << c.progress;
}

TEST(BookEquivalentsTest, NumbersAreGroupedWithTheCzechNoBreakSpace) {
    EXPECT_EQ(groupedNumber(0).toStdString(), "0");
    // C2 A0 is the no-break space in UTF-8. The literal is split after it because a hex escape
    // runs on through any hex digits that follow and would swallow the 534.
    EXPECT_EQ(groupedNumber(16534).toStdString(), "16\xC2\xA0" "534");
    EXPECT_EQ(groupedNumber(481103).toStdString(), "481\xC2\xA0" "103");
    EXPECT_EQ(groupedNumber(1234567).toStdString(), "1\xC2\xA0" "234\xC2\xA0" "567");
}

TEST(BookEquivalentsTest, SpinesAreTintedByIndexAndVeiledAboveTheirProgress) {
    EXPECT_EQ(spineTint(0), QColor::fromRgbF(0.45f, 0.63f, 0.48f));
    EXPECT_EQ(spineTint(1), QColor::fromRgbF(0.70f, 0.58f, 0.40f));
    EXPECT_EQ(spineTint(2), QColor::fromRgbF(0.42f, 0.55f, 0.57f));
    // Book 3 has no case of its own: it shares the fallback colour with indices outside the table.
    for (int other : {3, 4, -1}) EXPECT_EQ(spineTint(other), QColor::fromRgbF(0.31f, 0.42f, 0.36f)) << other;

    struct Case {
        std::optional<double> progress;
        double veil;
    } cases[] = {{std::nullopt, 0}, {0, 1}, {-0.5, 1}, {0.25, 0.75}, {1, 0}, {1.5, 0}};
    // The -99 only labels the empty case in a failure message.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(spineVeil(c.progress), c.veil) << c.progress.value_or(-99);
}

TEST(BookEquivalentsTest, TheIllustrationWidensAndBrightensOnlyTheActiveSpine) {
    const double heights[] = {52, 60, 67, 72};
    // With book 2 active the other three keep the narrow width and the dimmed opacity; the height
    // doesn't depend on the active one.
    for (int i = 0; i < kBookCount; ++i) {
        EXPECT_EQ(illustrationSpineHeight(i), heights[i]);
        EXPECT_EQ(illustrationSpineWidth(i, 2), i == 2 ? 21 : 16);
        EXPECT_EQ(illustrationSpineOpacity(i, 2), i == 2 ? 1 : 0.55);
        // Outside the table nothing is highlighted.
        EXPECT_EQ(illustrationSpineWidth(i, 4), 16);
        EXPECT_EQ(illustrationSpineOpacity(i, -1), 0.55);
    }
}

}  // namespace
}  // namespace velmar::insights
