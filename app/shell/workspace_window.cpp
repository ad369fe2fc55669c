/*
 * Builds the workspace window: the models behind it, the QML view with its settings and onboarding
 * hosts, and the saving of its frame. State flows from the controller and the account into the
 * models: a signal's handler reads the current value and hands it to a setter, while user actions
 * travel back through callbacks. The constructor's order matters, since the models must exist
 * before the QML objects that receive them, and the view's first geometry must be set before a
 * kept frame replaces it. The frame is then saved after changes, on hiding and on destruction.
 */
#include "app/shell/workspace_window.h"

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

#include "app/account/account_controller.h"
#include "app/controller/app_controller.h"
#include "app/controller/permission_manager.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_qml_types.h"
#include "app/shell/window_frame_autosave.h"
#include "app/support/qml_imports.h"
#include "app/hotkey/hotkey_choice.h"
#include "app/onboarding/onboarding_flow_model.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/stores/usage_store.h"
#include "app/workspace/stats/dashboard_stats.h"
#include "app/workspace/workspace_dashboard_model.h"
#include "app/stores/history_store.h"
#include "app/workspace/workspace_history_model.h"
#include "app/workspace/workspace_qml_types.h"
#include "app/workspace/workspace_shell_model.h"

namespace velmar {

// The window keeps references to the controller, the account and the defaults, and the callbacks
// capture further ones, so these objects must outlive it.
QtWorkspaceWindow::QtWorkspaceWindow(AppController& controller, AccountController& account, UserDefaults& defaults,
                                     WorkspaceNavigation& navigation)
    : controller_(controller), account_(account), defaults_(defaults) {
    shell_ = std::make_unique<WorkspaceShellModel>(
        navigation, controller.settings(), defaults,
        WorkspaceShellModel::AccountActions{
            .updateNickname = [&account](const std::string& name) { account.updateNickname(name); },
            .signOut = [&account] { account.signOut(); }});
    // The signals connected below report later changes only, so the present values are handed over
    // once here.
    shell_->setDictationState(controller.state());
    shell_->setHotkeyActive(controller.hotkeyActive());
    shell_->setPermissionsGranted(controller.permissions().allGranted());
    // This is read once: a history that fills later does not change it through this window.
    shell_->setReturningUser(!controller.history().entries().empty());
    pushAccount();
    connect(&controller, &AppController::stateChanged, this, [this] { shell_->setDictationState(controller_.state()); });
    connect(&controller, &AppController::hotkeyActiveChanged, this,
            [this] { shell_->setHotkeyActive(controller_.hotkeyActive()); });
    connect(&controller.permissions(), &PermissionManager::allGrantedChanged, this,
            [this] { shell_->setPermissionsGranted(controller_.permissions().allGranted()); });
    // The three signals have the same type, so one loop connects them to the same full refresh.
    for (auto changed : {&AccountController::phaseChanged, &AccountController::sessionChanged,
                         &AccountController::snapshotChanged}) {
        connect(&account, changed, this, [this] { pushAccount(); });
    }

    // The dashboard must exist before the view's initial properties are set, as its pointer is one
    // of them.
    makeDashboard(controller, navigation);

    view_ = std::make_unique<QQuickView>();
    // The engine needs the import path before the first component is loaded from it below.
    addResourceImportPath(*view_->engine());
    view_->setTitle(QStringLiteral("Velmar"));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setColor(QColor::fromRgbF(0.965, 0.965, 0.972));
    view_->setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    view_->resize(kWidth, kHeight);
    // The settings modal's slot, bound to the controller, the navigation and the account gate.
    QQmlComponent settingsHost(view_->engine(), settings::settingsComponentUrl("SettingsModalHost.qml"));
    settingsHost_.reset(settingsHost.createWithInitialProperties(
        {{"controller", QVariant::fromValue<QObject*>(&controller)},
         {"navigation", QVariant::fromValue<QObject*>(&navigation)},
         {"accountRequired", shell_->accountRequired()}}));
    // The host got accountRequired as a plain value, so later changes of the gate must be copied
    // to it. With the host as the connection's context, the copying ends when the host is
    // destroyed.
    if (settingsHost_) {
        connect(shell_.get(), &WorkspaceShellModel::gateChanged, settingsHost_.get(),
                [this] { settingsHost_->setProperty("accountRequired", shell_->accountRequired()); });
    } else {
        qWarning("settings modal: %s", qPrintable(settingsHost.errorString()));
    }
    // The sign-in screen and the onboarding flow; the flow's finish opens the workspace.
    onboarding_ = std::make_unique<OnboardingFlowModel>(controller, defaults,
                                                        [this] { shell_->finishOnboarding(); });
    QQmlComponent onboardingHost(view_->engine(), onboarding::onboardingComponentUrl("OnboardingHost.qml"));
    onboardingHost_.reset(onboardingHost.createWithInitialProperties(
        {{"flow", QVariant::fromValue<QObject*>(onboarding_.get())},
         {"account", QVariant::fromValue<QObject*>(&account)},
         {"shell", QVariant::fromValue<QObject*>(shell_.get())}}));
    if (!onboardingHost_) qWarning("onboarding: %s", qPrintable(onboardingHost.errorString()));
    // If the host could not be created, this gives an invalid QVariant, and the view is still
    // loaded, without those screens.
    const auto hosted = [this](const char* name) {
        return onboardingHost_ ? onboardingHost_->property(name) : QVariant();
    };
    // The properties must be set before setSource, which creates the root object with them.
    view_->setInitialProperties({{"shell", QVariant::fromValue<QObject*>(shell_.get())},
                                 {"signInScreen", hosted("signIn")},
                                 {"onboardingFlow", hosted("onboarding")},
                                 {"dashboard", QVariant::fromValue<QObject*>(dashboard_.get())},
                                 {"controller", QVariant::fromValue<QObject*>(&controller)},
                                 {"settingsModal", settingsHost_ ? settingsHost_->property("modal") : QVariant()}});
    view_->setSource(workspace::workspaceComponentUrl("WorkspaceView.qml"));
    // Without a primary screen the size and the minimum set earlier remain.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const FirstWindowFrame first = firstWindowFrame(QSize(kWidth, kHeight), QSize(kMinimumWidth, kMinimumHeight),
                                                        screen->availableGeometry(), kTitleBarAllowance);
        // The minimum is lowered first, because the old one could keep the window from taking a
        // smaller frame. restoreFrame reads this minimum too.
        view_->setMinimumSize(first.minimum);
        view_->setGeometry(first.frame);
    }
    // Restoring comes after the default placement, so a kept frame replaces it and otherwise the
    // default stands.
    restoreFrame();
    autosaveFrame();
}

QtWorkspaceWindow::~QtWorkspaceWindow() {
    // A change still waiting for the timer is written now, while the view can still tell its
    // geometry.
    flushFrame();
    // The view says it is hidden as it goes; the timer is gone by then.
    QObject::disconnect(view_.get(), nullptr, this, nullptr);
}

// Showing alone would not bring a window that is already open to the front, hence the raise and
// the request for focus.
void QtWorkspaceWindow::present() {
    view_->show();
    view_->raise();
    view_->requestActivate();
}

void QtWorkspaceWindow::restoreFrame() {
    const auto saved = savedWindowFrame(defaults_, kFrameAutosaveName);
    if (!saved) return;
    QList<QRect> screens;
    // The available area leaves out panels and docks, so the frame is not put back beneath them.
    for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
    view_->setGeometry(restoredWindowFrame(*saved, screens, view_->minimumSize()));
}

void QtWorkspaceWindow::autosaveFrame() {
    // A drag reports every step; the defaults file is rewritten once it rests.
    frameSave_.setSingleShot(true);
    // Starting a running timer begins its 300 ms anew, so a drag leads to one save, 300 ms after
    // its last step.
    frameSave_.setInterval(300);
    QObject::connect(&frameSave_, &QTimer::timeout, this,
                     [this] { saveWindowFrame(defaults_, kFrameAutosaveName, view_->geometry()); });
    for (auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
        QObject::connect(view_.get(), changed, this, [this] {
            // Changes to a hidden window, such as the placement in the constructor, are not saved.
            if (view_->isVisible()) frameSave_.start();
        });
    }
    // Closed, it keeps the frame it has, even one whose change has not been reported yet.
    QObject::connect(view_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) return;
        // The pending save is dropped because the next line writes the same geometry at once.
        frameSave_.stop();
        saveWindowFrame(defaults_, kFrameAutosaveName, view_->geometry());
    });
}

void QtWorkspaceWindow::flushFrame() {
    // An idle timer means that no reported change is waiting to be saved.
    if (!frameSave_.isActive()) return;
    frameSave_.stop();
    saveWindowFrame(defaults_, kFrameAutosaveName, view_->geometry());
}

// The history and the statistics are made first, since the dashboard model is given both by
// reference; they have to stay alive as long as it does.
void QtWorkspaceWindow::makeDashboard(AppController& controller, WorkspaceNavigation& navigation) {
    history_ = std::make_unique<workspace::WorkspaceHistoryModel>(
        controller.history(),
        workspace::WorkspaceHistoryModel::Services{
            .learn = [&controller](const std::string& original, const std::string& edited,
                                   bool latest) { return controller.learnFromEdit(original, edited, latest); },
            .unlearn = [&controller](const LearningCandidate& candidate) { controller.unlearn(candidate); },
            .clock = controller.clock(),
            .scheduler = controller.scheduler(),
            .pasteboard = controller.pasteboard()});
    stats_ = std::make_unique<workspace::DashboardStats>(controller.usage(), LocalCalendar::current(),
                                                         [&controller] { return controller.clock().wallNow(); });
    dashboard_ = std::make_unique<workspace::WorkspaceDashboardModel>(
        *history_, *stats_, controller.history(), controller.usage(),
        workspace::WorkspaceDashboardModel::Actions{
            .cancel = [&controller] { controller.cancel(); },
            .clearLastError = [&controller] { controller.setLastError(std::nullopt); },
            .openInsights = [&navigation] { navigation.setSettingsPane(SettingsPane::insights); }});
    // Whichever signal fires, all four values are handed over again. The connections hold copies
    // of this lambda that outlive the method, which works because the captured reference leads to
    // the controller itself and not to the parameter.
    const auto push = [this, &controller] {
        dashboard_->setDictationState(controller.state());
        dashboard_->setOffline(controller.isOffline());
        dashboard_->setLastError(controller.lastError());
        dashboard_->setHotkeyTitle(std::string(title(controller.settings().hotkey())));
    };
    // The first call fills the dashboard with the present state before any signal arrives.
    push();
    connect(&controller, &AppController::stateChanged, this, push);
    connect(&controller, &AppController::isOfflineChanged, this, push);
    connect(&controller, &AppController::lastErrorChanged, this, push);
    connect(&controller.settings(), &AppSettings::hotkeyChanged, this, push);
}

void QtWorkspaceWindow::pushAccount() {
    // Being signed in and having a snapshot are passed separately: until a snapshot is there, the
    // name and the picture are empty, while the e-mail address comes from the session.
    const auto& snapshot = account_.snapshot();
    shell_->setAccount({.signedIn = account_.phase().isSignedIn(),
                        .snapshotLoaded = snapshot.has_value(),
                        .snapshotDisplayName = snapshot ? snapshot->displayName : std::nullopt,
                        .sessionEmail = account_.sessionEmail(),
                        .avatarURL = snapshot ? snapshot->avatarURL : std::nullopt});
}

}  // namespace velmar
