// The settings' building blocks laid out as a pane lays them: two groups of rows with switches,
// a long explanation and a wide control, rendered offscreen.
#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/palette.h"
#include "tests/support/temp_dir.h"

namespace velmar::settings {
namespace {

using testing::QmlViewHarness;

// `writes` false: the caller ignores the switch, as a setting that refuses a change would.
constexpr const char* kSample = R"(import QtQuick
import Velmar.Design as Design
import Velmar.Settings

Rectangle {
    id: root
    color: Design.Palette.canvas
    property bool handsFree: true
    property bool sounds: false
    property bool writes: true
    property bool soundsEnabled: true
    property int flips: 0

    Column {
        x: 24
        y: 24
        width: root.width - 48
        spacing: 22

        SettingsGroup {
            objectName: "controls"
            title: "Ovládání"
            SettingsRow {
                objectName: "emptySubtitleRow"
                symbol: "mic"
                title: "Hands-free"
                subtitle: ""
                divider: true
                RowToggle {
                    objectName: "handsFreeToggle"
                    label: "Hands-free"
                    checked: root.handsFree
                    onToggled: (on) => { root.flips++; if (root.writes) root.handsFree = on }
                }
            }
            SettingsRow {
                objectName: "noSubtitleRow"
                symbol: "textformat"
                title: "Odstavce"
                divider: true
                RowToggle { label: "Odstavce"; checked: true }
            }
            SettingsRow {
                objectName: "longRow"
                symbol: "lock.shield"
                title: "Kontext kolem kurzoru"
                subtitle: "Diktát přidá k rozpoznávání text kolem kurzoru, aby lépe trefil jména a odborné výrazy. Text se nikam neukládá a po diktátu se zahodí. Vypnete to kdykoli tady."
                divider: false
                RowToggle { objectName: "contextToggle"; label: "Kontext"; checked: false }
            }
        }

        SettingsGroup {
            objectName: "sound"
            title: "Zvuk a indikátor"
            SettingsRow {
                objectName: "wideRow"
                symbol: "trophy"
                title: "Velmi dlouhý název řádku, který se do jedné řádky nevejde vedle široké volby"
                divider: true
                Rectangle { objectName: "wideControl"; width: 260; height: 28; radius: 7; color: Design.Palette.mist }
            }
            SettingsRow {
                objectName: "soundRow"
                symbol: "wrench.and.screwdriver"
                title: "Zvuky"
                subtitle: "Krátký tón na začátku a na konci nahrávání."
                divider: false
                RowToggle {
                    objectName: "soundToggle"
                    label: "Zvuky"
                    checked: root.sounds
                    enabled: root.soundsEnabled
                    onToggled: (on) => root.sounds = on
                }
            }
        }
    }
}
)";

// Counts calls instead of changing the real cursor. The difference pushes - pops is the number of
// pointing hands still on the stack: 1 while hovering, 0 once the push has been popped.
class CountingCursors final : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
    int pushes = 0, pops = 0;
};

// Loads kSample into an offscreen window and gives the tests ways to find, measure and click its
// items. The counting cursor stack is installed for the length of one test. The destructor body
// runs before the members are destroyed, so the design code has let go of cursors by the time it
// disappears.
class SettingsBlocksViewTest : public ::testing::Test {
protected:
    SettingsBlocksViewTest() { setDesignCursorStack(&cursors); }
    ~SettingsBlocksViewTest() override { setDesignCursorStack(nullptr); }

    // The sample goes through a file because the harness loads from a URL, and the types are
    // registered first because the sample imports Velmar.Settings. At the default width of 620 the
    // column, inset by 24 on both sides, is 572 wide.
    QQuickItem* load(QSize size = {620, 620}) {
        registerSettingsQmlTypes();
        const auto file = folder.path() / "SettingsBlocksSample.qml";
        testsupport::writeFile(file, kSample);
        return harness.load(QUrl::fromLocalFile(QString::fromStdString(file.string())), {}, size);
    }
    QRectF rect(const QString& name) { return harness.geometry(name); }
    // A child of a row by objectName.
    QQuickItem* in(const QString& row, const char* name) {
        // Names such as rowTitle and rowLine occur in several rows, so a search over the whole
        // window would not say which one was meant; this one stays under the named item.
        QQuickItem* parent = harness.find(row);
        if (!parent) return nullptr;
        QList<QQuickItem*> pending{parent};
        // The queue is worked from the front, so the search goes level by level and the match
        // closest to the starting item wins. That item itself is looked at first, and childItems()
        // follows the visual tree.
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == name) return item;
            pending.append(item->childItems());
        }
        ADD_FAILURE() << "no " << name << " in " << row.toStdString();
        return nullptr;
    }
    // Puts an item's rectangle into the root's coordinates, so items from different depths can be
    // compared with one another and with rect().
    QRectF inRoot(QQuickItem* item) {
        return item->mapRectToItem(harness.root(), QRectF(0, 0, item->width(), item->height()));
    }
    // Mouse events take window positions, hence the mapping to the scene. Settling afterwards lets
    // handlers and bindings finish before a test reads properties.
    void click(QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }

    // Members are built from top to bottom and destroyed in reverse: the harness goes first, while
    // the application, the folder with the loaded file and the cursor counter still exist.
    CountingCursors cursors;
    testsupport::TempDir folder;
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(SettingsBlocksViewTest, AGroupIsItsCaptionInCapitalsOverAWhiteCardOfRows) {
    ASSERT_TRUE(load());
    harness.grab("settings-blocks");
    // Upper-cased with the accents kept.
    EXPECT_EQ(harness.text("groupCaption"), "OVLÁDÁNÍ");
    EXPECT_EQ(in("sound", "groupCaption")->property("text").toString(), "ZVUK A INDIKÁTOR");

    const QRectF group = rect("controls");
    const QRectF card = inRoot(in("controls", "groupCard"));
    const QRectF caption = inRoot(in("controls", "groupCaption"));
    EXPECT_EQ(group.width(), 620 - 48) << "as wide as its parent";
    EXPECT_EQ(card.width(), group.width());
    EXPECT_EQ(caption.left(), group.left() + 2);
    EXPECT_EQ(card.top(), caption.bottom() + 10);
    EXPECT_EQ(in("controls", "groupCard")->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(in("controls", "groupCard")->property("radius").toDouble(), 14);

    // The rows lie directly on one another and fill the card.
    const QRectF first = rect("emptySubtitleRow");
    const QRectF second = rect("noSubtitleRow");
    const QRectF third = rect("longRow");
    // The shared edges checked below show that there is no spacing between the rows and no padding
    // at the card's top or bottom.
    EXPECT_EQ(first.top(), card.top());
    EXPECT_EQ(second.top(), first.bottom());
    EXPECT_EQ(third.top(), second.bottom());
    EXPECT_EQ(card.bottom(), third.bottom());
    EXPECT_EQ(first.width(), card.width());
}

TEST_F(SettingsBlocksViewTest, AnEmptySubtitleIsNoSubtitleAndAShortRowKeepsItsMinimumHeight) {
    ASSERT_TRUE(load());
    for (const char* row : {"emptySubtitleRow", "noSubtitleRow"}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(in(row, "rowSubtitle")->isVisible());
        EXPECT_EQ(in(row, "rowLine")->height(), 56);
        // If a missing subtitle still took up a line or spacing, the texts would be taller than
        // the title alone.
        EXPECT_EQ(in(row, "rowTexts")->height(), in(row, "rowTitle")->height()) << "one text line";
    }
    // Measured from the top of each row, since the two rows lie at different heights. An empty and
    // an absent subtitle must leave the title in the same place.
    EXPECT_EQ(inRoot(in("emptySubtitleRow", "rowTitle")).top() - rect("emptySubtitleRow").top(),
              inRoot(in("noSubtitleRow", "rowTitle")).top() - rect("noSubtitleRow").top());
}

TEST_F(SettingsBlocksViewTest, ALongSubtitleWrapsAndTheRowGrowsWithSymbolAndControlCentred) {
    ASSERT_TRUE(load());
    QQuickItem* subtitle = in("longRow", "rowSubtitle");
    ASSERT_TRUE(subtitle->isVisible());
    EXPECT_GT(subtitle->property("lineCount").toInt(), 2) << "wraps onto as many lines as it needs";
    EXPECT_FALSE(subtitle->property("truncated").toBool());
    const QRectF line = inRoot(in("longRow", "rowLine"));
    EXPECT_GT(line.height(), 56);
    EXPECT_EQ(line.height(), in("longRow", "rowTexts")->height());
    for (const char* centred : {"rowSymbolFrame", "rowControl"}) {
        EXPECT_NEAR(inRoot(in("longRow", centred)).center().y(), line.center().y(), 0.5) << centred;
    }
    // The symbol in its 24-wide frame 18 in; the texts 14 after it.
    const QRectF frame = inRoot(in("longRow", "rowSymbolFrame"));
    // These distances add up to where the texts start: 18 + 24 + 14 = 56 from the row's left edge,
    // the same 56 at which the dividers begin.
    EXPECT_EQ(frame.width(), 24);
    EXPECT_EQ(frame.left() - line.left(), 18);
    EXPECT_EQ(inRoot(in("longRow", "rowTexts")).left(), frame.right() + 14);
    EXPECT_EQ(line.right() - inRoot(in("longRow", "rowControl")).right(), 18);
}

TEST_F(SettingsBlocksViewTest, TheDividerStartsUnderTheTextsAndReachesTheTrailingEdge) {
    ASSERT_TRUE(load());
    // This card also serves for wideRow, which is in the other group: both groups fill the same
    // column, so their left and right edges agree.
    const QRectF card = inRoot(in("controls", "groupCard"));
    for (const char* row : {"emptySubtitleRow", "noSubtitleRow", "wideRow"}) {
        SCOPED_TRACE(row);
        QQuickItem* divider = in(row, "rowDivider");
        ASSERT_TRUE(divider->isVisible());
        const QRectF line = inRoot(divider);
        EXPECT_EQ(line.left() - card.left(), 56);
        EXPECT_EQ(line.right(), card.right());
        EXPECT_EQ(line.top(), inRoot(in(row, "rowLine")).bottom());
        EXPECT_EQ(rect(row).bottom(), line.bottom()) << "the line is part of the row";
    }
    for (const char* row : {"longRow", "soundRow"}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(in(row, "rowDivider")->isVisible());
        // A hidden divider must give up its height as well; otherwise the card would end in a
        // strip below its last row.
        EXPECT_EQ(rect(row).height(), in(row, "rowLine")->height()) << "nothing under the line";
    }
}

TEST_F(SettingsBlocksViewTest, ALongTitleBesideAWideControlWrapsAndKeepsItsDistance) {
    ASSERT_TRUE(load());
    const QRectF texts = inRoot(in("wideRow", "rowTexts"));
    const QRectF control = rect("wideControl");
    // In a 572-wide row the control begins at 572 - 18 - 260 = 294, so the texts may reach 282 at
    // the furthest. Starting at 56, they have 226 points, and the title has to wrap.
    EXPECT_GE(control.left() - texts.right(), 12);
    EXPECT_EQ(control.width(), 260) << "the control at its own size";
    EXPECT_GT(in("wideRow", "rowTitle")->property("lineCount").toInt(), 1);
    EXPECT_EQ(control.right(), rect("wideRow").right() - 18);
}

TEST_F(SettingsBlocksViewTest, TheToggleShowsOnlyTheSwitchAndIsAnnouncedByItsLabel) {
    ASSERT_TRUE(load());
    QQuickItem* toggle = harness.find("handsFreeToggle");
    QQuickItem* control = in("handsFreeToggle", "rowToggleSwitch");
    EXPECT_EQ(QmlViewHarness::accessibleName(control), "Hands-free");
    // No text drawn: the switch is only its track.
    QQuickItem* track = in("handsFreeToggle", "rowToggleTrack");
    // Equal sizes show that no label takes up room beside the track; the walk further down checks
    // that no text is painted over it.
    EXPECT_EQ(toggle->width(), track->width());
    EXPECT_EQ(toggle->height(), track->height());
    EXPECT_LE(toggle->height(), 20) << "the small size";
    QList<QQuickItem*> pending{toggle};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        // inherits() also catches types derived from QQuickText. Hidden or empty text items are
        // allowed, as they draw nothing.
        EXPECT_FALSE(item->inherits("QQuickText") && item->isVisible() && !item->property("text").toString().isEmpty())
            << "visible text in the toggle";
        pending.append(item->childItems());
    }
    // handsFree starts as true and sounds as false in the sample, so an on and an off switch can
    // be compared without a click.
    EXPECT_EQ(track->property("color").value<QColor>(), Palette::accent()) << "on";
    EXPECT_NE(in("soundToggle", "rowToggleTrack")->property("color").value<QColor>(), Palette::accent()) << "off";
}

TEST_F(SettingsBlocksViewTest, FlippingTheToggleOnlyAsksTheCallerToWrite) {
    ASSERT_TRUE(load());
    QQuickItem* root = harness.root();
    QQuickItem* control = in("handsFreeToggle", "rowToggleSwitch");
    // The click calls onToggled with false, which raises flips and writes handsFree; the binding
    // on checked then brings that value back to the switch.
    click(control);
    EXPECT_EQ(root->property("flips").toInt(), 1);
    EXPECT_FALSE(root->property("handsFree").toBool());
    EXPECT_FALSE(control->property("checked").toBool());
    harness.grab("settings-blocks-toggled-off");

    // A caller that does not write: the switch stays with the caller's value.
    root->setProperty("writes", false);
    // The handler raises flips before it looks at writes, so a count of 2 shows that the click
    // arrived even though handsFree was not written.
    click(control);
    EXPECT_EQ(root->property("flips").toInt(), 2);
    EXPECT_FALSE(control->property("checked").toBool());
    // And still follows it afterwards.
    root->setProperty("handsFree", true);
    // The check below fails if the refused click replaced the binding on checked with a plain
    // value, as an assignment to a bound QML property does.
    harness.settle();
    EXPECT_TRUE(control->property("checked").toBool());
}

TEST_F(SettingsBlocksViewTest, ThePointingHandShowsOverTheToggleOnlyWhileItIsEnabled) {
    ASSERT_TRUE(load());
    QQuickItem* root = harness.root();
    QQuickItem* control = in("soundToggle", "rowToggleSwitch");
    const QPoint centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
    // This point lies outside the column, which starts at 24, 24, so no row or switch is under the
    // pointer there.
    const QPoint away(5, 5);

    QTest::mouseMove(harness.window(), centre);
    harness.settle();
    EXPECT_EQ(cursors.pushes - cursors.pops, 1) << "enabled";
    QTest::mouseMove(harness.window(), away);
    harness.settle();
    EXPECT_EQ(cursors.pushes - cursors.pops, 0);

    // Disabled while the pointer is away, so the next move enters a toggle that is already off
    // limits.
    root->setProperty("soundsEnabled", false);
    harness.settle();
    // pushes never goes down, so comparing it with this count would reveal even a hand that was
    // pushed and popped again at once.
    const int pushes = cursors.pushes;
    QTest::mouseMove(harness.window(), centre);
    harness.settle();
    EXPECT_EQ(cursors.pushes, pushes) << "disabled";
    click(control);
    // sounds began as false, so a flip that got through would have set it to true.
    EXPECT_FALSE(root->property("sounds").toBool()) << "a disabled toggle does not flip";
    harness.grab("settings-blocks-disabled-toggle");
}

}  // namespace
}  // namespace velmar::settings
