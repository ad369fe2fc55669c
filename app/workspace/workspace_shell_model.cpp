/*
 * Gathers what the workspace window shows from the navigation, the settings, the stored flags and
 * the values handed in by setters, and tells the views about changes through Qt signals. The
 * getters compute their answers when read, largely through the rule functions of the workspace
 * namespace, so a change has to emit the signals its readers listen to. Changes of the hotkey, the
 * permissions, the account and the credential mode, and the end of the onboarding, meet in
 * gateInputsChanged, which can close a pane, move the route and then announce the gate. Setters
 * may run before the view shows; appeared() marks the point from which becoming ready moves the
 * page.
 */
#include "app/workspace/workspace_shell_model.h"

#include <QFile>
#include <QVariantMap>

#include "app/settings/app_settings.h"
#include "app/support/qt_text.h"
#include "core/account/leaderboard.h"

namespace velmar {

namespace {

constexpr const char* kOnboardingFinished = "onboardingFinished";
constexpr const char* kOnboardingMigrated = "onboardingMigrated";

// A missing key and a value of another type both read as false, so a stored number 1 does not
// count as set. The type check has to come before get<bool>(), which throws on a JSON value that
// is not a boolean.
bool storedFlag(const UserDefaults& defaults, const char* key) {
    const auto value = defaults.value(key);
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

WorkspaceShellModel::WorkspaceShellModel(WorkspaceNavigation& navigation, AppSettings& settings,
                                         UserDefaults& defaults, AccountActions actions, QObject* parent)
    : QObject(parent), navigation_(navigation), settings_(settings), defaults_(defaults), actions_(std::move(actions)) {
    // The heading's title depends on the route as well as on the name, so a change of page has to
    // announce both.
    connect(&navigation_, &WorkspaceNavigation::routeChanged, this, [this] {
        emit routeChanged();
        emit headingChanged();
    });
    connect(&navigation_, &WorkspaceNavigation::settingsPaneChanged, this, &WorkspaceShellModel::settingsPaneChanged);
    connect(&settings_, &AppSettings::profileNameChanged, this, [this] {
        emit profileNameChanged();
        emit headingChanged();
    });
    connect(&settings_, &AppSettings::hotkeyChanged, this, &WorkspaceShellModel::hotkeyChanged);
    // A new credential mode can start to require an account, so this path asks for the account
    // gate too, which may close the open pane.
    connect(&settings_, &AppSettings::credentialModeChanged, this, [this] { gateInputsChanged(true); });
    // The starting point for gateInputsChanged, which moves the page only on a step from not ready
    // to ready.
    wasReady_ = workspace::workspaceReady(gate());
}

// Built anew on each call, so the rules see the settings and the stored flags as they are now. The
// designated initialisers have to follow the field order of GateInputs.
workspace::GateInputs WorkspaceShellModel::gate() const {
    return {.accountCredentialMode = settings_.credentialMode() == CredentialMode::account,
            .signedIn = account_.signedIn,
            .permissionsGranted = permissionsGranted_,
            .hotkeyActive = hotkeyActive_,
            .onboardingFinished = onboardingFinished()};
}

bool WorkspaceShellModel::accountRequired() const { return workspace::accountRequired(gate()); }
bool WorkspaceShellModel::onboardingFinished() const { return storedFlag(defaults_, kOnboardingFinished); }
bool WorkspaceShellModel::onboardingMigrated() const { return storedFlag(defaults_, kOnboardingMigrated); }

// The flag is true for the two changes that bear on whether an account is needed: the credential
// mode and the account itself. That gate runs first, because a pane it closes no longer holds back
// the return to the overview below.
void WorkspaceShellModel::gateInputsChanged(bool accountGateToo) {
    if (accountGateToo) enforceAccountGate();
    const bool ready = workspace::workspaceReady(gate());
    // Only the change to ready returns to the overview, and never under an open pane. The values
    // the window hands in before its view is first on screen are no change: the page it was
    // opened at stays.
    if (onScreen_ && ready && !wasReady_ && !navigation_.settingsPane()) {
        navigation_.setRoute(WorkspaceRoute::overview);
    }
    // Kept even when the page did not move, so a step to ready under an open pane is used up:
    // closing that pane later does not jump to the overview.
    wasReady_ = ready;
    // Emitted even when readiness stayed the same, because content() has three answers and
    // readiness only two.
    emit gateChanged();
}

void WorkspaceShellModel::enforceAccountGate() {
    navigation_.setSettingsPane(workspace::gatedSettings(accountRequired(), navigation_.settingsPane()));
}

void WorkspaceShellModel::setDictationState(DictationState state) {
    if (state == state_) return;
    state_ = state;
    emit statusChanged();
}

void WorkspaceShellModel::setHotkeyActive(bool active) {
    // A repeated value ends here, so reporting the same state again neither runs the gate nor
    // makes the views read it again.
    if (active == hotkeyActive_) return;
    hotkeyActive_ = active;
    gateInputsChanged(false);
}

void WorkspaceShellModel::setPermissionsGranted(bool granted) {
    if (granted == permissionsGranted_) return;
    permissionsGranted_ = granted;
    gateInputsChanged(false);
}

void WorkspaceShellModel::setAccount(WorkspaceAccountState account) {
    account_ = std::move(account);
    const auto text = [](const std::optional<std::string>& value) -> std::optional<QString> {
        if (!value) return std::nullopt;
        return QString::fromStdString(*value);
    };
    // Name and picture pass only once the snapshot has loaded, while the session's e-mail passes
    // regardless. A missing value stays nullopt instead of becoming an empty string.
    avatar_->setAccount({.signedIn = account_.signedIn,
                         .displayName = account_.snapshotLoaded ? text(account_.snapshotDisplayName) : std::nullopt,
                         .avatarURL = account_.snapshotLoaded ? text(account_.avatarURL) : std::nullopt,
                         .email = text(account_.sessionEmail)});
    emit accountChanged();
    emit headingChanged();
    // The gate runs on every phase the account publishes.
    gateInputsChanged(true);
}

void WorkspaceShellModel::appeared() {
    // From here on a step to ready moves the page. Readiness reached earlier is already in
    // wasReady_ and does not count, but one that the exemption below brings about does.
    onScreen_ = true;
    enforceAccountGate();
    if (!onboardingMigrated()) {
        // Written whether or not the exemption applies, so the first showing settles the question
        // for good. The permissions and the returning user have to be handed in before that first
        // call.
        defaults_.setValue(kOnboardingMigrated, true);
        if (permissionsGranted_ && returningUser_) defaults_.setValue(kOnboardingFinished, true);
    }
    gateInputsChanged(false);
}

QString WorkspaceShellModel::content() const {
    switch (workspace::shellContent(gate())) {
        case workspace::ShellContent::signIn: return QStringLiteral("signIn");
        case workspace::ShellContent::onboarding: return QStringLiteral("onboarding");
        case workspace::ShellContent::workspace: return QStringLiteral("workspace");
    }
    return {};
}

QString WorkspaceShellModel::settingsPaneName() const {
    const auto& pane = navigation_.settingsPane();
    return pane ? toQString(rawValue(*pane)) : QString();
}

// Lists the routes in the order of kRoutes, so a row's position is the index that selectRoute
// takes.
QVariantList WorkspaceShellModel::routes() const {
    QVariantList list;
    for (const WorkspaceRoute route : workspace::kRoutes) {
        list.append(QVariantMap{{"title", toQString(workspace::routeTitle(route))},
                                {"symbol", toQString(workspace::routeSymbol(route))},
                                {"id", toQString(rawValue(route))}});
    }
    return list;
}

// Keeps one entry per route, empty ones included, so that the positions match those of routes().
QStringList WorkspaceShellModel::pageFiles() const {
    QStringList files;
    for (const WorkspaceRoute route : workspace::kRoutes) {
        const char* file = route == WorkspaceRoute::dictionary ? "WorkspaceDictionary.qml"
                           : route == WorkspaceRoute::styles   ? "WorkspaceStyles.qml"
                           : route == WorkspaceRoute::snippets ? "WorkspaceSnippets.qml"
                                                               : nullptr;
        const QString resource = file ? QStringLiteral(":/qt/qml/Velmar/Library/") + QString::fromUtf8(file) : QString();
        // QFile takes a resource path that starts with a colon, QML an address that starts with
        // qrc. Putting "qrc" in front turns ":/qt/qml/Velmar/Library/WorkspaceStyles.qml" into the
        // second form.
        files.append(!resource.isEmpty() && QFile::exists(resource) ? QStringLiteral("qrc") + resource : QString());
    }
    return files;
}

// The account's name is offered only from a loaded snapshot. It steps in when the profile name is
// blank: three spaces and a snapshot name "Petr" give "Petr".
QString WorkspaceShellModel::displayName() const {
    return toQString(workspace::displayName(settings_.profileName(),
                                            account_.snapshotLoaded ? account_.snapshotDisplayName : std::nullopt));
}

QString WorkspaceShellModel::headingTitle() const {
    return toQString(workspace::headingTitle(navigation_.route(), displayName().toStdString()));
}

QString WorkspaceShellModel::headingSubtitle() const { return toQString(workspace::routeSubtitle(navigation_.route())); }

QString WorkspaceShellModel::statusLabel() const { return toQString(workspace::statusLabel(state_)); }

QString WorkspaceShellModel::hotkeyTitle() const { return toQString(title(settings_.hotkey())); }

QString WorkspaceShellModel::profileName() const { return toQString(settings_.profileName()); }

// Closing a closed popover emits nothing, so the actions below can call this without asking first.
void WorkspaceShellModel::setProfile(bool open) {
    if (open == profile_) return;
    profile_ = open;
    emit profileChanged();
}

QString WorkspaceShellModel::profileTooltip() const {
    return toQString(workspace::profileTooltip(account_.signedIn, account_.sessionEmail));
}

QString WorkspaceShellModel::identityName() const {
    return toQString(workspace::identityLines(account_.signedIn, account_.snapshotLoaded, account_.snapshotDisplayName,
                                              account_.sessionEmail)
                         .name);
}

// Tells a missing detail apart from an empty one, which identityDetail() gives back as the same
// empty string.
bool WorkspaceShellModel::hasIdentityDetail() const {
    return workspace::identityLines(account_.signedIn, account_.snapshotLoaded, account_.snapshotDisplayName,
                                    account_.sessionEmail)
        .detail.has_value();
}

QString WorkspaceShellModel::identityDetail() const {
    const auto detail = workspace::identityLines(account_.signedIn, account_.snapshotLoaded,
                                                 account_.snapshotDisplayName, account_.sessionEmail)
                            .detail;
    return detail ? toQString(*detail) : QString();
}

QSizeF WorkspaceShellModel::modalSize(double width, double height) const {
    const workspace::Size size = workspace::settingsModalSize({width, height});
    return {size.width, size.height};
}

void WorkspaceShellModel::selectRoute(int index) {
    // An index outside the list is ignored, negative ones included; the cast keeps the comparison
    // signed.
    if (index < 0 || index >= static_cast<int>(std::size(workspace::kRoutes))) return;
    navigation_.setRoute(workspace::kRoutes[index]);
}

// With no pane open this opens the dictation pane; with any pane open it closes it.
void WorkspaceShellModel::toggleSettings() {
    navigation_.setSettingsPane(workspace::toggledSettings(navigation_.settingsPane()));
}

void WorkspaceShellModel::closeModal() { navigation_.setSettingsPane(std::nullopt); }

void WorkspaceShellModel::openInsights() { navigation_.setSettingsPane(SettingsPane::insights); }

void WorkspaceShellModel::finishOnboarding() {
    defaults_.setValue(kOnboardingFinished, true);
    // Set here directly, because gateInputsChanged leaves the route alone under an open pane or
    // while the gate is still not ready. The flag above has to be stored before that call, which
    // reads it through gate().
    navigation_.setRoute(WorkspaceRoute::overview);
    gateInputsChanged(false);
}

void WorkspaceShellModel::toggleProfile() { setProfile(!profile_); }

void WorkspaceShellModel::sanitizeProfileName(const QString& value) {
    const std::string raw = value.toStdString();
    const std::string cleaned = workspace::editingNickname(raw);
    // The first test covers a typed character that the rule drops: with "Jan " stored and "Jan 7"
    // typed, the cleaned text equals the stored name, yet the field still shows the 7, so the name
    // is set all the same.
    if (cleaned != raw || cleaned != settings_.profileName()) settings_.setProfileName(cleaned);
}

// Works on the stored name, not on the field's text, and so relies on sanitizeProfileName having
// stored each edit.
void WorkspaceShellModel::commitProfileName() {
    const std::string cleaned = LeaderboardPolicy::sanitizedNickname(settings_.profileName());
    if (cleaned != settings_.profileName()) settings_.setProfileName(cleaned);
}

void WorkspaceShellModel::submitNickname() {
    commitProfileName();
    // The name is cleaned before it is sent. An action left empty is skipped, since calling an
    // empty std::function throws.
    if (actions_.updateNickname) actions_.updateNickname(settings_.profileName());
}

void WorkspaceShellModel::openAccountPane() {
    setProfile(false);
    navigation_.setSettingsPane(SettingsPane::account);
}

void WorkspaceShellModel::openDeveloperKeySettings() {
    setProfile(false);
    settings_.setDeveloperMode(true);
    // Out of the account mode first: its gate keeps every other pane shut.
    settings_.setCredentialMode(CredentialMode::developerKey);
    // If the mode change makes the gate ready on screen while no pane is open, the route has
    // already gone to the overview when this pane opens.
    navigation_.setSettingsPane(SettingsPane::developer);
}

// Leaves account_ as it is: the signed-out state comes back through setAccount.
void WorkspaceShellModel::signOutFromProfile() {
    setProfile(false);
    if (actions_.signOut) actions_.signOut();
}

void WorkspaceShellModel::finishProfile() {
    submitNickname();
    setProfile(false);
}

}  // namespace velmar
