/*
 * Runs an AppDelegate against recording callbacks and a real AppWindows whose activation is a
 * fake, so nothing here starts a controller or shows a window. The callbacks append to one list of
 * strings, which lets a test compare both what was called and in which order. State such as the
 * credential mode is read from fixture members the test sets beforehand. What the user would see
 * is checked on the navigation's route and pane and on the number of activation requests. Two
 * parameterised suites cover the launch decision; the plain tests after them cover links,
 * reopening, termination and restarting.
 */
#include "app/shell/app_delegate.h"

#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/desktop/testing/fake_application_activation.h"

namespace velmar {
namespace {

// What the delegate did to the controller and the application, in order.
class AppDelegateTest : public testing::Test {
protected:
    // The callbacks capture the fixture and the delegate keeps a reference to its windows, so the
    // delegate must not outlive the test body. The state callbacks read the members when called,
    // not here, so a value changed after make() still counts.
    AppDelegate make(AppDelegate::Launch launch) {
        AppDelegate::Targets targets;
        targets.startController = [this] { calls.push_back("start"); };
        targets.terminateController = [this] { calls.push_back("terminate"); };
        targets.handleDeepLink = [this](const std::string& url) {
            calls.push_back("link " + url);
            return url.rfind("velmar://handled", 0) == 0;
        };
        targets.credentialMode = [this] { return mode; };
        targets.accountPhase = [this] { return phase; };
        targets.allGranted = [this] { return allGranted; };
        targets.setLastError = [this](std::string message) { calls.push_back("error " + message); };
        targets.quitApplication = [this] { calls.push_back("quit"); };
        targets.relaunch = [this] { return relaunchOutcome; };
        return AppDelegate(std::move(targets), windows, std::move(launch));
    }

    // Must stay above the windows, which keep a reference to it from their construction on.
    platform::FakeApplicationActivation activation;
    AppWindows windows{activation};
    std::vector<std::string> calls;
    CredentialMode mode = CredentialMode::account;
    AccountPhase phase{AccountPhase::Kind::signedOut, {}};
    bool allGranted = true;
    // By default the restart succeeds: a number and no reason. The failing test assigns -1 and a
    // text instead.
    RelaunchOutcome relaunchOutcome{1234, std::nullopt};
};

// The identifier and the arguments go into the Launch as they are. The expected flag decides two
// checks: the answer of isPreview() and whether "start" is missing from the calls.
struct PreviewCase {
    const char* name;
    std::optional<std::string> bundleIdentifier;
    std::vector<std::string> arguments;
    bool preview;
};

class AppDelegatePreview : public AppDelegateTest, public testing::WithParamInterface<PreviewCase> {};

TEST_P(AppDelegatePreview, OnlyTheExactIdentifierOrTheArgumentSkipTheController) {
    auto delegate = make({GetParam().bundleIdentifier, GetParam().arguments});
    // Moves away from the overview first. Navigation begins there, so without this step the route
    // check below would pass even if the launch showed nothing.
    windows.showWorkspace(WorkspaceRoute::dictionary);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.isPreview(), GetParam().preview);
    EXPECT_EQ(calls, GetParam().preview ? std::vector<std::string>{} : std::vector<std::string>{"start"});
    // Either way an ordinary launch shows the overview.
    EXPECT_EQ(windows.navigation().route(), WorkspaceRoute::overview);
    // One request comes from the showWorkspace() above, the other from the launch.
    EXPECT_EQ(activation.activationRequests(), 2);
}

// The identifier has to match as a whole: another prefix or an added ".beta" makes a normal start.
// The argument has to match as a whole too, so "--workspace-preview=1" does not count, but it
// works with any identifier or none. The last parameter turns each name into a test name, which
// googletest wants unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDelegatePreview,
    testing::Values(PreviewCase{"PreviewBuild", "cz.tavrin.workspace-preview", {"Tavrin"}, true},
                    PreviewCase{"SuffixOnly", "cz.other.workspace-preview", {"Tavrin"}, false},
                    PreviewCase{"LongerIdentifier", "cz.tavrin.workspace-preview.beta", {"Tavrin"}, false},
                    PreviewCase{"ArgumentAnyIdentifier", "cz.tavrin.dictation.poc",
                                {"Tavrin", "--workspace-preview"}, true},
                    PreviewCase{"ArgumentWithoutIdentifier", std::nullopt, {"Tavrin", "--workspace-preview"}, true},
                    PreviewCase{"ArgumentPrefixOnly", "cz.tavrin.dictation.poc",
                                {"Tavrin", "--workspace-preview=1"}, false},
                    PreviewCase{"Normal", "cz.tavrin.dictation.poc", {"Tavrin"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One launch as a login item: the first three values are the state the delegate reads, the last is
// the settings pane it should open.
struct LoginCase {
    const char* name;
    CredentialMode mode;
    AccountPhase::Kind phase;
    bool allGranted;
    std::optional<SettingsPane> pane;  // none: no window at all
};

class AppDelegateLoginItem : public AppDelegateTest, public testing::WithParamInterface<LoginCase> {};

// The expected pane also gives the expected activation count: opening settings presents the
// workspace once, so 1 with a pane and 0 without. The controller starts in both cases.
TEST_P(AppDelegateLoginItem, OpensOnlyWhatTheUserHasToDo) {
    mode = GetParam().mode;
    phase = {GetParam().phase, {}};
    allGranted = GetParam().allGranted;
    auto delegate = make({"cz.tavrin.dictation.poc", {"Tavrin", "--login-item"}});
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(calls, std::vector<std::string>{"start"});
    EXPECT_EQ(windows.navigation().settingsPane(), GetParam().pane);
    EXPECT_EQ(activation.activationRequests(), GetParam().pane ? 1 : 0);
}

// In account mode a missing sign-in comes before missing permissions: "AccountCodeSent" has both
// and expects the account pane. The other two modes ignore the account phase, so
// "DeveloperKeyAllGranted" opens nothing although it is signed out, and only a missing permission
// leads to the dictation pane.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDelegateLoginItem,
    testing::Values(
        LoginCase{"AccountSignedOut", CredentialMode::account, AccountPhase::Kind::signedOut, true,
                  SettingsPane::account},
        LoginCase{"AccountUnconfigured", CredentialMode::account, AccountPhase::Kind::unconfigured, true,
                  SettingsPane::account},
        LoginCase{"AccountCodeSent", CredentialMode::account, AccountPhase::Kind::codeSent, false,
                  SettingsPane::account},
        LoginCase{"AccountSignedInAllGranted", CredentialMode::account, AccountPhase::Kind::signedIn, true,
                  std::nullopt},
        LoginCase{"AccountSignedInMissing", CredentialMode::account, AccountPhase::Kind::signedIn, false,
                  SettingsPane::dictation},
        LoginCase{"DeveloperKeyAllGranted", CredentialMode::developerKey, AccountPhase::Kind::signedOut, true,
                  std::nullopt},
        LoginCase{"DeveloperKeyMissing", CredentialMode::developerKey, AccountPhase::Kind::signedOut, false,
                  SettingsPane::dictation},
        LoginCase{"BrokerAllGranted", CredentialMode::broker, AccountPhase::Kind::unconfigured, true, std::nullopt},
        LoginCase{"BrokerMissing", CredentialMode::broker, AccountPhase::Kind::unconfigured, false,
                  SettingsPane::dictation}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, TheWindowIsChosenFromTheStateAfterStartUp) {
    allGranted = false;
    AppDelegate::Targets targets;
    // Starting the controller turns the missing permission into a granted one. A delegate that
    // read the state before starting would see false and open the dictation pane.
    targets.startController = [this] { allGranted = true; };
    targets.credentialMode = [this] { return mode; };
    targets.accountPhase = [] { return AccountPhase{AccountPhase::Kind::signedIn, {}}; };
    targets.allGranted = [this] { return allGranted; };
    AppDelegate delegate(std::move(targets), windows, {"cz.tavrin.dictation.poc", {"Tavrin", "--login-item"}});
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(windows.navigation().settingsPane());
    EXPECT_EQ(activation.activationRequests(), 0);
}

TEST_F(AppDelegateTest, EachHandledLinkShowsTheWorkspaceAtItsCurrentPage) {
    auto delegate = make({"cz.tavrin.dictation.poc", {"Tavrin"}});
    windows.showWorkspace(WorkspaceRoute::snippets);
    delegate.openURLs({"velmar://handled/1", "velmar://other", "velmar://handled/2"});
    // Every link reaches the handler in the order given; the refused one in the middle does not
    // stop the third.
    EXPECT_EQ(calls, (std::vector<std::string>{"link velmar://handled/1", "link velmar://other",
                                               "link velmar://handled/2"}));
    EXPECT_EQ(windows.navigation().route(), WorkspaceRoute::snippets);
    // One request from the showWorkspace() above and two from the handled links; the refused link
    // adds none.
    EXPECT_EQ(activation.activationRequests(), 1 + 2);
}

TEST_F(AppDelegateTest, AnUnhandledLinkOpensNothing) {
    auto delegate = make({"cz.tavrin.dictation.poc", {"Tavrin"}});
    delegate.openURLs({"velmar://other"});
    EXPECT_EQ(activation.activationRequests(), 0);
}

// The dictionary page is opened first so that the switch to the overview is a visible change; the
// second activation is the reopen's.
TEST_F(AppDelegateTest, ReopenSwitchesToTheOverviewAndIsHandled) {
    auto delegate = make({"cz.tavrin.dictation.poc", {"Tavrin"}});
    windows.showWorkspace(WorkspaceRoute::dictionary);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen());
    EXPECT_EQ(windows.navigation().route(), WorkspaceRoute::overview);
    EXPECT_EQ(activation.activationRequests(), 2);
}

TEST_F(AppDelegateTest, TerminationReachesTheControllerAlsoInPreviewAndClosingNeverQuits) {
    auto delegate = make({"cz.tavrin.workspace-preview", {"Tavrin"}});
    delegate.applicationDidFinishLaunching();
    delegate.applicationWillTerminate();
    // The preview launch left no "start", yet the termination callback still runs, so it has to
    // cope with a controller that was never started.
    EXPECT_EQ(calls, std::vector<std::string>{"terminate"});
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(AppDelegateTest, ASuccessfulRelaunchTerminatesThenQuits) {
    auto delegate = make({"cz.tavrin.dictation.poc", {"Tavrin"}});
    delegate.relaunch();
    // The order matters: the controller terminates before the application is asked to quit.
    EXPECT_EQ(calls, (std::vector<std::string>{"terminate", "quit"}));
}

TEST_F(AppDelegateTest, AFailedRelaunchKeepsRunningWithTheReasonInTheMenu) {
    relaunchOutcome = {-1, "Restart se nezdařil: No such file or directory"};
    auto delegate = make({"cz.tavrin.dictation.poc", {"Tavrin"}});
    delegate.relaunch();
    // The list holds nothing but the error, so neither "terminate" nor "quit" ran and the
    // application goes on.
    EXPECT_EQ(calls, std::vector<std::string>{"error Restart se nezdařil: No such file or directory"});
}

TEST_F(AppDelegateTest, AShellThatCannotStartIsReportedInTheMenu) {
    // The real mechanics, pointed at a shell that does not exist.
    AppDelegate::Targets targets;
    targets.setLastError = [this](std::string message) { calls.push_back("error " + message); };
    targets.terminateController = [this] { calls.push_back("terminate"); };
    targets.relaunch = [] { return relaunchApplication({"/bin/true", ::getpid(), "/nonexistent/sh"}); };
    AppDelegate delegate(std::move(targets), windows, {"cz.tavrin.dictation.poc", {"Tavrin"}});
    delegate.relaunch();
    // A single entry shows that the controller was not terminated; the next line shows that the
    // entry is the error.
    ASSERT_EQ(calls.size(), 1u);
    // Only the fixed beginning is compared; the reason after the colon is left open and printed if
    // the check fails.
    EXPECT_EQ(calls[0].rfind("error Restart se nezdařil: ", 0), 0u) << calls[0];
}

}  // namespace
}  // namespace velmar
