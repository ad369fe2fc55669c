// The settings modal over the controller and its fakes, rendered offscreen: the sidebar and its
// selection, the developer gating, the unlock through real Alt-clicks on manual time, closing,
// the content transition, the panes' views, and the modal inside the workspace window's view.
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/settings/settings_modal_model.h"
#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/settings_modal_harness.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/colour_checks.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/palette.h"
#include "app/workspace/workspace_qml_types.h"
#include "app/workspace/workspace_shell_model.h"

namespace velmar::settings {
namespace {

using testing::QmlViewHarness;

// The size load() uses unless told otherwise. The positions checked below follow from it: beside
// the sidebar of 214 the content column is 940 - 214 = 726 wide.
constexpr QSize kModal{940, 640};

using velmar::testing::findIn;

// Collects the names depth first, a parent before its children, and cuts the prefix off:
// "paneRow_writing" gives "writing". Items that are not visible are left out, also when only an
// ancestor is hidden. The lists keep the order of childItems(), so comparing them checks the order
// of rows and groups as well.
void namesIn(QQuickItem* item, const QString& prefix, QStringList& names) {
    if (item->objectName().startsWith(prefix) && item->isVisible()) names << item->objectName().mid(prefix.size());
    for (QQuickItem* child : item->childItems()) namesIn(child, prefix, names);
}

// A state flag of the item's Accessible attached object, such as "selected".
bool accessibleFlag(QQuickItem* item, const char* flag) {
    // The attached object is a QObject child of its item, and its class is private to Qt Quick, so
    // it is recognised by the class name. An item without one gives false, the same as a flag that
    // is not set.
    for (QObject* child : item->children())
        if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached")
            return child->property(flag).toBool();
    return false;
}

// Stands in for the application's cursor stack and counts the calls instead of changing a cursor.
// shown() is 1 while one item holds the pointing hand and 0 once it has given it back; a pop that
// never comes leaves it above 0.
class CountingCursors final : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
    int shown() const { return pushes - pops; }
    int pushes = 0, pops = 0;
};

// Renders the modal from the harness's controller and navigation. load() shows the modal alone in
// the window, while loadInWorkspace() puts it into the workspace's view with its shell. A test
// uses one of the two and then drives the window with real mouse and key events, reading the
// results from the items and from the navigation.
class SettingsModalViewTest : public settingstest::SettingsModalHarness {
protected:
    // The design code gets a plain pointer to a member of this fixture, so the destructor has to
    // take it back before the member goes.
    SettingsModalViewTest() { setDesignCursorStack(&cursors); }
    ~SettingsModalViewTest() override {
        // The views go before the controller they show.
        host.reset();
        // The host was created in the engine of the harness's view, so it is gone before the
        // harness is destroyed.
        harness.reset();
        shell.reset();
        controller.reset();
        // Cleared only after the views are gone, so an item that gives back its cursor while it is
        // destroyed still finds the stack.
        setDesignCursorStack(nullptr);
    }

    // Reduced motion is the default, so a pane change is complete at once and a test need not step
    // the animations. The function can be called several times in a test: it keeps an existing
    // controller and sets the pane before the view is loaded. The root may be null, which is why
    // callers wrap the call in ASSERT_TRUE.
    QQuickItem* load(std::optional<SettingsPane> pane, bool reduceMotion = true, QSize size = kModal) {
        if (!controller) make();
        navigation.setSettingsPane(pane);
        QQuickItem* root = harness->load(settingsComponentUrl("SettingsModal.qml"),
                                         {{"controller", QVariant::fromValue<QObject*>(controller.get())},
                                          {"navigation", QVariant::fromValue<QObject*>(&navigation)},
                                          {"reduceMotion", reduceMotion}},
                                         size);
        // Key events and shortcuts such as Escape need an active window.
        if (root) harness->window()->requestActivate();
        return root;
    }
    // A name that is not found is recorded as a failure and gives null, but the test goes on.
    // Where absence is a valid outcome, has() asks without recording anything.
    QQuickItem* item(const QString& name) {
        QQuickItem* found = findIn(harness->window()->contentItem(), name);
        if (!found) ADD_FAILURE() << "no item named " << name.toStdString();
        return found;
    }
    bool has(const QString& name) { return findIn(harness->window()->contentItem(), name) != nullptr; }
    QStringList shown(const char* prefix) {
        QStringList names;
        namesIn(harness->window()->contentItem(), prefix, names);
        return names;
    }
    // The rows drawn as chosen.
    QStringList chosenRows() {
        QStringList chosen;
        for (const QString& pane : shown("paneRow_")) {
            QQuickItem* row = item("paneRow_" + pane);
            // Decides by the fill's colour and not by a property of the model, so it checks what
            // is drawn. A list is returned so that two marked rows, or none, show up as a wrong
            // result.
            if (findIn(row, "paneRowFill")->property("color").value<QColor>() == Palette::mist()) chosen << pane;
        }
        return chosen;
    }
    QPoint centreOf(QQuickItem* target) {
        // Scene coordinates are those of the window's content, which is what the mouse functions
        // of QTest expect.
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(QQuickItem* target, Qt::KeyboardModifiers modifiers = {}) {
        // The click goes through the window and not to the item itself, so an item that is covered
        // or disabled does not get it.
        QTest::mouseClick(harness->window(), Qt::LeftButton, modifiers, centreOf(target));
        harness->settle();
    }
    // An Alt-click on the version label `after` seconds of manual time after the one before.
    void altClick(double after = 0.4) {
        // The unlock is timed by the controller's clock, so the real time the test takes between
        // two clicks has no influence.
        clock.advance(platform::durationFromSeconds(after));
        click(item("versionLabel"), Qt::AltModifier);
    }
    SettingsModalModel* modalModel() {
        QQuickItem* view = item("settingsModalView");
        // The model is a child object of the modal's view and goes with it. After the modal has
        // been closed and opened again, the pointer has to be fetched anew.
        return view ? view->findChild<SettingsModalModel*>("settingsModalModel") : nullptr;
    }
    // The text of the shown item of that name (a pane that left may linger until deleted).
    QString text(const QString& name) {
        // Searches breadth first and skips an item that is not visible together with everything
        // below it. The first match wins, so an item nearer to the root is preferred over a deeper
        // one of the same name.
        QList<QQuickItem*> pending{harness->window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeFirst();
            if (!next->isVisible()) continue;
            if (next->objectName() == name) return next->property("text").toString();
            pending.append(next->childItems());
        }
        ADD_FAILURE() << "no shown item named " << name.toStdString();
        return {};
    }

    // The workspace window's view with the modal's slot filled, on the workspace page.
    void loadInWorkspace(bool reduceMotion) {
        make();
        shell = std::make_unique<WorkspaceShellModel>(navigation, *settings, defaults,
                                                      WorkspaceShellModel::AccountActions{});
        // The finished onboarding, the granted permissions and the active hotkey are set up so
        // that the shell has the workspace page to show and not a step before it.
        defaults.seed("onboardingFinished", true);
        defaults.seed("onboardingMigrated", true);
        shell->setPermissionsGranted(true);
        shell->setHotkeyActive(true);
        QQuickItem* root = harness->load(
            workspace::workspaceComponentUrl("WorkspaceView.qml"),
            {{"shell", QVariant::fromValue<QObject*>(shell.get())}, {"reduceMotion", reduceMotion}}, {960, 650});
        // A failed assertion ends only this helper. The tests therefore call it inside
        // ASSERT_NO_FATAL_FAILURE, which ends them too.
        ASSERT_TRUE(root);
        harness->window()->requestActivate();
        QQmlComponent component(qmlEngine(root), settingsComponentUrl("SettingsModalHost.qml"));
        // create functions of a component hand the new object to the caller, so the fixture owns
        // the host. The properties are given as initial ones, so they are set before the component
        // is completed.
        host.reset(component.createWithInitialProperties({{"controller", QVariant::fromValue<QObject*>(controller.get())},
                                                          {"navigation", QVariant::fromValue<QObject*>(&navigation)},
                                                          {"accountRequired", true}}));
        ASSERT_TRUE(host) << component.errorString().toStdString();
        // The view receives only the host's modal. The host stays a separate object, so a test can
        // change a property on it later and see whether the open modal follows.
        root->setProperty("settingsModal", host->property("modal"));
    }

    CountingCursors cursors;
    // Declared before the harness, so the application exists when the harness is made and is still
    // there when it is destroyed.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    std::unique_ptr<QmlViewHarness> harness = std::make_unique<QmlViewHarness>();
    std::unique_ptr<QObject> host;
    std::unique_ptr<WorkspaceShellModel> shell;
};

TEST_F(SettingsModalViewTest, TheSidebarMarksExactlyTheShownPaneAndARowClickSelectsAnother) {
    ASSERT_TRUE(load(SettingsPane::dictation));
    harness->grab("settings-modal-dictation");
    EXPECT_EQ(shown("sidebarGroup_"), (QStringList{"Nastavení", "Účet"}));
    QStringList headers;
    for (const char* group : {"sidebarGroup_Nastavení", "sidebarGroup_Účet"})
        headers << findIn(item(group), "sidebarGroupHeader")->property("text").toString();
    // The header shows the group's name in capitals, while the item's name keeps the spelling the
    // model gives.
    EXPECT_EQ(headers, (QStringList{"NASTAVENÍ", "ÚČET"}));
    EXPECT_EQ(shown("paneRow_"), (QStringList{"dictation", "writing", "account", "privacy", "insights"}));

    struct Case {
        const char* pane;
        SettingsPane expected;
        const char* title;
        const char* subtitle;
    };
    // Dictation comes last because it is the pane open at the start. Clicked first, it would pass
    // even if the click did nothing.
    const Case cases[] = {
        {"writing", SettingsPane::writing, "Psaní a formát", "Čísla, časy a data tak, jak je píšete vy."},
        {"account", SettingsPane::account, "Účet a tarif", "Profil, tarif a zařízení."},
        {"privacy", SettingsPane::privacy, "Soukromí a data", "Co zůstává na tomto počítači a co můžete kdykoli smazat."},
        {"insights", SettingsPane::insights, "Analýza", "Statistiky diktování, váš hlas a žebříček."},
        {"dictation", SettingsPane::dictation, "Diktování", "Klávesa, mikrofon a indikátor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        click(item(QStringLiteral("paneRow_") + c.pane));
        EXPECT_EQ(navigation.settingsPane(), c.expected);
        EXPECT_EQ(chosenRows(), QStringList{c.pane});
        // Goes over the unchosen rows too, so a mark left behind on the previous row fails. The
        // accessible state, the weight and the colour are set apart from the fill that
        // chosenRows() reads, so each is checked by itself.
        for (const QString& pane : shown("paneRow_")) {
            QQuickItem* row = item("paneRow_" + pane);
            const bool chosen = pane == c.pane;
            EXPECT_EQ(accessibleFlag(row, "selected"), chosen) << pane.toStdString();
            EXPECT_EQ(findIn(row, "paneRowTitle")->property("font").value<QFont>().weight(),
                      chosen ? QFont::DemiBold : QFont::Normal);
            EXPECT_EQ(findIn(row, "paneRowSymbol")->property("color").value<QColor>(),
                      chosen ? Palette::ink() : Palette::muted());
        }
        EXPECT_EQ(text("paneTitle"), c.title);
        EXPECT_EQ(text("paneSubtitle"), c.subtitle);
    }
    // Set from elsewhere, the chosen row follows.
    navigation.setSettingsPane(SettingsPane::privacy);
    harness->settle();
    EXPECT_EQ(chosenRows(), QStringList{"privacy"});
}

TEST_F(SettingsModalViewTest, TheDeveloperPaneStaysHiddenFromThoseItIsNotListedFor) {
    ASSERT_TRUE(load(SettingsPane::developer));
    EXPECT_EQ(shown("sidebarGroup_"), (QStringList{"Nastavení", "Účet"}));
    EXPECT_FALSE(has("paneRow_developer"));
    EXPECT_EQ(chosenRows(), QStringList{"dictation"});
    EXPECT_EQ(text("paneTitle"), "Diktování");
    // Because the navigation still asks for the developer pane, switching the mode on below is
    // enough to show it, with no second request.
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::developer) << "the request stays as it was";

    // Switched on while the modal is open, the group comes at once with its row chosen.
    settings->setDeveloperMode(true);
    harness->settle();
    EXPECT_EQ(shown("sidebarGroup_"), (QStringList{"Nastavení", "Účet", "Vývoj"}));
    EXPECT_EQ(findIn(item("sidebarGroup_Vývoj"), "sidebarGroupHeader")->property("text").toString(), "VÝVOJ");
    EXPECT_EQ(chosenRows(), QStringList{"developer"});
    EXPECT_EQ(text("paneTitle"), "Pro vývojáře");
    EXPECT_EQ(text("paneSubtitle"), "Technické ovladače pro vývoj – zákazník je nevidí.");
}

TEST_F(SettingsModalViewTest, ASignedInDeveloperAccountSeesTheDevelopmentGroupAtOnce) {
    // Signed in before the view is loaded, so the first rendering has the session already.
    // Developer mode stays off, which leaves the account as the only reason for the group.
    signIn(developerEmail);
    ASSERT_TRUE(load(SettingsPane::developer));
    EXPECT_FALSE(settings->developerMode());
    EXPECT_EQ(shown("sidebarGroup_"), (QStringList{"Nastavení", "Účet", "Vývoj"}));
    EXPECT_EQ(chosenRows(), QStringList{"developer"});
}

TEST_F(SettingsModalViewTest, FiveAltClicksOnTheVersionLabelUnlockTheDeveloperPane) {
    ASSERT_TRUE(load(SettingsPane::writing));
    QQuickItem* version = item("versionLabel");
    EXPECT_EQ(QmlViewHarness::accessibleName(version), "Verze aplikace");
    EXPECT_TRUE(text("versionLabel").startsWith("Velmar "));

    // Four quick Alt-clicks, a plain click and one more Alt-click: the count is 1.
    for (int i = 0; i < 4; ++i) altClick();
    ASSERT_EQ(modalModel()->versionTaps(), 4);
    clock.advance(platform::durationFromSeconds(0.4));
    click(version);
    altClick();
    // The count ran 1, 2, 3, 4, fell to 0 with the plain click, and this Alt-click is the first of
    // a new run.
    EXPECT_EQ(modalModel()->versionTaps(), 1);
    EXPECT_FALSE(settings->developerMode());
    EXPECT_FALSE(has("sidebarGroup_Vývoj"));

    // Four more, the last 2.9 s after the one before, unlock.
    for (int i = 0; i < 3; ++i) altClick();
    EXPECT_FALSE(settings->developerMode());
    // The three clicks above took the count from 1 to 4, so this is the fifth. At 2.9 seconds it
    // is still within the limit of three.
    altClick(2.9);
    EXPECT_TRUE(settings->developerMode());
    // The unlock clears the count. Here that happens with the modal open, so it does not come from
    // closing.
    EXPECT_EQ(modalModel()->versionTaps(), 0);
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::developer);
    EXPECT_EQ(shown("sidebarGroup_"), (QStringList{"Nastavení", "Účet", "Vývoj"}));
    EXPECT_EQ(chosenRows(), QStringList{"developer"});
    EXPECT_EQ(text("paneTitle"), "Pro vývojáře");
    harness->grab("settings-modal-developer-unlocked");
}

TEST_F(SettingsModalViewTest, TheFootHoldsTheVersionAndTheCloseButtonWhichClosesWithItsTooltip) {
    ASSERT_TRUE(load(SettingsPane::privacy));
    QQuickItem* version = item("versionLabel");
    QQuickItem* close = item("closeButton");
    const QRectF versionAt = version->mapRectToScene(QRectF(0, 0, version->width(), version->height()));
    const QRectF closeAt = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
    EXPECT_EQ(versionAt.left(), 22);
    EXPECT_EQ(closeAt.size(), QSizeF(22, 22));
    // The sidebar is 214 wide with 22 of padding on this side, so the button ends at 192 and,
    // being 22 wide, begins at 170.
    EXPECT_EQ(closeAt.right(), 214 - 22);
    // In the modal's height of 640 the button's lower edge lies at 620.
    EXPECT_EQ(closeAt.bottom(), kModal.height() - 20);
    EXPECT_NEAR(versionAt.center().y(), closeAt.center().y(), 0.5);

    // The pointing hand over both.
    for (QQuickItem* target : {version, close}) {
        QTest::mouseMove(harness->window(), centreOf(target));
        harness->settle();
        EXPECT_EQ(cursors.shown(), 1) << target->objectName().toStdString();
        // A point in the content column, away from both targets, so that leaving them must give
        // the cursor back.
        QTest::mouseMove(harness->window(), QPoint(600, 300));
        harness->settle();
        EXPECT_EQ(cursors.shown(), 0);
    }
    QTest::mouseMove(harness->window(), centreOf(close));
    // The tooltip need not be there as soon as the pointer arrives, so the shown items are
    // searched for its text again and again, for at most three seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QList<QQuickItem*> pending{harness->window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeFirst();
            if (next->isVisible() && next->property("text").toString() == "Zavřít (Esc)") return true;
            pending.append(next->childItems());
        }
        return false;
    }, 3000)) << "the tooltip";
    harness->grab("settings-modal-close-tooltip");
    click(close);
    EXPECT_EQ(navigation.settingsPane(), std::nullopt);

    // The button's Escape shortcut, where the window has none of its own.
    navigation.setSettingsPane(SettingsPane::writing);
    harness->settle();
    // The modal is loaded alone here, without the workspace's view, so no other Escape handling
    // can close it in the button's place.
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    harness->settle();
    EXPECT_EQ(navigation.settingsPane(), std::nullopt);
}

TEST_F(SettingsModalViewTest, ChangingPanesMovesAndFadesTheContentOrOnlySwapsItWithReduceMotion) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        // Each pass loads the modal anew with dictation open, so both start from a first pane that
        // has not moved.
        ASSERT_TRUE(load(SettingsPane::dictation, reduce));
        QQuickItem* first = item("panePage_dictation");
        EXPECT_EQ(first->opacity(), 1) << "the first pane is there at once";
        EXPECT_EQ(first->property("lift").toDouble(), 0);
        // Turns null when the item is deleted, which is how the test sees the old page go. The
        // plain pointer must not be used after that.
        QPointer<QQuickItem> old(first);

        click(item("paneRow_writing"));
        QQuickItem* next = item("panePage_writing");
        // A page that has been given up is deleted only when its deferred deletion is handled.
        // Sending those events here makes the checks below independent of when the event loop
        // would get to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (reduce) {
            EXPECT_TRUE(old.isNull()) << "the old pane goes at once";
            EXPECT_EQ(next->opacity(), 1);
            EXPECT_EQ(next->property("lift").toDouble(), 0);
            continue;
        }
        ASSERT_FALSE(old.isNull());
        // The animations run on the manual driver, so until the first step the new page stands at
        // the very start of its way in: transparent and 8 off its place.
        EXPECT_EQ(next->opacity(), 0);
        EXPECT_EQ(next->property("lift").toDouble(), 8);
        EXPECT_FALSE(old->isEnabled()) << "the leaving pane takes no clicks";
        // Half of the 0.2 seconds. The wide bounds ask only that both pages are on their way and
        // leave the shape of the easing open.
        animations.step(100);
        EXPECT_GT(next->opacity(), 0.2);
        EXPECT_LT(next->opacity(), 0.8);
        EXPECT_GT(old->property("lift").toDouble(), 2);
        EXPECT_LT(old->opacity(), 0.8);
        harness->grab("settings-modal-pane-transition");
        // Together with the 100 before, 240 ms have passed, which is beyond the end of the
        // transition at 200.
        animations.step(140);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(old.isNull()) << "gone after 0.2 s";
        EXPECT_EQ(next->opacity(), 1);
        EXPECT_EQ(next->property("lift").toDouble(), 0);
    }
}

TEST_F(SettingsModalViewTest, EachPaneShowsItsViewWithTheControllerWhereTheViewIsPartOfTheBuild) {
    // Without the mode, the loop's request for the developer pane would show another pane, and its
    // page would not be found.
    settings->setDeveloperMode(true);
    ASSERT_TRUE(load(SettingsPane::dictation));
    for (const SettingsPane pane : kAllSettingsPanes) {
        // The raw value comes as a pointer and a length, so the length is passed on and no
        // terminating zero is relied upon.
        const QString raw = QString::fromUtf8(rawValue(pane).data(), static_cast<int>(rawValue(pane).size()));
        SCOPED_TRACE(raw.toStdString());
        navigation.setSettingsPane(pane);
        harness->settle();
        QQuickItem* page = item("panePage_" + raw);
        ASSERT_TRUE(page);
        auto* content = findIn(page, "paneContent");
        const QString resource = paneViewResource(pane);
        // The same condition paneSource() uses, so the test follows whichever panes the build
        // contains and needs no list of its own.
        const bool built = !resource.isEmpty() && QFile::exists(resource);
        auto* view = content->property("item").value<QQuickItem*>();
        if (!built) {
            EXPECT_EQ(view, nullptr) << "an empty content";
            continue;
        }
        ASSERT_TRUE(view);
        // The pane's view works on the very controller the modal was given, not on another of the
        // same type.
        EXPECT_EQ(view->property("controller").value<QObject*>(), controller.get());
        EXPECT_EQ(view->width(), content->width());
    }
    // The header 32 in from the sidebar and the top; the column (726) is narrower than the
    // stack's 744 at most, so only the padding takes from it.
    QQuickItem* title = item("paneTitle");
    const QRectF at = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
    // The sidebar's 214 and the padding of 32 put the title at 246.
    EXPECT_EQ(at.left(), 214 + 32);
    EXPECT_EQ(at.top(), 32);
    // The column of 726 less the padding of 32 on either side leaves 662.
    EXPECT_EQ(at.width(), 940 - 214 - 64);
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 24);
}

TEST_F(SettingsModalViewTest, InTheWorkspaceTheModalHasTheWindowsInputsAndForgetsTheCountWhenClosed) {
    ASSERT_NO_FATAL_FAILURE(loadInWorkspace(true));
    EXPECT_FALSE(has("settingsModalView")) << "nothing while no pane is open";

    shell->toggleSettings();
    harness->settle();
    QQuickItem* modal = item("settingsModalView");
    ASSERT_TRUE(modal);
    // In the window of 960 by 650 this leaves 72 of the width and 56 of the height around the
    // modal.
    EXPECT_EQ(modal->size(), QSizeF(888, 594));
    EXPECT_TRUE(modal->property("accountRequired").toBool());
    // Changed on the host while the modal is open: the value has to pass on to the modal that is
    // already built, not only to the next one.
    host->setProperty("accountRequired", false);
    EXPECT_FALSE(modal->property("accountRequired").toBool()) << "follows the window";
    EXPECT_EQ(text("paneTitle"), "Diktování");
    harness->grab("workspace-settings-modal");

    for (int i = 0; i < 3; ++i) altClick();
    EXPECT_EQ(modalModel()->versionTaps(), 3);
    // The window's Escape, the only one there.
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    harness->settle();
    // The modal's view is removed by a deferred deletion too, so it has to be carried out before
    // has() can report it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(navigation.settingsPane(), std::nullopt);
    EXPECT_FALSE(has("settingsModalView"));

    shell->toggleSettings();
    harness->settle();
    // The old view is gone, so this is a model newly made for the new view.
    ASSERT_TRUE(modalModel());
    EXPECT_EQ(modalModel()->versionTaps(), 0);
    // With the three clicks from before the close these would make five and unlock, so two are
    // enough to show that the old ones are forgotten.
    for (int i = 0; i < 2; ++i) altClick();
    EXPECT_EQ(modalModel()->versionTaps(), 2);
    EXPECT_FALSE(settings->developerMode()) << "the three before the close do not count";

    // The close button and a row work in place.
    click(item("paneRow_privacy"));
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::privacy);
    click(item("closeButton"));
    EXPECT_EQ(navigation.settingsPane(), std::nullopt);
}

// Opened from the keyboard, the modal has the keyboard: Tab walks its pane rows, the pane's
// switches and the close button, each with its ring; Space or Return presses them, and the
// keyboard goes back where it was once the modal closes.
TEST_F(SettingsModalViewTest, TabWalksThePanesTheSwitchesAndTheCloseButton) {
    ASSERT_NO_FATAL_FAILURE(loadInWorkspace(true));
    QQuickItem* settingsRow = item("settingsRow");
    ASSERT_TRUE(settingsRow);
    // The focus is given with the reason a Tab press would have, so the row holds the keyboard as
    // for someone who uses no mouse. It is also the item that must have the focus back at the end.
    settingsRow->forceActiveFocus(Qt::TabFocusReason);
    auto key = [&](Qt::Key which) {
        QTest::keyClick(harness->window(), which);
        harness->settle();
    };
    key(Qt::Key_Return);
    ASSERT_TRUE(has("settingsModalView"));
    // Looks only at the control's direct children. A control without an item of that name counts
    // as having no ring.
    auto ringShown = [](QQuickItem* control) {
        for (QQuickItem* child : control->childItems()) {
            if (child->objectName() == "focusRing") return child->isVisible();
        }
        return false;
    };
    // A control below the fold is scrolled into the pane's view when it takes the keyboard.
    auto inSight = [&](QQuickItem* control) {
        const QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        QRectF sight(QPointF(0, 0), QSizeF(harness->window()->size()));
        if (QQuickItem* content = item("settingsContent"); content && content->isAncestorOf(control)) {
            // Inside the scrolling content only the part within its bounds can be seen, so the
            // window's area is cut down to that. A control in the sidebar is measured against the
            // window alone.
            sight &= content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
        }
        // Only the centre has to be visible, so a control cut at the edge still passes.
        return sight.contains(box.center());
    };
    std::vector<std::string> names;
    bool switchReached = false;
    // Tab goes round in a circle, so the walk ends when the first name comes up again. The limit
    // of 60 ends it if that never happens.
    for (int i = 0; i < 60; ++i) {
        key(Qt::Key_Tab);
        QQuickItem* focused = harness->window()->activeFocusItem();
        ASSERT_TRUE(focused);
        const std::string name = QmlViewHarness::accessibleName(focused).toStdString();
        if (!names.empty() && name == names.front()) break;
        names.push_back(name);
        // Text inputs are excused from the ring check, but they still have to be in sight.
        const bool textField = focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit");
        if (focused->objectName() == "rowToggleSwitch") switchReached = true;
        EXPECT_TRUE(textField || ringShown(focused)) << name << " has the keyboard but no ring";
        EXPECT_TRUE(inSight(focused)) << name << " has the keyboard out of sight";
    }
    // For a name that is not found this gives the size of the list, so a position below the size
    // means that Tab reached it.
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    for (const char* name : {"Diktování", "Soukromí a data", "Zavřít", "Pravý Alt", "Mikrofon"}) {
        EXPECT_LT(at(name), static_cast<long>(names.size())) << name << " is not reached by Tab";
    }
    EXPECT_TRUE(switchReached) << "no switch of the pane takes the keyboard";
    harness->grab("settings-modal-keyboard");

    // If the row is not reached within 60 presses, Space goes to whatever has the focus, and the
    // check of the pane after it fails.
    for (int i = 0; i < 60 && QmlViewHarness::accessibleName(harness->window()->activeFocusItem()) != "Soukromí a data"; ++i) {
        key(Qt::Key_Tab);
    }
    key(Qt::Key_Space);
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::privacy);
    for (int i = 0; i < 60 && QmlViewHarness::accessibleName(harness->window()->activeFocusItem()) != "Zavřít"; ++i) {
        key(Qt::Key_Tab);
    }
    // The row was pressed with Space and the button is pressed with Return, so both keys are
    // covered.
    key(Qt::Key_Return);
    EXPECT_EQ(navigation.settingsPane(), std::nullopt);
    EXPECT_TRUE(settingsRow->hasActiveFocus()) << "the keyboard did not go back to the row that opened the settings";
}

TEST_F(SettingsModalViewTest, AClosingModalKeepsShowingItsPaneUntilItHasFadedOut) {
    // Motion is on here, so opening and closing take manual time and the states in between can be
    // examined.
    ASSERT_NO_FATAL_FAILURE(loadInWorkspace(false));
    navigation.setSettingsPane(SettingsPane::privacy);
    harness->settle();
    // Long enough for the opening to finish, which the assertion on the opacity confirms before
    // the closing begins.
    animations.step(300);
    QQuickItem* modal = item("settingsModal");
    ASSERT_EQ(modal->opacity(), 1);
    EXPECT_EQ(text("paneTitle"), "Soukromí a data");

    click(item("closeButton"));
    EXPECT_EQ(navigation.settingsPane(), std::nullopt);
    animations.step(100);
    // Pages that are due to be deleted go now, so the one found below is really kept and not just
    // waiting for its deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(modal->isVisible()) << "still fading out";
    EXPECT_GT(modal->opacity(), 0.1);
    EXPECT_LT(modal->opacity(), 0.9);
    harness->grab("workspace-settings-modal-closing");
    // The navigation has no pane any more; the title comes from the last one the model remembers.
    // Without that memory the heading would jump to dictation during the fade.
    EXPECT_EQ(text("paneTitle"), "Soukromí a data");
    EXPECT_EQ(shown("panePage_"), QStringList{"privacy"}) << "no other pane comes in";
    EXPECT_EQ(chosenRows(), QStringList{"privacy"});

    animations.step(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The pointer is still valid, as the item that fades stays in the workspace's view. What goes
    // is the modal's view inside it, which the next check shows.
    EXPECT_FALSE(modal->isVisible());
    EXPECT_FALSE(has("settingsModalView"));
    // Opened again, it shows the pane asked for, at once.
    navigation.setSettingsPane(SettingsPane::writing);
    harness->settle();
    animations.step(300);
    // Only the new pane is there, so the one remembered from before the closing does not appear
    // beside it.
    EXPECT_EQ(shown("panePage_"), QStringList{"writing"});
}

TEST_F(SettingsModalViewTest, WithoutAnAccountServiceTheSignInsWayInShowsTheDeveloperKeyField) {
    ASSERT_NO_FATAL_FAILURE(loadInWorkspace(true));
    settings->setCredentialMode(CredentialMode::account);
    settings->setProvider(STTProviderID::soniox);
    harness->settle();
    // Asserted first, because the way in tested here starts from the sign-in screen.
    ASSERT_EQ(shell->content(), "signIn");

    // What the sign-in screen's button calls.
    shell->openDeveloperKeySettings();
    harness->settle();
    // The test does not switch developer mode on itself, so the call above has to make the pane
    // visible as well as ask for it.
    EXPECT_EQ(text("paneTitle"), "Pro vývojáře");
    QQuickItem* page = item("panePage_developer");
    ASSERT_TRUE(page);
    QQuickItem* key = findIn(page, "keyRow");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isVisible()) << "the field for the key is there";
    EXPECT_TRUE(findIn(page, "secretField")->isVisible());
    harness->grab("workspace-settings-developer-key");
}

TEST_F(SettingsModalViewTest, EveryPaneHeadingIsInkAndNoTextFallsBackToBlack) {
    // The developer pane is left out because without developer mode another pane is shown in its
    // place.
    for (const SettingsPane pane : {SettingsPane::dictation, SettingsPane::writing, SettingsPane::account,
                                    SettingsPane::privacy, SettingsPane::insights}) {
        SCOPED_TRACE(int(pane));
        ASSERT_TRUE(load(pane));
        harness->settle();
        QQuickItem* title = item("paneTitle");
        ASSERT_TRUE(title);
        // rgb() leaves the alpha out, so only the colour itself is compared.
        EXPECT_EQ(title->property("color").value<QColor>().rgb(), Palette::ink().rgb());
        EXPECT_EQ(item("paneSubtitle")->property("color").value<QColor>().rgb(), Palette::muted().rgb());
        EXPECT_TRUE(testing::noTextIsBlack(harness->window()->contentItem()));
    }
    // Drawn so: the heading's darkest pixels are the ink's.
    ASSERT_TRUE(load(SettingsPane::dictation));
    // The checks above read properties; this one looks at the rendered picture, where a colour
    // that is set but not used for drawing would show.
    const QImage image = harness->grab("settings-modal-heading");
    QQuickItem* title = item("paneTitle");
    const QRectF rect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
    // The edges of letters are blended with the background, so the darkest pixel is the nearest to
    // the full text colour. Equal colours have a contrast of 1, and the bound of 1.1 leaves room
    // for small differences in rendering.
    EXPECT_LT(testing::contrastRatio(testing::darkestPixel(image, rect), Palette::ink()), 1.1);
}

}  // namespace
}  // namespace velmar::settings
