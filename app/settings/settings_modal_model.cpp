/*
 * Turns the controller's settings and account and the navigation's open pane into the values the
 * settings modal's view reads. Setting either object makes follow() rebuild the connections, and
 * later changes reach the view as shownChanged, on which it rereads the pane, headings, groups and
 * source. Only the last open pane and the tap count are kept here; the getters compute the rest
 * anew. Commands run the other way: they write to the navigation or the settings, whose own
 * signals then bring the result back.
 */
#include "app/settings/settings_modal_model.h"

#include <QFile>
#include <QCoreApplication>
#include <QVariantMap>

#include "app/account/account_controller.h"
#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/settings_qml_types.h"
#include "app/support/qt_text.h"
#include "app/workspace/workspace_navigation.h"

namespace velmar::settings {

SettingsModalModel::SettingsModalModel(QObject* parent) : QObject(parent) {}

QObject* SettingsModalModel::controllerObject() const { return controller_.data(); }

void SettingsModalModel::setController(QObject* controller) {
    // An object of another type casts to null, so it clears the controller instead of leaving the
    // old one in place.
    auto* cast = qobject_cast<AppController*>(controller);
    if (cast == controller_) return;
    controller_ = cast;
    follow();
    emit controllerChanged();
    emit shownChanged();
}

QObject* SettingsModalModel::navigationObject() const { return navigation_.data(); }

void SettingsModalModel::setNavigation(QObject* navigation) {
    auto* cast = qobject_cast<WorkspaceNavigation*>(navigation);
    if (cast == navigation_) return;
    navigation_ = cast;
    // A pane that is open already sends no change signal, so it is taken over here; without it,
    // closing at once would lose the pane.
    lastOpen_ = cast ? cast->settingsPane() : std::nullopt;
    follow();
    emit navigationChanged();
    emit shownChanged();
}

AccountController* SettingsModalModel::account() const {
    // Tests run the controller over a fake account, which lists nobody as a developer.
    return controller_ ? dynamic_cast<AccountController*>(&controller_->account()) : nullptr;
}

void SettingsModalModel::follow() {
    // Both sources are connected anew below. Kept connections would let a replaced object go on
    // signalling and make the unchanged one signal twice.
    for (const auto& connection : followed_) disconnect(connection);
    followed_.clear();
    if (controller_) {
        followed_.append(connect(&controller_->settings(), &AppSettings::developerModeChanged, this,
                                 &SettingsModalModel::shownChanged));
        if (AccountController* account = this->account()) {
            followed_.append(connect(account, &AccountController::phaseChanged, this, &SettingsModalModel::shownChanged));
            followed_.append(
                connect(account, &AccountController::sessionChanged, this, &SettingsModalModel::shownChanged));
        }
    }
    if (navigation_) {
        followed_.append(connect(navigation_, &WorkspaceNavigation::settingsPaneChanged, this, [this] {
            // Closed, the modal forgets an unfinished count, also while it still fades out.
            if (const auto open = navigation_->settingsPane()) {
                lastOpen_ = open;
            } else {
                // Read before the reset, so the signal goes out only if the count really changes.
                const bool counted = gesture_.taps() != 0;
                gesture_.reset();
                if (counted) emit versionTapsChanged();
            }
            emit shownChanged();
        }));
    }
}

bool SettingsModalModel::showsDeveloper() const {
    if (!controller_) return false;
    if (controller_->settings().developerMode()) return true;
    const AccountController* account = this->account();
    return account && account->isDeveloperEmail(account->sessionEmail());
}

SettingsPane SettingsModalModel::selected() const {
    const auto open = navigation_ ? navigation_->settingsPane() : std::nullopt;
    // The open pane comes first, then the last one open. The developer flag can turn the result
    // into another pane while the navigation's request stays as it is.
    return settings::selectedPane(open ? open : lastOpen_, showsDeveloper());
}

QString SettingsModalModel::selectedPaneName() const { return toQString(rawValue(selected())); }
QString SettingsModalModel::title() const { return toQString(settings::title(selected())); }
QString SettingsModalModel::subtitle() const { return toQString(settings::subtitle(selected())); }

QUrl SettingsModalModel::paneSource() const {
    // A pane whose view is not part of this build leaves the content empty.
    const QString resource = paneViewResource(selected());
    if (resource.isEmpty() || !QFile::exists(resource)) return {};
    registerSettingsQmlTypes();
    // A resource path starts with a colon, so ":/x.qml" becomes "qrc:/x.qml".
    return QUrl(QStringLiteral("qrc") + resource);
}

QVariantList SettingsModalModel::groups() const {
    QVariantList list;
    for (const auto& group : sidebarGroups(showsDeveloper())) {
        QVariantList panes;
        for (const SettingsPane pane : group.panes) {
            panes.append(QVariantMap{{"id", toQString(rawValue(pane))},
                                     {"title", toQString(settings::title(pane))},
                                     {"symbol", toQString(settings::symbol(pane))}});
        }
        list.append(QVariantMap{{"name", toQString(group.name)}, {"panes", panes}});
    }
    return list;
}

QString SettingsModalModel::versionText() const {
    // The application's version stands for the bundle's short version string.
    return toQString(settings::versionText(QCoreApplication::applicationVersion().toStdString()));
}

void SettingsModalModel::select(const QString& pane) {
    const auto parsed = settingsPaneFromRawValue(pane.toStdString());
    // An unknown name changes nothing. lastOpen_ is not set here; it follows through
    // settingsPaneChanged.
    if (parsed && navigation_) navigation_->setSettingsPane(*parsed);
}

void SettingsModalModel::close() {
    if (navigation_) navigation_->setSettingsPane(std::nullopt);
}

void SettingsModalModel::versionClicked(int modifiers) {
    if (!controller_) return;
    const int before = gesture_.taps();
    const bool unlocked = gesture_.tap((modifiers & Qt::AltModifier) != 0, controller_->clock().uptime());
    if (unlocked) {
        // The mode goes on before the pane opens. The other way round, the pane's signal would
        // find the developer pane still hidden and show another for a moment.
        controller_->settings().setDeveloperMode(true);
        if (navigation_) navigation_->setSettingsPane(SettingsPane::developer);
    }
    // Comparing the counts covers each outcome: the fifth tap goes from 4 to 0 and signals, a
    // plain click at 0 does not.
    if (gesture_.taps() != before) emit versionTapsChanged();
}

}  // namespace velmar::settings
