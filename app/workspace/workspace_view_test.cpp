// The workspace's root view over a shell model with real settings in memory: the sidebar's
// selection and shortcuts, the hint card, the heading, the status pill, the settings modal and
// the profile popover, rendered offscreen.
#include <functional>

#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/testing/shell_fixture.h"
#include "app/workspace/workspace_qml_types.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

// The sizes the layout is checked at. Fixed picture positions below, such as the title's area at
// 264, 95 and the card's pixel at 600, 400, belong to kWindow.
constexpr QSize kMinimum{960, 650};
constexpr QSize kWindow{1120, 780};

using velmar::testing::findIn;

// Walks the visual tree depth first and adds every match, since one object name can occur in
// several places. It appends to the list without clearing it.
void findAllIn(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name) found.append(item);
    for (QQuickItem* child : item->childItems()) findAllIn(child, name, found);
}

// Takes the place of the design components' cursor stack and counts calls instead of changing a
// cursor.
class CountingCursors final : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
    // True only with exactly one push still open. Two pushes without a pop between them, as from a
    // control entered twice, do not pass as a hand.
    bool hand() const { return pushes - pops == 1; }
    int pushes = 0, pops = 0;
};

// How much the picture changes from one pixel to the next in `area`.
double detail(const QImage& image, const QRect& area) {
    // Each step reads the pixel to its right, so x stops one short of the edge: an area 200 wide
    // gives 199 steps a row. A row of greys 10, 10, 200, 200 adds 190, an even one adds 0.
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x)
            sum += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
    return sum;
}

// Shows WorkspaceView.qml over the fixture's shell model. The order of the members matters: the
// application is built before the model and the harness, and on the way down the harness goes
// before the model that its view reads.
class WorkspaceViewTest : public ::testing::Test {
protected:
    // The constructor's body runs after the members are built and the destructor's before they go,
    // so the design components hold no pointer to the cursors while these are destroyed.
    WorkspaceViewTest() { setDesignCursorStack(&cursors); }
    ~WorkspaceViewTest() override { setDesignCursorStack(nullptr); }

    // Gives null when the view does not load, hence the ASSERT_TRUE around the calls. Motion is
    // reduced unless a test asks for it, so that states can be compared without waiting for
    // animations.
    QQuickItem* load(QSize size = kWindow, bool reduceMotion = true) {
        QQuickItem* root = harness.load(workspace::workspaceComponentUrl("WorkspaceView.qml"),
                                        {{"shell", QVariant::fromValue<QObject*>(&f.shell)}, {"reduceMotion", reduceMotion}},
                                        size);
        if (root) {
            // Key events and shortcuts need an active window, so it is asked for before any test
            // sends one.
            harness.window()->requestActivate();
            harness.settle();
        }
        return root;
    }
    // Also the popup layer, which lies outside the root.
    QQuickItem* anywhere(const QString& name) {
        QQuickItem* found = findIn(harness.window()->contentItem(), name);
        if (!found) ADD_FAILURE() << "no item named " << name.toStdString();
        return found;
    }
    bool selected(const char* route) {
        QQuickItem* row = harness.find(QStringLiteral("routeRow_") + route);
        // Asks for full opacity, so a fill still fading in or out does not count as selected.
        return row && findIn(row, "selectionFill")->opacity() == 1.0;
    }
    void click(QQuickItem* item) {
        // The mouse event takes window coordinates, so the item's centre is mapped to the scene
        // first.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }
    // Each character as a key of its own, as typed.
    void type(const QString& text) {
        for (const QChar c : text) {
            // For ASCII letters and digits the Qt key code equals the upper-case character, so "n"
            // goes as Key_N. A letter such as "á" goes as an unknown key and reaches the field
            // through the event's text. Nothing settles here; the tests do that after typing.
            const Qt::Key key = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode())
                                : c == u' '                             ? Qt::Key_Space
                                                                        : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, harness.window(), key, QString(c), Qt::NoModifier);
        }
    }
    void shortcut(int key) {
        QTest::keyClick(harness.window(), key, Qt::ControlModifier);
        harness.settle();
    }

    void moveTo(QPoint point) {
        QTest::mouseMove(harness.window(), point);
        harness.settle();
    }
    QPointF centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }

    CountingCursors cursors;
    testing::OffscreenGuiApplication app;
    workspacetest::ShellFixture f;
    QmlViewHarness harness;
};

TEST_F(WorkspaceViewTest, EveryPageOpensAtItsTop) {
    f.ready();
    ASSERT_TRUE(load());
    // The scroll view's content item is the Flickable that holds the scroll position.
    QObject* flickable = harness.find("pageScroll")->property("contentItem").value<QObject*>();
    ASSERT_TRUE(flickable);
    // The window starts on the overview, so this order makes each shortcut a real change of page,
    // the last one back to the overview included.
    for (int key : {Qt::Key_2, Qt::Key_3, Qt::Key_1}) {
        SCOPED_TRACE(key);
        // Scrolled down on the page before, as a long list leaves it.
        flickable->setProperty("contentY", 420);
        shortcut(key);
        EXPECT_EQ(flickable->property("contentY").toReal(), 0);
        EXPECT_TRUE(harness.shown("pageTitle"));
    }
}

TEST_F(WorkspaceViewTest, ExactlyOneRouteRowIsSelectedAndTheShortcutsMoveIt) {
    f.ready();
    ASSERT_TRUE(load());
    struct Case {
        int key;
        const char* route;
        const char* title;
    };
    // The order begins away from the overview and ends on it, so no shortcut selects the row that
    // is already selected.
    const Case cases[] = {{Qt::Key_3, "styles", "Styly"},
                          {Qt::Key_2, "dictionary", "Slovník"},
                          {Qt::Key_4, "snippets", "Textové zkratky"},
                          {Qt::Key_1, "overview", "Přehled"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        shortcut(c.key);
        int count = 0;
        // All four rows are counted, because a look at the new row alone would miss an old one
        // that kept its fill.
        for (const char* route : {"overview", "dictionary", "styles", "snippets"}) count += selected(route) ? 1 : 0;
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(selected(c.route));
        QQuickItem* row = harness.find(QStringLiteral("routeRow_") + c.route);
        EXPECT_EQ(findIn(row, "rowTitle")->property("font").value<QFont>().weight(), QFont::DemiBold);
        EXPECT_EQ(findIn(row, "rowSymbol")->property("color").value<QColor>(), QColor(30, 58, 47));
        // The profile name is not set in this test, so the overview shows its plain title and not
        // the greeting.
        EXPECT_EQ(harness.text("pageTitle"), c.title);
    }
    // A click on a row selects it as well.
    click(harness.find("routeRow_dictionary"));
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::dictionary);
    EXPECT_EQ(harness.text("pageSubtitle"), "Slova a názvy, kterým má Velmar rozumět.");
    QQuickItem* other = harness.find("routeRow_overview");
    // QColor keeps 16 bits a channel, so the grey is built from the same kind of fractions; a
    // value rounded to 8 bits would not compare equal.
    EXPECT_EQ(findIn(other, "rowSymbol")->property("color").value<QColor>(), QColor::fromRgbF(0.43, 0.43, 0.45));
}

// The keyboard alone walks the window: Tab goes from control to control in reading order, the
// sidebar's rows among them, each showing its ring, and Space or Return presses the one that has
// the keyboard; "Nastavení" opens the settings, which take the keyboard.
TEST_F(WorkspaceViewTest, TabWalksEveryControlAndSpaceOrReturnPressesIt) {
    f.ready();
    ASSERT_TRUE(load());
    auto key = [&](Qt::Key which) {
        QTest::keyClick(harness.window(), which);
        harness.settle();
    };
    auto focusedName = [&] {
        QQuickItem* item = harness.window()->activeFocusItem();
        return item ? QmlViewHarness::accessibleName(item).toStdString() : std::string();
    };
    // Looks at the direct children only, so the ring of a control further inside is not taken for
    // the item's own.
    auto ownRing = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == "focusRing") return child->isVisible();
        }
        return false;
    };
    // A frameless field shows its ring on the box around it.
    auto ringShown = [&](QQuickItem* item) {
        const bool textField = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        // A text field may find its ring on itself or up to three parents above; every other
        // control has to show its own, so that a container's ring cannot stand in for a missing
        // one.
        for (int up = 0; item && up < (textField ? 4 : 1); ++up, item = item->parentItem()) {
            if (ownRing(item)) return true;
        }
        return false;
    };
    // Round the window once.
    std::vector<std::string> order;
    // Ends when the first name comes round again. The limit of 80 only stops the loop if the focus
    // never gets back there.
    for (int i = 0; i < 80; ++i) {
        key(Qt::Key_Tab);
        QQuickItem* item = harness.window()->activeFocusItem();
        ASSERT_NE(item, nullptr);
        const std::string name = focusedName();
        if (!order.empty() && name == order.front()) break;
        order.push_back(name);
        EXPECT_TRUE(ringShown(item)) << name << " has the keyboard but no ring";
    }
    // Gives the position of the first match, or the list's size when the name is missing, which is
    // why the size is compared before the order.
    const auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    // Starts below zero so that the first row passes even at position 0. Only the relative order
    // counts; other controls may lie between the named ones.
    long last = -1;
    for (const char* name : {"Přehled", "Slovník", "Styly", "Textové zkratky", "Nastavení"}) {
        ASSERT_LT(at(name), static_cast<long>(order.size())) << name << " is not reached by Tab";
        EXPECT_GT(at(name), last) << name << " out of reading order";
        last = at(name);
    }
    auto focusOn = [&](const std::string& name) {
        // Goes on from wherever the keyboard is and relies on Tab wrapping round, so the target
        // may also lie before the current control.
        for (int i = 0; i < 80 && focusedName() != name; ++i) key(Qt::Key_Tab);
        // ASSERT can stand in this lambda because it returns nothing; a failure leaves the lambda,
        // not the test.
        ASSERT_EQ(focusedName(), name);
    };
    focusOn("Slovník");
    key(Qt::Key_Space);
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::dictionary);
    focusOn("Styly");
    key(Qt::Key_Return);
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::styles);
    harness.grab("workspace_keyboard_focus");

    // The settings open from the keyboard too; the modal takes the keyboard from the page behind.
    focusOn("Nastavení");
    key(Qt::Key_Return);
    EXPECT_TRUE(f.shell.modalShown());
    // Opening the pane is not enough: with the focus left on the page behind, the next keys would
    // still go there.
    EXPECT_TRUE(harness.find("settingsModal")->hasActiveFocus());
}

TEST_F(WorkspaceViewTest, SettingsShortcutTogglesTheModalWhicheverPaneIsOpen) {
    f.ready();
    ASSERT_TRUE(load(kMinimum));
    shortcut(Qt::Key_Comma);
    EXPECT_EQ(f.navigation.settingsPane(), SettingsPane::dictation);
    EXPECT_FALSE(harness.find("content")->isEnabled()) << "the page behind takes no clicks";
    // At 960 by 650 the modal leaves 72 across and 56 down: 960 - 72 = 888 and 650 - 56 = 594.
    EXPECT_EQ(harness.geometry("settingsModal").size(), QSizeF(888, 594));
    harness.grab("workspace-settings-open");
    shortcut(Qt::Key_Comma);
    EXPECT_EQ(f.navigation.settingsPane(), std::nullopt);

    // Insights is a pane the shortcut does not open by itself, so this tells a real toggle from
    // one that knows only its own pane.
    f.shell.openInsights();
    harness.settle();
    shortcut(Qt::Key_Comma);
    EXPECT_EQ(f.navigation.settingsPane(), std::nullopt);

    // Escape and a click on the dimming layer close it; the page stays.
    f.navigation.setRoute(WorkspaceRoute::styles);
    f.shell.openInsights();
    harness.settle();
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_EQ(f.navigation.settingsPane(), std::nullopt);
    f.shell.toggleSettings();
    harness.settle();
    // A point near the window's corner, where the dimming layer is and the modal does not reach.
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(10, 10));
    harness.settle();
    EXPECT_EQ(f.navigation.settingsPane(), std::nullopt);
    // The page was set to styles before both ways of closing, so neither may have touched it.
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::styles);
    EXPECT_TRUE(harness.find("content")->isEnabled());
}

TEST_F(WorkspaceViewTest, TheBlurEasesInAndOutWithTheModalAndComesAtOnceWithReducedMotion) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        f.ready();
        ASSERT_TRUE(load(kWindow, reduce));
        QQuickItem* root = harness.root();
        const QRect title(264, 95, 200, 40);
        // Measured before the modal opens, as the yardstick for the dimmed picture of the same
        // area.
        const double sharp = detail(harness.grab("workspace-before-settings"), title);
        f.shell.toggleSettings();
        // Read without settling, so it is the first value after the change: an animation still
        // stands at 0, while reduced motion is at 9 already.
        EXPECT_EQ(root->property("blurRadius").toDouble(), reduce ? 9.0 : 0.0);
        // Polls for up to a second instead of sleeping for a fixed time, so a slow machine does
        // not fail the test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("blurRadius").toDouble() == 9; }, 1000));
        // The software renderer has no blur; the page stays drawn under the dimming.
        EXPECT_FALSE(harness.find("content")->property("layer").value<QObject*>()->property("enabled").toBool());
        // Dimming flattens the edges but keeps them, leaving about 58 % of each step, which is
        // above the half asked for here. A page that was blurred or no longer drawn would fall
        // well below it.
        EXPECT_GT(detail(harness.grab("workspace-settings-dimmed"), title), 0.5 * sharp);
        f.shell.closeModal();
        // The same first look on the way out, with the values the other way round.
        EXPECT_EQ(root->property("blurRadius").toDouble(), reduce ? 0.0 : 9.0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("blurRadius").toDouble() == 0; }, 1000));
    }
}

TEST_F(WorkspaceViewTest, ShortcutsLiveOnlyWhileTheSidebarIsOnScreen) {
    // The flag and the permission are set by hand instead of through ready(), so that the hotkey
    // is the one input still missing.
    f.defaults.seed("onboardingFinished", true);
    f.shell.setPermissionsGranted(true);
    ASSERT_TRUE(load());
    ASSERT_FALSE(harness.shown("workspaceSidebar")) << "the hotkey is not active: onboarding";
    // Sent while the sidebar is hidden: neither the route nor the pane may move.
    shortcut(Qt::Key_3);
    shortcut(Qt::Key_Comma);
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::overview);
    EXPECT_EQ(f.navigation.settingsPane(), std::nullopt);
    f.shell.setHotkeyActive(true);
    harness.settle();
    // The same key as before now works, which shows that the earlier one was held back by the gate
    // and did not just miss the window.
    shortcut(Qt::Key_3);
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::styles);
}

TEST_F(WorkspaceViewTest, PointingHandOverThePillTheProfileButtonAndTheDimmingButNotTheModal) {
    f.ready();
    ASSERT_TRUE(load());
    moveTo(centreOf(harness.find("statusPill")).toPoint());
    EXPECT_TRUE(cursors.hand());
    moveTo(centreOf(harness.find("profileButton")).toPoint());
    EXPECT_TRUE(cursors.hand());
    // Leaving the button has to pop its hand. The balance is compared with 0, because hand() would
    // also be false with a push too many.
    moveTo(QPoint(600, 400));
    EXPECT_EQ(cursors.pushes - cursors.pops, 0) << "the page card is no control";
    f.shell.toggleSettings();
    harness.settle();
    moveTo(QPoint(10, 10));
    EXPECT_TRUE(cursors.hand()) << "a click on the dimming closes the modal";
    // Moving from the dimming onto the modal has to pop the hand again.
    moveTo(centreOf(harness.find("settingsModal")).toPoint());
    EXPECT_EQ(cursors.pushes - cursors.pops, 0);
}

TEST_F(WorkspaceViewTest, PopoverHangsFromTheButtonInsideTheWindow) {
    f.ready();
    for (const QSize size : {kMinimum, kWindow}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(load(size));
        f.shell.toggleProfile();
        harness.settle();
        QQuickItem* button = harness.find("profileButton");
        // Looked up from the window's content item, because the popover's items lie outside the
        // view's root.
        const QPointF arrow = centreOf(anywhere("profilePopupArrow"));
        const QPointF bottom = button->mapToScene(QPointF(button->width() / 2, button->height()));
        EXPECT_NEAR(arrow.x(), bottom.x(), 0.5);
        // The arrow's item reaches 8 above its centre, so the centre's y less 8 is the tip, which
        // has to touch the button.
        EXPECT_NEAR(arrow.y() - 8, bottom.y(), 0.5) << "the arrow's tip at the button's bottom edge";
        QQuickItem* popover = anywhere("profilePopover");
        const QRectF body = popover->mapRectToScene(QRectF(0, 0, popover->width(), popover->height()));
        // The body ends 8 before the window's right edge: at x 952 in the small window and at 1112
        // in the large one.
        EXPECT_NEAR(body.right(), size.width() - 8, 0.5);
        EXPECT_EQ(body.width(), 320);
        // Closes the popover again, since the model outlives the view and the next size's toggle
        // has to open it.
        f.shell.toggleProfile();
        harness.settle();
    }
}

TEST_F(WorkspaceViewTest, HintCardFollowsTheHotkeyAndStaysAtTheBottom) {
    f.ready();
    ASSERT_TRUE(load(kMinimum));
    // Compared through the same title function the model uses, so the test does not depend on
    // which hotkey is the default.
    EXPECT_EQ(harness.text("hintHotkey").toStdString(), title(f.settings.hotkey()));
    f.settings.setHotkey(HotkeyChoice::rightOption);
    harness.settle();
    EXPECT_EQ(harness.text("hintHotkey"), "Pravý Alt");

    // The third size is only taller, so the added height has to go between the route list and the
    // hint card. At a height of 1000 the settings row ends at 976.
    for (const QSize size : {kMinimum, kWindow, QSize(960, 1000)}) {
        SCOPED_TRACE(size.height());
        harness.resize(size);
        harness.settle();
        const QRectF settingsRow = harness.geometry("settingsRow");
        EXPECT_NEAR(settingsRow.bottom(), size.height() - 24, 0.5);
        const QRectF hint = harness.geometry("hintCard");
        const QRectF rows = harness.geometry("routeList");
        EXPECT_GE(hint.top() - rows.bottom(), 30);
        EXPECT_NEAR(hint.left(), 20, 0.5);
        // The sidebar is 232 wide and the card keeps 20 free on both sides, which leaves 192.
        EXPECT_NEAR(hint.width(), 232 - 40, 0.5);
    }
}

TEST_F(WorkspaceViewTest, StatusPillShowsTheDotWhenReadyAndTheSpinnerWhileBusy) {
    f.ready();
    ASSERT_TRUE(load());
    struct Case {
        DictationState state;
        bool busy;
        const char* label;
    };
    // Busy and resting states alternate, so each step has to swap the dot and the spinner. Success
    // and error both read as ready again.
    const Case cases[] = {{DictationState::idle, false, "Připraveno"},
                          {DictationState::recording, true, "Poslouchám"},
                          {DictationState::success, false, "Připraveno"},
                          {DictationState::polishing, true, "Upravuji text"},
                          {DictationState::error, false, "Připraveno"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        f.shell.setDictationState(c.state);
        harness.settle();
        EXPECT_EQ(harness.text("statusLabel"), c.label);
        EXPECT_EQ(harness.shown("statusSpinner"), c.busy);
        EXPECT_EQ(harness.shown("statusDot"), !c.busy);
    }
}

TEST_F(WorkspaceViewTest, GateShowsSignInOnboardingOrTheLayout) {
    // The stored flag and the hotkey are in place and only the permission is missing, so the
    // onboarding shows for that one reason.
    f.defaults.seed("onboardingFinished", true);
    f.shell.setHotkeyActive(true);
    ASSERT_TRUE(load());
    EXPECT_FALSE(harness.shown("workspaceLayout")) << "a permission is missing";
    EXPECT_TRUE(harness.find("onboardingContent")->property("active").toBool());
    f.shell.setPermissionsGranted(true);
    harness.settle();
    EXPECT_TRUE(harness.shown("workspaceLayout"));
    // Opened before the mode changes, so that the switch to the sign-in has a popover to take
    // away.
    f.shell.toggleProfile();
    harness.settle();
    // The pointer is fetched while the popover is open, so the same item can be asked again after
    // its button has gone.
    QQuickItem* popover = anywhere("profilePopover");
    ASSERT_TRUE(popover && popover->isVisible());
    f.settings.setCredentialMode(CredentialMode::account);
    harness.settle();
    EXPECT_FALSE(harness.shown("workspaceLayout"));
    EXPECT_TRUE(harness.find("signInContent")->property("active").toBool());
    EXPECT_FALSE(popover->isVisible()) << "the popover goes with its button";
    // The model's gate code does not touch its popover flag, so the view has to write the closing
    // back. Otherwise the popover would still count as open when the layout returns.
    EXPECT_FALSE(f.shell.profile());
}

TEST_F(WorkspaceViewTest, SignedOutPopoverOffersSignInAndTheNameFieldCleansAsYouType) {
    f.ready();
    f.settings.setProfileName("Jana");
    ASSERT_TRUE(load());
    QQuickItem* button = harness.find("profileButton");
    EXPECT_EQ(QmlViewHarness::accessibleName(button), "Přihlásit se");
    click(button);
    ASSERT_TRUE(f.shell.profile());
    EXPECT_EQ(anywhere("identityName")->property("text").toString(), "Nepřihlášeno");
    EXPECT_EQ(anywhere("identityDetail")->property("text").toString(), "Přihlaste se e-mailem – bez hesla.");
    EXPECT_TRUE(anywhere("signInButton")->isVisible());
    EXPECT_TRUE(anywhere("signInButton")->property("primary").toBool());
    EXPECT_FALSE(anywhere("accountButton")->isVisible());
    // Only one button is the primary one: signing in while signed out, and the done button once
    // signed in, as the next test checks.
    EXPECT_FALSE(anywhere("doneButton")->property("primary").toBool());
    EXPECT_EQ(anywhere("profilePopover")->width(), 320);
    harness.grab("workspace-profile-signed-out");

    QQuickItem* field = anywhere("nameField");
    field->forceActiveFocus();
    // Position 4 is right behind "Jana", so the typed text is added at the end.
    field->setProperty("cursorPosition", 4);
    type(QStringLiteral(" 7N"));
    harness.settle();
    // The space is kept, the 7 is dropped and the N is added, giving "Jana N". The field's own
    // text is checked too, as it has to lose the digit along with the stored name.
    EXPECT_EQ(f.settings.profileName(), "Jana N");
    EXPECT_EQ(field->property("text").toString(), "Jana N");
    type(QStringLiteral("ová "));
    harness.settle();
    EXPECT_EQ(f.settings.profileName(), "Jana Nová ");
    // The trailing space is still in the stored name here, but the greeting leaves it out.
    EXPECT_EQ(harness.text("pageTitle"), "Ahoj, Jana Nová.");
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    // Return applies the full rule, which drops the trailing space, and the cleaned name is what
    // gets sent.
    EXPECT_EQ(f.settings.profileName(), "Jana Nová");
    EXPECT_EQ(f.nicknamesSent, std::vector<std::string>{"Jana Nová"});
    EXPECT_TRUE(f.shell.profile()) << "Return leaves the popover open";

    click(anywhere("signInButton"));
    EXPECT_FALSE(f.shell.profile());
    EXPECT_EQ(f.navigation.settingsPane(), SettingsPane::account);
}

TEST_F(WorkspaceViewTest, SignedInPopoverOffersTheAccountAndSignOut) {
    f.ready();
    f.shell.setAccount({.signedIn = true, .sessionEmail = std::string("jana@example.cz")});
    ASSERT_TRUE(load());
    f.shell.toggleProfile();
    harness.settle();
    // Without a loaded snapshot no name is known, so the e-mail takes the name's place and a
    // detail line still stands below it.
    EXPECT_EQ(anywhere("identityName")->property("text").toString(), "jana@example.cz");
    EXPECT_TRUE(anywhere("identityDetail")->isVisible());
    // The snapshot arrives while the popover is open: its name replaces the e-mail line.
    f.shell.setAccount({.signedIn = true, .snapshotLoaded = true, .snapshotDisplayName = std::string("Jana"),
                        .sessionEmail = std::string("jana@example.cz")});
    harness.settle();
    EXPECT_EQ(anywhere("identityName")->property("text").toString(), "Jana");
    EXPECT_FALSE(anywhere("identityDetail")->isVisible());
    EXPECT_TRUE(anywhere("accountButton")->isVisible());
    EXPECT_TRUE(anywhere("signOutButton")->isVisible());
    EXPECT_FALSE(anywhere("signInButton")->isVisible());
    EXPECT_TRUE(anywhere("doneButton")->property("primary").toBool());
    // The header's and the popover's avatars both follow the account.
    QList<QQuickItem*> avatars;
    // Starts at the window's content item to reach the avatar in the popover as well as the one in
    // the header.
    findAllIn(harness.window()->contentItem(), "accountAvatarInitials", avatars);
    // The number is asserted first, because the loop below would pass without checking anything on
    // an empty list.
    ASSERT_EQ(avatars.size(), 2);
    for (QQuickItem* initials : avatars) {
        EXPECT_TRUE(initials->isVisible());
        EXPECT_EQ(initials->property("text").toString(), "J");
    }
    harness.grab("workspace-profile-signed-in");
    click(anywhere("signOutButton"));
    EXPECT_EQ(f.signOuts, 1);
    // The popover closes on the click itself; the fixture only counts the sign-out, and no
    // signed-out account is handed in.
    EXPECT_FALSE(f.shell.profile());
}

TEST_F(WorkspaceViewTest, ARouteChangeLiftsTheNewPageInUnlessMotionIsReduced) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        f.ready();
        ASSERT_TRUE(load(kWindow, reduce));
        QQuickItem* page = harness.find("pageHolder");
        // Nothing settles after this call, so the values below are those the transition starts
        // with.
        f.shell.selectRoute(2);
        // The page starts 7 below, transparent, and rises within the 0.22 s.
        EXPECT_EQ(page->property("lift").toDouble(), reduce ? 0.0 : 7.0);
        EXPECT_EQ(page->opacity(), reduce ? 1.0 : 0.0);
        EXPECT_EQ(harness.text("pageTitle"), "Styly") << "the heading changes at once";
        // Both values have to arrive, since a page at its place but still transparent would not be
        // done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->property("lift").toDouble() == 0 && page->opacity() == 1; }, 1000));
        // Goes back to the overview, so that the second round's selectRoute(2) is again a change
        // of page.
        f.shell.selectRoute(0);
    }
}

TEST_F(WorkspaceViewTest, SignInOnboardingAndThePageCardComeInWithTheContentTransition) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        f.ready();
        ASSERT_TRUE(load(kWindow, reduce));
        struct Step {
            std::function<void()> change;
            const char* holder;
            // Null for the page card, where only the opacity is checked.
            const char* lift;  // the property that moves it up from 7 below
        };
        // The steps build on each other: the account mode brings the sign-in, the developer key
        // brings the page back, and the lost hotkey then brings the onboarding.
        const Step steps[] = {
            {[&] { f.settings.setCredentialMode(CredentialMode::account); }, "signInHolder", "lift"},
            {[&] { f.settings.setCredentialMode(CredentialMode::developerKey); }, "pageCard", nullptr},
            {[&] { f.shell.setHotkeyActive(false); }, "onboardingHolder", "lift"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.holder);
            step.change();
            QQuickItem* holder = harness.find(step.holder);
            // Read right after the change: with motion the holder starts transparent, with reduced
            // motion it is there at once.
            EXPECT_EQ(holder->opacity(), reduce ? 1.0 : 0.0);
            if (step.lift) {
                EXPECT_EQ(holder->property(step.lift).toDouble(), reduce ? 0.0 : 7.0);
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return holder->opacity() == 1; }, 1000));
        }
        // Completes the gate again, so that the second round starts from the workspace and not
        // from the onboarding.
        f.shell.setHotkeyActive(true);
        harness.settle();
    }
}

TEST_F(WorkspaceViewTest, GalleryOfTheWorkspace) {
    f.ready();
    f.settings.setProfileName("Jana");
    ASSERT_TRUE(load());
    const QImage image = harness.grab("workspace-overview");
    // The window background left of the sidebar's rows, the white card right of it.
    const QColor canvas = image.pixelColor(5, 400);
    // One step of tolerance leaves room for rounding of the background colour, while the card's
    // white has to match exactly.
    EXPECT_NEAR(canvas.red(), 246, 1);
    EXPECT_NEAR(canvas.blue(), 248, 1);
    EXPECT_EQ(image.pixelColor(600, 400), QColor(255, 255, 255));
    // With a profile name set, the overview greets by name instead of showing its plain title.
    EXPECT_EQ(harness.text("pageTitle"), "Ahoj, Jana.");
}

}  // namespace
}  // namespace velmar
