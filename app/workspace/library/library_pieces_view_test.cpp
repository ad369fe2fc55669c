// The library pages' shared pieces on a page of their own: the header row's search box and add
// button, the empty-state card, a row's action menu and the error line.
#include <fstream>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/library/library_qml_types.h"
#include "tests/support/temp_dir.h"

namespace velmar::library {
namespace {

using velmar::testing::QmlViewHarness;
using velmar::testing::findIn;

// Loads one small QML page in an offscreen window. The page owns the search text and the error
// message and counts what the pieces report, so a test can work from either side: mouse and keys
// on a piece, or a property set on the page and read back from the piece.
class LibraryPiecesViewTest : public ::testing::Test {
protected:
    LibraryPiecesViewTest() {
        // The page imports the library module, so the types are registered before load() gives the
        // file to the engine. The stream below is a temporary that closes at the end of its
        // statement, so the file is complete by then.
        registerLibraryQmlTypes();
        DesignSettings::shared().setReduceMotion(true);
        // The owner of the search and the store's message, as a page holds them.
        std::ofstream(temp.path() / "Pieces.qml") << R"(
import QtQuick
import Velmar.Library
Rectangle {
    id: page
    color: "white"
    property string search
    property string error
    property int adds: 0
    property int edits: 0
    property string chosen
    Column {
        x: 32; y: 32
        width: page.width - 64
        spacing: 24
        LibraryHeaderRow {
            objectName: "header"
            width: parent.width
            placeholder: "Hledat slovo"
            addText: "Přidat slovo"
            search: page.search
            onSearchEdited: (text) => { page.search = text; page.edits++ }
            onAdd: page.adds++
        }
        LibraryEmptyCard {
            objectName: "emptyCard"
            width: parent.width
            symbol: "text.badge.plus"
            title: page.search === "" ? "Prázdno" : "Nic"
            detail: "Vysvětlení"
        }
        LibraryRowMenu {
            objectName: "rowMenu"
            name: "Canva"
            labelHeight: 30
            LibraryMenuItem { objectName: "firstItem"; text: "Upravit"; onTriggered: page.chosen = "upravit" }
            LibraryMenuItem { objectName: "secondItem"; text: "Smazat"; destructive: true; onTriggered: page.chosen = "smazat" }
        }
        LibraryErrorLine {
            objectName: "errorLine"
            width: parent.width
            error: page.error
        }
        Rectangle { objectName: "after"; width: 10; height: 10 }
    }
}
)";
    }
    // The design settings are one object that outlives the test, so the constructor's change is
    // undone here. The value becomes false whatever it was before.
    ~LibraryPiecesViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // Returns null when the page does not load, so a caller asserts on the result before it uses
    // any item.
    QQuickItem* load() {
        QQuickItem* root =
            harness.load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "Pieces.qml").string())), {}, {700, 560});
        if (root) {
            // An item takes the active focus only in an active window, and the tests send keys to
            // the search field. The layout pass comes last, so that positions can be read as soon
            // as this returns.
            harness.window()->requestActivate();
            settingstest::layOut(harness);
        }
        return root;
    }

    // Members are destroyed in reverse order: the harness with its items goes before the
    // application object, and the directory with the page file goes last.
    testsupport::TempDir temp;
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(LibraryPiecesViewTest, TheSearchBoxReportsEveryKeystrokeAndShowsThePlaceholderVerbatim) {
    QQuickItem* root = load();
    ASSERT_TRUE(root);
    QQuickItem* input = harness.find("librarySearchInput");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->property("placeholderText").toString(), "Hledat slovo");
    EXPECT_EQ(harness.geometry("librarySearchBox").width(), 230);
    // The add button stands at the trailing edge of the row.
    const QRectF header = harness.geometry("header");
    const QRectF add = harness.geometry("libraryAddButton");
    EXPECT_NEAR(add.right(), header.right(), 0.5);
    EXPECT_EQ(harness.text("libraryAddButtonLabel"), "Přidat slovo");
    harness.grab("library_pieces_empty");

    // The field has no frame: its box shows the ring while the keyboard is in it.
    auto boxRing = [&] {
        for (QQuickItem* child : harness.find("librarySearchBox")->childItems()) {
            if (child->objectName() == "focusRing") return child->isVisible();
        }
        return false;
    };
    EXPECT_FALSE(boxRing());
    input->forceActiveFocus(Qt::TabFocusReason);
    harness.settle();
    EXPECT_TRUE(boxRing()) << "the search field has the keyboard and shows it nowhere";
    harness.grab("library_pieces_search_focused");

    settingstest::clickItem(harness, input);
    QTest::keyClick(harness.window(), Qt::Key_K);
    QTest::keyClick(harness.window(), Qt::Key_A);
    harness.settle();
    // The text has gone through searchEdited into the page's own property, with one report for "k"
    // and one for "ka".
    EXPECT_EQ(root->property("search").toString(), "ka");
    EXPECT_EQ(root->property("edits").toInt(), 2);
    // A search of one space is a search like any other.
    QTest::keyClick(harness.window(), Qt::Key_Backspace);
    QTest::keyClick(harness.window(), Qt::Key_Backspace);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    harness.settle();
    // Two backspaces took "ka" to the empty text and the space made it " ". The page compares with
    // "" and nothing else, so the card shows the no-match title.
    EXPECT_EQ(root->property("search").toString(), " ");
    EXPECT_EQ(harness.text("tavrinEmptyStateTitle"), "Nic");

    // The owner's text shows in the field.
    root->setProperty("search", "Photo");
    harness.settle();
    // This comes after typing on purpose: the field must still follow the owner's value once the
    // user has edited it.
    EXPECT_EQ(input->property("text").toString(), "Photo");

    settingstest::clickItem(harness, harness.find("libraryAddButton"));
    EXPECT_EQ(root->property("adds").toInt(), 1);
}

TEST_F(LibraryPiecesViewTest, TheErrorLineTakesNoSpaceWithoutAMessage) {
    QQuickItem* root = load();
    ASSERT_TRUE(root);
    EXPECT_FALSE(harness.shown("errorLine"));
    // The square below the line in the column serves as the measure: its top moves with the space
    // that the line takes up.
    const qreal before = harness.geometry("after").top();

    // Verbatim, also where the text looks like a key or markup.
    root->setProperty("error", "Slovník se nepodařilo uložit na disk. <b>%1</b>");
    settingstest::layOut(harness);
    EXPECT_TRUE(harness.shown("errorLine"));
    EXPECT_EQ(harness.text("errorLine"), "Slovník se nepodařilo uložit na disk. <b>%1</b>");
    EXPECT_EQ(harness.find("errorLine")->property("color").value<QColor>(), QColor("#ff9500"));
    EXPECT_GT(harness.geometry("after").top(), before);
    harness.grab("library_pieces_error");

    root->setProperty("error", "");
    settingstest::layOut(harness);
    EXPECT_FALSE(harness.shown("errorLine"));
    // A Column gives an invisible child neither height nor its spacing of 24, so the square
    // returns to exactly the same place.
    EXPECT_EQ(harness.geometry("after").top(), before);
}

TEST_F(LibraryPiecesViewTest, TheRowMenuNamesItsRowAndRunsTheChosenItem) {
    QQuickItem* root = load();
    ASSERT_TRUE(root);
    QQuickItem* menu = harness.find("rowMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->width(), 25);
    EXPECT_EQ(menu->height(), 30);
    EXPECT_EQ(settingstest::accessibleProperty(menu, "name").toString(), "Akce pro Canva");

    settingstest::clickItem(harness, menu);
    // The search starts at the window's content item, because a Qt Quick popup shows its items in
    // the window's overlay and not inside the item that opens it.
    QQuickItem* second = findIn(harness.window()->contentItem(), "secondItem");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    harness.grab("library_pieces_menu");
    settingstest::clickItem(harness, second);
    EXPECT_EQ(root->property("chosen").toString(), "smazat");
    // Choosing an item closes the menu but keeps its items, so the same pointer can be read again.
    EXPECT_FALSE(second->isVisible());

    // A disabled menu opens nothing.
    menu->setEnabled(false);
    settingstest::clickItem(harness, menu);
    // findChild follows QObject ownership and so reaches the popup while it is closed. The chosen
    // value is still the one from the earlier click, which shows that this click ran nothing.
    QObject* popup = menu->findChild<QObject*>("libraryRowMenuPopup");
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(root->property("chosen").toString(), "smazat");
}

}  // namespace
}  // namespace velmar::library
