/*
 * Connects the card in QML to the controller: changes in the permissions or the hotkey arrive as
 * signals, and the card's properties are worked out again from the current flags when they are
 * read. Only the help section has state of its own, which row presses, the disclosure and the
 * arrival of the last permission change. Button presses go the other way, to the permission
 * manager, the hotkey or a restart. Following a controller and letting it go are paired, so that
 * one controller at most drives the card.
 */
#include "app/settings/permission_status_model.h"

#include <QCoreApplication>
#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/controller/permission_manager.h"
#include "app/support/qt_text.h"

namespace velmar {

PermissionStatusModel::PermissionStatusModel(QObject* parent)
    : QObject(parent),
      relauncher_([] { return relaunchApplication(); }),
      quit_([] { QCoreApplication::quit(); }) {}

PermissionStatusModel::~PermissionStatusModel() { unfollow(); }

QObject* PermissionStatusModel::controllerObject() const { return controller_.data(); }

void PermissionStatusModel::setController(QObject* controller) {
    // The cast gives null for null and for any other type, so both leave the card without a
    // controller.
    AppController* next = qobject_cast<AppController*>(controller);
    // Assigning the same controller again must not connect its signals a second time.
    if (next == controller_) return;
    // Has to come before the pointer changes; otherwise the previous controller's signals would go
    // on redrawing this card and changing its help state.
    unfollow();
    controller_ = next;
    follow();
    emit controllerChanged();
    emit cardChanged();
}

void PermissionStatusModel::follow() {
    if (!controller_) return;
    PermissionManager& permissions = controller_->permissions();
    // The state at the card's first appearance changes nothing; only a later flip does.
    lastAllGranted_ = permissions.allGranted();
    const auto redraw = [this] { emit cardChanged(); };
    for (auto changed : {&PermissionManager::microphoneChanged, &PermissionManager::accessibilityChanged,
                         &PermissionManager::inputMonitoringChanged}) {
        connections_.push_back(connect(&permissions, changed, this, redraw));
    }
    connections_.push_back(connect(&permissions, &PermissionManager::allGrantedChanged, this, [this] {
        // The help state is settled before the redraw, so the view does not draw the new rows with
        // the old help section.
        onAllGrantedChanged();
        emit cardChanged();
    }));
    connections_.push_back(connect(controller_.data(), &AppController::hotkeyActiveChanged, this, redraw));
}

void PermissionStatusModel::unfollow() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
}

void PermissionStatusModel::onAllGrantedChanged() {
    const bool now = controller_ && controller_->permissions().allGranted();
    const PermissionHelpState before = state_;
    // Needs the previous value, so lastAllGranted_ is updated only afterwards. From false to true
    // clears both flags; from true to false leaves them alone.
    state_.allGrantedChanged(lastAllGranted_, now);
    lastAllGranted_ = now;
    // With no button pressed and the help collapsed, the flags stay equal and no signal goes out.
    if (before.attempted != state_.attempted || before.help != state_.help) emit helpStateChanged();
}

void PermissionStatusModel::setHotkeyTitle(const QString& title) {
    if (title == hotkeyTitle_) return;
    hotkeyTitle_ = title;
    emit cardChanged();
}

PermissionFlags PermissionStatusModel::flags() const {
    // All flags false gives a card with the three permission rows and no hotkey row.
    if (!controller_) return {};
    const PermissionManager& permissions = controller_->permissions();
    // Filled by position, and all four are bool, so a swapped pair would compile and show the
    // wrong row. Keep the order of PermissionFlags.
    return {permissions.microphone(), permissions.accessibility(), permissions.inputMonitoring(),
            controller_->hotkeyActive()};
}

// Built anew for each property read. Nothing is cached, so emitting cardChanged is enough to bring
// every card property up to date.
PermissionCard PermissionStatusModel::card() const { return permissionCard(flags(), hotkeyTitle_.toStdString()); }

QString PermissionStatusModel::title() const { return QString::fromStdString(card().title); }
QString PermissionStatusModel::subtitle() const { return QString::fromStdString(card().subtitle); }

QVariantList PermissionStatusModel::rows() const {
    QVariantList rows;
    // Binding the loop to a member of the temporary card keeps the whole card alive until the loop
    // ends.
    for (const PermissionRow& row : card().rows) {
        rows.append(QVariantMap{{"kind", toQString(rowKey(row.kind))},
                                {"symbol", toQString(row.symbol)},
                                {"title", toQString(row.title)},
                                {"explanation", toQString(row.explanation)},
                                {"button", toQString(row.button)}});
    }
    return rows;
}

void PermissionStatusModel::setHelp(bool expanded) {
    // Without this check, a binding that writes the same value back would raise the signal again.
    if (expanded == state_.help) return;
    state_.help = expanded;
    emit helpStateChanged();
}

QString PermissionStatusModel::helpLabel() const { return toQString(kPermissionHelpLabel); }
QString PermissionStatusModel::helpText() const { return toQString(kPermissionHelpText); }
QString PermissionStatusModel::recheckButton() const { return toQString(kPermissionRecheckButton); }
QString PermissionStatusModel::restartButton() const { return toQString(kPermissionRestartButton); }

void PermissionStatusModel::pressRow(const QString& kind) {
    const std::optional<PermissionRowKind> row = rowKindFromKey(kind.toStdString());
    // An unknown key leaves before any state changes, so it does not open the help either.
    if (!row) return;
    if (!state_.attempted) {
        // Set before the request: if a request granted the last permission at once, the change
        // handler could still clear the flag. Set afterwards, the help would stay open with
        // nothing missing.
        state_.rowButtonPressed();
        emit helpStateChanged();
    }
    if (!controller_) return;
    PermissionManager& permissions = controller_->permissions();
    switch (*row) {
        case PermissionRowKind::microphone: permissions.requestMicrophone(); break;
        case PermissionRowKind::accessibility: permissions.requestAccessibility(); break;
        case PermissionRowKind::inputMonitoring:
            // X11 has no listen-event prompt to raise: XInput2 either serves raw key events or it
            // does not, so only the privacy page is asked for.
            permissions.openPrivacyPane("ListenEvent");
            break;
        case PermissionRowKind::hotkey: relaunch(); break;
    }
}

void PermissionStatusModel::recheck() {
    if (!controller_) return;
    controller_->permissions().refresh();
    // Runs after the refresh, so the hotkey is tried against permissions that have just been read.
    controller_->refreshHotkey();
}

void PermissionStatusModel::relaunch() {
    // The restart is arranged before anything shuts down, so on failure the program keeps its
    // controller and hotkey.
    const RelaunchOutcome outcome = relauncher_();
    if (outcome.error) {
        if (controller_) controller_->setLastError(*outcome.error);
        return;
    }
    // The controller ends its work, including the hotkey, before the event loop is asked to quit.
    if (controller_) controller_->terminate();
    quit_();
}

}  // namespace velmar
