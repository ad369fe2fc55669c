// The snippets page and its editor sheet over a real snippet store in a temporary folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/library/library_qml_types.h"
#include "app/workspace/library/snippets_page_model.h"

namespace velmar::library {
namespace {

using Mode = Snippet::Mode;
using velmar::testing::findIn;
using velmar::testing::QmlViewHarness;

// fromUtf8 is given a bare pointer and reads up to the terminating zero, so these messages have to
// end in one.
const QString kInvalid = QString::fromUtf8(SnippetStore::invalidMessage.data());
const QString kLoadFailed = QString::fromUtf8(SnippetStore::loadFailedMessage.data());
const QString kSaveFailed = QString::fromUtf8(SnippetStore::saveFailedMessage.data());

// Runs the real page against the harness's controller and store. A test usually fills the store,
// calls load(), acts through clicks, keys or the model, and then reads the items by object name.
// The helpers that click or type lay the page out themselves; after a direct change to the model
// the test has to call layout() before it reads items.
class SnippetsPageViewTest : public controllertest::AppControllerHarness {
protected:
    // With motion reduced, the demos reach their end state without the driver being stepped, so
    // most tests can read them right after a click.
    SnippetsPageViewTest() { DesignSettings::shared().setReduceMotion(true); }
    // The setting is shared by the whole process, so it is put back for the tests that run after
    // this one.
    ~SnippetsPageViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // The store's folder. Tests that damage the file or block writing change it directly on disk.
    std::filesystem::path folder() const { return temp.path() / "snip"; }

    QQuickItem* load() {
        // The controller is made here and not earlier, so a test can fill the store or put another
        // one in its place first. A second load() in the same test keeps the controller it has.
        if (!controller) make();
        QQuickItem* root = harness.load(libraryComponentUrl("WorkspaceSnippets.qml"),
                                        {{"controller", QVariant::fromValue<QObject*>(controller.get())}}, {760, 1000});
        if (root) {
            // The window has to be active for a clicked field to take the keyboard focus that
            // key() and keys() rely on.
            harness.window()->requestActivate();
            layout();
        }
        return root;
    }
    // Lets pending work finish before the items are laid out. Without it, sizes, visibility and
    // row counts could still be those from before the last change.
    void layout() {
        harness.settle();
        settingstest::layOut(harness);
    }
    // The page makes its own model, so it is read from the loaded root item. Call this after
    // load() has succeeded: the pointer is dereferenced even when the expectation above the return
    // fails.
    SnippetsPageModel& model() {
        auto* found = qobject_cast<SnippetsPageModel*>(harness.root()->property("model").value<QObject*>());
        EXPECT_TRUE(found);
        return *found;
    }
    // Goes straight to the store, past the editor, as a new snippet and not as an edit. The
    // assertion ends this helper and not the calling test, which would run on with the snippet
    // missing.
    void add(const std::string& trigger, const std::string& expansion, Mode mode = Mode::anywhere,
             bool tolerant = true) {
        snippets->upsert(trigger, expansion, mode, tolerant, false);
        ASSERT_FALSE(snippets->error()) << *snippets->error();
    }
    // at() throws for an index past the end, so a snippet that was not stored fails the test
    // instead of reading beyond the list.
    const Snippet& stored(std::size_t index) { return snippets->snippets().at(index); }

    // The sheet lives in the window's overlay, not below the page.
    QQuickItem* sheet(const QString& name) {
        QQuickItem* item = findIn(harness.window()->contentItem(), name);
        EXPECT_TRUE(item) << name.toStdString();
        return item;
    }
    // The sheet is a popup and so no QQuickItem; it is found through the object tree and asked for
    // its property, where findIn() would look for an item.
    bool sheetShown() {
        QObject* popup = harness.root()->findChild<QObject*>("snippetEditorSheet");
        EXPECT_TRUE(popup);
        return popup && popup->property("visible").toBool();
    }
    QString sheetText(const QString& name) {
        QQuickItem* item = sheet(name);
        return item ? item->property("text").toString() : QString();
    }
    // isVisible() also takes the parents into account, so an item that is itself switched on still
    // counts as hidden while something around it is hidden.
    bool sheetItemShown(const QString& name) {
        QQuickItem* item = sheet(name);
        return item && item->isVisible();
    }
    bool saveEnabled() { return sheet("snippetSaveButton")->isEnabled(); }
    bool selected(const QString& card) { return sheet(card)->property("selected").toBool(); }
    // Laying out right after the click lets the caller read the result on the next line, including
    // a sheet that the click opened or closed.
    void click(QQuickItem* item) {
        settingstest::clickItem(harness, item);
        layout();
    }
    // The click gives the field the focus; the text then goes in at the cursor and does not
    // replace what the field already holds.
    void type(const QString& field, const QString& text) {
        click(sheet(field));
        keys(text);
    }
    // Types the text into the focused item, a character at a time.
    void keys(const QString& text) {
        for (const QChar ch : text) {
            // The key code is 0 and the character travels as the event's text, so letters such as
            // "á" need no key of their own. Each event carries one UTF-16 unit, which covers the
            // texts typed here.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(harness.window(), &press);
            QGuiApplication::sendEvent(harness.window(), &release);
        }
        layout();
    }
    // For keys that matter by their code, such as Return and Escape; text goes through keys().
    void key(Qt::Key key) {
        QTest::keyClick(harness.window(), key);
        layout();
    }
    // The index is the place in the list as shown, so during a search row 0 is the first match and
    // not the first stored snippet.
    QQuickItem* row(int index) { return findIn(harness.root(), "snippetRow_" + QString::number(index)); }
    QString rowText(int index, const QString& name) {
        QQuickItem* r = row(index);
        QQuickItem* item = r ? findIn(r, name) : nullptr;
        EXPECT_TRUE(item) << index << " " << name.toStdString();
        return item ? item->property("text").toString() : QString();
    }
    // Counts up until a name is missing, which relies on the rows being numbered from 0 without
    // gaps: with rows 0, 1 and 2 present, row(3) is null and the count is 3.
    int rowCount() {
        int count = 0;
        while (row(count)) ++count;
        return count;
    }
    // Runs the item of a row's menu by its place (0 "Upravit", 1 "Smazat").
    void chooseFromMenu(int rowIndex, int item) {
        QQuickItem* menu = findIn(row(rowIndex), "snippetMenu");
        ASSERT_TRUE(menu);
        click(menu);
        QObject* popup = menu->findChild<QObject*>("libraryRowMenuPopup");
        ASSERT_TRUE(popup);
        // The entries are clicked like any other item, so the menu has to be open first. As in
        // add(), a failed assertion here leaves the helper and not the test.
        ASSERT_TRUE(popup->property("visible").toBool());
        QQuickItem* entry = nullptr;
        // Calling itemAt by its name works on a plain QObject, so the test needs no C++ type for
        // the menu. The entry stays null when the call fails or the index has no item, which the
        // next assertion catches.
        QMetaObject::invokeMethod(popup, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, item));
        ASSERT_TRUE(entry);
        click(entry);
    }
    // Gives the stored file byte for byte, or an empty string when it cannot be opened, so a
    // search for a piece of text then fails as it should.
    std::string fileBytes() {
        std::ifstream in(folder() / "snippets.json", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The order matters: the application has to exist before the animation driver and the view.
    // Members are destroyed in reverse, so the view goes before the application, and the base
    // class with the controller the page uses goes last.
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver driver;
    QmlViewHarness harness;
};

TEST_F(SnippetsPageViewTest, AnEmptyStoreShowsTheEmptyCardAndASearchTheNoMatchCard) {
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.find("librarySearchInput")->property("placeholderText").toString(), "Hledat zkratku");
    EXPECT_EQ(harness.text("libraryAddButtonLabel"), "Přidat zkratku");
    EXPECT_EQ(harness.text("brandFeatureCardTitle"), "Řekněte méně.\nNapište více.");
    EXPECT_EQ(harness.text("brandFeatureCardDetail"),
              "Uložte si podpis, adresu nebo často používanou odpověď. Pak stačí vyslovit její spouštěcí frázi.");
    EXPECT_TRUE(harness.shown("snippetExpansionGraphic"));
    EXPECT_EQ(harness.geometry("libraryHero").height(), 232);
    EXPECT_TRUE(harness.shown("snippetsEmptyCard"));
    EXPECT_EQ(harness.find("snippetsEmptyCard")->property("symbol").toString(), "text.quote");
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Ušetřete si opakování");
    EXPECT_EQ(harness.text("tavrinEmptyStateDetail"), "Přidejte první frázi a text, který za vás vloží.");
    EXPECT_FALSE(harness.shown("snippetsError"));
    harness.grab("snippets_page_empty");

    // A search with no match swaps the card's texts while the card stays, although the store is
    // just as empty as before.
    model().setSearch("podpis");
    layout();
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Žádná odpovídající zkratka");
    EXPECT_EQ(harness.text("tavrinEmptyStateDetail"), "Zkuste jiné hledání.");
}

TEST_F(SnippetsPageViewTest, EachSnippetIsItsOwnWhiteCardInTheStoresOrder) {
    add("podpis", "S pozdravem\nTereza Nováková", Mode::standalone);
    add("adresa", "Dlouhá 12, Praha");
    add("omluva", "Omlouvám se za zpoždění.", Mode::anywhere, false);
    // The three snippets end up in different states: the first untouched, the second used today,
    // the third switched off. The checks below compare them with each other.
    snippets->toggleEnabled(stored(2).id);
    snippets->markUsed({stored(1).id});
    ASSERT_TRUE(load());

    ASSERT_EQ(rowCount(), 3);
    EXPECT_FALSE(harness.shown("snippetsEmptyCard"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rowText(i, "snippetTrigger"), QString::fromStdString(stored(i).trigger));
    EXPECT_EQ(rowText(0, "snippetExpansion"), "S pozdravem\nTereza Nováková");
    EXPECT_EQ(rowText(0, "snippetModeChip"), "samostatně (celý diktát nebo věta)");
    EXPECT_EQ(rowText(1, "snippetModeChip"), "kdekoli ve větě");
    EXPECT_EQ(rowText(0, "snippetLastUsed"), "zatím nikdy nepoužito");
    // The label goes on with the time of use, which differs from run to run, so its beginning is
    // all that is compared.
    EXPECT_TRUE(rowText(1, "snippetLastUsed").startsWith("naposledy dnes v ")) << rowText(1, "snippetLastUsed").toStdString();
    // 24 apart, no dividers: separate cards in the page's stack.
    for (int i = 0; i < 2; ++i) {
        // The gap is the top of the next row less the bottom of this one; half a pixel is allowed
        // for rounding in the layout.
        EXPECT_NEAR(harness.geometry("snippetRow_" + QString::number(i + 1)).top() -
                        harness.geometry("snippetRow_" + QString::number(i)).bottom(),
                    24, 0.5);
    }
    EXPECT_EQ(findIn(row(0), "tavrinCardBackground")->property("color").value<QColor>(), QColor("white"));
    // Switched off: dimmed content, switch off, the card itself at full opacity.
    EXPECT_DOUBLE_EQ(findIn(row(2), "snippetRowContent")->opacity(), 0.55);
    EXPECT_DOUBLE_EQ(findIn(row(0), "snippetRowContent")->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(row(2)->opacity(), 1.0);
    EXPECT_FALSE(findIn(row(2), "snippetToggle")->property("checked").toBool());
    EXPECT_TRUE(findIn(row(0), "snippetToggle")->property("checked").toBool());
    for (int i = 0; i < 3; ++i) {
        const QString trigger = QString::fromStdString(stored(i).trigger);
        EXPECT_EQ(settingstest::accessibleProperty(findIn(row(i), "rowToggleSwitch"), "name").toString(),
                  "Aktivní zkratka " + trigger);
        EXPECT_EQ(settingstest::accessibleProperty(findIn(row(i), "snippetMenu"), "name").toString(),
                  "Akce pro " + trigger);
        EXPECT_EQ(findIn(row(i), "snippetMenu")->height(), 25);
    }
    harness.grab("snippets_page_list");
}

TEST_F(SnippetsPageViewTest, TheSearchLooksInTriggerAndTextAcrossTheJoiningSpace) {
    add("podpis", "S pozdravem Tereza");
    add("Adresa kanceláře", "Dlouhá 12, Praha");
    add("omluva", "Omlouvám se.");
    ASSERT_TRUE(load());
    // Trigger and text are searched as one string joined by a space: "podpis S pozdravem Tereza"
    // holds "pis s poz" once case is ignored, though neither part holds it alone. A search of one
    // space keeps the whole list.
    const struct {
        const char* search;
        std::vector<std::string> kept;
    } cases[] = {
        {"", {"podpis", "Adresa kanceláře", "omluva"}},
        {" ", {"podpis", "Adresa kanceláře", "omluva"}},
        {"praha", {"Adresa kanceláře"}},           // only in the text
        {"pis s poz", {"podpis"}},                  // from the trigger into the text
        {"KANCELARE", {"Adresa kanceláře"}},        // capitals, no diacritics
        {"omlouvam", {"omluva"}},
        {"nic takového", {}},
    };
    for (const auto& c : cases) {
        model().setSearch(QString::fromUtf8(c.search));
        layout();
        ASSERT_EQ(rowCount(), static_cast<int>(c.kept.size())) << c.search;
        for (int i = 0; i < rowCount(); ++i) EXPECT_EQ(rowText(i, "snippetTrigger").toStdString(), c.kept[i]) << c.search;
        // The card and the rows exclude each other, so the card is expected exactly when the list
        // of kept triggers is empty.
        EXPECT_EQ(harness.shown("snippetsEmptyCard"), c.kept.empty()) << c.search;
    }
    model().setSearch("pozdrav");
    layout();
    harness.grab("snippets_page_search");
    // Deleting the last match shows the no-match card at once; the search stays.
    chooseFromMenu(0, 1);
    EXPECT_EQ(snippets->snippets().size(), 2u);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Žádná odpovídající zkratka");
    EXPECT_EQ(harness.find("librarySearchInput")->property("text").toString(), "pozdrav");
    EXPECT_FALSE(sheetShown());
}

TEST_F(SnippetsPageViewTest, TheSwitchFlipsTheStoredSnippetAndTheRowFollows) {
    add("podpis", "S pozdravem");
    ASSERT_TRUE(load());
    click(findIn(row(0), "snippetToggle"));
    // The click is followed through the store, the switch and the row's opacity, which shows that
    // the row is drawn from the stored snippet and not just from the switch's own state.
    EXPECT_FALSE(stored(0).enabled);
    EXPECT_FALSE(findIn(row(0), "snippetToggle")->property("checked").toBool());
    EXPECT_DOUBLE_EQ(findIn(row(0), "snippetRowContent")->opacity(), 0.55);
    // Still listed and still found.
    model().setSearch("podp");
    layout();
    ASSERT_EQ(rowCount(), 1);
    harness.grab("snippets_page_switched_off");
    click(findIn(row(0), "snippetToggle"));
    EXPECT_TRUE(stored(0).enabled);
    EXPECT_DOUBLE_EQ(findIn(row(0), "snippetRowContent")->opacity(), 1.0);
    // The file holds a single snippet, so this text can come from nothing else: switching back on
    // was written to disk too.
    EXPECT_NE(fileBytes().find("\"enabled\":true"), std::string::npos);
}

TEST_F(SnippetsPageViewTest, AddingOpensAnEmptyEditorAndSavingAppendsTheSnippet) {
    add("podpis", "S pozdravem");
    ASSERT_TRUE(load());
    click(harness.find("libraryAddButton"));
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(sheetText("snippetEditorTitle"), "Nová textová zkratka");
    EXPECT_EQ(sheetText("snippetTriggerField"), "");
    EXPECT_EQ(sheet("snippetTriggerField")->property("placeholderText").toString(), "Spouštěcí fráze, například podpis");
    EXPECT_EQ(sheetText("snippetExpansionArea"), "");
    EXPECT_TRUE(sheet("snippetTriggerField")->isEnabled());
    // A new editor starts from the model's defaults, mode "anywhere" and tolerant matching, and
    // the cards and both demos have to agree with them.
    EXPECT_TRUE(selected("anywhereCard"));
    EXPECT_FALSE(selected("standaloneCard"));
    EXPECT_TRUE(selected("tolerantCard"));
    EXPECT_FALSE(selected("exactCard"));
    EXPECT_FALSE(saveEnabled());
    EXPECT_FALSE(sheetItemShown("snippetPreview"));
    EXPECT_FALSE(sheetItemShown("snippetEditorError"));
    EXPECT_TRUE(sheet("currentMatchDemo")->property("tolerant").toBool());
    EXPECT_EQ(sheet("currentTriggerDemo")->property("mode").toString(), "anywhere");
    // Each demo has a leaving and a current copy for the cross-fade. Before the first choice there
    // is nothing to fade from, so the leaving copies are hidden.
    EXPECT_FALSE(sheet("leavingMatchDemo")->isVisible());
    EXPECT_FALSE(sheet("leavingTriggerDemo")->isVisible());
    harness.grab("snippet_editor_new");

    type("snippetTriggerField", "adresa");
    EXPECT_FALSE(saveEnabled()) << "no text yet";
    type("snippetExpansionArea", "Dlouhá 12");
    EXPECT_TRUE(saveEnabled());
    click(sheet("standaloneCard"));
    click(sheet("exactCard"));
    EXPECT_EQ(model().mode(), "standalone");
    EXPECT_FALSE(model().tolerant());
    EXPECT_TRUE(selected("standaloneCard"));
    EXPECT_TRUE(selected("exactCard"));
    // Row 1 is the trigger inside a sentence. In "standalone" mode it does not fire there, so its
    // label has to say that nothing is inserted.
    EXPECT_EQ(findIn(findIn(sheet("currentTriggerDemo"), "triggerDemoRow_1"), "triggerDemoLabel")->property("text").toString(),
              "nevloží se");
    harness.grab("snippet_editor_filled");

    click(sheet("snippetSaveButton"));
    EXPECT_FALSE(sheetShown());
    // One snippet was there before, so a size of 2 and the new one at index 1 show that it was
    // added at the end.
    ASSERT_EQ(snippets->snippets().size(), 2u);
    EXPECT_EQ(stored(1).trigger, "adresa");
    EXPECT_EQ(stored(1).expansion, "Dlouhá 12");
    EXPECT_EQ(stored(1).mode, Mode::standalone);
    EXPECT_FALSE(stored(1).tolerant);
    EXPECT_TRUE(stored(1).enabled);
    ASSERT_EQ(rowCount(), 2);
    EXPECT_EQ(rowText(1, "snippetTrigger"), "adresa");
}

TEST_F(SnippetsPageViewTest, ASnippetAddedDuringASearchIsListedOnlyWhenItMatches) {
    add("podpis", "S pozdravem");
    ASSERT_TRUE(load());
    // The search stays set through both rounds. "adresa" does not match "pod", so one row remains
    // although two snippets are stored; "podruhé" matches and makes it two rows out of three
    // snippets.
    model().setSearch("pod");
    for (const auto& [trigger, listed] : {std::pair{"adresa", 1}, std::pair{"podruhé", 2}}) {
        model().startAdding();
        model().setTrigger(trigger);
        model().setExpansion("text");
        model().save();
        layout();
        EXPECT_FALSE(sheetShown());
        EXPECT_EQ(rowCount(), listed) << trigger;
    }
    EXPECT_EQ(model().search(), "pod");
}

TEST_F(SnippetsPageViewTest, EditingFillsTheEditorLocksTheTriggerAndKeepsTheSwitch) {
    add("podpis", "S pozdravem", Mode::standalone, false);
    // Switched off beforehand, so that the check after saving can tell an edit, which keeps the
    // switch, from an addition, which would turn it on.
    snippets->toggleEnabled(stored(0).id);
    ASSERT_TRUE(load());
    chooseFromMenu(0, 0);
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(sheetText("snippetEditorTitle"), "Upravit zkratku");
    EXPECT_EQ(sheetText("snippetTriggerField"), "podpis");
    EXPECT_EQ(sheetText("snippetExpansionArea"), "S pozdravem");
    // The stored trigger is what an edit is saved under, so the field is locked while editing; the
    // check further down finds it open again for a new snippet.
    EXPECT_FALSE(sheet("snippetTriggerField")->isEnabled());
    EXPECT_TRUE(selected("standaloneCard"));
    EXPECT_TRUE(selected("exactCard"));
    EXPECT_TRUE(saveEnabled());
    harness.grab("snippet_editor_edit");

    model().setExpansion("S pozdravem a díky");
    click(sheet("snippetSaveButton"));
    EXPECT_FALSE(sheetShown());
    ASSERT_EQ(snippets->snippets().size(), 1u);
    EXPECT_EQ(stored(0).expansion, "S pozdravem a díky");
    EXPECT_FALSE(stored(0).enabled) << "a change keeps the switch off";

    // Cancelled edits leave nothing for the next new snippet.
    chooseFromMenu(0, 0);
    click(sheet("snippetCancelButton"));
    EXPECT_FALSE(sheetShown());
    click(harness.find("libraryAddButton"));
    EXPECT_EQ(sheetText("snippetTriggerField"), "");
    EXPECT_EQ(sheetText("snippetExpansionArea"), "");
    EXPECT_TRUE(sheet("snippetTriggerField")->isEnabled());
    EXPECT_TRUE(selected("anywhereCard"));
    EXPECT_TRUE(selected("tolerantCard"));
    EXPECT_EQ(sheetText("snippetEditorTitle"), "Nová textová zkratka");
}

// Adding a trigger that differs from a stored one just in case changes that snippet. It keeps its
// id, its place and the spelling "Podpis", but takes the new text and the editor's mode and
// matching, and is switched on.
TEST_F(SnippetsPageViewTest, ATriggerInAnotherCaseChangesTheStoredSnippetInItsPlace) {
    add("Podpis", "S pozdravem", Mode::standalone, false);
    add("adresa", "Dlouhá 12");
    snippets->toggleEnabled(stored(0).id);
    // The id is copied before the save, so the comparison below cannot end up comparing the
    // changed snippet with itself.
    const platform::Uuid id = stored(0).id;
    ASSERT_TRUE(load());
    model().startAdding();
    model().setTrigger("PODPIS");
    model().setExpansion("Díky, Tereza");
    model().save();
    layout();
    EXPECT_FALSE(sheetShown());
    ASSERT_EQ(snippets->snippets().size(), 2u);
    EXPECT_EQ(stored(0).id, id);
    EXPECT_EQ(stored(0).trigger, "Podpis");
    EXPECT_EQ(stored(0).expansion, "Díky, Tereza");
    EXPECT_EQ(stored(0).mode, Mode::anywhere);
    EXPECT_TRUE(stored(0).tolerant);
    EXPECT_TRUE(stored(0).enabled) << "adding switches it on";
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(rowText(0, "snippetTrigger"), "Podpis");
}

TEST_F(SnippetsPageViewTest, RejectedInputKeepsTheSheetOpenWithTheStoresMessage) {
    ASSERT_TRUE(load());
    const QString sixty(60, QChar('a'));
    // Each row passes the editor's own blank check, so the button is enabled and the refusal comes
    // from the store: a trigger of 61 characters, a line break inside the trigger, and a text of
    // 4001 characters.
    const struct {
        QString trigger, expansion;
    } rejected[] = {
        {sixty + "b", "text"},
        {"první\ndruhý", "text"},
        {"podpis", QString(4001, QChar('x'))},
    };
    for (const auto& c : rejected) {
        // Starts over while the sheet is still open from the last refusal: the fields are cleared
        // and the sheet stays up, so no cancel is needed between rounds.
        model().startAdding();
        model().setTrigger(c.trigger);
        model().setExpansion(c.expansion);
        layout();
        ASSERT_TRUE(saveEnabled());
        click(sheet("snippetSaveButton"));
        EXPECT_TRUE(sheetShown()) << c.trigger.toStdString();
        EXPECT_EQ(sheetText("snippetEditorError"), kInvalid);
        EXPECT_TRUE(sheetItemShown("snippetEditorError"));
        EXPECT_TRUE(snippets->snippets().empty());
    }
    harness.grab("snippet_editor_rejected");

    // Cancelled, the message stays under the list until the next successful save.
    key(Qt::Key_Escape);
    EXPECT_FALSE(sheetShown());
    EXPECT_TRUE(harness.shown("snippetsError"));
    EXPECT_EQ(harness.text("snippetsError"), kInvalid);
    harness.grab("snippets_page_rejected_message");

    model().startAdding();
    // Sixty characters are accepted where 61 were refused above, which fixes the limit from both
    // sides. The successful save also clears the message left by the refusals.
    model().setTrigger(sixty);
    model().setExpansion("text");
    layout();
    click(sheet("snippetSaveButton"));
    EXPECT_FALSE(sheetShown());
    ASSERT_EQ(snippets->snippets().size(), 1u);
    EXPECT_EQ(stored(0).trigger.size(), 60u);
    EXPECT_FALSE(harness.shown("snippetsError"));
}

// The two fields are cleaned differently. The trigger loses the spaces and the tab around it,
// while the text loses the line breaks at its ends and keeps the two spaces before "S" and after
// "Tereza", as well as the empty line in the middle.
TEST_F(SnippetsPageViewTest, TheTextLosesItsOuterEmptyLinesButKeepsItsSpaces) {
    ASSERT_TRUE(load());
    model().startAdding();
    model().setTrigger("  podpis \t");
    model().setExpansion("\n\n  S pozdravem\n\nTereza  \n\n");
    model().save();
    layout();
    EXPECT_FALSE(sheetShown());
    ASSERT_EQ(snippets->snippets().size(), 1u);
    EXPECT_EQ(stored(0).trigger, "podpis");
    EXPECT_EQ(stored(0).expansion, "  S pozdravem\n\nTereza  ");
}

TEST_F(SnippetsPageViewTest, SaveIsEnabledOnlyForATriggerAndATextThatAreNotBlank) {
    ASSERT_TRUE(load());
    click(harness.find("libraryAddButton"));
    const struct {
        QString trigger, expansion;
        bool enabled;
    } cases[] = {
        {"", "", false}, {"   ", "text", false}, {"podpis", "  \n  ", false}, {"podpis", "text", true},
    };
    // The sheet stays open for the whole table, so the button has to follow the fields through
    // editorChanged, both when it becomes enabled and when it does not.
    for (const auto& c : cases) {
        model().setTrigger(c.trigger);
        model().setExpansion(c.expansion);
        layout();
        EXPECT_EQ(saveEnabled(), c.enabled) << c.trigger.toStdString() << "|" << c.expansion.toStdString();
    }
}

TEST_F(SnippetsPageViewTest, ReturnSavesOnlyWhileSavingIsEnabledAndEscapeCancels) {
    ASSERT_TRUE(load());
    click(harness.find("libraryAddButton"));
    type("snippetTriggerField", "podpis");
    key(Qt::Key_Return);
    EXPECT_TRUE(sheetShown()) << "no text yet: Return does nothing";
    EXPECT_TRUE(snippets->snippets().empty());
    // No message either: save() stops at canSave() before it reaches the store, so the store has
    // nothing to report.
    EXPECT_FALSE(sheetItemShown("snippetEditorError"));

    // In the text a Return is a line break.
    type("snippetExpansionArea", "S pozdravem");
    key(Qt::Key_Return);
    keys("Tereza");
    EXPECT_EQ(model().expansion(), "S pozdravem\nTereza");
    EXPECT_TRUE(sheetShown());

    // The same key that broke the line in the text saves from here, because the trigger field has
    // the focus again and both fields are filled.
    click(sheet("snippetTriggerField"));
    key(Qt::Key_Return);
    EXPECT_FALSE(sheetShown());
    ASSERT_EQ(snippets->snippets().size(), 1u);
    EXPECT_EQ(stored(0).expansion, "S pozdravem\nTereza");

    click(harness.find("libraryAddButton"));
    type("snippetTriggerField", "adresa");
    key(Qt::Key_Escape);
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(snippets->snippets().size(), 1u);
}

TEST_F(SnippetsPageViewTest, ThePreviewFillsPlaceholdersWithAStandInForTheClipboard) {
    pasteboard.setString("skutečná schránka");
    ASSERT_TRUE(load());
    click(harness.find("libraryAddButton"));
    const struct {
        const char* text;
        const char* preview;  // null: no preview line
    } cases[] = {
        {"S pozdravem", nullptr},
        {"Vkládám: {schránka}", "Náhled: Vkládám: (obsah schránky)"},
        {"{jméno} zůstane", "Náhled: {jméno} zůstane"},
        {"{", "Náhled: {"},
    };
    for (const auto& c : cases) {
        model().setExpansion(QString::fromUtf8(c.text));
        layout();
        EXPECT_EQ(sheetItemShown("snippetPreview"), c.preview != nullptr) << c.text;
        if (c.preview) {
            EXPECT_EQ(sheetText("snippetPreview"), QString::fromUtf8(c.preview)) << c.text;
        }
    }
    model().setTrigger("podpis");
    model().setExpansion("Dnes {rok}, {schránka}");
    layout();
    // The year comes from the controller's clock, so just its first two digits are compared,
    // together with the fixed text around them.
    EXPECT_TRUE(sheetText("snippetPreview").startsWith("Náhled: Dnes 20")) << sheetText("snippetPreview").toStdString();
    EXPECT_TRUE(sheetText("snippetPreview").endsWith(", (obsah schránky)"));
    harness.grab("snippet_editor_preview");

    // The preview follows the writing settings as they change.
    model().setExpansion("{datum}");
    layout();
    // Kept for comparison: the day is not fixed here, so the test looks for a change in the date's
    // form and not for one exact date.
    const QString spaced = sheetText("snippetPreview");
    NormalizationOptions options = settings->normalization();
    options.dateStyle = NormalizationOptions::DateStyle::monthWord;
    // The whole options value is set back with one field changed. The model hears
    // normalizationChanged and sends previewChanged, which renews the line although the text in
    // the editor is the same.
    settings->setNormalization(options);
    layout();
    EXPECT_NE(sheetText("snippetPreview"), spaced);
    EXPECT_TRUE(sheetText("snippetPreview").startsWith("Náhled: "));
    EXPECT_FALSE(sheetText("snippetPreview").contains("{datum}"));
}

TEST_F(SnippetsPageViewTest, AFailedWriteKeepsTheSheetOpenAndSavingAgainWritesAgain) {
    ASSERT_TRUE(load());
    // The store's folder turns into a file: nothing can be written into it.
    std::filesystem::remove_all(folder());
    std::ofstream(folder()) << "not a folder";
    model().startAdding();
    model().setTrigger("podpis");
    model().setExpansion("S pozdravem");
    layout();
    click(sheet("snippetSaveButton"));
    EXPECT_TRUE(sheetShown());
    EXPECT_EQ(sheetText("snippetEditorError"), kSaveFailed);
    // The store changes its list before it writes, so after the failure the snippet is in memory
    // but not on disk, while the message keeps the sheet open.
    EXPECT_EQ(snippets->snippets().size(), 1u) << "the list in memory has the change";
    harness.grab("snippet_editor_save_failed");

    // With the blocking file gone the store can make its folder again. The second save brings the
    // same trigger and text that the list already holds, and it still has to write them.
    std::filesystem::remove(folder());
    click(sheet("snippetSaveButton"));
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(harness.shown("snippetsError"));
    EXPECT_NE(fileBytes().find("podpis"), std::string::npos);
}

// A file that could not be read at start is never overwritten, so the page keeps nothing it
// would be given: it says so and offers no edit.
TEST_F(SnippetsPageViewTest, AnUnreadableFileLeavesThePageReadOnlyWithTheLoadMessage) {
    std::filesystem::create_directories(folder());
    // This is well-formed JSON that does not describe a snippet, so the load fails on the content
    // and not on the syntax.
    const std::string damaged = R"([{"id": "not a snippet"}])";
    std::ofstream(folder() / "snippets.json") << damaged;
    // The store reads its file when it is made, so a new one is needed once the damaged file is in
    // place. It has to be there before load(), which makes the controller.
    snippets = std::make_unique<SnippetStore>(defaults, clock, LocalCalendar::forZone("UTC"), folder());
    ASSERT_TRUE(snippets->loadFailed());
    ASSERT_TRUE(load());

    // The message stands above, as on the dictionary page, and said once; no card invites adding
    // what cannot be added.
    EXPECT_TRUE(harness.shown("snippetsReadError"));
    EXPECT_EQ(harness.text("snippetsReadError"), kLoadFailed);
    EXPECT_FALSE(harness.shown("snippetsError"));
    // Right under the header, before the hero and the list.
    EXPECT_NEAR(harness.geometry("snippetsReadError").top(), harness.geometry("snippetsHeader").bottom() + 24, 1);
    EXPECT_FALSE(harness.find("libraryAddButton")->isEnabled());
    EXPECT_FALSE(harness.shown("snippetsEmptyCard"));
    harness.grab("snippets_page_unreadable");
    // A search without a match still says so: that card asks nothing.
    model().setSearch("podpis");
    layout();
    EXPECT_TRUE(harness.shown("snippetsEmptyCard"));
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Žádná odpovídající zkratka");
    model().setSearch("");
    layout();

    click(harness.find("libraryAddButton"));
    EXPECT_FALSE(sheetShown());
    // Not even through the model: a valid input never meets the load message as its verdict.
    model().startAdding();
    model().setTrigger("podpis");
    model().setExpansion("S pozdravem");
    model().save();
    layout();
    EXPECT_FALSE(sheetShown());
    EXPECT_FALSE(model().adding());
    // Both fields are filled at this point, so it is the read-only state that keeps saving off.
    EXPECT_FALSE(model().canSave());
    EXPECT_TRUE(snippets->snippets().empty()) << "nothing kept in memory only";
    EXPECT_EQ(harness.text("snippetsReadError"), kLoadFailed);
    // The damaged bytes have to be untouched, so that what the file held is not lost to a later
    // write.
    EXPECT_EQ(fileBytes(), damaged);
}

TEST_F(SnippetsPageViewTest, SyncedSnippetsOfAnUnreadableStoreCannotBeSwitchedOrDeleted) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "snippets.json") << "{";
    snippets = std::make_unique<SnippetStore>(defaults, clock, LocalCalendar::forZone("UTC"), folder());
    ASSERT_TRUE(snippets->loadFailed());
    // Synced snippets enter the list in memory even after a failed load. This gives the page a row
    // whose switch and menu could be used, which the empty list of the test above could not.
    snippets->upsertSynced({SyncedSnippet{"podpis", "S pozdravem", "anywhere", true}});
    ASSERT_EQ(snippets->snippets().size(), 1u);
    ASSERT_TRUE(load());
    ASSERT_EQ(rowCount(), 1);
    EXPECT_FALSE(findIn(row(0), "snippetToggle")->isEnabled());
    EXPECT_FALSE(findIn(row(0), "snippetMenu")->isEnabled());
    click(findIn(row(0), "snippetToggle"));
    // The click above meets a disabled switch. These calls go past the controls and check that the
    // model refuses by itself, with an id that does exist in the store.
    model().toggleEnabled(QString::fromStdString(stored(0).id.uuidString()));
    model().deleteSnippet(QString::fromStdString(stored(0).id.uuidString()));
    model().startEditing(QString::fromStdString(stored(0).id.uuidString()));
    layout();
    EXPECT_TRUE(stored(0).enabled);
    EXPECT_EQ(snippets->snippets().size(), 1u);
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(harness.text("snippetsReadError"), kLoadFailed);
    // Both values are in window coordinates, so the message ends above the top of the first row.
    EXPECT_LT(harness.geometry("snippetsReadError").bottom(), row(0)->mapToScene(QPointF(0, 0)).y());
    harness.grab("snippets_page_unreadable_synced");
}

TEST_F(SnippetsPageViewTest, ChoosingAnotherModeCrossFadesTheDemosUnlessReduceMotionIsOn) {
    const struct {
        bool reduceMotion;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        // Set before the page is loaded, and overriding what the fixture chose. Both rounds share
        // one controller, and each loads the page afresh, so the editor starts again from
        // "anywhere".
        DesignSettings::shared().setReduceMotion(c.reduceMotion);
        ASSERT_TRUE(load());
        model().startAdding();
        model().setTrigger("podpis");
        layout();
        click(sheet("standaloneCard"));
        QQuickItem* leaving = sheet("leavingTriggerDemo");
        QQuickItem* current = sheet("currentTriggerDemo");
        EXPECT_EQ(current->property("mode").toString(), "standalone");
        if (c.reduceMotion) {
            EXPECT_FALSE(leaving->isVisible());
            EXPECT_DOUBLE_EQ(current->opacity(), 1.0);
        } else {
            // Frame by frame until it moves (the driver's clock may first catch up with Qt's).
            for (int waited = 0; waited < 1000 && current->opacity() == 0.0; waited += 16) {
                driver.step(16);
                layout();
            }
            EXPECT_GT(current->opacity(), 0.0);
            EXPECT_LT(current->opacity(), 1.0);
            EXPECT_TRUE(leaving->isVisible());
            // While fading out, the leaving copy still has to show the mode chosen before, and the
            // current copy the new one.
            EXPECT_EQ(leaving->property("mode").toString(), "anywhere");
            // Long enough to run past the end of the fade, after which the leaving copy has to be
            // hidden and not just transparent.
            driver.step(300);
            layout();
            EXPECT_DOUBLE_EQ(current->opacity(), 1.0);
            EXPECT_FALSE(leaving->isVisible());
        }
        click(sheet("exactCard"));
        if (c.reduceMotion) {
            EXPECT_FALSE(sheet("leavingMatchDemo")->isVisible());
            EXPECT_DOUBLE_EQ(sheet("currentMatchDemo")->opacity(), 1.0);
        }
        EXPECT_FALSE(sheet("currentMatchDemo")->property("tolerant").toBool());
    }
}

TEST_F(SnippetsPageViewTest, InAShortWindowTheSheetStaysInsideAndItsContentScrolls) {
    ASSERT_TRUE(load());
    // load() opens the page 1000 high; at 600 the editor's content no longer fits, which the
    // comparison of content height and visible height confirms.
    harness.resize({760, 600});
    click(harness.find("libraryAddButton"));
    ASSERT_TRUE(sheetShown());
    QQuickItem* scroller = sheet("snippetEditorScroller");
    // The sheet and the window have different origins, so the frame is mapped into the scene
    // before it is compared with the window's height.
    const QRectF frame = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
    EXPECT_GE(frame.top(), 0);
    EXPECT_LE(frame.bottom(), 600);
    EXPECT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
    // Content height less visible height is the furthest scroll position. There the save button,
    // near the end of the content, has to lie above the lower edge of the frame, with half a pixel
    // for rounding.
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    layout();
    QQuickItem* save = sheet("snippetSaveButton");
    const QRectF button = save->mapRectToScene(QRectF(0, 0, save->width(), save->height()));
    EXPECT_LE(button.bottom(), frame.bottom() + 0.5);
    harness.grab("snippet_editor_short_window");
}

}  // namespace
}  // namespace velmar::library
