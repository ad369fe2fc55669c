// The hotkey tiles over a bound choice, rendered offscreen: which tiles show, which is selected,
// the hint, and that a click only asks the binding's owner for the new value.
#include <algorithm>
#include <memory>

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/overlay/testing/fake_overlay_desktop.h"
#include "app/settings/settings_qml_types.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/quick_items.h"
#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

using settingstest::accessibleProperty;
using settingstest::clickItem;
using testing::itemNamed;

// Spelled out here and not taken from hotkeyHint, so a changed text there makes these tests fail.
const QString kGeneralHint = QStringLiteral("Podržte klávesu a mluvte; po puštění se text vloží. Escape diktování zruší.");

// Loads the tiles with a given choice and plays the owner of the binding: chosen records what a
// click asks for, and accept() writes it back. A test that skips accept() sees the view as it is
// before the owner answers.
class HotkeyTilesViewTest : public ::testing::Test {
protected:
    // The stack is set for the whole process and not per view, so the destructor clears it. Its
    // body runs before the members are destroyed, so the pointer is gone before cursors is.
    HotkeyTilesViewTest() { setDesignCursorStack(&cursors); }
    ~HotkeyTilesViewTest() override { setDesignCursorStack(nullptr); }

    // Returns null when loading fails, and then chosen is not renewed; tests assert the result
    // before they go on. A test may load several times, and each successful load starts with an
    // empty spy.
    QQuickItem* load(const char* choice) {
        QQuickItem* root = harness.load(settings::settingsComponentUrl("HotkeyTiles.qml"), {{"choice", choice}},
                                        QSize(520, 170));
        if (root) {
            // The signal is declared in QML and has no C++ member pointer, so the spy connects by
            // its signature.
            chosen = std::make_unique<QSignalSpy>(root, SIGNAL(chosen(QString)));
            harness.settle();
        }
        return root;
    }
    // The tiles' titles from left to right.
    QStringList titles() {
        // Positions are read below, so the layout has to be done first.
        settingstest::layOut(harness);
        QList<QQuickItem*> tiles = harness.find("hotkeyTileRow")->childItems();
        // The row can hold children that are not tiles; the name prefix tells them apart.
        tiles.removeIf([](QQuickItem* item) { return !item->objectName().startsWith("hotkeyTile_"); });
        // Child order need not be the visual order, so the tiles are sorted by their x position.
        std::sort(tiles.begin(), tiles.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
        QStringList out;
        for (QQuickItem* tile : tiles) out << itemNamed(tile, "tileTitle")->property("text").toString();
        return out;
    }
    QQuickItem* tile(const char* choice) { return harness.find(QStringLiteral("hotkeyTile_") + choice); }
    // Reads the state that assistive tools get; the colours of a selected tile have a test of
    // their own.
    bool selected(const char* choice) { return accessibleProperty(tile(choice), "selected").toBool(); }
    QString text(QQuickItem* tile, const char* name) { return itemNamed(tile, name)->property("text").toString(); }
    // What the owner of the binding does with a click.
    void accept() {
        // A failed assertion leaves only this function, and the calling test runs on.
        ASSERT_FALSE(chosen->isEmpty());
        // takeLast also removes the record, so after accept() the spy counts from zero again if
        // there was one click. The first signal argument is the raw value of the clicked choice.
        harness.root()->setProperty("choice", chosen->takeLast().at(0));
        harness.settle();
    }

    // Members are built in this order and destroyed in reverse: the application exists before the
    // harness and outlives it, and the spy goes before the harness whose root it watches.
    FakeCursorStack cursors;
    testing::OffscreenGuiApplication app;
    testing::QmlViewHarness harness;
    std::unique_ptr<QSignalSpy> chosen;
};

// rightShift is not offered, so it brings a third tile. Once leftControl is written back, the
// current choice is among the offered ones and the list shrinks to two.
TEST_F(HotkeyTilesViewTest, AnotherChoiceGetsAThirdTileThatAClickOnAnOfferedOneTakesAway) {
    ASSERT_TRUE(load("rightShift"));
    EXPECT_EQ(titles(), (QStringList{"Pravý Alt", "Levý Ctrl", "Pravý Shift"}));
    EXPECT_TRUE(selected("rightShift"));
    EXPECT_FALSE(selected("rightOption"));
    EXPECT_EQ(harness.text("hotkeyHint"), kGeneralHint);
    harness.grab("settings-hotkey-tiles-right-shift");

    clickItem(harness, tile("leftControl"));
    ASSERT_EQ(chosen->size(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), "leftControl");
    // The view keeps no copy: until the owner writes, nothing moves.
    EXPECT_TRUE(selected("rightShift"));
    accept();
    EXPECT_EQ(titles(), (QStringList{"Pravý Alt", "Levý Ctrl"}));
    EXPECT_TRUE(selected("leftControl"));
    EXPECT_EQ(harness.text("hotkeyHint"), kGeneralHint);
}

// fn is a valid raw value, yet it gets no tile, so neither offered tile may look selected in its
// place.
TEST_F(HotkeyTilesViewTest, FnIsNeverOfferedNorShownAsChosen) {
    ASSERT_TRUE(load("fn"));
    EXPECT_EQ(titles(), (QStringList{"Pravý Alt", "Levý Ctrl"}));
    EXPECT_EQ(testing::findIn(harness.root(), QStringLiteral("hotkeyTile_fn")), nullptr);
    EXPECT_FALSE(selected("rightOption"));
    EXPECT_FALSE(selected("leftControl"));
    settingstest::layOut(harness);
    EXPECT_LT(tile("rightOption")->x(), tile("leftControl")->x());
    EXPECT_EQ(harness.text("hotkeyHint"), kGeneralHint);

    // With nothing selected at the start, a click and the owner's write must still select an
    // offered tile.
    clickItem(harness, tile("rightOption"));
    accept();
    EXPECT_TRUE(selected("rightOption"));
    EXPECT_EQ(harness.text("hotkeyHint"), kGeneralHint);
    harness.grab("settings-hotkey-tiles-right-option");
}

TEST_F(HotkeyTilesViewTest, TheRecommendedCaptionStaysAndEveryTileKeepsItsHeight) {
    // Covers the recommended tile selected, the other offered one selected, and a third tile
    // beside both. The caption and the sizes must be the same in all three.
    for (const char* choice : {"rightOption", "leftControl", "rightCommand"}) {
        SCOPED_TRACE(choice);
        ASSERT_TRUE(load(choice));
        QQuickItem* recommended = tile("rightOption");
        EXPECT_EQ(text(recommended, "tileCaption"), "doporučeno");
        EXPECT_EQ(itemNamed(recommended, "tileCaption")->property("color").value<QColor>(), Palette::accent());
        for (const char* other : {"leftControl"}) {
            EXPECT_EQ(text(tile(other), "tileCaption"), " ");
            // The blank caption takes up a line like the recommended one; without it the heights
            // could differ.
            EXPECT_EQ(tile(other)->height(), recommended->height());
            EXPECT_EQ(tile(other)->width(), 96);
        }
    }
}

TEST_F(HotkeyTilesViewTest, TheSelectedKeyCapIsMintWithAGreenBorderAndTheTitleBold) {
    ASSERT_TRUE(load("leftControl"));
    QQuickItem* chosenCap = itemNamed(tile("leftControl"), "keyCap");
    QQuickItem* otherCap = itemNamed(tile("rightOption"), "keyCap");
    EXPECT_EQ(chosenCap->size(), QSizeF(76, 44));
    EXPECT_EQ(chosenCap->property("color").value<QColor>(), Palette::mint());
    // border is a grouped property, an object of its own, so its colour and width are read through
    // that object.
    EXPECT_EQ(chosenCap->property("border").value<QObject*>()->property("color").value<QColor>(),
              Palette::accent());
    // 1.5 and 1.0 are exact in binary floating point, so plain equality is enough here.
    EXPECT_EQ(chosenCap->property("border").value<QObject*>()->property("width").toReal(), 1.5);
    EXPECT_EQ(otherCap->property("color").value<QColor>(), Palette::canvas());
    EXPECT_EQ(otherCap->property("border").value<QObject*>()->property("color").value<QColor>(),
              Palette::border());
    EXPECT_EQ(otherCap->property("border").value<QObject*>()->property("width").toReal(), 1.0);
    EXPECT_EQ(itemNamed(tile("leftControl"), "tileTitle")->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(itemNamed(tile("rightOption"), "tileTitle")->property("font").value<QFont>().weight(), QFont::Normal);
}

// None of these choices is offered, so each one shows up as the third tile only because it is
// loaded as the current one.
TEST_F(HotkeyTilesViewTest, EveryKeyCapNamesItsLinuxKeyAndFitsItsCap) {
    struct Case {
        const char* choice;
        const char* caps;
        const char* title;
        const char* label;
    };
    const Case cases[] = {
        {"controlOptionSpace", "Ctrl Alt ␣", "Ctrl Alt mezerník", "Ctrl Alt mezerník"},
        {"rightCommand", "Super", "Pravý Super", "Pravá klávesa Super"},
        {"rightShift", "Shift", "Pravý Shift", "Pravý Shift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        ASSERT_TRUE(load(c.choice));
        settingstest::layOut(harness);
        QQuickItem* third = tile(c.choice);
        EXPECT_EQ(text(third, "keyCapText"), c.caps);
        EXPECT_EQ(text(third, "tileTitle"), c.title);
        EXPECT_EQ(testing::QmlViewHarness::accessibleName(third), c.label);
        EXPECT_TRUE(selected(c.choice));
        QQuickItem* cap = itemNamed(third, "keyCap");
        // The text must leave 8 units of the cap's width free: on a cap 76 wide it may take at
        // most 68. The longest caps, those of controlOptionSpace, are the tightest case.
        EXPECT_LE(itemNamed(third, "keyCapText")->property("contentWidth").toReal(), cap->width() - 8);
    }
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(tile("rightOption")), "Pravý Alt");
    EXPECT_EQ(text(tile("rightOption"), "keyCapText"), "Alt");
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(tile("leftControl")), "Levý Ctrl");
    EXPECT_EQ(text(tile("leftControl"), "keyCapText"), "Ctrl");
    // The loop ended on rightShift, so the choice with the longest caps is loaded again for the
    // image.
    ASSERT_TRUE(load("controlOptionSpace"));
    harness.grab("settings-hotkey-tiles-control-option-space");
}

// The view does not filter out a click on the selected tile; ignoring an equal value is left to
// the owner.
TEST_F(HotkeyTilesViewTest, ClickingTheSelectedTileAsksForTheSameValueAgain) {
    ASSERT_TRUE(load("leftControl"));
    clickItem(harness, tile("leftControl"));
    ASSERT_EQ(chosen->size(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), "leftControl");
}

TEST_F(HotkeyTilesViewTest, ThePointerTurnsIntoAHandOverATileAndBackBesideIt) {
    ASSERT_TRUE(load("rightOption"));
    QQuickItem* other = tile("leftControl");
    // A tile is 96 wide, so x = 48 is its middle. The mouse event needs window coordinates, hence
    // the mapping from the tile's own.
    QTest::mouseMove(harness.window(), other->mapToScene(QPointF(48, 20)).toPoint());
    harness.settle();
    // Pushes minus pops is the number of cursors still on the stack: one over a tile, none beside
    // it. The difference stays right even if the pointer causes several matched pairs.
    EXPECT_EQ(cursors.pushes - cursors.pops, 1);
    // The hint below is no button.
    QQuickItem* hint = harness.find("hotkeyHint");
    QTest::mouseMove(harness.window(), hint->mapToScene(QPointF(10, 5)).toPoint());
    harness.settle();
    EXPECT_EQ(cursors.pushes - cursors.pops, 0);
}

}  // namespace
}  // namespace velmar
