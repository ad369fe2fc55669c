// The dictionary page over a real dictionary store in a temporary folder: the count, the list and
// its dividers, the search, the empty and no-match cards, the editor's states and the store's
// three messages (rejected input, a failed write, a file that could not be read).
#include <filesystem>
#include <fstream>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/library/library_qml_types.h"
#include "app/workspace/workspace_navigation.h"
#include "app/workspace/workspace_qml_types.h"
#include "app/workspace/workspace_shell_model.h"

namespace velmar::library {
namespace {

using controllertest::AppControllerHarness;
using velmar::testing::QmlViewHarness;
using velmar::testing::findIn;

constexpr QSize kWindow{760, 1000};
const QString kRejected = QString::fromUtf8(DictionaryStore::invalidTermMessage.data());
const QString kWriteFailed = QString::fromUtf8(DictionaryStore::saveFailedMessage.data());
const QString kReadFailed = QString::fromUtf8(DictionaryStore::loadFailedMessage.data());

class WorkspaceDictionaryViewTest : public AppControllerHarness {
protected:
    WorkspaceDictionaryViewTest() {
        registerLibraryQmlTypes();
        DesignSettings::shared().setReduceMotion(true);
    }
    ~WorkspaceDictionaryViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    QQuickItem* load() {
        if (!controller) make();
        // The page as the workspace window holds it: as wide as its white page card.
        std::ofstream(temp.path() / "DictionaryPage.qml") << R"(
import QtQuick
import Velmar.Library
Rectangle {
    required property var controller
    readonly property var model: page.model
    color: "white"
    WorkspaceDictionary {
        id: page
        width: parent.width
        controller: parent.controller
    }
}
)";
        return settingstest::loadWithController(
            harness, QUrl::fromLocalFile(QString::fromStdString((temp.path() / "DictionaryPage.qml").string())),
            controller.get(), kWindow);
    }
    QObject* model() { return harness.root()->property("model").value<QObject*>(); }
    // Also the popup layer, where the sheet and the menus live.
    QQuickItem* anywhere(const char* name) {
        QQuickItem* found = findIn(harness.window()->contentItem(), QString::fromUtf8(name));
        if (!found) ADD_FAILURE() << "no item named " << name;
        return found;
    }
    void click(QQuickItem* item) {
        settingstest::clickItem(harness, item);
        settingstest::layOut(harness);
    }
    void click(const char* name) { click(anywhere(name)); }
    // Types into the focused item, one character at a time as a keyboard would.
    void type(const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(harness.window(), &press);
            QCoreApplication::sendEvent(harness.window(), &release);
        }
        settingstest::layOut(harness);
    }
    void typeInto(const char* field, const QString& text) {
        click(field);
        type(text);
    }
    void key(Qt::Key k) {
        QTest::keyClick(harness.window(), k);
        settingstest::layOut(harness);
    }
    void search(const QString& text) {
        QQuickItem* input = harness.find("librarySearchInput");
        click(input);
        QTest::keyClick(harness.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(harness.window(), Qt::Key_Backspace);
        type(text);
    }
    bool sheetOpen() {
        QObject* sheet = harness.root()->findChild<QObject*>("dictionaryEditorSheet");
        return sheet && sheet->property("visible").toBool() && anywhere("editorTitle")->isVisible();
    }
    // The shown rows' correct forms, top to bottom.
    QStringList rows() {
        QStringList out;
        QList<QQuickItem*> found;
        collect(harness.root(), "dictionaryCanonical", found);
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        for (QQuickItem* item : found)
            if (item->isVisible()) out << item->property("text").toString();
        return out;
    }
    int visible(const char* name) {
        QList<QQuickItem*> found;
        collect(harness.root(), QString::fromUtf8(name), found);
        return static_cast<int>(std::count_if(found.begin(), found.end(), [](QQuickItem* i) { return i->isVisible(); }));
    }
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
        if (item->objectName() == name) out << item;
        for (QQuickItem* child : item->childItems()) collect(child, name, out);
    }
    // The row menu of the row showing `canonical`.
    QQuickItem* rowMenu(const QString& canonical) {
        QList<QQuickItem*> menus;
        collect(harness.root(), "dictionaryRowMenu", menus);
        for (QQuickItem* menu : menus)
            if (menu->isVisible() && settingstest::accessibleProperty(menu, "name").toString() == "Akce pro " + canonical)
                return menu;
        ADD_FAILURE() << "no menu for " << canonical.toStdString();
        return nullptr;
    }
    void chooseFromMenu(const QString& canonical, const char* item) {
        click(rowMenu(canonical));
        click(item);
    }
    std::vector<std::string> aliasesOf(std::string_view canonical) {
        for (const auto& entry : dictionary->personal())
            if (entry.canonical == canonical) return entry.aliases;
        ADD_FAILURE() << "no entry " << canonical;
        return {};
    }
    void add(const std::string& canonical, std::vector<std::string> aliases = {}) {
        dictionary->upsert(canonical, aliases, false);
        ASSERT_FALSE(dictionary->error());
    }
    std::filesystem::path folder() const { return temp.path() / "dict"; }

    velmar::testing::OffscreenGuiApplication app;
    // The workspace window's models, when a test shows the page in it; they outlive the view.
    WorkspaceNavigation navigation;
    std::unique_ptr<WorkspaceShellModel> shell;
    QmlViewHarness harness;
};

TEST_F(WorkspaceDictionaryViewTest, AnEmptyDictionaryShowsTheHeroTheZeroCountAndTheEmptyCard) {
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.find("librarySearchInput")->property("placeholderText").toString(), "Hledat slovo");
    EXPECT_EQ(harness.text("libraryAddButtonLabel"), "Přidat slovo");
    EXPECT_EQ(harness.text("brandFeatureCardOverline"), "SLOVNÍK, KTERÝ VÁS ZNÁ");
    EXPECT_EQ(harness.text("brandFeatureCardTitle"), "Vlastní slova.\nPřesný přepis.");
    EXPECT_EQ(harness.geometry("libraryHero").height(), 232);
    EXPECT_EQ(harness.text("chipHeard"), "kanva");
    EXPECT_EQ(harness.text("chipCorrect"), "Canva");
    EXPECT_EQ(visible("dictionaryCorrectionChip"), 2);

    EXPECT_EQ(harness.text("dictionaryCount"), "0 položek");
    EXPECT_FALSE(harness.shown("dictionaryList"));
    EXPECT_TRUE(harness.shown("dictionaryEmptyCard"));
    EXPECT_EQ(harness.find("tavrinEmptyState")->property("symbol").toString(), "text.badge.plus");
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Jaká slova používáte vy?");
    EXPECT_EQ(harness.text("tavrinEmptyStateDetail"), "Začněte třeba názvem vaší firmy nebo jménem kolegy.");
    EXPECT_FALSE(harness.shown("dictionaryError"));
    EXPECT_FALSE(harness.shown("dictionaryReadError"));
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(QmlViewHarness::accessibleDescription(harness.find("libraryAddButton")), "") << "said unavailable";
    // The page's order: header, hero, count, card, top to bottom.
    EXPECT_LT(harness.geometry("dictionaryHeader").bottom(), harness.geometry("libraryHero").top());
    EXPECT_LT(harness.geometry("libraryHero").bottom(), harness.geometry("dictionaryCountLine").top());
    EXPECT_LT(harness.geometry("dictionaryCountLine").bottom(), harness.geometry("dictionaryEmptyCard").top());
    EXPECT_EQ(harness.geometry("dictionaryHeader").left(), 32);
    harness.grab("dictionary_page_empty");

    // With an empty store any search gives the no-match texts.
    search(" ");
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Slovo jsme nenašli");
    EXPECT_EQ(harness.text("tavrinEmptyStateDetail"), "Zkuste jiný výraz.");
}

TEST_F(WorkspaceDictionaryViewTest, RowsShowBadgeFormAndVariantsWithDividersOnlyBetweenThem) {
    add("Canva");
    ASSERT_TRUE(load());
    EXPECT_EQ(rows(), QStringList{"Canva"});
    EXPECT_EQ(visible("dictionaryDivider"), 0);
    EXPECT_EQ(harness.text("dictionaryVariants"), "Bez dalších variant");

    // Entries appear in the store's order; variants in their stored order.
    add("Photoshop", {"fotošop", "foto šop"});
    add("čtvrtek", {"ctvrtek"});
    settingstest::layOut(harness);
    EXPECT_EQ(rows(), (QStringList{"Canva", "Photoshop", "čtvrtek"}));
    EXPECT_EQ(visible("dictionaryDivider"), 2);
    EXPECT_EQ(harness.text("dictionaryCount"), "3 položky");
    QStringList variants, badges;
    QList<QQuickItem*> items;
    collect(harness.root(), "dictionaryVariants", items);
    for (QQuickItem* item : items) variants << item->property("text").toString();
    items.clear();
    collect(harness.root(), "dictionaryBadgeText", items);
    for (QQuickItem* item : items) badges << item->property("text").toString();
    EXPECT_EQ(variants, (QStringList{"Bez dalších variant", "fotošop · foto šop", "ctvrtek"}));
    EXPECT_EQ(QmlViewHarness::accessibleDescription(rowMenu("Canva")), "") << "said unavailable";
    // The first character as written, also a lower-case or accented one.
    EXPECT_EQ(badges, (QStringList{"C", "P", "č"}));
    EXPECT_EQ(settingstest::accessibleProperty(rowMenu("Photoshop"), "name").toString(), "Akce pro Photoshop");
    EXPECT_EQ(rowMenu("Photoshop")->height(), 30);
    harness.grab("dictionary_page_list");
}

TEST_F(WorkspaceDictionaryViewTest, TheSearchFiltersByFormOrVariantWhileTheCountStaysWhole) {
    add("Canva", {"kanva"});
    add("Photoshop", {"fotošop"});
    add("Kubernetes");
    ASSERT_TRUE(load());

    search("FOTOSOP");
    EXPECT_EQ(rows(), QStringList{"Photoshop"});
    EXPECT_EQ(harness.text("dictionaryCount"), "3 položky");
    search("kan");
    EXPECT_EQ(rows(), QStringList{"Canva"});
    search(" ");
    EXPECT_EQ(rows(), (QStringList{"Canva", "Photoshop", "Kubernetes"}));
    search("Illustrator");
    EXPECT_FALSE(harness.shown("dictionaryList"));
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Slovo jsme nenašli");
    EXPECT_EQ(harness.text("tavrinEmptyStateDetail"), "Zkuste jiný výraz.");
    EXPECT_EQ(harness.text("dictionaryCount"), "3 položky");
    harness.grab("dictionary_page_no_match");

    // Deleting the last match switches to the no-match card at once; the search stays.
    search("kube");
    EXPECT_EQ(rows(), QStringList{"Kubernetes"});
    chooseFromMenu("Kubernetes", "deleteWordItem");
    EXPECT_EQ(dictionary->personal().size(), 2u);
    EXPECT_TRUE(harness.shown("dictionaryEmptyCard"));
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Slovo jsme nenašli");
    EXPECT_EQ(harness.find("librarySearchInput")->property("text").toString(), "kube");
    EXPECT_EQ(harness.text("dictionaryCount"), "2 položky");
}

TEST_F(WorkspaceDictionaryViewTest, AddingAWordCleansItsVariantsAndClosesTheSheet) {
    add("Photoshop");
    ASSERT_TRUE(load());
    search("Photo");
    click("libraryAddButton");
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(anywhere("editorTitle")->property("text").toString(), "Nové slovo");
    EXPECT_TRUE(anywhere("canonicalField")->isEnabled());
    EXPECT_EQ(anywhere("canonicalField")->property("placeholderText").toString(), "Například název firmy");
    EXPECT_EQ(anywhere("aliasesField")->property("placeholderText").toString(), "Například nazev firmy; název firmy");
    EXPECT_FALSE(anywhere("editorError")->isVisible());

    // Only spaces: saving is off, and Return does nothing.
    typeInto("canonicalField", "   ");
    EXPECT_FALSE(anywhere("saveButton")->isEnabled());
    key(Qt::Key_Return);
    EXPECT_TRUE(sheetOpen());
    EXPECT_EQ(dictionary->personal().size(), 1u);

    typeInto("canonicalField", "Canva");
    typeInto("aliasesField", "kanva;; kanva dva ; CANVA,canvas;");
    EXPECT_TRUE(anywhere("saveButton")->isEnabled());
    harness.grab("dictionary_page_editor_new");
    key(Qt::Key_Return);
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(dictionary->personal().size(), 2u);
    // Trimmed, no empty pieces, the comma splits too, the form itself in other case is dropped.
    EXPECT_EQ(dictionary->personal().back().canonical, "Canva");
    EXPECT_EQ(aliasesOf("Canva"), (std::vector<std::string>{"kanva", "kanva dva", "canvas"}));
    // The search stayed.
    EXPECT_EQ(harness.find("librarySearchInput")->property("text").toString(), "Photo");
    EXPECT_EQ(harness.text("dictionaryCount"), "2 položky");
}

TEST_F(WorkspaceDictionaryViewTest, AnExistingFormInOtherCaseTakesTheNewVariants) {
    add("Canva", {"kanva"});
    ASSERT_TRUE(load());
    click("libraryAddButton");
    typeInto("canonicalField", "canva");
    typeInto("aliasesField", "kanvaa");
    click("saveButton");
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(rows(), QStringList{"Canva"});
    EXPECT_EQ(aliasesOf("Canva"), (std::vector<std::string>{"kanva", "kanvaa"}));
}

TEST_F(WorkspaceDictionaryViewTest, EditingVariantsReplacesThemAndLeavesTheFormAlone) {
    add("Photoshop", {"fotošop", "foto šop"});
    ASSERT_TRUE(load());
    chooseFromMenu("Photoshop", "editVariantsItem");
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(anywhere("editorTitle")->property("text").toString(), "Upravit varianty slova");
    EXPECT_FALSE(anywhere("canonicalField")->isEnabled());
    EXPECT_EQ(anywhere("canonicalField")->property("text").toString(), "Photoshop");
    EXPECT_EQ(anywhere("aliasesField")->property("text").toString(), "fotošop; foto šop");
    harness.grab("dictionary_page_editor_edit");

    // The first variant replaced by a new one.
    model()->setProperty("aliases", "photošop; foto šop");
    settingstest::layOut(harness);
    EXPECT_EQ(anywhere("aliasesField")->property("text").toString(), "photošop; foto šop");
    click("saveButton");
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(aliasesOf("Photoshop"), (std::vector<std::string>{"foto šop", "photošop"}));

    // After editing and cancelling, adding opens an empty editor again.
    chooseFromMenu("Photoshop", "editVariantsItem");
    key(Qt::Key_Escape);
    EXPECT_FALSE(sheetOpen());
    click("libraryAddButton");
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(anywhere("editorTitle")->property("text").toString(), "Nové slovo");
    EXPECT_TRUE(anywhere("canonicalField")->isEnabled());
    EXPECT_EQ(anywhere("canonicalField")->property("text").toString(), "");
    EXPECT_EQ(anywhere("aliasesField")->property("text").toString(), "");
}

TEST_F(WorkspaceDictionaryViewTest, RejectedInputKeepsTheSheetAndTheMessageUntilTheNextGoodSave) {
    add("Canva");
    ASSERT_TRUE(load());
    click("libraryAddButton");
    typeInto("canonicalField", "<b>Firma</b>");
    typeInto("aliasesField", "firma");
    click("saveButton");
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(anywhere("editorError")->property("text").toString(), kRejected);
    EXPECT_TRUE(anywhere("editorError")->isVisible());
    EXPECT_EQ(harness.text("dictionaryError"), kRejected);
    EXPECT_TRUE(harness.shown("dictionaryError"));
    // The typed texts stay, nothing was stored.
    EXPECT_EQ(anywhere("canonicalField")->property("text").toString(), "<b>Firma</b>");
    EXPECT_EQ(anywhere("aliasesField")->property("text").toString(), "firma");
    EXPECT_EQ(dictionary->personal().size(), 1u);
    harness.grab("dictionary_page_editor_rejected");

    // "Zrušit" keeps the store's message on the page and in the editor opened again.
    click("cancelButton");
    EXPECT_FALSE(sheetOpen());
    EXPECT_TRUE(harness.shown("dictionaryError"));
    click("libraryAddButton");
    EXPECT_EQ(anywhere("editorError")->property("text").toString(), kRejected);

    // A store change while the sheet is open redraws the page but not the fields.
    typeInto("canonicalField", "Figma");
    add("Kubernetes");
    settingstest::layOut(harness);
    EXPECT_EQ(rows(), (QStringList{"Canva", "Kubernetes"}));
    EXPECT_EQ(anywhere("canonicalField")->property("text").toString(), "Figma");
    // That save cleared the message.
    EXPECT_FALSE(anywhere("editorError")->isVisible());
    EXPECT_FALSE(harness.shown("dictionaryError"));
    key(Qt::Key_Return);
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(rows(), (QStringList{"Canva", "Kubernetes", "Figma"}));
}

TEST_F(WorkspaceDictionaryViewTest, AFailedWriteKeepsTheSheetOpenWhileTheListShowsTheEntry) {
    add("Canva");
    ASSERT_TRUE(load());
    // The store's folder becomes a file: the next write cannot create it.
    std::filesystem::remove_all(folder());
    std::ofstream(folder()) << "not a folder";

    click("libraryAddButton");
    typeInto("canonicalField", "Figma");
    click("saveButton");
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(anywhere("editorError")->property("text").toString(), kWriteFailed);
    EXPECT_EQ(harness.text("dictionaryError"), kWriteFailed);
    EXPECT_EQ(rows(), (QStringList{"Canva", "Figma"}));
    EXPECT_EQ(harness.text("dictionaryCount"), "2 položky");
    harness.grab("dictionary_page_write_failed");

    click("cancelButton");
    EXPECT_TRUE(harness.shown("dictionaryError"));
    // Once the folder can be made again, the next save (here a delete) clears the message.
    std::filesystem::remove(folder());
    chooseFromMenu("Figma", "deleteWordItem");
    EXPECT_EQ(rows(), QStringList{"Canva"});
    EXPECT_FALSE(harness.shown("dictionaryError"));
    EXPECT_EQ(harness.text("dictionaryCount"), "1 položka");
}

// An unreadable dictionary file is never overwritten, so no change would be kept: the page says
// the file could not be read and offers no change, and the load message never stands in the
// editor as if it answered the input.
TEST_F(WorkspaceDictionaryViewTest, AnUnreadableFileLeavesThePageReadOnlyWithTheReadMessage) {
    const std::filesystem::path bad = temp.path() / "bad";
    std::filesystem::create_directories(bad);
    std::ofstream(bad / "dictionary.json") << "{ not json";
    dictionary = std::make_unique<DictionaryStore>(clock, bad, [] { return CzechLanguagePack{}; });
    ASSERT_TRUE(dictionary->loadFailed());
    // A synced row reaches the list in memory, so there is a row to act on.
    dictionary->upsertSynced({{"Canva", {"kanva"}, "manual", 0, 1, true}});
    ASSERT_TRUE(load());

    EXPECT_EQ(harness.text("dictionaryReadError"), kReadFailed);
    EXPECT_TRUE(harness.shown("dictionaryReadError"));
    EXPECT_FALSE(harness.shown("dictionaryError")) << "said once";
    EXPECT_LT(harness.geometry("dictionaryReadError").bottom(), harness.geometry("dictionaryList").top());
    EXPECT_EQ(rows(), QStringList{"Canva"});
    EXPECT_FALSE(harness.find("libraryAddButton")->isEnabled());
    EXPECT_FALSE(rowMenu("Canva")->isEnabled());
    // Greyed for assistive technology too, which Qt Quick tells nothing of a disabled item.
    EXPECT_EQ(QmlViewHarness::accessibleDescription(harness.find("libraryAddButton")), "Nedostupné");
    EXPECT_EQ(QmlViewHarness::accessibleDescription(rowMenu("Canva")), "Nedostupné");
    harness.grab("dictionary_page_load_failed");

    click("libraryAddButton");
    EXPECT_FALSE(sheetOpen());
    // Its press does nothing for assistive technology either.
    ASSERT_TRUE(QmlViewHarness::accessiblePress(harness.find("libraryAddButton")));
    ASSERT_TRUE(QmlViewHarness::accessiblePress(rowMenu("Canva")));
    settingstest::layOut(harness);
    EXPECT_FALSE(sheetOpen());
    EXPECT_FALSE(anywhere("dictionaryRowMenu")->findChild<QObject*>("libraryRowMenuPopup")->property("visible").toBool());
    click(rowMenu("Canva"));
    EXPECT_FALSE(anywhere("dictionaryRowMenu")->findChild<QObject*>("libraryRowMenuPopup")->property("visible").toBool());
    // Not by the model's actions either.
    QMetaObject::invokeMethod(model(), "startAdding");
    settingstest::layOut(harness);
    EXPECT_FALSE(sheetOpen());
    const QString id = QString::fromStdString(dictionary->personal().front().id.uuidString());
    QMetaObject::invokeMethod(model(), "startEditing", Q_ARG(QString, id));
    QMetaObject::invokeMethod(model(), "deleteEntry", Q_ARG(QString, id));
    model()->setProperty("canonical", "Figma");
    QMetaObject::invokeMethod(model(), "saveWord");
    settingstest::layOut(harness);
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(rows(), QStringList{"Canva"});
    EXPECT_EQ(harness.text("dictionaryReadError"), kReadFailed);
    EXPECT_EQ(*testsupport::readFile(bad / "dictionary.json"), "{ not json");

    // Input refused by the store from elsewhere does not replace what the page says.
    dictionary->upsert("", {}, false);
    ASSERT_EQ(QString::fromStdString(dictionary->error().value_or("")), kRejected);
    settingstest::layOut(harness);
    EXPECT_EQ(harness.text("dictionaryReadError"), kReadFailed);
}

// With nothing in memory either, the reason leads the page, above the empty card.
TEST_F(WorkspaceDictionaryViewTest, AnUnreadableEmptyDictionarySaysWhyAboveTheEmptyCard) {
    const std::filesystem::path bad = temp.path() / "bad";
    std::filesystem::create_directories(bad);
    std::ofstream(bad / "dictionary.json") << "[1,";
    dictionary = std::make_unique<DictionaryStore>(clock, bad, [] { return CzechLanguagePack{}; });
    ASSERT_TRUE(load());
    EXPECT_TRUE(harness.shown("dictionaryEmptyCard"));
    EXPECT_EQ(harness.text("dictionaryReadError"), kReadFailed);
    EXPECT_FALSE(harness.shown("dictionaryError"));
    EXPECT_LT(harness.geometry("dictionaryCountLine").bottom(), harness.geometry("dictionaryReadError").top());
    EXPECT_LT(harness.geometry("dictionaryReadError").bottom(), harness.geometry("dictionaryEmptyCard").top());
    EXPECT_FALSE(harness.find("libraryAddButton")->isEnabled());
    harness.grab("dictionary_page_unreadable_empty");
}

TEST_F(WorkspaceDictionaryViewTest, DeletingAWordRemovesItsRowAtOnce) {
    add("Canva");
    add("Figma");
    ASSERT_TRUE(load());
    chooseFromMenu("Canva", "deleteWordItem");
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(rows(), QStringList{"Figma"});
    EXPECT_EQ(harness.text("dictionaryCount"), "1 položka");
    EXPECT_EQ(visible("dictionaryDivider"), 0);
}

// The workspace window builds the page for its route with the controller, and afresh on each
// visit: a search typed before leaving is gone when the user comes back.
TEST_F(WorkspaceDictionaryViewTest, TheWorkspaceShowsThePageByItsRouteAndBuildsItAfreshOnEachVisit) {
    add("Canva");
    add("Figma");
    make();
    defaults.seed("onboardingFinished", true);
    defaults.seed("onboardingMigrated", true);
    shell = std::make_unique<WorkspaceShellModel>(
        navigation, *settings, defaults,
        WorkspaceShellModel::AccountActions{.updateNickname = [](const std::string&) {}, .signOut = [] {}});
    shell->setPermissionsGranted(true);
    shell->setHotkeyActive(true);
    navigation.setRoute(WorkspaceRoute::dictionary);
    ASSERT_TRUE(harness.load(workspace::workspaceComponentUrl("WorkspaceView.qml"),
                             {{"shell", QVariant::fromValue<QObject*>(shell.get())},
                              {"controller", QVariant::fromValue<QObject*>(controller.get())},
                              {"reduceMotion", true}},
                             {1120, 780}));
    harness.window()->requestActivate();
    settingstest::layOut(harness);
    ASSERT_TRUE(harness.find("workspaceDictionary"));
    EXPECT_EQ(rows(), (QStringList{"Canva", "Figma"}));
    search("fig");
    EXPECT_EQ(rows(), QStringList{"Figma"});
    harness.grab("dictionary_page_in_workspace");

    navigation.setRoute(WorkspaceRoute::snippets);
    settingstest::layOut(harness);
    navigation.setRoute(WorkspaceRoute::dictionary);
    settingstest::layOut(harness);
    ASSERT_TRUE(harness.find("workspaceDictionary"));
    EXPECT_EQ(harness.find("librarySearchInput")->property("text").toString(), "");
    EXPECT_EQ(rows(), (QStringList{"Canva", "Figma"}));
}

}  // namespace
}  // namespace velmar::library
