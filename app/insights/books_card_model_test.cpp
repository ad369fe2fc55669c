/*
 * Drives the card model through its three setters, without any QML, and checks the texts, row maps
 * and colours that come out. Totals sit on or next to book lengths, so a case shows which book is
 * finished, current or shown, and the picks are chosen to pull those three apart. Row checks read
 * the maps by key, so a renamed key fails here as it would in a view that reads it. The last case
 * counts the change signal.
 */
#include "app/insights/books_card_model.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/workspace/design/palette.h"

namespace velmar::insights {
namespace {

// The model narrows its alpha to float before setting it, so the same value passed here as a float
// gives an equal colour.
QColor withAlpha(QColor colour, float alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// Each call builds all the rows afresh; a map taken earlier keeps the old state after a setter
// runs.
QVariantMap row(const BooksCardModel& model, int index) { return model.rows().at(index).toMap(); }

TEST(BooksCardModelTest, TheShownBookFollowsTheTotalUntilOneIsPicked) {
    struct Case {
        double total;
        // -1 leaves nothing picked. With 41335 words and book 0 picked, the current book is 1, yet
        // the figure is 41335 / 16534 = 2.5 and the progress is capped at 1.
        int selected;
        int current, shown;
        const char* figure;
        const char* line;
        const char* finished;
        double progress;
    } cases[] = {
        {0, -1, 0, 0, "≈ 0 %", "délky knihy Malý princ", "", 0},
        {8267, -1, 0, 0, "≈ 50 %", "délky knihy Malý princ", "", 0.5},
        {16533, -1, 0, 0, "≈ 100 %", "délky knihy Malý princ", "", 16533.0 / 16534},
        {16534, -1, 1, 1, "≈ 21 %", "délky knihy Harry Potter", "Už jste dopsali 1 knihu", 16534.0 / 77508},
        {100000, -1, 3, 3, "≈ 21 %", "délky knihy Pán prstenů", "Už jste dopsali 3 knihy", 100000.0 / 481103},
        {481103, -1, 3, 3, "≈ 1,0×", "délky knihy Pán prstenů", "Už jste dopsali 4 knihy", 1},
        {41335, 0, 1, 0, "≈ 2,5×", "délky knihy Malý princ", "Už jste dopsali 1 knihu", 1},
        {200000, 0, 3, 0, "≈ 12×", "délky knihy Malý princ", "Už jste dopsali 3 knihy", 1},
        {200000, 2, 3, 2, "≈ 2,1×", "délky knihy Hobit", "Už jste dopsali 3 knihy", 1},
        // Neither finished nor current: the figure, the bar and the numbers follow the pick.
        {100, 2, 0, 2, "≈ 0 %", "délky knihy Hobit", "", 100.0 / 95022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " picked " << c.selected);
        // A new model for each case, so no pick carries over into the next.
        BooksCardModel model;
        model.setTotalWords(c.total);
        model.setSelectedBook(c.selected);
        EXPECT_EQ(model.currentBook(), c.current);
        EXPECT_EQ(model.shownBook(), c.shown);
        EXPECT_EQ(model.figureText().toStdString(), c.figure);
        EXPECT_EQ(model.shownBookLine().toStdString(), c.line);
        EXPECT_EQ(model.finishedText().toStdString(), c.finished);
        EXPECT_DOUBLE_EQ(model.progress(), c.progress);
    }
}

TEST(BooksCardModelTest, TheNumbersRowGroupsWithTheNoBreakSpace) {
    BooksCardModel model;
    EXPECT_EQ(model.totalText().toStdString(), "0 slov celkem");
    EXPECT_EQ(model.bookWordsText().toStdString(), "≈ 16\xC2\xA0" "534 slov / kniha");
    model.setTotalWords(123456);
    EXPECT_EQ(model.totalText().toStdString(), "123\xC2\xA0" "456 slov celkem");
    // 123456 words are past 95022, so the shown book, and with it the length in this text, has
    // moved to the last one.
    EXPECT_EQ(model.bookWordsText().toStdString(), "≈ 481\xC2\xA0" "103 slov / kniha");
}

TEST(BooksCardModelTest, AtZeroTheFirstRowIsCurrentAndTheOthersTellWhatRemains) {
    // No setter runs: a new model stands at 0 words with nothing picked or hovered.
    BooksCardModel model;
    const QVariantMap first = row(model, 0);
    EXPECT_TRUE(first["current"].toBool());
    EXPECT_TRUE(first["selected"].toBool());
    EXPECT_TRUE(first["titleStrong"].toBool());
    EXPECT_EQ(first["titleColor"].value<QColor>(), Palette::ink());
    EXPECT_EQ(first["subtitleKind"], "ratio");
    EXPECT_EQ(first["subtitle"], "≈ 0 %");
    EXPECT_EQ(first["opacity"].toDouble(), 1);
    EXPECT_EQ(first["progress"].toDouble(), 0);
    // Neither finished nor hovered, so the fill is fully transparent; only the alpha matters.
    EXPECT_EQ(first["background"].value<QColor>().alpha(), 0);

    const char* remaining[] = {"zbývá 77\xC2\xA0" "508 slov", "zbývá 95\xC2\xA0" "022 slov",
                               "zbývá 481\xC2\xA0" "103 slov"};
    // The array starts with row 1, hence i - 1. At a total of 0 the whole length of each book
    // remains.
    for (int i = 1; i < 4; ++i) {
        const QVariantMap other = row(model, i);
        EXPECT_FALSE(other["titleStrong"].toBool()) << i;
        EXPECT_EQ(other["titleColor"].value<QColor>(), Palette::muted()) << i;
        EXPECT_EQ(other["subtitleKind"], "remaining") << i;
        EXPECT_EQ(other["subtitle"].toString().toStdString(), remaining[i - 1]);
        EXPECT_EQ(other["subtitleColor"].value<QColor>(), Palette::muted()) << i;
        EXPECT_EQ(other["opacity"].toDouble(), 0.75) << i;
        EXPECT_EQ(other["helpText"].toString(), "Srovnat s knihou " + other["name"].toString());
        EXPECT_EQ(other["accessibleName"].toString(), "Srovnat s knihou " + other["name"].toString());
    }
}

TEST(BooksCardModelTest, AFinishedRowIsMintWithItsOwnTooltipAndLabel) {
    BooksCardModel model;
    model.setTotalWords(16534);
    const QVariantMap first = row(model, 0);
    EXPECT_TRUE(first["finished"].toBool());
    // The shown book has moved on to row 1, so the finished row loses its bold title but keeps the
    // ink colour.
    EXPECT_FALSE(first["titleStrong"].toBool());
    EXPECT_EQ(first["titleColor"].value<QColor>(), Palette::ink());
    EXPECT_EQ(first["subtitle"], "Splněno");
    EXPECT_EQ(first["background"].value<QColor>(), withAlpha(Palette::mint(), 0.45f));
    EXPECT_EQ(first["opacity"].toDouble(), 1);
    EXPECT_EQ(first["helpText"], "Malý princ — splněno");
    EXPECT_EQ(first["accessibleName"], "Malý princ, splněno");
    // Row 1 is now current and shows its share: 16534 / 77508 = 0.213.
    EXPECT_EQ(row(model, 1)["subtitle"], "≈ 21 %");
    EXPECT_EQ(row(model, 2)["helpText"], "Srovnat s knihou Hobit");

    model.setTotalWords(481103);
    // The last row is still the current book at this total, yet it must read as done like the
    // other three.
    for (int i = 0; i < 4; ++i) {
        const QVariantMap done = row(model, i);
        EXPECT_EQ(done["subtitle"], "Splněno") << i;
        EXPECT_EQ(done["opacity"].toDouble(), 1) << i;
        EXPECT_EQ(done["progress"].toDouble(), 1) << i;
    }
}

TEST(BooksCardModelTest, APickedBookThatIsNeitherFinishedNorCurrentIsBoldGreyAndDimmed) {
    BooksCardModel model;
    // 20000 words finish book 0 and make book 1 current, so picking book 2 gives a row that is
    // selected and nothing else.
    model.setTotalWords(20000);
    model.setSelectedBook(2);
    const QVariantMap picked = row(model, 2);
    EXPECT_TRUE(picked["selected"].toBool());
    EXPECT_TRUE(picked["titleStrong"].toBool());
    // Being picked changes the weight only; colour and opacity still say that the book is neither
    // reached nor next.
    EXPECT_EQ(picked["titleColor"].value<QColor>(), Palette::muted());
    EXPECT_EQ(picked["opacity"].toDouble(), 0.75);
    // The current book keeps its bold title and its share, but is no longer selected.
    const QVariantMap current = row(model, 1);
    EXPECT_FALSE(current["selected"].toBool());
    EXPECT_TRUE(current["titleStrong"].toBool());
    EXPECT_EQ(current["subtitleKind"], "ratio");
}

TEST(BooksCardModelTest, HoverFillsOnlyUnfinishedRowsButScalesEveryRow) {
    BooksCardModel model;
    model.setTotalWords(16534);
    model.setHoveredBook(0);
    // Row 0 is finished, so hover must leave its mint fill alone and show only in the scale.
    EXPECT_EQ(row(model, 0)["background"].value<QColor>(), withAlpha(Palette::mint(), 0.45f));
    EXPECT_EQ(row(model, 0)["scale"].toDouble(), 1.02);
    EXPECT_EQ(row(model, 1)["scale"].toDouble(), 1);
    model.setHoveredBook(2);
    EXPECT_EQ(row(model, 2)["background"].value<QColor>(), withAlpha(Palette::mist(), 0.70f));
    EXPECT_EQ(row(model, 2)["scale"].toDouble(), 1.02);
    // Hover moves rather than adds up: row 0 is back at its normal size once row 2 is hovered.
    EXPECT_EQ(row(model, 0)["scale"].toDouble(), 1);
    model.setHoveredBook(-1);
    EXPECT_EQ(row(model, 2)["background"].value<QColor>().alpha(), 0);
}

TEST(BooksCardModelTest, EveryInputChangeIsPublishedOnceAndIndicesOutsideTheTableMeanNone) {
    BooksCardModel model;
    // Connected before the first setter, or that setter's signal would go uncounted.
    QSignalSpy changed(&model, &BooksCardModel::changed);
    model.setTotalWords(5);
    model.setTotalWords(5);
    model.setSelectedBook(1);
    model.setHoveredBook(3);
    // The repeated 5 adds nothing: one signal each for the total, the pick and the hover.
    EXPECT_EQ(changed.size(), 3);
    // An index outside the table clears the pick of book 1, so the shown book falls back to the
    // current one, which is 0 at 5 words.
    model.setSelectedBook(7);
    EXPECT_EQ(model.selectedBook(), -1);
    EXPECT_EQ(model.shownBook(), 0);
}

}  // namespace
}  // namespace velmar::insights
