/*
 * Turns the account controller's current state into plain values for QML. setController chooses
 * the objects to follow, and their signals are all passed on as the single changed signal, on
 * which QML reads the properties again. The getters ask the controller afresh at each read, so
 * there is no copy to keep in step. Those built on the account go through accountController and
 * fall back to an empty value or false when it gives null.
 */
#include "app/settings/account_pane_model.h"

#include <chrono>

#include <QFile>
#include <QVariantMap>

#include "app/account/account_controller.h"
#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/rules/account_page_rules.h"
#include "app/settings/settings_qml_types.h"
#include "app/support/qt_text.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::settings {

AccountPaneModel::AccountPaneModel(QObject* parent) : QObject(parent) {}

QObject* AccountPaneModel::controllerObject() const { return controller_.data(); }

// Null without a controller as well as over another kind of account, so callers check the result.
// controller_ is a QPointer and becomes null by itself when the AppController is destroyed.
AccountController* AccountPaneModel::accountController() const {
    // Tests may run the controller over a fake account, which this page cannot show.
    return controller_ ? dynamic_cast<AccountController*>(&controller_->account()) : nullptr;
}

void AccountPaneModel::setController(QObject* object) {
    // The cast gives null for a null object or one of another type, so either of them detaches the
    // page.
    auto* controller = qobject_cast<AppController*>(object);
    if (controller == controller_) return;
    // watching_ is the context object of the connections below, so deleting it cuts them all at
    // once; otherwise the previous controller would go on triggering changed.
    delete watching_;
    watching_ = nullptr;
    delete avatar_;
    avatar_ = nullptr;
    // Has to be stored before accountController is called below, since that reads it.
    controller_ = controller;
    if (controller) {
        watching_ = new QObject(this);
        const auto follow = [this] { emit changed(); };
        // The settings are followed too, because developer and required depend on them and not on
        // the account alone.
        connect(&controller->settings(), &AppSettings::developerModeChanged, watching_, follow);
        connect(&controller->settings(), &AppSettings::credentialModeChanged, watching_, follow);
        if (AccountController* account = accountController()) {
            connect(account, &AccountController::phaseChanged, watching_, follow);
            connect(account, &AccountController::sessionChanged, watching_, follow);
            connect(account, &AccountController::snapshotChanged, watching_, follow);
            connect(account, &AccountController::busyChanged, watching_, follow);
            connect(account, &AccountController::errorChanged, watching_, follow);
            connect(account, &AccountController::noticeChanged, watching_, follow);
            avatar_ = new AccountAvatarModel(*account, this);
        }
    }
    // Emitted last, when the connections and the avatar are in place, so that a handler reading
    // back sees the new state. The first signal covers the account and avatar objects, the second
    // the values.
    emit controllerChanged();
    emit changed();
}

QObject* AccountPaneModel::accountObject() const { return accountController(); }
QObject* AccountPaneModel::avatar() const { return avatar_; }

QUrl AccountPaneModel::signInFormSource() const {
    // Looked up among the compiled-in resources, so a build without the form yields an empty URL
    // instead of an address that cannot be loaded.
    if (!QFile::exists(QStringLiteral(":/qt/qml/Velmar/Settings/SignInForm.qml"))) return {};
    return settingsComponentUrl("SignInForm.qml");
}

QString AccountPaneModel::phase() const {
    const AccountController* account = accountController();
    if (!account) return {};
    // There is no default branch, so a compiler can warn when a new kind is left out; the return
    // after the switch covers a value outside the list.
    switch (account->phase().kind) {
        case AccountPhase::Kind::unconfigured: return QStringLiteral("unconfigured");
        case AccountPhase::Kind::codeSent: return QStringLiteral("codeSent");
        case AccountPhase::Kind::signedOut: return QStringLiteral("signedOut");
        case AccountPhase::Kind::signedIn: return QStringLiteral("signedIn");
    }
    return {};
}

bool AccountPaneModel::developer() const {
    if (!controller_) return false;
    // The setting is enough by itself, even when there is no account controller to ask for an
    // email.
    if (controller_->settings().developerMode()) return true;
    const AccountController* account = accountController();
    return account && account->isDeveloperEmail(account->sessionEmail());
}

bool AccountPaneModel::required() const {
    const AccountController* account = accountController();
    // controller_ needs no check of its own: a non-null account is only ever reached through it.
    return account && controller_->settings().credentialMode() == CredentialMode::account &&
           !account->phase().isSignedIn();
}

QString AccountPaneModel::unavailableMessage() const {
    const AccountController* account = accountController();
    // The phase's detail is passed on in this one phase; in the others it is withheld.
    if (!account || account->phase().kind != AccountPhase::Kind::unconfigured) return {};
    return toQString(account->phase().detail);
}

bool AccountPaneModel::hasSnapshot() const {
    const AccountController* account = accountController();
    return account && account->snapshot().has_value();
}

// The title, the subtitle and its email flag come from the same profileLines call on the same
// input, so they agree with each other. A session email without a snapshot still gives an empty
// title.
QString AccountPaneModel::profileTitle() const {
    const AccountController* account = accountController();
    if (!account || !account->snapshot()) return {};
    return toQString(account::profileLines(account->snapshot()->displayName, account->sessionEmail()).title);
}

QString AccountPaneModel::profileSubtitle() const {
    const AccountController* account = accountController();
    if (!account || !account->snapshot()) return {};
    return toQString(account::profileLines(account->snapshot()->displayName, account->sessionEmail()).subtitle);
}

bool AccountPaneModel::profileSubtitleIsEmail() const {
    const AccountController* account = accountController();
    if (!account || !account->snapshot()) return false;
    return account::profileLines(account->snapshot()->displayName, account->sessionEmail()).subtitleIsEmail;
}

QVariantList AccountPaneModel::devices() const {
    AccountController* account = accountController();
    if (!account) return {};
    // The relative times are taken afresh at every redraw, on the controller's clock.
    const auto rows =
        account::deviceRows(account->snapshot(), account->currentDeviceID(), controller_->clock().wallNow());
    QVariantList list;
    for (const auto& row : rows) {
        // Looked up by id in the snapshot, apart from the row's display title; it stays empty when
        // no device matches.
        QString name;
        if (account->snapshot()) {
            for (const auto& device : account->snapshot()->devices)
                if (device.id == row.id) name = toQString(device.name);
        }
        list.append(QVariantMap{{"id", toQString(row.id)},
                                {"symbol", toQString(row.symbol)},
                                {"title", toQString(row.title)},
                                {"subtitle", toQString(row.subtitle)},
                                {"divider", row.divider},
                                {"removable", row.removable},
                                {"name", name}});
    }
    return list;
}

bool AccountPaneModel::busy() const {
    const AccountController* account = accountController();
    return account && account->busy();
}

QVariant AccountPaneModel::notice() const {
    const AccountController* account = accountController();
    // An invalid QVariant arrives in QML as undefined.
    return account ? toQVariant(account->notice()) : QVariant();
}

QVariant AccountPaneModel::error() const {
    const AccountController* account = accountController();
    return account ? toQVariant(account->error()) : QVariant();
}

QString AccountPaneModel::removalTitle(const QVariant& name) const {
    // QML's undefined arrives as an invalid QVariant and its null as a null one; both mean no
    // name, while other values are passed on in their string form.
    const bool none = !name.isValid() || name.isNull();
    return toQString(account::removalTitle(none ? std::nullopt : std::optional(name.toString().toStdString())));
}

void AccountPaneModel::removeDevice(const QString& id) {
    // Without an account controller this does nothing. No signal is emitted here: the page follows
    // once the controller announces its own change.
    if (AccountController* account = accountController()) account->removeDevice(id.toStdString());
}

}  // namespace velmar::settings
