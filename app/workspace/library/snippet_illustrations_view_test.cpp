/*
 * Shows the snippet editor's graphic, choice cards and demos on one host page in an offscreen
 * window and checks what they display. A test loads the page with starting values, changes the
 * host's fields through set(), and reads items back by object name. Clicks travel the other way,
 * from a card's action into a counter on the host. The cards do not write the host's fields, so
 * the selection moves when the test sets a field and not when it clicks. load() must come first,
 * since the other helpers work on the loaded page.
 */
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/library/library_qml_types.h"

namespace velmar::library {
namespace {

using velmar::testing::findIn;
using velmar::testing::QmlViewHarness;

// The editor's arrangement of the cards and demos, over fields the test sets; each click only
// counts, as the editor's closures would be called.
constexpr const char* kHost = R"(
import QtQuick
import Velmar.Library
Item {
    id: root
    property string mode: "anywhere"
    property string trigger: ""
    property bool tolerant: true
    property bool reduceMotion: true
    property int standaloneClicks: 0
    property int anywhereClicks: 0
    property int tolerantClicks: 0
    property int exactClicks: 0
    Rectangle { anchors.fill: parent; color: "white" }
    Column {
        x: 30; y: 20; width: 430; spacing: 16
        SnippetExpansionGraphic { objectName: "graphic"; anchors.horizontalCenter: parent.horizontalCenter }
        Row {
            spacing: 8
            TriggerCard {
                objectName: "standaloneCard"; width: 211; mode: "standalone"; current: root.mode
                trigger: root.trigger; reduceMotion: root.reduceMotion
                action: function() { root.standaloneClicks++ }
            }
            TriggerCard {
                objectName: "anywhereCard"; width: 211; mode: "anywhere"; current: root.mode
                trigger: root.trigger; reduceMotion: root.reduceMotion
                action: function() { root.anywhereClicks++ }
            }
        }
        TriggerDemo { objectName: "demo"; width: parent.width; mode: root.mode; trigger: root.trigger }
        Row {
            spacing: 8
            MatchCard {
                objectName: "tolerantCard"; width: 211; tolerant: true; current: root.tolerant
                reduceMotion: root.reduceMotion
                action: function() { root.tolerantClicks++ }
            }
            MatchCard {
                objectName: "exactCard"; width: 211; tolerant: false; current: root.tolerant
                reduceMotion: root.reduceMotion
                action: function() { root.exactClicks++ }
            }
        }
        MatchDemo { objectName: "matchDemo"; tolerant: root.tolerant }
    }
}
)";

// Writes the host page, loads it and offers short ways to change it and to look inside one card or
// row.
class SnippetIllustrationsViewTest : public ::testing::Test {
protected:
    // The given properties replace the host's defaults, such as mode "anywhere" and tolerant true.
    // A second call in the same test writes the file anew and loads a new page, so item pointers
    // from the first must not be used after it.
    QQuickItem* load(QVariantMap properties = {}) {
        QFile file(dir.filePath("Host.qml"));
        // ASSERT_TRUE cannot stand here, because it returns without a value and this method has
        // one to return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHost);
        // Closing writes out the buffered text, so the engine finds the whole page in the file.
        file.close();
        registerLibraryQmlTypes();
        QQuickItem* item = harness.load(QUrl::fromLocalFile(file.fileName()), properties, {490, 640});
        layout();
        return item;
    }
    // Grabbing the window makes it lay out and render a frame at once, without waiting for the
    // screen. The picture is thrown away; what counts is that sizes and animated values are up to
    // date afterwards.
    void layout() {
        harness.settle();
        harness.window()->grabWindow();
    }
    void set(const char* name, const QVariant& value) {
        harness.root()->setProperty(name, value);
        layout();
    }
    // Both cards of a pair contain items with the same object names, so the lookup starts from a
    // named parent. A missing item fails the test with its path and gives null, which textIn and
    // shownIn turn into an empty text and false.
    QQuickItem* in(const QString& parent, const QString& name) {
        QQuickItem* item = findIn(harness.find(parent), name);
        EXPECT_TRUE(item) << parent.toStdString() << "/" << name.toStdString();
        return item;
    }
    QString textIn(const QString& parent, const QString& name) {
        QQuickItem* item = in(parent, name);
        return item ? item->property("text").toString() : QString();
    }
    // Qt counts a fully transparent item as visible, so the opacity is checked too. Since in()
    // fails on a missing item, a false result without another failure means that the item exists
    // but is hidden.
    bool shownIn(const QString& parent, const QString& name) {
        QQuickItem* item = in(parent, name);
        return item && item->isVisible() && item->opacity() > 0;
    }
    bool selected(const QString& card) { return harness.find(card)->property("selected").toBool(); }
    // The selected trait of the card's Accessible attached object (a child of its item).
    bool accessiblySelected(const QString& card) {
        // The attached object's class is private to Qt, so it is recognized by its class name
        // among the card's QObject children.
        for (QObject* child : harness.find(card)->children())
            if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached")
                return child->property("selected").toBool();
        // A card without the attached object fails here, so that it cannot pass for one that is
        // merely not selected.
        ADD_FAILURE() << "no accessibility on " << card.toStdString();
        return false;
    }
    int count(const char* name) { return harness.root()->property(name).toInt(); }
    QColor fill(const QString& card) { return in(card, "choiceCardBackground")->property("color").value<QColor>(); }
    // Clicks the middle of the item and lays out again, so that the effects can be read straight
    // after the call.
    void click(const QString& name) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(name).center().toPoint());
        layout();
    }
    // The pointer stays where it is put, so hovering over a second card also leaves the first.
    void hover(const QString& name) {
        QTest::mouseMove(harness.window(), harness.geometry(name).center().toPoint());
        layout();
    }

    // The order matters: the application object exists before the animation driver and the
    // harness, and the harness is destroyed before the directory that holds its page.
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver driver;
    QTemporaryDir dir;
    QmlViewHarness harness;
};

TEST_F(SnippetIllustrationsViewTest, ABlankTriggerShowsThePlaceholderInEveryExample) {
    // The empty text and one made of spaces, a line break and a tab must give the same result, so
    // blank is judged after trimming.
    for (const char* blank : {"", "  \n\t "}) {
        ASSERT_TRUE(load({{"trigger", QString::fromUtf8(blank)}}));
        EXPECT_EQ(textIn("standaloneCard", "triggerCardQuotedTrigger"), "„spouštěcí fráze“");
        EXPECT_EQ(textIn("anywhereCard", "triggerCardSentenceTrigger"), "spouštěcí fráze");
        for (const char* row : {"triggerDemoRow_0", "triggerDemoRow_1"}) {
            EXPECT_EQ(textIn(row, "triggerDemoTrigger"), "spouštěcí fráze");
        }
        // Both cards contain both kinds of example, and each shows the one for its own mode.
        EXPECT_FALSE(shownIn("standaloneCard", "triggerCardSentence"));
        EXPECT_FALSE(shownIn("anywhereCard", "triggerCardStandaloneExample"));
    }
    harness.grab("snippet_illustrations_placeholder");
}

TEST_F(SnippetIllustrationsViewTest, TheTriggerIsShownTrimmedWithItsInnerSpaces) {
    ASSERT_TRUE(load({{"trigger", "\n  můj  podpis \t"}}));
    // The line break, tab and spaces at the ends are gone, while the two spaces between the words
    // remain. The quotes belong to the standalone card; the other places show the bare phrase.
    EXPECT_EQ(textIn("standaloneCard", "triggerCardQuotedTrigger"), "„můj  podpis“");
    EXPECT_EQ(textIn("anywhereCard", "triggerCardSentenceTrigger"), "můj  podpis");
    EXPECT_EQ(textIn("triggerDemoRow_1", "triggerDemoTrigger"), "můj  podpis");
}

TEST_F(SnippetIllustrationsViewTest, TheDemoFiresInsideASentenceOnlyInAnywhereMode) {
    ASSERT_TRUE(load({{"trigger", "podpis"}, {"mode", "standalone"}, {"tolerant", false}}));
    // Row 0 inserts in both modes. Row 1 has the trigger inside a sentence, so it changes with the
    // mode.
    EXPECT_EQ(textIn("triggerDemoRow_0", "triggerDemoLabel"), "vloží se");
    EXPECT_EQ(textIn("triggerDemoRow_1", "triggerDemoLabel"), "nevloží se");
    EXPECT_EQ(in("triggerDemoRow_1", "triggerDemoSymbol")->property("name").toString(), "minus.circle");
    EXPECT_EQ(in("triggerDemoRow_0", "triggerDemoSymbol")->property("name").toString(), "checkmark.circle.fill");
    // The two outcomes also differ in background. The test asks only that the colours are
    // different, so a new palette does not break it.
    EXPECT_NE(harness.find("triggerDemoRow_0")->property("color").value<QColor>(),
              harness.find("triggerDemoRow_1")->property("color").value<QColor>());
    harness.grab("snippet_illustrations_standalone_exact");

    set("mode", "anywhere");
    EXPECT_EQ(textIn("triggerDemoRow_0", "triggerDemoLabel"), "vloží se");
    EXPECT_EQ(textIn("triggerDemoRow_1", "triggerDemoLabel"), "vloží se");
    EXPECT_EQ(in("triggerDemoRow_1", "triggerDemoSymbol")->property("name").toString(), "checkmark.circle.fill");
}

TEST_F(SnippetIllustrationsViewTest, ALongTriggerShrinksItsLineAndIsThenCut) {
    ASSERT_TRUE(load({{"trigger", "velmi dlouhá spouštěcí fráze, která se do řádku nevejde ani zmenšená"}}));
    QQuickItem* sentence = in("anywhereCard", "triggerCardSentenceRow");
    QQuickItem* cut = in("anywhereCard", "triggerCardSentenceTrigger");
    // The line shrinks down to 0.8 and no further; what still does not fit is cut from the
    // trigger, whose width then falls below its natural width.
    EXPECT_DOUBLE_EQ(sentence->scale(), 0.8);
    EXPECT_LT(cut->width(), cut->implicitWidth());
    // The width is measured before scaling. At 0.8 a box of 100 holds a line laid out 125 wide,
    // since 125 * 0.8 = 100. The extra 0.5 allows for rounding.
    EXPECT_LE(sentence->width() * sentence->scale(), in("anywhereCard", "triggerCardSentence")->width() + 0.5);

    QQuickItem* line = in("triggerDemoRow_1", "triggerDemoText");
    // The demo row follows the same two steps with a higher limit: at 0.85 a line of 100 in a box
    // of 100 would be drawn 85 wide.
    EXPECT_DOUBLE_EQ(line->scale(), 0.85);
    QQuickItem* shown = in("triggerDemoRow_1", "triggerDemoTrigger");
    EXPECT_LT(shown->width(), shown->implicitWidth());
    EXPECT_LE(line->width() * line->scale(), in("triggerDemoRow_1", "triggerDemoTextBox")->width() + 0.5);
    harness.grab("snippet_illustrations_long_trigger");

    // A short one needs neither.
    set("trigger", "podpis");
    // These are the same items as before, not a new page, so the scale and the width must recover
    // when the text gets shorter.
    EXPECT_DOUBLE_EQ(sentence->scale(), 1.0);
    EXPECT_DOUBLE_EQ(cut->width(), cut->implicitWidth());
}

TEST_F(SnippetIllustrationsViewTest, TheMatchDemoShowsTwoChipsForExactAndThreeForTolerant) {
    ASSERT_TRUE(load({{"tolerant", false}}));
    EXPECT_TRUE(harness.shown("matchChip_email"));
    EXPECT_TRUE(harness.shown("matchChip_emajl"));
    // findIn is called directly because in() would report the missing chip as a failure. The third
    // chip is absent from the tree here, not just hidden.
    EXPECT_EQ(findIn(harness.root(), "matchChip_e mail"), nullptr);
    EXPECT_EQ(in("matchChip_email", "matchChipMark")->property("name").toString(), "checkmark");
    // With exact matching the misspelled form keeps its chip but gets a cross.
    EXPECT_EQ(in("matchChip_emajl", "matchChipMark")->property("name").toString(), "xmark");
    EXPECT_TRUE(selected("exactCard"));
    EXPECT_FALSE(selected("tolerantCard"));
    EXPECT_EQ(textIn("exactCard", "matchCardResult"), "jen přesně");

    set("tolerant", true);
    // Tolerant matching adds the form with a space and marks all three as matched.
    for (const char* chip : {"matchChip_email", "matchChip_emajl", "matchChip_e mail"}) {
        ASSERT_TRUE(harness.shown(chip)) << chip;
        EXPECT_EQ(in(chip, "matchChipMark")->property("name").toString(), "checkmark") << chip;
    }
    // Each card states the result of its own kind of matching, whichever of the two is selected.
    EXPECT_EQ(textIn("tolerantCard", "matchCardResult"), "chytne ✓");
    EXPECT_EQ(textIn("tolerantCard", "choiceCardTitle"), "I s překlepy");
    EXPECT_EQ(textIn("exactCard", "choiceCardTitle"), "Přesně");
}

TEST_F(SnippetIllustrationsViewTest, AClickRunsOnlyThatCardsActionAndTheSelectionFollowsTheEditor) {
    ASSERT_TRUE(load({{"mode", "standalone"}, {"trigger", "podpis"}}));
    EXPECT_TRUE(selected("standaloneCard"));
    EXPECT_FALSE(selected("anywhereCard"));
    EXPECT_TRUE(shownIn("standaloneCard", "choiceCardCheck"));
    EXPECT_FALSE(shownIn("anywhereCard", "choiceCardCheck"));
    // The accessible state is checked apart from the visible one, as a screen reader reads the
    // former.
    EXPECT_TRUE(accessiblySelected("standaloneCard"));
    EXPECT_FALSE(accessiblySelected("anywhereCard"));

    click("anywhereCard");
    EXPECT_EQ(count("anywhereClicks"), 1);
    EXPECT_EQ(count("standaloneClicks"), 0);
    // The host's action only counts and leaves the mode at "standalone", so the clicked card stays
    // unselected.
    EXPECT_TRUE(selected("standaloneCard")) << "the card never selects itself";

    click("exactCard");
    EXPECT_EQ(count("exactClicks"), 1);
    EXPECT_EQ(count("tolerantClicks"), 0);
    // The host started with tolerant true and the click did not change it.
    EXPECT_TRUE(selected("tolerantCard"));

    set("mode", "anywhere");
    // Now the field itself has changed, and the property, the checkmark and the accessible state
    // must all move to the other card.
    EXPECT_TRUE(accessiblySelected("anywhereCard"));
    EXPECT_FALSE(accessiblySelected("standaloneCard"));
    EXPECT_TRUE(selected("anywhereCard"));
    EXPECT_FALSE(selected("standaloneCard"));
    EXPECT_TRUE(shownIn("anywhereCard", "choiceCardCheck"));
    EXPECT_FALSE(shownIn("standaloneCard", "choiceCardCheck"));
    // A Rectangle's border is an object of its own, so its width is read through a QObject
    // pointer.
    QObject* border = qvariant_cast<QObject*>(in("anywhereCard", "choiceCardBackground")->property("border"));
    EXPECT_DOUBLE_EQ(border->property("width").toDouble(), 1.5);
    harness.grab("snippet_illustrations_anywhere_tolerant");
}

TEST_F(SnippetIllustrationsViewTest, HoverGrowsOnlyAnUnselectedCardAndShowsTheHand) {
    ASSERT_TRUE(load({{"mode", "anywhere"}}));
    hover("standaloneCard");
    // The pointer is over the card that is not selected, so it grows by a fiftieth.
    EXPECT_DOUBLE_EQ(harness.find("standaloneCard")->scale(), 1.02);
    EXPECT_TRUE(in("standaloneCard", "choiceCardCursor")->property("pushed").toBool());
    harness.grab("snippet_illustrations_hover");

    hover("anywhereCard");
    // The selected card keeps its size under the pointer but still shows the hand. The first card
    // is back at 1.0 without any step of the animation clock, because the host's reduceMotion is
    // true by default.
    EXPECT_DOUBLE_EQ(harness.find("anywhereCard")->scale(), 1.0);
    EXPECT_DOUBLE_EQ(harness.find("standaloneCard")->scale(), 1.0);
    EXPECT_TRUE(in("anywhereCard", "choiceCardCursor")->property("pushed").toBool());
    EXPECT_FALSE(in("standaloneCard", "choiceCardCursor")->property("pushed").toBool());
}

TEST_F(SnippetIllustrationsViewTest, WithReduceMotionTheSelectionChangesAtOnce) {
    ASSERT_TRUE(load({{"mode", "anywhere"}, {"reduceMotion", true}}));
    // Both colours are taken from the page before the change, so the test can ask for a plain
    // exchange without knowing their values.
    const QColor unselected = fill("standaloneCard");
    const QColor chosen = fill("anywhereCard");
    set("mode", "standalone");
    EXPECT_EQ(fill("standaloneCard"), chosen);
    EXPECT_EQ(fill("anywhereCard"), unselected);
    // Read after a layout pass and no driver step: the checkmark is at full size at once.
    EXPECT_DOUBLE_EQ(in("standaloneCard", "choiceCardCheck")->scale(), 1.0);
    EXPECT_FALSE(shownIn("anywhereCard", "choiceCardCheck"));

    // After the change this is the unselected card. Reduced motion removes the easing, not the
    // growth itself.
    hover("anywhereCard");
    EXPECT_DOUBLE_EQ(harness.find("anywhereCard")->scale(), 1.02);
}

TEST_F(SnippetIllustrationsViewTest, OtherwiseTheSelectionEasesOverAFifthOfASecond) {
    ASSERT_TRUE(load({{"mode", "anywhere"}, {"reduceMotion", false}}));
    const QColor unselected = fill("standaloneCard");
    const QColor chosen = fill("anywhereCard");
    set("mode", "standalone");
    // Frame by frame until it leaves (the driver's clock may first catch up with Qt's).
    QColor between = fill("standaloneCard");
    // Takes at most 63 steps of 16 ms, so a colour that never moves ends the loop and fails the
    // check below instead of hanging the test.
    for (int waited = 0; waited < 1000 && between == unselected; waited += 16) {
        driver.step(16);
        layout();
        between = fill("standaloneCard");
    }
    EXPECT_NE(between, unselected);
    // A jump would have ended the loop with the final colour already in place.
    EXPECT_NE(between, chosen) << "a frame on the way, not a jump";
    QQuickItem* check = in("standaloneCard", "choiceCardCheck");
    // The checkmark can still be near zero when the colour has begun to move, so it gets its own
    // bounded wait.
    for (int waited = 0; waited < 1000 && check->scale() < 0.001; waited += 16) {
        driver.step(16);
        layout();
    }
    EXPECT_GT(check->scale(), 0.001);
    EXPECT_LT(check->scale(), 1.0) << "the checkmark scales in";
    // 250 ms is more than the whole 200 ms change, so it ends from whatever point the loops
    // reached.
    driver.step(250);
    layout();
    EXPECT_EQ(fill("standaloneCard"), chosen);
    EXPECT_EQ(fill("anywhereCard"), unselected);
    // The old card's checkmark must be gone as well once the change has ended.
    EXPECT_FALSE(shownIn("anywhereCard", "choiceCardCheck"));
}

TEST_F(SnippetIllustrationsViewTest, TheHeroGraphicIsThePhraseTheArrowAndTheLetter) {
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.text("snippetGraphicPhraseText"), "„brief klientovi“");
    EXPECT_EQ(harness.text("snippetGraphicSalutation"), "Dobrý den,");
    // The signature has to be there, but its wording is left open.
    EXPECT_FALSE(harness.text("snippetGraphicSignature").isEmpty());
    EXPECT_DOUBLE_EQ(harness.geometry("snippetGraphicLetter").width(), 162);
    const QRectF phrase = harness.geometry("snippetGraphicPhrase");
    const QRectF letter = harness.geometry("snippetGraphicLetter");
    // The phrase stands centred above the letter. Since y grows downwards, its bottom edge has the
    // smaller value, and the strict comparison asks for a gap between them.
    EXPECT_NEAR(phrase.center().x(), letter.center().x(), 0.5);
    EXPECT_LT(phrase.bottom(), letter.top());
}

}  // namespace
}  // namespace velmar::library
