/*
 * Checks the shell model without a view: each test builds a ShellFixture, changes the model, the
 * navigation or the settings, and compares the content name, the route, the open pane, the stored
 * name or the calls the fixture recorded. The fixture's ready() meets the gate except for the
 * account, so in the account mode the content is still "signIn" after it. Whether appeared() has
 * been called matters for the route: before it, becoming ready does not move the page.
 */
#include "app/workspace/workspace_shell_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/workspace/testing/shell_fixture.h"

namespace velmar {
namespace {

using workspacetest::ShellFixture;

TEST(WorkspaceShellModel, FirstShowingExemptsOnlyReturningUsersWhoAlreadyGrantedEverything) {
    const struct {
        const char* name;
        bool granted;
        bool returning;
        bool exempt;
    } cases[] = {
        {"a returning user with all granted", true, true, true},
        {"a returning user with a permission missing", false, true, false},
        // A first start with everything granted, as most desktops give it: the guide still shows.
        {"a new user with all granted", true, false, false},
        {"a new user with a permission missing", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture f;
        // With the hotkey active, only the permission and the onboarding flag are left to decide
        // the content.
        f.shell.setHotkeyActive(true);
        f.shell.setPermissionsGranted(c.granted);
        f.shell.setReturningUser(c.returning);
        // Comes after the setters, because the exemption reads the permission and the returning
        // user at this first showing.
        f.shell.appeared();
        EXPECT_TRUE(f.shell.onboardingMigrated());
        EXPECT_EQ(f.shell.onboardingFinished(), c.exempt);
        EXPECT_EQ(f.shell.content(), c.exempt ? "workspace" : "onboarding");

        // The rule runs once: granting later does not finish the onboarding.
        f.shell.setPermissionsGranted(true);
        // Now both conditions of the exemption hold in every case, so only the stored migration
        // marker keeps the three other users from being exempted by the second showing.
        f.shell.setReturningUser(true);
        f.shell.appeared();
        EXPECT_EQ(f.shell.onboardingFinished(), c.exempt);
    }
}

TEST(WorkspaceShellModel, WithdrawnPermissionBringsOnboardingBackAndRegrantingReturnsToTheOverview) {
    // The pane is the one open at the moment the permission comes back, and routeAfter the page
    // expected then.
    struct Case {
        const char* name;
        std::optional<SettingsPane> pane;
        WorkspaceRoute routeAfter;
    };
    const Case cases[] = {
        {"no pane open", std::nullopt, WorkspaceRoute::overview},
        {"a pane open keeps the page", SettingsPane::privacy, WorkspaceRoute::styles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture f;
        f.ready();
        // Needed for the return to the overview: without it the model takes a step to ready as
        // part of the start and leaves the route alone.
        f.shell.appeared();
        f.navigation.setRoute(WorkspaceRoute::styles);
        f.shell.setPermissionsGranted(false);
        EXPECT_EQ(f.shell.content(), "onboarding");
        EXPECT_EQ(f.navigation.route(), WorkspaceRoute::styles) << "losing readiness does not move the page";
        // Opened between the withdrawal and the new grant, so that it is open just when the gate
        // steps to ready. With nullopt nothing holds the return back.
        f.navigation.setSettingsPane(c.pane);
        f.shell.setPermissionsGranted(true);
        EXPECT_EQ(f.shell.content(), "workspace");
        EXPECT_EQ(f.navigation.route(), c.routeAfter);
    }
}

TEST(WorkspaceShellModel, ThePageTheWindowIsFirstOpenedAtSurvivesItsFirstReadiness) {
    ShellFixture f;
    // Chosen before the gate is ready. The step to ready then happens off screen, and by
    // appeared() the model already counts itself as ready, so neither call moves the page.
    f.navigation.setRoute(WorkspaceRoute::dictionary);
    f.ready();
    f.shell.appeared();
    EXPECT_EQ(f.shell.content(), "workspace");
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::dictionary);
}

TEST(WorkspaceShellModel, TheDeveloperKeyButtonLeavesTheAccountModeAndOpensTheDeveloperPane) {
    ShellFixture f(CredentialMode::account);
    f.ready();
    f.shell.appeared();
    ASSERT_EQ(f.shell.content(), "signIn");
    ASSERT_FALSE(f.settings.developerMode());
    // Created after the first showing, so it counts only the signals that the button causes.
    QSignalSpy gate(&f.shell, &WorkspaceShellModel::gateChanged);

    f.shell.openDeveloperKeySettings();
    EXPECT_EQ(f.settings.credentialMode(), CredentialMode::developerKey);
    EXPECT_TRUE(f.settings.developerMode()) << "the pane that holds the key is listed";
    EXPECT_EQ(f.navigation.settingsPane(), SettingsPane::developer) << "the gate did not close it";
    EXPECT_EQ(f.shell.settingsPaneName(), "developer");
    EXPECT_TRUE(f.shell.modalShown());
    // The button changes two settings, and the test does not fix how many gate signals follow,
    // only that the views are told.
    EXPECT_GE(gate.count(), 1);
    EXPECT_EQ(f.shell.content(), "workspace") << "no sign-in is asked for any more";
}

TEST(WorkspaceShellModel, AccountGateKeepsOnlyTheAccountPaneOpen) {
    struct Case {
        CredentialMode mode;
        SettingsPane open;
        std::optional<SettingsPane> after;
        const char* content;
    };
    const Case cases[] = {
        {CredentialMode::account, SettingsPane::dictation, std::nullopt, "signIn"},
        {CredentialMode::account, SettingsPane::account, SettingsPane::account, "signIn"},
        {CredentialMode::developerKey, SettingsPane::dictation, SettingsPane::dictation, "workspace"},
        {CredentialMode::broker, SettingsPane::writing, SettingsPane::writing, "workspace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)) + " " + std::string(rawValue(c.open)));
        ShellFixture f(c.mode);
        f.ready();
        // Opened directly in the navigation, past the model. The pane is closed only when
        // something runs the model's gate, here the setAccount call below.
        f.navigation.setSettingsPane(c.open);
        // A phase the account publishes (codeSent: not signed in).
        f.shell.setAccount({.signedIn = false});
        EXPECT_EQ(f.navigation.settingsPane(), c.after);
        EXPECT_EQ(f.shell.content(), c.content);
    }

    // Switching to the account mode while signed out closes every pane but the account one.
    ShellFixture f(CredentialMode::developerKey);
    f.ready();
    f.navigation.setSettingsPane(SettingsPane::developer);
    // No setAccount follows here: the settings' own change signal has to run the gate.
    f.settings.setCredentialMode(CredentialMode::account);
    EXPECT_EQ(f.navigation.settingsPane(), std::nullopt);
    EXPECT_EQ(f.shell.content(), "signIn");
}

TEST(WorkspaceShellModel, SettingsRowAndModalKeepTheRoute) {
    ShellFixture f;
    f.ready();
    // Index 1 is the dictionary, the page that has to be still there after all the opening and
    // closing below.
    f.shell.selectRoute(1);
    f.shell.toggleSettings();
    EXPECT_EQ(f.navigation.settingsPane(), SettingsPane::dictation);
    f.shell.toggleSettings();
    EXPECT_EQ(f.navigation.settingsPane(), std::nullopt);
    f.shell.openInsights();
    EXPECT_EQ(f.shell.settingsPaneName(), "insights");
    // Insights is open and not the pane the toggle itself opens; it has to close whatever is open
    // instead of switching to dictation.
    f.shell.toggleSettings();
    EXPECT_FALSE(f.shell.modalShown());
    f.shell.openInsights();
    f.shell.closeModal();
    EXPECT_FALSE(f.shell.modalShown());
    EXPECT_EQ(f.navigation.route(), WorkspaceRoute::dictionary);
}

TEST(WorkspaceShellModel, NameFieldSanitisesEachEditAndConfirmsWithTheFullRule) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    // Typed letter by letter: the space after "Jan" survives so that "Novák" can follow.
    const Case typing[] = {{"J", "J"}, {"Ja", "Ja"}, {"Jan", "Jan"}, {"Jan ", "Jan "}, {"Jan 7", "Jan "},
                           {"Jan N", "Jan N"}, {"Jan Novák", "Jan Novák"}, {"Jan Novák ", "Jan Novák "}};
    ShellFixture f;
    f.ready();
    // The cases share one model, so each edit meets the name stored by the one before. "Jan 7"
    // cleans to the "Jan " already stored: the digit goes and the space stays.
    for (const Case& c : typing) {
        f.shell.sanitizeProfileName(QString::fromUtf8(c.typed));
        EXPECT_EQ(f.settings.profileName(), c.stored) << c.typed;
    }
    // The stored name still ends in a space, but the greeting is built from the trimmed display
    // name, so no gap shows before the full stop.
    EXPECT_EQ(f.shell.headingTitle(), "Ahoj, Jan Novák.");

    // Losing focus drops the kept space; nothing is sent.
    f.shell.commitProfileName();
    EXPECT_EQ(f.settings.profileName(), "Jan Novák");
    EXPECT_TRUE(f.nicknamesSent.empty());

    // Return sends the fully cleaned name and leaves the popover open.
    f.shell.setProfile(true);
    // Brings back the trailing space that the commit above removed, so that submitNickname has
    // something to clean before it sends.
    f.shell.sanitizeProfileName(QStringLiteral("Jan Novák "));
    f.shell.submitNickname();
    EXPECT_EQ(f.nicknamesSent, std::vector<std::string>{"Jan Novák"});
    EXPECT_TRUE(f.shell.profile());

    // "Hotovo" sends and closes.
    f.shell.sanitizeProfileName(QStringLiteral("Eva "));
    f.shell.finishProfile();
    // The last entry, as the list still holds the name sent by Return above.
    EXPECT_EQ(f.nicknamesSent.back(), "Eva");
    EXPECT_EQ(f.settings.profileName(), "Eva");
    EXPECT_FALSE(f.shell.profile());
}

TEST(WorkspaceShellModel, PopoverActionsCloseItAndDoTheirOneThing) {
    ShellFixture f;
    f.ready();
    f.shell.setAccount({.signedIn = true, .sessionEmail = std::string("jana@example.cz")});

    f.shell.toggleProfile();
    EXPECT_TRUE(f.shell.profile());
    f.shell.openAccountPane();
    EXPECT_FALSE(f.shell.profile());
    EXPECT_EQ(f.navigation.settingsPane(), SettingsPane::account);

    // Opens the popover again, which openAccountPane closed, so that signing out has something to
    // close.
    f.shell.toggleProfile();
    f.shell.signOutFromProfile();
    EXPECT_FALSE(f.shell.profile());
    EXPECT_EQ(f.signOuts, 1);
    EXPECT_TRUE(f.nicknamesSent.empty()) << "only Return and Hotovo send the name";
}

TEST(WorkspaceShellModel, GreetingFallsBackToTheAccountsLoadedName) {
    ShellFixture f;
    f.ready();
    // A name of blanks counts as none, which lets the account's name step in.
    f.settings.setProfileName("   ");
    f.shell.setAccount({.signedIn = true, .snapshotLoaded = true, .snapshotDisplayName = std::string("Petr")});
    EXPECT_EQ(f.shell.displayName(), "Petr");
    EXPECT_EQ(f.shell.headingTitle(), "Ahoj, Petr.");
    // The new state replaces the old one whole, so the snapshot's name goes with it. With no name
    // left, the overview shows its plain title instead of a greeting.
    f.shell.setAccount({.signedIn = false});
    EXPECT_EQ(f.shell.displayName(), "");
    EXPECT_EQ(f.shell.headingTitle(), "Přehled");
}

}  // namespace
}  // namespace velmar
