/*
 * Feeds the privacy pane from the controller's settings, dictionary and account, and passes the
 * pane's actions back to them. No result is stored: each getter asks the current objects and lets
 * the privacy rules choose the text or state. Any followed change emits the single signal changed,
 * on which QML reads the properties again. Without a controller the getters fall back to
 * signed-out, empty or disabled values and the actions do nothing.
 */
#include "app/settings/privacy_pane_model.h"

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/rules/privacy_pane_rules.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/history_store.h"
#include "app/support/qt_text.h"

namespace velmar::settings {

PrivacyPaneModel::PrivacyPaneModel(QObject* parent) : QObject(parent) {}

QObject* PrivacyPaneModel::controllerObject() const {
    return controller_.data();
}

void PrivacyPaneModel::setController(QObject* object) {
    // An object of another type casts to null and so clears the controller.
    auto* controller = qobject_cast<AppController*>(object);
    if (controller == controller_) return;
    // The settings and dictionary connections use this object as their context, so deleting it
    // ends them together. Otherwise the previous controller's stores would go on triggering
    // changed.
    delete watching_;
    watching_ = nullptr;
    controller_ = controller;
    if (controller) {
        // Being a child of the model, it also goes when the model is destroyed.
        watching_ = new QObject(this);
        const auto follow = [this] { emit changed(); };
        AppSettings& settings = controller->settings();
        connect(&settings, &AppSettings::contextEnabledChanged, watching_, follow);
        connect(&settings, &AppSettings::historySyncChanged, watching_, follow);
        connect(&settings, &AppSettings::personalFillersChanged, watching_, follow);
        connect(&controller->dictionary(), &DictionaryStore::personalChanged, watching_, follow);
        controller->account().watch(watching_, follow);
    }
    // Two signals are needed: the controller property listens to the first, the values derived
    // from it to the second.
    emit controllerChanged();
    emit changed();
}

bool PrivacyPaneModel::signedIn() const {
    return controller_ && controller_->account().phase().isSignedIn();
}

QString PrivacyPaneModel::introText() const {
    return toQString(privacy::introText(signedIn()));
}

QString PrivacyPaneModel::historySubtitle() const {
    // Stands in for the sync error when there is no controller to ask.
    const std::optional<std::string> none;
    return toQString(privacy::historySubtitle(signedIn(), controller_ ? controller_->account().historySyncError() : none));
}

QString PrivacyPaneModel::learnedSubtitle() const {
    if (!controller_) return toQString(privacy::learnedSubtitle(0, 0));
    // These are the same two counts canForgetLearned uses, so the text and the button follow the
    // same data.
    return toQString(privacy::learnedSubtitle(controller_->dictionary().learnedCount(),
                                              controller_->settings().personalFillers().size()));
}

bool PrivacyPaneModel::canForgetLearned() const {
    return controller_ && privacy::canForgetLearned(controller_->dictionary().learnedCount(),
                                                    controller_->settings().personalFillers().size());
}

bool PrivacyPaneModel::contextEnabled() const {
    return controller_ && controller_->settings().contextEnabled();
}

void PrivacyPaneModel::setContextEnabled(bool on) {
    // Nothing is emitted here; the pane hears of the new value through the contextEnabledChanged
    // connection.
    if (controller_) controller_->settings().setContextEnabled(on);
}

bool PrivacyPaneModel::summaryOn() const {
    // The on and enabled states come from the same rule and inputs; a scope still being changed
    // can be shown as on and yet disabled.
    return controller_ &&
           privacy::summarySwitch(controller_->account().overviewScope(), controller_->account().overviewScopeBusy()).on;
}

bool PrivacyPaneModel::summaryEnabled() const {
    return controller_ && privacy::summarySwitch(controller_->account().overviewScope(),
                                                 controller_->account().overviewScopeBusy())
                              .enabled;
}

QString PrivacyPaneModel::clearHistorySubtitle() const {
    // Without a controller the sync setting counts as off.
    return toQString(privacy::clearHistorySubtitle(signedIn(), controller_ && controller_->settings().historySync()));
}

bool PrivacyPaneModel::deleteEnabled() const {
    // Signed out there is no account to delete.
    return controller_ && signedIn() && !controller_->account().busy();
}

QString PrivacyPaneModel::deleteSubtitle() const { return toQString(privacy::deleteAccountSubtitle(signedIn())); }

QString PrivacyPaneModel::deleteTitle() const {
    // A missing controller and an unknown e-mail both arrive as no address, for which the title
    // names none.
    return toQString(privacy::deleteAccountTitle(controller_ ? controller_->account().sessionEmail() : std::nullopt));
}

void PrivacyPaneModel::forgetLearned() {
    if (controller_) controller_->forgetLearned();
}

void PrivacyPaneModel::summaryAppeared() {
    if (!controller_) return;
    AccountControlling& account = controller_->account();
    // Loads only when signed in and when the rule finds the scope not loaded yet, so showing the
    // group again after a load sends no second request.
    if (account.phase().isSignedIn() && privacy::needsScopeLoad(account.overviewScope())) account.loadOverviewScope();
}

void PrivacyPaneModel::setSummary(bool on) {
    if (!controller_) return;
    AccountControlling& account = controller_->account();
    // The rules decide which calls a flip needs and in what order, and they are issued without
    // waiting for one another. Switching off first sets no scope, then deletes the weeks.
    for (const privacy::SummaryCall call : privacy::summaryCalls(on)) {
        switch (call) {
            case privacy::SummaryCall::setScopeAll: account.setOverviewScope(std::string("all")); break;
            case privacy::SummaryCall::setScopeNone: account.setOverviewScope(std::nullopt); break;
            // The empty value means every week here, whereas in setOverviewScope it means no
            // scope.
            case privacy::SummaryCall::deleteAllWeeks: account.deleteWeeklyOverview(std::nullopt); break;
        }
    }
}

void PrivacyPaneModel::clearHistory() {
    // Clears at once, so the confirmation has to be given before this is called.
    if (controller_) controller_->history().clear();
}

void PrivacyPaneModel::deleteAccount() {
    if (controller_) controller_->account().deleteAccount();
}

}  // namespace velmar::settings
