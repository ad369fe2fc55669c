// The workspace window on the test X server, opened as the tray menu's "Otevřít Velmar" opens it:
// one window for the run, its title and sizes, shown again after a close, at the route asked for.
#include <cstdlib>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include "app/controller/app_controller.h"
#include "app/shell/desktop_services.h"
#include "app/shell/tray_menu.h"
#include "app/shell/workspace_window.h"
#include "app/support/testing/selection_clients.h"
#include "app/workspace/workspace_shell_model.h"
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
    EXPECT_TRUE(spinUntil([&] { return view.size() == QSize(1120, 780); }));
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

}  // namespace
}  // namespace velmar
