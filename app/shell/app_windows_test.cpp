/*
 * Checks AppWindows and the WorkspaceNavigation it owns without any real window. Most tests set no
 * window maker, so a showing changes only the navigation, the log and the activation count, and
 * these are what they compare. Signal spies tell a real change of route or pane from a repeated
 * one, while activation is counted for every showing.
 */
#include "app/shell/app_windows.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "platform/desktop/testing/fake_application_activation.h"
#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

class AppWindowsTest : public testing::Test {
protected:
    platform::FakeApplicationActivation activation;
    AppWindows windows{activation};
    // Refers into the windows above, so it has to be declared after them.
    WorkspaceNavigation& navigation = windows.navigation();
};

TEST_F(AppWindowsTest, NavigationStartsAtTheOverviewWithoutAPane) {
    EXPECT_EQ(navigation.route(), WorkspaceRoute::overview);
    EXPECT_FALSE(navigation.settingsPane());
    EXPECT_EQ(navigation.settingsPaneIndex(), -1);
}

TEST_F(AppWindowsTest, ShowingTheWorkspaceSwitchesThePageAndActivatesEveryTime) {
    // Has to exist before the first showing, because the notice looked for at the end is logged
    // during it.
    platform::ScopedLogCapture capture;
    QSignalSpy routeChanged(&navigation, &WorkspaceNavigation::routeChanged);
    windows.showWorkspace(WorkspaceRoute::dictionary);
    EXPECT_EQ(navigation.route(), WorkspaceRoute::dictionary);
    windows.showWorkspace(WorkspaceRoute::dictionary);
    windows.showWorkspace(WorkspaceRoute::overview);
    EXPECT_EQ(navigation.route(), WorkspaceRoute::overview);
    // Three showings, two changes: overview to dictionary, dictionary again without a signal, then
    // back to the overview.
    EXPECT_EQ(routeChanged.count(), 2) << "only real changes are announced";
    EXPECT_EQ(activation.activationRequests(), 3);
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "workspace window not built yet: route dictionary"),
              messages.end());
}

TEST_F(AppWindowsTest, SettingsOpenOverTheCurrentPage) {
    QSignalSpy paneChanged(&navigation, &WorkspaceNavigation::settingsPaneChanged);
    windows.showWorkspace(WorkspaceRoute::snippets);
    windows.showSettings(SettingsPane::account);
    EXPECT_EQ(navigation.route(), WorkspaceRoute::snippets);
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::account);
    EXPECT_EQ(navigation.settingsPaneIndex(), static_cast<int>(SettingsPane::account));
    windows.showSettings(SettingsPane::developer);
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::developer);
    // The pane goes from none to account and from there straight to developer, without closing in
    // between, which makes two announcements.
    EXPECT_EQ(paneChanged.count(), 2);
    // One request for the snippets page and one for each of the two panes.
    EXPECT_EQ(activation.activationRequests(), 3);
}

TEST_F(AppWindowsTest, TheDiagnosticsWindowActivatesWithoutTouchingTheNavigation) {
    windows.showWorkspace(WorkspaceRoute::styles);
    windows.showLatencyWindow();
    EXPECT_EQ(navigation.route(), WorkspaceRoute::styles);
    EXPECT_FALSE(navigation.settingsPane());
    // No maker is set for either window, and both showings still ask for activation.
    EXPECT_EQ(activation.activationRequests(), 2);
}

TEST_F(AppWindowsTest, TheDiagnosticsWindowIsMadeOnceAndPresentedAtEveryShowing) {
    // AppWindows owns the window behind its interface, so the count is kept in the test and the
    // window only refers to it.
    struct CountingWindow final : WorkspaceWindowHost {
        explicit CountingWindow(int& presented) : presented(presented) {}
        void present() override { ++presented; }
        int& presented;
    };
    int made = 0;
    int presented = 0;
    windows.setLatencyWindowMaker([&]() -> std::unique_ptr<WorkspaceWindowHost> {
        ++made;
        return std::make_unique<CountingWindow>(presented);
    });
    // Setting the maker makes nothing yet; the first showing does.
    EXPECT_EQ(windows.latencyWindow(), nullptr);
    windows.showLatencyWindow();
    windows.showLatencyWindow();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(presented, 2);
    EXPECT_NE(windows.latencyWindow(), nullptr);
    EXPECT_EQ(activation.activationRequests(), 2);
    // The two windows are kept apart: showing the diagnostics one never makes the workspace.
    EXPECT_EQ(windows.workspaceWindow(), nullptr);
}

// The texts are spelled out because they leave the program: the route's one, for example, appears
// in the log notice of a missing workspace window.
TEST(WorkspaceNavigationTest, RawValuesOfEveryRouteAndPane) {
    EXPECT_EQ(rawValue(WorkspaceRoute::overview), "overview");
    EXPECT_EQ(rawValue(WorkspaceRoute::dictionary), "dictionary");
    EXPECT_EQ(rawValue(WorkspaceRoute::styles), "styles");
    EXPECT_EQ(rawValue(WorkspaceRoute::snippets), "snippets");
    EXPECT_EQ(rawValue(SettingsPane::dictation), "dictation");
    EXPECT_EQ(rawValue(SettingsPane::writing), "writing");
    EXPECT_EQ(rawValue(SettingsPane::account), "account");
    EXPECT_EQ(rawValue(SettingsPane::privacy), "privacy");
    EXPECT_EQ(rawValue(SettingsPane::insights), "insights");
    EXPECT_EQ(rawValue(SettingsPane::developer), "developer");
}

TEST(WorkspaceNavigationTest, ClosingThePaneAnnouncesIt) {
    WorkspaceNavigation navigation;
    QSignalSpy paneChanged(&navigation, &WorkspaceNavigation::settingsPaneChanged);
    navigation.setSettingsPane(SettingsPane::privacy);
    navigation.setSettingsPane(std::nullopt);
    navigation.setSettingsPane(std::nullopt);
    EXPECT_FALSE(navigation.settingsPane());
    // Opening and the first closing are announced; closing again changes nothing and stays silent.
    EXPECT_EQ(paneChanged.count(), 2);
}

}  // namespace
}  // namespace velmar
