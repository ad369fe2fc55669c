// The books card rendered offscreen at chosen totals: the figure, the shelf, the bar, the
// numbers and the rows, and the pick and hover state the card keeps for itself.
#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/overlay/testing/fake_overlay_desktop.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/palette.h"
#include "app/insights/insights_qml_types.h"

namespace velmar::insights {
namespace {

using settingstest::accessibleProperty;
using settingstest::clickItem;
using settingstest::layOut;
using velmar::testing::QmlViewHarness;

// Only the width is lasting; load() replaces the height with the one the content asks for.
const QSize kCardSize(340, 400);

// Loads the card into an offscreen window and reads its items back by name. Member order matters:
// members are destroyed in reverse, so the harness with its QML goes first, then the animation
// driver, then the application, and the cursor stack last. The constructor body runs once all of
// them exist, and the destructor body clears the global pointer while the stack it points to is
// still alive.
class BooksCardViewTest : public ::testing::Test {
protected:
    BooksCardViewTest() { setDesignCursorStack(&cursors); }
    ~BooksCardViewTest() override { setDesignCursorStack(nullptr); }

    // Motion is reduced unless a test asks for it, so values can be checked right after a change
    // without stepping any animation. A failed load returns null, which is why callers wrap it in
    // ASSERT_TRUE.
    QQuickItem* load(double totalWords, bool reduceMotion = true) {
        QQuickItem* root = harness.load(insightsComponentUrl("BooksCard.qml"),
                                        {{"totalWords", totalWords}, {"reduceMotion", reduceMotion}}, kCardSize);
        if (!root) return nullptr;
        // The implicit height is read only after a first layout, since it depends on the laid-out
        // content; the resize then needs a second one before any geometry is read.
        layOut(harness);
        // The card as tall as its content, as the tab lays it out.
        harness.resize(QSize(kCardSize.width(), qRound(root->implicitHeight())));
        harness.settle();
        layOut(harness);
        return root;
    }
    // Writes the total on the root as an owner of the card would, leaving the card's own pick and
    // hover untouched.
    void setTotal(double words) {
        harness.root()->setProperty("totalWords", words);
        harness.settle();
        layOut(harness);
    }
    QQuickItem* bookRow(int index) { return harness.find(QStringLiteral("bookRow%1").arg(index)); }
    // Item names inside a row repeat from row to row, so the search starts at the row and not at
    // the root.
    QQuickItem* inRow(int index, const char* name) { return velmar::testing::findIn(bookRow(index), name); }
    QString rowText(int index, const char* name) { return inRow(index, name)->property("text").toString(); }
    bool rowShows(int index, const char* name) { return inRow(index, name)->isVisible(); }
    QColor rowFill(int index) { return inRow(index, "bookRowBackground")->property("color").value<QColor>(); }
    double spineOutline(int index) {
        // The border is a grouped property: reading it gives an object, and the width is a
        // property of that object.
        return velmar::testing::findIn(inRow(index, "bookRowSpine"), "spineOutline")->property("border").value<QObject*>()->property("width").toDouble();
    }
    // A hidden veil counts as 0, whatever height it still has; a visible one is measured against
    // its own spine, so rows and shelf can share this helper.
    double veilShare(QQuickItem* spine) {
        QQuickItem* veil = velmar::testing::findIn(spine, "spineVeil");
        return veil->isVisible() ? veil->height() / spine->height() : 0;
    }
    int root(const char* property) { return harness.root()->property(property).toInt(); }
    // In scene coordinates, which the tests pass on as window positions for the mouse.
    QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

    FakeCursorStack cursors;
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    QmlViewHarness harness;
};

TEST_F(BooksCardViewTest, AtZeroWordsTheFirstBookIsShownAndTheRestTellWhatRemains) {
    ASSERT_TRUE(load(0));
    EXPECT_EQ(harness.text("booksTitle"), "Napsali jste");
    EXPECT_EQ(harness.text("booksQuestion"), "Kolik knih by naplnil váš hlas?");
    EXPECT_FALSE(harness.shown("finishedBooksLine"));
    EXPECT_EQ(harness.text("booksFigure"), "≈ 0 %");
    EXPECT_EQ(harness.text("shownBookLine"), "délky knihy Malý princ");
    EXPECT_EQ(harness.text("booksTotal"), "0 slov celkem");
    EXPECT_EQ(harness.text("booksBookWords").toStdString(), "≈ 16\xC2\xA0" "534 slov / kniha");
    // No progress means no fill at all; the 4-point sliver starts with the first word.
    EXPECT_EQ(harness.geometry("booksProgressFill").width(), 0);

    // The card frame: white, radius 20, a hairline border, 18 of padding.
    QQuickItem* background = harness.find("booksCardBackground");
    EXPECT_EQ(background->property("radius").toDouble(), 20);
    EXPECT_EQ(background->property("color").value<QColor>(), QColor(Qt::white));
    // The title's corner and the last row's bottom edge fix the padding at both ends, so the
    // height set in load() must match the content exactly.
    EXPECT_EQ(harness.geometry("booksTitle").topLeft(), QPointF(18, 18));
    EXPECT_EQ(harness.geometry("bookRow3").bottom(), harness.root()->height() - 18);

    EXPECT_EQ(rowText(0, "bookRowTitle"), "Malý princ");
    EXPECT_EQ(inRow(0, "bookRowTitle")->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(inRow(0, "bookRowTitle")->property("color").value<QColor>(), Palette::ink());
    EXPECT_EQ(rowText(0, "bookRowSubtitle"), "≈ 0 %");
    EXPECT_EQ(bookRow(0)->opacity(), 1);
    // The shown book's spine has the strong outline, 1.5 against 0.5 for the others.
    EXPECT_EQ(spineOutline(0), 1.5);
    EXPECT_DOUBLE_EQ(veilShare(inRow(0, "bookRowSpine")), 1) << "nothing written yet: fully veiled";
    const char* remaining[] = {"zbývá 77\xC2\xA0" "508 slov", "zbývá 95\xC2\xA0" "022 slov",
                               "zbývá 481\xC2\xA0" "103 slov"};
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(rowText(i, "bookRowSubtitle").toStdString(), remaining[i - 1]);
        // rgba() compares at 8 bits per channel, so a finer difference in how the two colours are
        // stored doesn't count.
        EXPECT_EQ(inRow(i, "bookRowTitle")->property("color").value<QColor>().rgba(), Palette::muted().rgba()) << i;
        EXPECT_EQ(inRow(i, "bookRowTitle")->property("font").value<QFont>().weight(), QFont::Normal) << i;
        EXPECT_EQ(bookRow(i)->opacity(), 0.75) << i;
        EXPECT_EQ(spineOutline(i), 0.5) << i;
        EXPECT_FALSE(rowShows(i, "bookRowCheck")) << i;
    }

    // The shelf: the first spine wide and opaque, the others narrow and dimmed, on the bottom edge.
    const QRectF shelf = harness.geometry("bookIllustration");
    // The shelf is as high as its tallest spine, 72, so the last book fills it from top to bottom.
    EXPECT_EQ(shelf.size(), QSizeF(104, 72));
    const double heights[] = {52, 60, 67, 72};
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("illustrationSpine%1").arg(i);
        const QRectF spine = harness.geometry(name);
        // No book is picked and none is finished, so the active spine is that of the current book,
        // 0.
        EXPECT_EQ(spine.width(), i == 0 ? 21 : 16) << i;
        EXPECT_EQ(spine.height(), heights[i]) << i;
        EXPECT_EQ(spine.bottom(), shelf.bottom()) << i;
        EXPECT_EQ(harness.find(name)->opacity(), i == 0 ? 1 : 0.55) << i;
        EXPECT_EQ(veilShare(harness.find(name)), 0) << "the shelf's spines carry no progress";
    }
    EXPECT_EQ(QmlViewHarness::accessibleName(bookRow(2)), "Srovnat s knihou Hobit");
    EXPECT_TRUE(accessibleProperty(bookRow(0), "selected").toBool());
    EXPECT_FALSE(accessibleProperty(bookRow(1), "selected").toBool());
    // An attached property such as ToolTip.text is resolved by its type name, so the lookup needs
    // the QML context of the root, where that name is imported.
    EXPECT_EQ(QQmlProperty(harness.root(), "ToolTip.text", qmlContext(harness.root())).read().toString(),
              "Orientační délky vybraných vydání. Překlady se mohou lišit počtem slov.");
    harness.grab("insights_books_zero");
}

TEST_F(BooksCardViewTest, ReachingABookFinishesItsRowAndMovesTheCardOn) {
    // One word short of the first book: the share 0.99994 rounds to 100 %, but nothing may be
    // marked as finished yet.
    ASSERT_TRUE(load(16533));
    EXPECT_EQ(harness.text("booksFigure"), "≈ 100 %");
    EXPECT_FALSE(harness.shown("finishedBooksLine"));
    EXPECT_FALSE(rowShows(0, "bookRowCheck"));
    EXPECT_EQ(rowText(0, "bookRowSubtitle"), "≈ 100 %");

    // The one missing word finishes book 0 and makes Harry Potter current, so the figure drops to
    // 16534 / 77508 = 0.213.
    setTotal(16534);
    ASSERT_TRUE(harness.shown("finishedBooksLine"));
    EXPECT_EQ(harness.text("finishedBooksText"), "Už jste dopsali 1 knihu");
    EXPECT_EQ(harness.text("booksFigure"), "≈ 21 %");
    EXPECT_EQ(harness.text("shownBookLine"), "délky knihy Harry Potter");
    EXPECT_EQ(rowText(0, "bookRowSubtitle"), "Splněno");
    EXPECT_TRUE(rowShows(0, "bookRowCheck"));
    QColor mint = Palette::mint();
    mint.setAlphaF(0.45f);
    EXPECT_EQ(rowFill(0), mint);
    EXPECT_EQ(bookRow(0)->property("helpText").toString(), "Malý princ — splněno");
    EXPECT_EQ(QmlViewHarness::accessibleName(bookRow(0)), "Malý princ, splněno");
    EXPECT_EQ(bookRow(2)->property("helpText").toString(), "Srovnat s knihou Hobit");
    EXPECT_EQ(veilShare(inRow(0, "bookRowSpine")), 0) << "a finished spine has no veil";
    // Nothing is picked, so the shelf's active spine moves on with the current book.
    EXPECT_EQ(harness.geometry("illustrationSpine1").width(), 21);
    EXPECT_TRUE(accessibleProperty(bookRow(1), "selected").toBool());
    harness.grab("insights_books_first_finished");

    // 100000 / 481103 = 0.208 also reads 21 %, the same figure as before; the count of finished
    // books and the title line are what tell the two states apart.
    setTotal(100000);
    EXPECT_EQ(harness.text("finishedBooksText"), "Už jste dopsali 3 knihy");
    EXPECT_EQ(harness.text("booksFigure"), "≈ 21 %");
    EXPECT_EQ(harness.text("shownBookLine"), "délky knihy Pán prstenů");

    setTotal(481103);
    EXPECT_EQ(harness.text("finishedBooksText"), "Už jste dopsali 4 knihy");
    // Progress is capped at 1 and the fill ends exactly at the bar's width.
    EXPECT_EQ(harness.geometry("booksProgressFill").width(), harness.geometry("booksProgressBar").width());
    for (int i = 0; i < 4; ++i) {
        // Row 3 is still the current book, but finished takes precedence, so it is mint and reads
        // as done like the rest.
        EXPECT_EQ(rowFill(i), mint) << i;
        EXPECT_EQ(bookRow(i)->opacity(), 1) << i;
        EXPECT_TRUE(rowShows(i, "bookRowCheck")) << i;
        EXPECT_EQ(rowText(i, "bookRowSubtitle"), "Splněno") << i;
    }
    harness.grab("insights_books_all_finished");
}

TEST_F(BooksCardViewTest, TheBarShowsTheShownBooksProgressWithAtLeastASliver) {
    ASSERT_TRUE(load(1));
    const double width = harness.geometry("booksProgressBar").width();
    // 1 / 16534 rounds to 0 % in the text, while the bar still shows that something was written.
    EXPECT_EQ(harness.text("booksFigure"), "≈ 0 %");
    EXPECT_EQ(harness.geometry("booksProgressFill").width(), 4);
    setTotal(8267);
    EXPECT_EQ(harness.text("booksFigure"), "≈ 50 %");
    // 8267 is exactly half of 16534, so the fill is half the bar and the veil covers the other
    // half of the spine.
    EXPECT_DOUBLE_EQ(harness.geometry("booksProgressFill").width(), width / 2);
    // The share is a quotient of two item heights, so a tiny rounding error is allowed.
    EXPECT_NEAR(veilShare(inRow(0, "bookRowSpine")), 0.5, 1e-9);
    harness.grab("insights_books_half");
}

TEST_F(BooksCardViewTest, AClickPicksTheBookAndThePickOutlastsNewWords) {
    ASSERT_TRUE(load(41335));
    // Nothing is picked yet, so the figure is for the current book: 41335 / 77508 = 0.533.
    EXPECT_EQ(harness.text("booksFigure"), "≈ 53 %");
    clickItem(harness, bookRow(0));
    // The pick changes texts and spine widths, so the card is laid out again before they are read.
    layOut(harness);
    EXPECT_EQ(root("selectedBook"), 0);
    EXPECT_EQ(harness.text("booksFigure"), "≈ 2,5×");
    EXPECT_EQ(harness.text("shownBookLine"), "délky knihy Malý princ");
    EXPECT_EQ(harness.text("booksBookWords").toStdString(), "≈ 16\xC2\xA0" "534 slov / kniha");
    EXPECT_TRUE(accessibleProperty(bookRow(0), "selected").toBool());
    EXPECT_EQ(harness.geometry("illustrationSpine0").width(), 21);

    // At 200000 words the current book is the last one, but the pick of book 0 holds: 200000 /
    // 16534 = 12.1 is shown as 12×.
    setTotal(200000);
    EXPECT_EQ(harness.text("booksFigure"), "≈ 12×");
    clickItem(harness, bookRow(2));
    layOut(harness);
    EXPECT_EQ(root("selectedBook"), 2);
    EXPECT_EQ(harness.text("booksFigure"), "≈ 2,1×");
    clickItem(harness, bookRow(2));
    EXPECT_EQ(root("selectedBook"), 2) << "clicking the shown book again changes nothing";

    // Picked but neither finished nor current: bold grey title, dimmed row, strong outline.
    setTotal(20000);
    // 20000 / 95022 = 0.210 belongs to the picked book; the current one, 77508 words long, would
    // read 26 %.
    EXPECT_EQ(harness.text("booksFigure"), "≈ 21 %");
    EXPECT_EQ(harness.text("shownBookLine"), "délky knihy Hobit");
    EXPECT_EQ(inRow(2, "bookRowTitle")->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(inRow(2, "bookRowTitle")->property("color").value<QColor>().rgba(), Palette::muted().rgba());
    EXPECT_EQ(bookRow(2)->opacity(), 0.75);
    EXPECT_EQ(spineOutline(2), 1.5);
    // Book 1 is current but not shown, and the strong outline follows the shown book.
    EXPECT_EQ(spineOutline(1), 0.5);
    EXPECT_EQ(harness.text("booksBookWords").toStdString(), "≈ 95\xC2\xA0" "022 slov / kniha");
    harness.grab("insights_books_picked");
}

TEST_F(BooksCardViewTest, HoverScalesTheRowAndFillsItOnlyWhenUnfinished) {
    ASSERT_TRUE(load(16534));
    // Counted from here, because only pushes caused by the hover below matter.
    const int pushesBefore = cursors.pushes;
    QTest::mouseMove(harness.window(), centreOf(bookRow(2)));
    harness.settle();
    EXPECT_EQ(root("hoveredBook"), 2);
    EXPECT_EQ(bookRow(2)->scale(), 1.02);
    QColor fill = Palette::mist();
    fill.setAlphaF(0.7f);
    EXPECT_EQ(rowFill(2), fill);
    EXPECT_GT(cursors.pushes, pushesBefore) << "the pointing hand over a row";
    harness.grab("insights_books_hover");

    // The pointer goes straight from one row to another: the row it left must lose both its scale
    // and its fill.
    QTest::mouseMove(harness.window(), centreOf(bookRow(0)));
    harness.settle();
    EXPECT_EQ(root("hoveredBook"), 0);
    EXPECT_EQ(bookRow(0)->scale(), 1.02);
    EXPECT_EQ(bookRow(2)->scale(), 1);
    EXPECT_EQ(rowFill(2).alpha(), 0);
    QColor mint = Palette::mint();
    mint.setAlphaF(0.45f);
    EXPECT_EQ(rowFill(0), mint) << "a finished row keeps its mint";

    // A point inside the title lies outside every row, so the hover must be cleared, not left on
    // the last row.
    QTest::mouseMove(harness.window(), harness.find("booksTitle")->mapToScene(QPointF(2, 2)).toPoint());
    harness.settle();
    EXPECT_EQ(root("hoveredBook"), -1);
    EXPECT_EQ(bookRow(0)->scale(), 1);
    // Each pushed cursor has been popped again, so no pointing hand stays behind once the pointer
    // leaves the rows.
    EXPECT_EQ(cursors.pushes, cursors.pops);
}

TEST_F(BooksCardViewTest, WithMotionTheBarTheFigureAndTheShelfEaseToTheirNewValues) {
    // Motion is on here, so a new value is reached only as the test steps the animation driver.
    ASSERT_TRUE(load(0, false));
    const double width = harness.geometry("booksProgressBar").width();
    setTotal(8267);
    animations.step(350);
    layOut(harness);
    const double halfway = harness.geometry("booksProgressFill").width();
    // Part of the way: past the sliver but short of the final half, which shows that the fill
    // neither jumps nor waits.
    EXPECT_GT(halfway, 4);
    EXPECT_LT(halfway, width / 2);
    EXPECT_LT(harness.find("booksFigure")->opacity(), 1) << "the new figure fades in";
    animations.step(400);
    layOut(harness);
    // After 750 in all the bar, the figure and the veil must have arrived exactly, not just
    // nearly.
    EXPECT_DOUBLE_EQ(harness.geometry("booksProgressFill").width(), width / 2);
    EXPECT_EQ(harness.find("booksFigure")->opacity(), 1);
    EXPECT_DOUBLE_EQ(veilShare(inRow(0, "bookRowSpine")), 0.5);

    // Book 3 takes over from book 0, so one spine widens from 16 to 21 while the other narrows and
    // dims.
    clickItem(harness, bookRow(3));
    animations.step(200);
    layOut(harness);
    const double widening = harness.geometry("illustrationSpine3").width();
    EXPECT_GT(widening, 16);
    EXPECT_LT(widening, 21);
    animations.step(300);
    layOut(harness);
    EXPECT_EQ(harness.geometry("illustrationSpine3").width(), 21);
    EXPECT_EQ(harness.geometry("illustrationSpine0").width(), 16);
    EXPECT_EQ(harness.find("illustrationSpine0")->opacity(), 0.55);
}

TEST_F(BooksCardViewTest, TheAccessibilityPressActionPicksTheBook) {
    // At 5000 words the current book is 0, so a selection of 2 can only come from the press.
    ASSERT_TRUE(load(5000));
    QQuickItem* hobit = bookRow(2);
    QObject* attached = nullptr;
    // The attached accessibility object is a child of the item, and its class is private to Qt, so
    // it is found by class name.
    for (QObject* child : hobit->children())
        if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached") attached = child;
    ASSERT_TRUE(attached);
    // Invoked by name through the meta-object, the way in that needs no private header and no
    // mouse.
    ASSERT_TRUE(QMetaObject::invokeMethod(attached, "pressAction"));
    harness.settle();
    EXPECT_EQ(root("selectedBook"), 2);
    EXPECT_EQ(harness.text("shownBookLine"), "délky knihy Hobit");
    // The label depends on finished alone, so picking the book leaves it as it was.
    EXPECT_EQ(QmlViewHarness::accessibleName(hobit), "Srovnat s knihou Hobit");
    EXPECT_EQ(accessibleProperty(hobit, "role").toInt(), QAccessible::Button);
}

}  // namespace
}  // namespace velmar::insights
