// The hotkey tiles over a bound choice, rendered offscreen: which tiles show, which is selected,
// the hint, and that a click only asks the binding's owner for the new value.
#include <algorithm>
#include <memory>

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/quick_items.h"
#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

using settingstest::accessibleProperty;
using settingstest::clickItem;
using testing::itemNamed;

const QString kGeneralHint = QStringLiteral("Podržte klávesu a mluvte; po puštění se text vloží. Escape diktování zruší.");
const QString kFnHint = QStringLiteral(
    "Podržte a mluvte. V macOS → Klávesnice nastavte „Stisk klávesy 🌐“ na Nedělat nic, aby se neotvíral emoji panel.");

class HotkeyTilesViewTest : public ::testing::Test {
protected:
    QQuickItem* load(const char* choice) {
        QQuickItem* root = harness.load(settings::settingsComponentUrl("HotkeyTiles.qml"), {{"choice", choice}},
                                        QSize(520, 170));
        if (root) {
            chosen = std::make_unique<QSignalSpy>(root, SIGNAL(chosen(QString)));
            harness.settle();
        }
        return root;
    }
    // The tiles' titles from left to right.
    QStringList titles() {
        QList<QQuickItem*> tiles = harness.find("hotkeyTileRow")->childItems();
        tiles.removeIf([](QQuickItem* item) { return !item->objectName().startsWith("hotkeyTile_"); });
        std::sort(tiles.begin(), tiles.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
        QStringList out;
        for (QQuickItem* tile : tiles) out << itemNamed(tile, "tileTitle")->property("text").toString();
        return out;
    }
    QQuickItem* tile(const char* choice) { return harness.find(QStringLiteral("hotkeyTile_") + choice); }
    bool selected(const char* choice) { return accessibleProperty(tile(choice), "selected").toBool(); }
    QString text(QQuickItem* tile, const char* name) { return itemNamed(tile, name)->property("text").toString(); }
    // What the owner of the binding does with a click.
    void accept() {
        ASSERT_FALSE(chosen->isEmpty());
        harness.root()->setProperty("choice", chosen->takeLast().at(0));
        harness.settle();
    }

    testing::OffscreenGuiApplication app;
    testing::QmlViewHarness harness;
    std::unique_ptr<QSignalSpy> chosen;
};

TEST_F(HotkeyTilesViewTest, AnotherChoiceGetsAFourthTileThatAClickOnAnOfferedOneTakesAway) {
    ASSERT_TRUE(load("rightShift"));
    EXPECT_EQ(titles(), (QStringList{"Pravý Option", "Fn / 🌐", "Levý Ctrl", "Pravý ⇧"}));
    EXPECT_TRUE(selected("rightShift"));
    EXPECT_FALSE(selected("rightOption"));
    EXPECT_EQ(harness.text("hotkeyHint"), kGeneralHint);
    harness.grab("settings-hotkey-tiles-right-shift");

    clickItem(harness, tile("fn"));
    ASSERT_EQ(chosen->size(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), "fn");
    // The view keeps no copy: until the owner writes, nothing moves.
    EXPECT_TRUE(selected("rightShift"));
    accept();
    EXPECT_EQ(titles(), (QStringList{"Pravý Option", "Fn / 🌐", "Levý Ctrl"}));
    EXPECT_TRUE(selected("fn"));
    EXPECT_EQ(harness.text("hotkeyHint"), kFnHint);
}

TEST_F(HotkeyTilesViewTest, FnSelectsTheMiddleTileWithItsHintUntilRightOptionIsChosen) {
    ASSERT_TRUE(load("fn"));
    EXPECT_EQ(titles(), (QStringList{"Pravý Option", "Fn / 🌐", "Levý Ctrl"}));
    EXPECT_TRUE(selected("fn"));
    EXPECT_LT(tile("rightOption")->x(), tile("fn")->x());
    EXPECT_LT(tile("fn")->x(), tile("leftControl")->x());
    EXPECT_EQ(harness.text("hotkeyHint"), kFnHint);
    harness.grab("settings-hotkey-tiles-fn");

    clickItem(harness, tile("rightOption"));
    accept();
    EXPECT_TRUE(selected("rightOption"));
    EXPECT_FALSE(selected("fn"));
    EXPECT_EQ(harness.text("hotkeyHint"), kGeneralHint);
    harness.grab("settings-hotkey-tiles-right-option");
}

TEST_F(HotkeyTilesViewTest, TheRecommendedCaptionStaysAndEveryTileKeepsItsHeight) {
    for (const char* choice : {"rightOption", "leftControl"}) {
        SCOPED_TRACE(choice);
        ASSERT_TRUE(load(choice));
        QQuickItem* recommended = tile("rightOption");
        EXPECT_EQ(text(recommended, "tileCaption"), "doporučeno");
        EXPECT_EQ(itemNamed(recommended, "tileCaption")->property("color").value<QColor>(), Palette::accent());
        for (const char* other : {"fn", "leftControl"}) {
            EXPECT_EQ(text(tile(other), "tileCaption"), " ");
            EXPECT_EQ(tile(other)->height(), recommended->height());
            EXPECT_EQ(tile(other)->width(), 96);
        }
    }
}

TEST_F(HotkeyTilesViewTest, TheSelectedKeyCapIsMintWithAGreenBorderAndTheTitleBold) {
    ASSERT_TRUE(load("leftControl"));
    QQuickItem* chosenCap = itemNamed(tile("leftControl"), "keyCap");
    QQuickItem* otherCap = itemNamed(tile("fn"), "keyCap");
    EXPECT_EQ(chosenCap->size(), QSizeF(76, 44));
    EXPECT_EQ(chosenCap->property("color").value<QColor>(), Palette::mint());
    EXPECT_EQ(chosenCap->property("border").value<QObject*>()->property("color").value<QColor>(),
              Palette::accent());
    EXPECT_EQ(chosenCap->property("border").value<QObject*>()->property("width").toReal(), 1.5);
    EXPECT_EQ(otherCap->property("color").value<QColor>(), Palette::canvas());
    EXPECT_EQ(otherCap->property("border").value<QObject*>()->property("color").value<QColor>(),
              Palette::border());
    EXPECT_EQ(otherCap->property("border").value<QObject*>()->property("width").toReal(), 1.0);
    EXPECT_EQ(itemNamed(tile("leftControl"), "tileTitle")->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(itemNamed(tile("fn"), "tileTitle")->property("font").value<QFont>().weight(), QFont::Normal);
}

TEST_F(HotkeyTilesViewTest, ControlOptionSpaceShowsItsCapsTitleAndSpokenLabel) {
    ASSERT_TRUE(load("controlOptionSpace"));
    QQuickItem* fourth = tile("controlOptionSpace");
    EXPECT_EQ(text(fourth, "keyCapText"), "⌃⌥␣");
    EXPECT_EQ(text(fourth, "tileTitle"), "⌃⌥ mezerník");
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(fourth), "⌃ ⌥ mezerník");
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(tile("rightOption")), "Pravý Option ⌥");
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(tile("leftControl")), "Levý Control ⌃");
    EXPECT_TRUE(selected("controlOptionSpace"));
    harness.grab("settings-hotkey-tiles-control-option-space");
}

TEST_F(HotkeyTilesViewTest, ClickingTheSelectedTileAsksForTheSameValueAgain) {
    ASSERT_TRUE(load("leftControl"));
    clickItem(harness, tile("leftControl"));
    ASSERT_EQ(chosen->size(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), "leftControl");
}

}  // namespace
}  // namespace velmar
