/*
 * Drives the history row's QML view in an offscreen window with simulated mouse, key and
 * accessibility events, then checks what the view shows and what the row model, the store and the
 * pasteboard hold. The fixture puts an entry in the store, takes its row model from the history
 * model and hands that to the view. Time moves only when a test moves it: the scheduler runs the
 * row's delayed work, the animation driver its height changes. Positions are good only after a
 * layout, so clicks go through a helper that renders before and after. Learning is scripted
 * through two vectors of the fixture.
 */
#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/app_icons.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/palette.h"
#include "app/workspace/workspace_qml_types.h"
#include "app/workspace/workspace_history_model.h"
#include "app/workspace/workspace_history_row_model.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "platform/files/testing/scoped_data_home.h"
#include "tests/support/temp_dir.h"

namespace velmar::workspace {
namespace {

using namespace std::chrono_literals;
using velmar::testing::QmlViewHarness;

// The same address workspaceComponentUrl() builds for this file name; it points into the program's
// resources, not at a file on disk.
const QUrl rowUrl("qrc:/qt/qml/Velmar/Workspace/WorkspaceHistoryRow.qml");

// Counts instead of changing a cursor. A hand is up while pushes exceeds pops, so equal counts
// after the pointer has left mean the button took its hand back.
class CountingCursors final : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
    int pushes = 0, pops = 0;
};

// Everything below any item of the window, the popup layer included.
QQuickItem* findAnywhere(QQuickItem* item, const QString& name) {
    // The item itself is tested before its children and the first match in depth-first order wins;
    // a name not in the tree gives null.
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findAnywhere(child, name)) return found;
    return nullptr;
}

// The row view over a real history store with scripted learning.
class WorkspaceHistoryRowViewTest : public ::testing::Test {
protected:
    // The body runs once all the members below are built, so the application object exists before
    // the types are registered and the cursor counter is alive when the design system gets its
    // address.
    WorkspaceHistoryRowViewTest() {
        registerWorkspaceQmlTypes();
        setDesignCursorStack(&cursors);
        store.setCloudKeepsEntries(true);
    }
    // The body runs before any member is destroyed, so the design system lets go of the counter
    // while it still exists.
    ~WorkspaceHistoryRowViewTest() override { setDesignCursorStack(nullptr); }

    // Puts an entry in the store and returns the model of its row, found by the entry's id. It
    // relies on the store keeping the newest entry at the front.
    WorkspaceHistoryRowModel* add(const std::string& text, const std::string& outcome = "success",
                                  std::optional<std::string> application = std::nullopt,
                                  std::optional<std::string> bundle = std::nullopt) {
        // Each entry gets a time of its own, a minute after the one before.
        clock.advance(60s);
        store.add(text, outcome, std::nullopt, application, bundle);
        return model.row(QString::fromStdString(store.entries().front().id.uuidString()));
    }
    // Shows the row and returns its root item, or null if the view did not load. Reduced motion is
    // the default so that height changes land at once and a test need not step the animation
    // driver.
    QQuickItem* load(WorkspaceHistoryRowModel* row, bool reduceMotion = true, QSize size = {720, 160}) {
        QQuickItem* item = harness.load(
            rowUrl, {{"row", QVariant::fromValue(static_cast<QObject*>(row))}, {"reduceMotion", reduceMotion}}, size);
        // Items get active focus, and shortcuts fire, only in an active window.
        if (item) harness.window()->requestActivate();
        harness.settle();
        return item;
    }
    // The positioners lay out when the window renders, which the offscreen loop does on its own
    // time; a grab renders now.
    void layOut() {
        // The first settle delivers pending changes to the items, the grab lays them out and
        // renders, and the second settle handles what the new layout set off.
        harness.settle();
        harness.window()->grabWindow();
        harness.settle();
    }
    // Clicks the middle of the named item as a pointer would, so the item has to lie inside the
    // window. The layout before makes its position current; the one after lets the caller read the
    // result straight away.
    void click(const QString& name) {
        layOut();
        const QPointF centre = harness.geometry(name).center();
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        layOut();
    }
    // An ASSERT here ends only this helper: the calling test records the failure and goes on.
    void startEditing(WorkspaceHistoryRowModel* row) {
        click("editButton");
        scheduler.advance(0ms);  // the editor takes the focus once in place
        layOut();
        ASSERT_TRUE(row->editing());
    }

    // Members are built from top to bottom and destroyed in reverse, and the order below counts on
    // it. The cursor counter comes first and so outlives the views that push to it.
    CountingCursors cursors;
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    platform::testing::ScopedDataHome dataHome;
    platform::InMemoryDefaults defaults;
    // The clock precedes the scheduler and the store, which are both built from it.
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::FakePasteboard pasteboard;
    HistoryStore store{defaults, clock};
    // What the next save learns. It is read at the time of the save and not cleared afterwards, so
    // a test sets it before clicking "saveButton" and it holds for later saves too.
    std::vector<LearningCandidate> learnNext;
    // The candidates the model asked to forget, in the order of the requests.
    std::vector<LearningCandidate> unlearned;
    // The time zone is fixed, so the row's times do not depend on the machine's settings.
    WorkspaceHistoryModel model{store,
                                {[this](const std::string&, const std::string&, bool) { return learnNext; },
                                 [this](const LearningCandidate& item) { unlearned.push_back(item); }, clock,
                                 scheduler, pasteboard},
                                QTimeZone("Europe/Prague")};
    // Last, so that the views go before the row models they are bound to.
    QmlViewHarness harness;
};

// The three parts of the detail line vary independently. The 151 letters get the expand button and
// the 29 characters of the second text do not, while the third has only 23 but holds a line break
// and gets it. Both "error" and "empty" bring the failure mark.
TEST_F(WorkspaceHistoryRowViewTest, ViewingShowsTheDetailLineForTheEntry) {
    struct Case {
        std::string text, outcome;
        std::optional<std::string> application;
        bool expand, failure, applicationLabel;
    } cases[] = {
        {std::string(151, 'a'), "success", "Slack", true, false, true},
        {"Krátký diktát, který nedošel.", "error", std::nullopt, false, true, false},
        {"první řádek\ndruhý řádek", "empty", "Firefox", true, true, true},
    };
    for (const Case& c : cases) {
        WorkspaceHistoryRowModel* row = add(c.text, c.outcome, c.application);
        ASSERT_TRUE(load(row));
        EXPECT_EQ(harness.shown("expandButton"), c.expand) << c.text;
        EXPECT_EQ(harness.shown("failureMark"), c.failure) << c.text;
        EXPECT_EQ(harness.shown("applicationLabel"), c.applicationLabel) << c.text;
        EXPECT_TRUE(harness.shown("editButton"));
        EXPECT_FALSE(harness.shown("editorBlock"));
        EXPECT_FALSE(harness.shown("savedMark"));
        // Even the 151 letters come back uncut at this width, so an expand button does not mean
        // that the text has been shortened.
        EXPECT_EQ(harness.text("entryText").toStdString(), c.text);
    }
    harness.grab("history-row-viewing");
}

// The 400 letters have no place to break at a word, so the text also shows that a single long word
// is wrapped and cut.
TEST_F(WorkspaceHistoryRowViewTest, ExpandButtonShowsTheWholeTextBeyondThreeLines) {
    WorkspaceHistoryRowModel* row = add(std::string(400, 'x') + " konec");
    ASSERT_TRUE(load(row));
    EXPECT_EQ(harness.text("expandLabel"), "Zobrazit více");
    QQuickItem* text = harness.find("entryText");
    EXPECT_EQ(text->property("lineCount").toInt(), 3);
    // Three lines of font 14 with 5 between them (the layout rounds a line's height up).
    const QFont font = text->property("font").value<QFont>();
    const double pitch = QFontMetricsF(font).height() + 5;
    // Dividing by three counts the gap as part of every line, the last one included.
    const double collapsedLine = text->height() / 3;
    // The tolerance is for the rounding: a font 16.4 high gives a pitch of 21.4, while the layout
    // makes it 17 + 5 = 22, which is 0.6 off.
    EXPECT_NEAR(collapsedLine, pitch, 0.75);

    // The cut is made in the item's own text property, which is why the copy below is compared
    // with the full entry: it must not be taken from the view.
    const QString shown = text->property("text").toString();
    EXPECT_TRUE(shown.endsWith(u'…')) << "the third line ends in an ellipsis";
    harness.grab("history-row-collapsed");
    click("copyButton");
    EXPECT_EQ(pasteboard.plainText(), std::string(400, 'x') + " konec") << "the whole text is copied";

    click("expandButton");
    EXPECT_GT(text->property("lineCount").toInt(), 3);
    EXPECT_EQ(text->property("text").toString().toStdString(), std::string(400, 'x') + " konec");
    EXPECT_EQ(harness.text("expandLabel"), "Zobrazit méně");
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("expandButton")), "Zobrazit méně");
    // Expanding adds lines without changing their pitch: at 22 a line, five lines must be exactly
    // 110 high.
    EXPECT_DOUBLE_EQ(text->height(), text->property("lineCount").toInt() * collapsedLine);
    // The window takes the row's new height so that the picture holds the expanded text.
    harness.resize({720, int(harness.root()->implicitHeight())});
    harness.grab("history-row-expanded");
}

// Follows one entry from viewing through editing and learning to the saved mark; each part starts
// from the state the one before left.
TEST_F(WorkspaceHistoryRowViewTest, EditingSwapsTheTextForTheEditorAndSavesThroughTheStore) {
    WorkspaceHistoryRowModel* row = add("zitra v praze", "success", "Slack");
    ASSERT_TRUE(load(row));
    click("editButton");
    // The editor takes the focus through the scheduler; without this the accent border checked
    // below would not be there.
    scheduler.advance(0ms);
    harness.settle();
    EXPECT_TRUE(harness.shown("editorBlock"));
    EXPECT_FALSE(harness.shown("editButton"));
    EXPECT_FALSE(harness.shown("entryText"));
    EXPECT_EQ(harness.text("editor"), "zitra v praze");
    EXPECT_FALSE(harness.find("saveButton")->isEnabled()) << "an unchanged draft cannot be saved";
    EXPECT_EQ(harness.find("editorFrame")->height(), 72) << "at least 72 high";
    // The colour sits in a grouped property, and QQmlProperty can follow the dotted name where
    // QObject::property() cannot.
    EXPECT_EQ(QQmlProperty::read(harness.find("editorBorder"), "border.color").value<QColor>(), Palette::accent())
        << "focused";
    harness.grab("history-row-editing");

    // The draft is set in the model and not typed, which shows that the editor follows the model.
    row->setDraft("Zítra v Praze");
    harness.settle();
    EXPECT_EQ(harness.text("editor"), "Zítra v Praze");
    EXPECT_TRUE(harness.find("saveButton")->isEnabled());
    // Two candidates, so that the line of learned items survives the first "forgetButton0" and
    // goes with the second.
    learnNext = {LearningCandidate::term("Praze", "praze"), LearningCandidate::filler("no")};
    click("saveButton");
    EXPECT_EQ(store.entries().front().text, "Zítra v Praze");
    EXPECT_FALSE(harness.shown("editorBlock"));
    EXPECT_TRUE(harness.shown("learnedLine"));
    EXPECT_FALSE(harness.shown("savedMark"));
    EXPECT_EQ(harness.text("entryText"), "Zítra v Praze");
    harness.grab("history-row-learned");

    click("forgetButton0");
    ASSERT_EQ(unlearned.size(), 1u);
    EXPECT_EQ(unlearned[0], LearningCandidate::term("Praze", "praze"));
    // The buttons are numbered by position: with "Praze" gone, the filler "no" has moved up to 0.
    // Once none is left, the saved mark takes the place of the line.
    click("forgetButton0");
    EXPECT_FALSE(harness.shown("learnedLine"));
    EXPECT_TRUE(harness.shown("savedMark"));
    harness.grab("history-row-saved");
    // The mark goes by the scheduler, so the test does not wait in real time.
    scheduler.advance(2500ms);
    harness.settle();
    EXPECT_FALSE(harness.shown("savedMark"));
}

TEST_F(WorkspaceHistoryRowViewTest, CopyShowsItsConfirmation) {
    WorkspaceHistoryRowModel* row = add("Zkopíruj mě.");
    ASSERT_TRUE(load(row));
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("copyButton")), "Kopírovat text");
    click("copyButton");
    EXPECT_EQ(pasteboard.plainText(), "Zkopíruj mě.");
    // The confirmation is also the button's accessible name, so it is not given by the picture
    // alone; the name returns once the scheduler has moved on.
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("copyButton")), "Zkopírováno");
    scheduler.advance(1500ms);
    harness.settle();
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("copyButton")), "Kopírovat text");
}

TEST_F(WorkspaceHistoryRowViewTest, ApplicationLabelShowsTheInstalledIconOrTheAppSymbol) {
    // A small XDG world of one desktop entry and its icon; nothing of the system's.
    testsupport::TempDir systemData;
    // Copied into a string because the pointer from getenv() may not survive the setenv() below.
    const std::optional<std::string> previousDirs =
        std::getenv("XDG_DATA_DIRS") ? std::optional<std::string>(std::getenv("XDG_DATA_DIRS")) : std::nullopt;
    ::setenv("XDG_DATA_DIRS", systemData.path().c_str(), 1);
    testsupport::writeFile(dataHome.path() / "applications/com.slack.Slack.desktop",
                           "[Desktop Entry]\nName=Slack\nIcon=com.slack.Slack\n");
    // QImage::save() does not create directories, so the whole chain has to be there first.
    std::filesystem::create_directories(dataHome.path() / "icons/hicolor/48x48/apps");
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(QColor(200, 40, 40));
    ASSERT_TRUE(red.save(QString::fromStdString((dataHome.path() / "icons/hicolor/48x48/apps/com.slack.Slack.png").string())));
    // Built after the environment and the files are in place, so that the lookup starts from this
    // small world.
    AppIconLookup lookup(AppIconLookup::sessionPlaces(), {});
    setAppIconLookup(&lookup);

    // In order: found by name, found by bundle although the name matches nothing, known by
    // neither, and a path that would lead to the real icon file if it were followed.
    struct Case {
        std::string name;
        std::optional<std::string> bundle;
        bool icon;
    } cases[] = {
        {"Slack", std::nullopt, true},
        {"Pracovní chat", "com.slack.Slack", true},
        {"Neznámá aplikace", "org.example.none", false},
        // A name from the history is never taken as a path.
        {"../icons/hicolor/48x48/apps/com.slack.Slack", std::nullopt, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(add("Diktát do aplikace.", "success", c.name, c.bundle)));
        EXPECT_EQ(harness.shown("applicationIcon"), c.icon) << c.name;
        EXPECT_EQ(harness.shown("applicationSymbol"), !c.icon) << c.name;
        EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("applicationLabel")).toStdString(), "Aplikace: " + c.name);
        EXPECT_EQ(harness.text("applicationName").toStdString(), c.name);
        if (c.icon) {
            const QRectF frame = harness.geometry("applicationIcon");
            EXPECT_EQ(frame.size(), QSizeF(15, 15));
            const QImage image = harness.grab("history-row-application-icon");
            // The icon file is one flat red, so the centre must be exactly that red and the
            // corner, cut away by the rounding, must not.
            EXPECT_EQ(image.pixelColor(frame.center().toPoint()).rgb(), QColor(200, 40, 40).rgb());
            EXPECT_NE(image.pixelColor(frame.topLeft().toPoint()).rgb(), QColor(200, 40, 40).rgb())
                << "clipped to its rounded corners";
        } else {
            EXPECT_EQ(harness.find("applicationSymbol")->property("color").value<QColor>(), Palette::muted());
        }
    }
    harness.grab("history-row-application-symbol");
    // Taken back before the lookup goes out of scope, as the design system holds only its address.
    setAppIconLookup(nullptr);
    // A variable that was not set is removed again and not left as an empty string.
    if (previousDirs) ::setenv("XDG_DATA_DIRS", previousDirs->c_str(), 1);
    else ::unsetenv("XDG_DATA_DIRS");
}

// Ctrl+Return has to work whether the editor or another item has the focus, so the same steps run
// both ways; Escape is tried on a third entry.
TEST_F(WorkspaceHistoryRowViewTest, CtrlReturnSavesFromTheEditorOrTheWindowAndEscapeCancels) {
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(harness.window(), key, modifiers);
        harness.settle();
    };
    for (const bool inEditor : {true, false}) {
        SCOPED_TRACE(inEditor ? "editor focused" : "focus elsewhere in the window");
        WorkspaceHistoryRowModel* row = add("zitra v praze");
        ASSERT_TRUE(load(row));
        startEditing(row);
        EXPECT_TRUE(harness.find("editor")->hasActiveFocus());
        EXPECT_TRUE(row->editorFocused());
        if (!inEditor) {
            // Moves the focus out of the editor while the row stays in editing.
            harness.root()->forceActiveFocus();
            harness.settle();
            EXPECT_FALSE(row->editorFocused());
        }
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_TRUE(row->editing()) << "an unchanged draft is not saved";
        EXPECT_EQ(row->draft(), "zitra v praze") << "and no line break is typed";

        row->setDraft("Zítra v Praze");
        press(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(row->editing());
        EXPECT_EQ(store.entries().front().text, "Zítra v Praze");
        // Nothing is scripted to be learned here, so the save ends in the saved mark and not in
        // the learned line.
        EXPECT_TRUE(harness.shown("savedMark"));
    }

    WorkspaceHistoryRowModel* row = add("zitra v praze");
    ASSERT_TRUE(load(row));
    startEditing(row);
    row->setDraft("Zítra v Praze");
    press(Qt::Key_Escape);
    EXPECT_FALSE(row->editing());
    // Cancelling empties the draft and leaves the stored text alone.
    EXPECT_EQ(row->draft(), "");
    EXPECT_EQ(store.entries().front().text, "zitra v praze");
}

// Two Escapes are needed: the first closes the modal and leaves the draft, the second cancels the
// editing.
TEST_F(WorkspaceHistoryRowViewTest, AWindowWideEscapeOverTheRowGoesFirst) {
    // The row under a modal that Escape closes, as the workspace's settings.
    testsupport::TempDir dir;
    // The page's shortcut is enabled only while the modal is shown, so once it has fired it no
    // longer takes the key and the next Escape reaches the row.
    testsupport::writeFile(dir.path() / "Covered.qml",
                           "import QtQuick\nimport Velmar.Workspace\n"
                           "Item {\n id: page\n required property var row\n property bool modalShown: true\n"
                           " Shortcut { sequence: \"Escape\"; enabled: page.modalShown; onActivated: page.modalShown = false }\n"
                           " WorkspaceHistoryRow { width: page.width; row: page.row; reduceMotion: true }\n}\n");
    WorkspaceHistoryRowModel* row = add("zitra v praze");
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(QString::fromStdString((dir.path() / "Covered.qml").string())),
                             {{"row", QVariant::fromValue(static_cast<QObject*>(row))}}, {720, 200}));
    // The page is loaded past the fixture's load(), so the window has to be activated here.
    harness.window()->requestActivate();
    startEditing(row);
    ASSERT_TRUE(harness.find("editor")->hasActiveFocus());

    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(harness.root()->property("modalShown").toBool());
    EXPECT_TRUE(row->editing());
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(row->editing());
}

TEST_F(WorkspaceHistoryRowViewTest, ActionsMenuEditsAndDeletesAtOnceAlsoWhileEditing) {
    WorkspaceHistoryRowModel* row = add("Smaž mě.");
    ASSERT_TRUE(load(row));
    auto open = [&] {
        click("actionsMenuButton");
        return findAnywhere(harness.window()->contentItem(), "actionsMenu") != nullptr;
    };
    auto item = [&](const char* name) { return findAnywhere(harness.window()->contentItem(), name); };
    auto clickItem = [&](QQuickItem* menuItem) {
        // Menu items lie in the popup layer; mapping the middle to the scene gives the window
        // position the click needs.
        const QPointF centre = menuItem->mapToScene(QPointF(menuItem->width() / 2, menuItem->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    };

    // Higher than the default 160, to give the open menu room.
    harness.resize({720, 240});
    open();
    // Looked up only after the menu has been opened.
    QQuickItem* edit = item("editMenuItem");
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isEnabled());
    clickItem(edit);
    EXPECT_TRUE(row->editing());

    open();
    EXPECT_FALSE(item("editMenuItem")->isEnabled()) << "\"Opravit text\" is disabled while editing";
    harness.grab("history-row-menu-while-editing");
    // Deleting stays possible with a draft open and asks nothing, so the store is empty right
    // after the click.
    clickItem(item("deleteMenuItem"));
    EXPECT_TRUE(store.entries().empty()) << "deleted without a confirmation";
}

// Assistive technology reaches the menu's commands as a pointer does: each offers a press.
TEST_F(WorkspaceHistoryRowViewTest, TheActionsMenuItemsOfferAPressAction) {
    WorkspaceHistoryRowModel* row = add("Smaž mě.");
    ASSERT_TRUE(load(row));
    // Opens the menu with the pointer, then presses the item through its accessibility interface
    // alone. The result tells whether a press could be sent, not whether it had an effect, so the
    // callers check that themselves.
    auto press = [&](const char* name) {
        click("actionsMenuButton");
        const bool sent = QmlViewHarness::accessiblePress(findAnywhere(harness.window()->contentItem(), name));
        harness.settle();
        return sent;
    };
    ASSERT_TRUE(press("editMenuItem"));
    EXPECT_TRUE(row->editing()) << "\"Opravit text\" did nothing";
    QQuickItem* menu = findAnywhere(harness.window()->contentItem(), "actionsMenu");
    // A menu that has left the tree counts as closed, just like one that is hidden.
    EXPECT_FALSE(menu && menu->isVisible()) << "the menu stays open";
    ASSERT_TRUE(press("deleteMenuItem"));
    EXPECT_TRUE(store.entries().empty()) << "\"Smazat diktát\" did nothing";
}

// The keyboard alone: Tab walks the row's buttons in reading order, each with its ring; Space or
// Return presses the one that has the keyboard, and the menu of "Další akce diktátu" takes the
// arrows and Return, down to "Smazat diktát".
TEST_F(WorkspaceHistoryRowViewTest, TabWalksTheButtonsAndSpaceOrReturnPressesThem) {
    // Long enough for the expand button, which Tab then has to reach as well.
    WorkspaceHistoryRowModel* row = add(std::string(200, 'a'));
    ASSERT_TRUE(load(row, true, {720, 240}));
    auto focused = [&]() -> QQuickItem* { return harness.window()->activeFocusItem(); };
    auto key = [&](Qt::Key which) {
        QTest::keyClick(harness.window(), which);
        layOut();
    };
    // Looks only at direct children; an item without a "focusRing" counts as having no ring.
    auto ringShown = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == "focusRing") return child->isVisible();
        }
        return false;
    };
    std::vector<std::string> order;
    // One round of Tab, ended when the first name comes up again: with four stops the fifth Tab
    // meets the first name and breaks before adding it. Twelve is the limit if the focus never
    // comes round.
    for (int i = 0; i < 12; ++i) {
        key(Qt::Key_Tab);
        QQuickItem* item = focused();
        ASSERT_NE(item, nullptr);
        const std::string name = QmlViewHarness::accessibleName(item).toStdString();
        if (!order.empty() && name == order.front()) break;
        order.push_back(name);
        EXPECT_TRUE(ringShown(item)) << name << " has the keyboard but no ring";
    }
    // A name that is not in the list gives the list's size, which the check below catches: with
    // four stops the position would be 4, and 4 is not less than 4.
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    for (const char* name : {"Zobrazit více", "Opravit text", "Kopírovat text", "Další akce diktátu"}) {
        EXPECT_LT(at(name), static_cast<long>(order.size())) << name << " is not reached by Tab";
    }
    EXPECT_LT(at("Zobrazit více"), at("Opravit text")) << "not in reading order";
    EXPECT_LT(at("Kopírovat text"), at("Další akce diktátu")) << "not in reading order";

    // Return presses the copy button.
    for (int i = 0; i < 12 && QmlViewHarness::accessibleName(focused()) != "Kopírovat text"; ++i) key(Qt::Key_Tab);
    // The search above also ends after twelve Tabs, so the name is checked before Return is sent
    // to whatever has the focus.
    ASSERT_EQ(QmlViewHarness::accessibleName(focused()), "Kopírovat text");
    key(Qt::Key_Return);
    EXPECT_TRUE(row->copied());
    // Space opens the menu; the arrows reach "Smazat diktát" and Return takes it.
    key(Qt::Key_Tab);
    // A single Tab leads from the copy button to the menu button, so nothing may take the focus
    // between them.
    ASSERT_EQ(QmlViewHarness::accessibleName(focused()), "Další akce diktátu");
    key(Qt::Key_Space);
    QQuickItem* deleteItem = findAnywhere(harness.window()->contentItem(), "deleteMenuItem");
    ASSERT_TRUE(deleteItem && deleteItem->isVisible()) << "Space did not open the menu";
    QQuickItem* editItem = findAnywhere(harness.window()->contentItem(), "editMenuItem");
    ASSERT_NE(editItem, nullptr);
    // The highlight is on the item the arrows reached, the one Return takes.
    auto highlighted = [](QQuickItem* item) { return item->property("highlighted").toBool(); };
    key(Qt::Key_Down);
    EXPECT_TRUE(highlighted(editItem) && !highlighted(deleteItem)) << "the first arrow does not reach \"Opravit text\"";
    key(Qt::Key_Down);
    EXPECT_TRUE(highlighted(deleteItem) && !highlighted(editItem)) << "the highlight did not follow the arrow";
    // And it is drawn there, standing out from the menu: the picture shows the one Return takes.
    const QImage picture = harness.grab("history-row-menu-from-the-keyboard");
    auto drawnAt = [&](QQuickItem* item) {
        // A point near the right edge at half height. The picture counts device pixels, so at a
        // ratio of 2 a scene position of 692 is read at 1384.
        const QPointF spot = item->mapToScene(QPointF(item->width() - 8, item->height() / 2));
        return picture.pixelColor((spot * picture.devicePixelRatio()).toPoint());
    };
    EXPECT_NE(drawnAt(deleteItem), drawnAt(editItem)) << "the highlighted item looks like the others";
    EXPECT_EQ(drawnAt(editItem), QColor(Qt::white)) << "an item the arrows left still looks highlighted";
    key(Qt::Key_Return);
    EXPECT_TRUE(store.entries().empty()) << "\"Smazat diktát\" was not reached from the keyboard";
}

TEST_F(WorkspaceHistoryRowViewTest, ButtonsCarryTheirLabelsAndOnlyThemShowThePointingHand) {
    // A long text, a failed outcome and an application together bring up all the parts of the row
    // checked here.
    WorkspaceHistoryRowModel* row = add(std::string(151, 'a'), "error", "Slack");
    ASSERT_TRUE(load(row, true));
    auto hover = [&](const QString& name) {
        QTest::mouseMove(harness.window(), harness.geometry(name).center().toPoint());
        harness.settle();
    };
    const std::pair<const char*, const char*> buttons[] = {
        {"expandButton", "Zobrazit více"},
        {"editButton", "Opravit text"},
        {"copyButton", "Kopírovat text"},
        {"actionsMenuButton", "Další akce diktátu"},
    };
    int pushes = 0;
    for (const auto& [name, label] : buttons) {
        EXPECT_EQ(QmlViewHarness::accessibleName(harness.find(name)), label);
        hover(name);
        EXPECT_EQ(cursors.pushes, ++pushes) << name;
        // Leaving for the time label ends the hover before the next button is tried. Pushes and
        // pops therefore match after each round: 1 and 1, then 2 and 2.
        hover("time");
        EXPECT_EQ(cursors.pops, pushes) << "the row itself shows no hand: " << name;
    }
    EXPECT_EQ(harness.find("editButton")->property("toolTip").toString(), "Opravit text – Velmar se z opravy naučí");
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("failureMark")), "Text nebyl vložen");

    startEditing(row);
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("saveButton")), "Uložit a naučit");
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("cancelButton")), "Zrušit");
    // The draft has to differ from the entry, or the save button stays disabled and nothing is
    // learned.
    row->setDraft("b");
    learnNext = {LearningCandidate::filler("no")};
    click("saveButton");
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("forgetButton0")), "Zapomenout");
    // Counted afresh, because the clicks since the loop moved the pointer over other buttons.
    pushes = cursors.pushes;
    hover("forgetButton0");
    EXPECT_EQ(cursors.pushes, pushes + 1);
}

// The content height is the goal and jumps at once; the implicit height is what the row takes up
// and runs towards it. Without motion the two agree after every step.
TEST_F(WorkspaceHistoryRowViewTest, FlagChangesAnimateForTheirTimeUnlessReduceMotionIsOn) {
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        WorkspaceHistoryRowModel* row = add(std::string(600, 'x') + " konec");
        // A view made after a change shows the row as it is.
        row->toggleExpanded();
        ASSERT_TRUE(load(row, reduceMotion, {720, 600}));
        layOut();
        QQuickItem* root = harness.root();
        // The row was expanded before the view was made, so there is no earlier height to animate
        // from.
        EXPECT_FALSE(root->property("heightAnimating").toBool());
        EXPECT_EQ(root->implicitHeight(), root->property("contentHeight").toDouble());
        // The steps depend on their order: each starts from the state the last one left, beginning
        // with the expanded row.
        struct Step {
            const char* what;
            std::function<void()> act;
            int ms;
        } steps[] = {
            {"collapse", [&] { click("expandButton"); }, 200},
            {"expand", [&] { click("expandButton"); }, 200},
            {"edit", [&] { startEditing(row); }, 180},
            {"cancel", [&] { click("cancelButton"); }, 180},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const double before = root->implicitHeight();
            step.act();
            const double target = root->property("contentHeight").toDouble();
            // With equal heights there would be nothing to animate and the checks below would
            // prove nothing.
            ASSERT_NE(before, target);
            if (reduceMotion) {
                EXPECT_FALSE(root->property("heightAnimating").toBool());
                EXPECT_EQ(root->implicitHeight(), target) << "at once";
            } else {
                EXPECT_TRUE(root->property("heightAnimating").toBool());
                EXPECT_EQ(root->property("heightAnimationMs").toInt(), step.ms);
                EXPECT_NE(root->implicitHeight(), target) << "on its way";
                // Goes 16 ms past the end, 216 for a step of 200, so that the animation is over
                // and the next step starts from a height at rest.
                animations.step(step.ms + 16);
                layOut();
            }
        }
        // Typing grows the editor without animating.
        startEditing(row);
        // Longer than the 180 ms that opening the editor takes, so an animation seen after the
        // draft changes could only come from the typing.
        animations.step(200);
        row->setDraft(QString(900, QChar(u'y')));
        layOut();
        EXPECT_FALSE(root->property("heightAnimating").toBool());
        EXPECT_EQ(root->implicitHeight(), root->property("contentHeight").toDouble());
        EXPECT_EQ(harness.find("editorFrame")->height(), 260) << "at most 260 high; the editor scrolls";
    }
}

}  // namespace
}  // namespace velmar::workspace
