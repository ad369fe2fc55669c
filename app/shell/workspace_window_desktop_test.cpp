// The workspace window on the test X server, opened as the tray menu's "Otevřít Velmar" opens it:
// one window for the run, its title and sizes, shown again after a close, at the route asked for.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <gtest/gtest.h>

#include "app/controller/app_controller.h"
#include "app/shell/desktop_services.h"
#include "app/shell/tray_menu.h"
#include "app/shell/window_frame_autosave.h"
#include "app/shell/workspace_window.h"
#include "app/settings/app_settings.h"
#include "app/support/testing/presented_frames.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/quick_items.h"
#include "app/support/testing/selection_clients.h"
#include "app/workspace/workspace_shell_model.h"
#include "platform/defaults/defaults.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using testing::spinUntil;

QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

class WorkspaceWindowDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    void TearDown() override { testing::runQueuedStops(); }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QApplication app{argc, argv};
    testsupport::TempDir root;
    bool folders = [this] {
        for (const char* folder : {"config", "data"}) std::filesystem::create_directories(root.path() / folder);
        ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
        return true;
    }();
};

TEST_F(WorkspaceWindowDesktopTest, TheTrayMenuOpensOneWorkspaceWindowForTheRun) {
    DesktopServices services{DesktopServices::Options{}};
    AppController controller(services.controllerServices());
    int made = 0;
    services.windows.setWorkspaceWindowMaker([&](WorkspaceNavigation& navigation) {
        ++made;
        return std::make_unique<QtWorkspaceWindow>(controller, services.account, *services.defaults, navigation);
    });
    TrayMenu tray({[&services] { services.windows.showWorkspace(WorkspaceRoute::overview); }, {}, {}, {}});
    QAction* open = actionNamed(*tray.menu(), QStringLiteral("Otevřít Velmar"));
    ASSERT_TRUE(open);
    EXPECT_EQ(services.windows.workspaceWindow(), nullptr) << "made on the first showing only";

    open->trigger();
    auto* window = dynamic_cast<QtWorkspaceWindow*>(services.windows.workspaceWindow());
    ASSERT_TRUE(window);
    QQuickView& view = window->view();
    ASSERT_TRUE(spinUntil([&] { return view.isExposed(); })) << "the window never showed on the X server";
    ASSERT_EQ(view.status(), QQuickView::Ready);
    EXPECT_EQ(view.title(), "Velmar");
    EXPECT_EQ(view.minimumSize(), QSize(920, 620));
    // The session's screen is 1280 × 800: 780 rows and the title bar above them do not fit, so the
    // first frame takes the 768 rows below the title bar.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 800));
    EXPECT_TRUE(spinUntil([&] { return view.size() == QSize(1120, 768); }));
    EXPECT_EQ(view.rootObject()->objectName(), "workspaceView");

    // Closed, it comes back as the same window; a route asked for is shown.
    view.close();
    ASSERT_TRUE(spinUntil([&] { return !view.isVisible(); }));
    services.windows.showWorkspace(WorkspaceRoute::snippets);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(spinUntil([&] { return view.isExposed(); }));
    EXPECT_EQ(window->shell().route(), static_cast<int>(WorkspaceRoute::snippets));
    EXPECT_EQ(window->shell().headingTitle(), "Textové zkratky");

    // The settings open over the current page.
    services.windows.showSettings(SettingsPane::account);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(window->shell().modalShown());
    EXPECT_EQ(window->shell().route(), static_cast<int>(WorkspaceRoute::snippets));
}

TEST_F(WorkspaceWindowDesktopTest, TheSettingsModalComesWithTheControllerAndTheAccountGate) {
    DesktopServices services{DesktopServices::Options{}};
    AppController controller(services.controllerServices());
    WorkspaceNavigation navigation;
    QtWorkspaceWindow window(controller, services.account, *services.defaults, navigation);
    window.present();
    ASSERT_TRUE(spinUntil([&] { return window.view().isExposed(); }));
    const auto modal = [&] { return testing::itemNamed(window.view(), "settingsModalView"); };
    EXPECT_EQ(modal(), nullptr);

    // Nobody signed in with the account credential mode: only the account pane stays open.
    controller.settings().setCredentialMode(CredentialMode::account);
    navigation.setSettingsPane(SettingsPane::account);
    ASSERT_TRUE(spinUntil([&] { return modal() != nullptr; }));
    EXPECT_TRUE(modal()->property("accountRequired").toBool());
    EXPECT_EQ(modal()->property("controller").value<QObject*>(), &controller);
    EXPECT_EQ(modal()->property("navigation").value<QObject*>(), &navigation);
    EXPECT_EQ(modal()->size(), QSizeF(std::min(1120 - 72, 940), std::min(780 - 56, 640)));

    // A developer key needs no account: the flag follows while the modal is open.
    controller.settings().setCredentialMode(CredentialMode::developerKey);
    EXPECT_TRUE(spinUntil([&] { return modal() && !modal()->property("accountRequired").toBool(); }));
    navigation.setSettingsPane(std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return modal() == nullptr; })) << "removed once it has faded";
}

TEST_F(WorkspaceWindowDesktopTest, ItsFrameIsKeptAndComesBackOnTheScreenOnTheNextOpening) {
    DesktopServices services{DesktopServices::Options{}};
    AppController controller(services.controllerServices());
    WorkspaceNavigation navigation;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto open = [&] {
        auto window = std::make_unique<QtWorkspaceWindow>(controller, services.account, *services.defaults, navigation);
        window->present();
        EXPECT_TRUE(spinUntil([&] { return window->view().isExposed(); }));
        return window;
    };
    auto kept = [&] { return savedWindowFrame(*services.defaults, "TavrinWorkspace"); };

    auto first = open();
    // Nothing kept: centred across, and below the window manager's title bar on the session's
    // 1280 × 800 screen, which leaves 768 rows.
    ASSERT_EQ(screen, QRect(0, 0, 1280, 800));
    EXPECT_EQ(first->view().geometry(), QRect(80, 32, 1120, 768)) << "nothing kept";
    const QRect moved(100, 60, 1000, 700);
    first->view().setGeometry(moved);
    ASSERT_TRUE(spinUntil([&] { return first->view().geometry() == moved; }));
    EXPECT_TRUE(spinUntil([&] { return kept() == moved; })) << "kept once the window rests";
    // In the defaults file, not only in memory.
    const platform::FileDefaults onDisk(*platform::defaultsFile(platform::applicationDefaultsDomain));
    EXPECT_EQ(savedWindowFrame(onDisk, "TavrinWorkspace"), moved);
    first.reset();

    auto second = open();
    EXPECT_EQ(second->view().geometry(), moved);
    // Moved and closed at once, the close keeps it.
    const QRect closedAt(140, 90, 960, 650);
    second->view().setGeometry(closedAt);
    ASSERT_TRUE(spinUntil([&] { return second->view().geometry() == closedAt; }));
    second->view().close();
    EXPECT_EQ(kept(), closedAt);
    second.reset();

    // Kept off every screen and below the minimum: back on the screen at the minimum size.
    saveWindowFrame(*services.defaults, "TavrinWorkspace", QRect(screen.right() + 500, screen.bottom() + 500, 300, 200));
    auto third = open();
    EXPECT_EQ(third->view().geometry(),
              QRect(screen.right() + 1 - 920, screen.bottom() + 1 - 620, 920, 620));
}

TEST_F(WorkspaceWindowDesktopTest, AFirstRunShowsTheOnboardingWhoseFinishOpensTheOverview) {
    DesktopServices services{DesktopServices::Options{}};
    AppController controller(services.controllerServices());
    controller.settings().setCredentialMode(CredentialMode::developerKey);
    // Empty data but for the step: the first start's exemption is for returning users only, even
    // when the desktop grants every permission at once.
    services.defaults->setValue("onboardingStep", 4);
    WorkspaceNavigation navigation;
    navigation.setRoute(WorkspaceRoute::snippets);
    QtWorkspaceWindow window(controller, services.account, *services.defaults, navigation);
    window.present();
    ASSERT_TRUE(spinUntil([&] { return window.view().isExposed(); }));
    EXPECT_EQ(window.shell().content(), "onboarding");
    EXPECT_EQ(services.defaults->value("onboardingMigrated"), nlohmann::json(true));
    EXPECT_FALSE(services.defaults->value("onboardingFinished"));
    QQuickItem* flow = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (flow = testing::itemNamed(window.view(), "onboardingFlow")) != nullptr; }));

    // "Začít diktovat" on the last step.
    QObject* model = flow->property("flow").value<QObject*>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->property("nextTitle").toString(), "Začít diktovat");
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "next"));
    EXPECT_EQ(services.defaults->value("onboardingFinished"), nlohmann::json(true));
    EXPECT_EQ(services.defaults->value("onboardingStep"), nlohmann::json(0));
    EXPECT_EQ(window.shell().route(), static_cast<int>(WorkspaceRoute::overview));
}

// An open window nobody touches presents no frames: nothing animates out of sight, and nothing
// in sight once a page or pane has come in. Every page, then the modal with each of its panes.
TEST_F(WorkspaceWindowDesktopTest, AnIdleWindowPresentsNoFrames) {
    using namespace std::chrono_literals;
    DesktopServices services{DesktopServices::Options{}};
    AppController controller(services.controllerServices());
    controller.settings().setCredentialMode(CredentialMode::developerKey);
    services.defaults->setValue("onboardingFinished", true);
    services.defaults->setValue("onboardingMigrated", true);
    WorkspaceNavigation navigation;
    QtWorkspaceWindow window(controller, services.account, *services.defaults, navigation);
    // The workspace itself, whatever the test desktop grants.
    window.shell().setPermissionsGranted(true);
    window.shell().setHotkeyActive(true);
    testing::PresentedFrames frames(window.view());
    window.present();
    ASSERT_TRUE(spinUntil([&] { return window.view().isExposed(); }));
    ASSERT_EQ(window.shell().content(), "workspace");
    constexpr auto idle = 1s;
    // A redraw that never rests presents about 60 frames a second; one late frame of a change
    // (a timer's tick, a slow first paint under load) is not one.
    constexpr int restingFrames = 1;
    // What a change draws comes to an end, and nothing after it.
    const auto changeComesToRest = [&] {
        const int before = frames.count();
        EXPECT_TRUE(frames.settle()) << "frames never stop";
        EXPECT_GT(frames.count() - before, 0) << "the change is drawn";
    };

    const std::pair<WorkspaceRoute, const char*> routes[] = {{WorkspaceRoute::dictionary, "dictionary"},
                                                             {WorkspaceRoute::styles, "styles"},
                                                             {WorkspaceRoute::snippets, "snippets"},
                                                             {WorkspaceRoute::overview, "overview"}};
    for (const auto& [route, name] : routes) {
        SCOPED_TRACE(name);
        navigation.setRoute(route);
        changeComesToRest();
        EXPECT_LE(frames.over(idle), restingFrames);
    }
    const std::pair<SettingsPane, const char*> panes[] = {
        {SettingsPane::dictation, "dictation"}, {SettingsPane::writing, "writing"},
        {SettingsPane::account, "account"},     {SettingsPane::privacy, "privacy"},
        {SettingsPane::insights, "insights"},   {SettingsPane::developer, "developer"}};
    for (const auto& [pane, name] : panes) {
        SCOPED_TRACE(std::string("settings over the overview: ") + name);
        navigation.setSettingsPane(pane);
        changeComesToRest();
        EXPECT_LE(frames.over(idle), restingFrames);
    }
    navigation.setSettingsPane(std::nullopt);
    changeComesToRest();
    EXPECT_LE(frames.over(idle), restingFrames) << "the overview again, the modal gone";
}

}  // namespace
}  // namespace velmar
