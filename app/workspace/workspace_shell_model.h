#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "app/stores/user_defaults.h"
#include "app/workspace/rules/workspace_shell_rules.h"
#include "app/workspace/workspace_navigation.h"
#include "app/workspace/design/design_qml_objects.h"
#include "core/policies/dictation_state_machine.h"

namespace velmar {

class AppSettings;

// What the shell shows of the account.
struct WorkspaceAccountState {
    bool signedIn = false;
    bool snapshotLoaded = false;
    std::optional<std::string> snapshotDisplayName = std::nullopt;
    std::optional<std::string> sessionEmail = std::nullopt;
    std::optional<std::string> avatarURL = std::nullopt;
    bool operator==(const WorkspaceAccountState&) const = default;
};

// The workspace window's root state for its views: the gate, the route and the settings modal,
// the header's status and the profile popover. Reads the navigation and the settings itself; the
// controller's and the account's values are handed in as they change. Main thread.
class WorkspaceShellModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString content READ content NOTIFY gateChanged)
    Q_PROPERTY(int route READ route NOTIFY routeChanged)
    Q_PROPERTY(bool modalShown READ modalShown NOTIFY settingsPaneChanged)
    Q_PROPERTY(QString settingsPane READ settingsPaneName NOTIFY settingsPaneChanged)
    Q_PROPERTY(QVariantList routes READ routes CONSTANT)
    // By route, the address of the page's view in the library module; empty for the overview
    // (the window's own) and for a page that is not part of this build.
    Q_PROPERTY(QStringList pageFiles READ pageFiles CONSTANT)
    Q_PROPERTY(QString headingTitle READ headingTitle NOTIFY headingChanged)
    Q_PROPERTY(QString headingSubtitle READ headingSubtitle NOTIFY routeChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY headingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY statusChanged)
    Q_PROPERTY(QString hotkeyTitle READ hotkeyTitle NOTIFY hotkeyChanged)
    Q_PROPERTY(QString profileName READ profileName NOTIFY profileNameChanged)
    Q_PROPERTY(bool profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString profileTooltip READ profileTooltip NOTIFY accountChanged)
    Q_PROPERTY(QString identityName READ identityName NOTIFY accountChanged)
    Q_PROPERTY(bool hasIdentityDetail READ hasIdentityDetail NOTIFY accountChanged)
    Q_PROPERTY(QString identityDetail READ identityDetail NOTIFY accountChanged)
    // The header's and the popover's avatar (an AccountAvatarModel).
    Q_PROPERTY(QObject* avatar READ avatar CONSTANT)

public:
    // What the popover asks of the account controller.
    struct AccountActions {
        std::function<void(const std::string&)> updateNickname;
        std::function<void()> signOut;
    };

    WorkspaceShellModel(WorkspaceNavigation& navigation, AppSettings& settings, UserDefaults& defaults,
                        AccountActions actions, QObject* parent = nullptr);

    // From the controller and the account controller.
    void setDictationState(DictationState state);
    void setHotkeyActive(bool active);
    void setPermissionsGranted(bool granted);
    void setAccount(WorkspaceAccountState account);
    // Whether this user has dictated in an earlier run (history on disk). Here every permission
    // is usually granted at the very first start, so that alone cannot tell an existing user.
    void setReturningUser(bool returning) { returningUser_ = returning; }

    // The view came on screen: the account gate, then the one-time exemption of existing users.
    Q_INVOKABLE void appeared();

    QString content() const;
    int route() const { return navigation_.routeIndex(); }
    bool modalShown() const { return navigation_.settingsPane().has_value(); }
    QString settingsPaneName() const;
    QVariantList routes() const;
    QStringList pageFiles() const;
    QString headingTitle() const;
    QString headingSubtitle() const;
    QString displayName() const;
    bool busy() const { return isBusy(state_); }
    QString statusLabel() const;
    QString hotkeyTitle() const;
    QString profileName() const;
    bool profile() const { return profile_; }
    void setProfile(bool open);
    bool signedIn() const { return account_.signedIn; }
    QObject* avatar() const { return avatar_; }
    QString profileTooltip() const;
    QString identityName() const;
    bool hasIdentityDetail() const;
    QString identityDetail() const;

    bool accountRequired() const;
    bool onboardingFinished() const;
    bool onboardingMigrated() const;

    // The settings modal's frame in an area of that size.
    Q_INVOKABLE QSizeF modalSize(double width, double height) const;

    // Sidebar.
    Q_INVOKABLE void selectRoute(int index);
    Q_INVOKABLE void toggleSettings();
    // Escape or a click on the dimming layer.
    Q_INVOKABLE void closeModal();
    // The overview's statistics.
    Q_INVOKABLE void openInsights();
    // The onboarding's end.
    Q_INVOKABLE void finishOnboarding();

    // Header and popover.
    Q_INVOKABLE void toggleProfile();
    // Each edit of the name field, while it has focus.
    Q_INVOKABLE void sanitizeProfileName(const QString& value);
    // The field lost focus: the full nickname rule.
    Q_INVOKABLE void commitProfileName();
    Q_INVOKABLE void submitNickname();
    Q_INVOKABLE void openAccountPane();
    // The way in for a build without an account service: dictation with a developer key, whose
    // field is on the developer pane, opened at once.
    Q_INVOKABLE void openDeveloperKeySettings();
    Q_INVOKABLE void signOutFromProfile();
    Q_INVOKABLE void finishProfile();

signals:
    void gateChanged();
    void routeChanged();
    void settingsPaneChanged();
    void headingChanged();
    void statusChanged();
    void hotkeyChanged();
    void profileNameChanged();
    void profileChanged();
    void accountChanged();

private:
    workspace::GateInputs gate() const;
    void gateInputsChanged(bool accountGateToo);
    void enforceAccountGate();

    WorkspaceNavigation& navigation_;
    AppSettings& settings_;
    UserDefaults& defaults_;
    AccountActions actions_;
    DictationState state_ = DictationState::idle;
    bool hotkeyActive_ = false;
    bool permissionsGranted_ = false;
    bool returningUser_ = false;
    WorkspaceAccountState account_;
    AccountAvatarModel* avatar_ = new AccountAvatarModel(this);
    bool profile_ = false;
    bool wasReady_ = false;
    bool onScreen_ = false;
};

}  // namespace velmar
