#pragma once

#include <memory>

#include <QObject>
#include <QTimer>

#include "app/stores/user_defaults.h"
#include "app/workspace/workspace_navigation.h"

class QQuickView;

namespace velmar {

class AccountController;
class AppController;
class OnboardingFlowModel;
class WorkspaceShellModel;
namespace workspace {
class DashboardStats;
class WorkspaceDashboardModel;
class WorkspaceHistoryModel;
}  // namespace workspace

// The window AppWindows shows the workspace in, once created kept for the rest of the run.
class WorkspaceWindowHost {
public:
    virtual ~WorkspaceWindowHost() = default;
    // Shows it (again, after a close) and raises it.
    virtual void present() = 0;
};

// The workspace window over Qt Quick: WorkspaceView with a shell model bound to the
// controller, its settings and permissions, and the account controller. Main thread.
class QtWorkspaceWindow final : public QObject, public WorkspaceWindowHost {
public:
    static constexpr int kWidth = 1120;
    static constexpr int kHeight = 780;
    static constexpr int kMinimumWidth = 920;
    static constexpr int kMinimumHeight = 620;
    // The title bar the window manager adds above the frame, which must stay on the screen too.
    static constexpr int kTitleBarAllowance = 32;
    // The name its frame is remembered under, in the user defaults.
    static constexpr const char* kFrameAutosaveName = "TavrinWorkspace";

    QtWorkspaceWindow(AppController& controller, AccountController& account, UserDefaults& defaults,
                      WorkspaceNavigation& navigation);
    ~QtWorkspaceWindow() override;

    void present() override;

    QQuickView& view() { return *view_; }
    WorkspaceShellModel& shell() { return *shell_; }
    workspace::WorkspaceDashboardModel& dashboard() { return *dashboard_; }

private:
    void pushAccount();
    // The kept frame on the next opening; the frame kept as it moves and when it closes.
    void restoreFrame();
    void autosaveFrame();
    void flushFrame();
    void makeDashboard(AppController& controller, WorkspaceNavigation& navigation);

    AppController& controller_;
    AccountController& account_;
    UserDefaults& defaults_;
    QTimer frameSave_;
    std::unique_ptr<WorkspaceShellModel> shell_;
    // The overview page's models, kept with the window so the page's view state outlives a close.
    std::unique_ptr<workspace::WorkspaceHistoryModel> history_;
    std::unique_ptr<workspace::DashboardStats> stats_;
    std::unique_ptr<workspace::WorkspaceDashboardModel> dashboard_;
    // Outlives the view, whose items use it.
    std::unique_ptr<OnboardingFlowModel> onboarding_;
    std::unique_ptr<QQuickView> view_;
    // The settings modal's slot, made in the view's engine; gone before it.
    std::unique_ptr<QObject> settingsHost_;
    // The sign-in and onboarding slots, made in the view's engine like the modal's.
    std::unique_ptr<QObject> onboardingHost_;
};

}  // namespace velmar
