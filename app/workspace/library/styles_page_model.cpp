/*
 * Offers the settings and the dictation state to the view as properties that are worked out on
 * each read, with nothing cached. Changes come back as two signals, one for the list of cards and
 * one for everything else. The two actions only write settings and emit nothing themselves; the
 * settings' own signals, connected in attach(), refresh the page.
 */
#include "app/workspace/library/styles_page_model.h"

#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/support/qt_text.h"
#include "app/workspace/library/style_cards.h"
#include "core/policies/dictation_state_machine.h"

namespace velmar::library {

StylesPageModel::StylesPageModel(QObject* parent) : ControllerPaneModel(parent) {}

// Both signals go out even without a controller, so that bindings read again and fall back to the
// empty list, empty id and false values.
void StylesPageModel::attach() {
    if (AppController* c = controller()) {
        AppSettings& s = c->settings();
        follow(connect(c, &AppController::stateChanged, this, &StylesPageModel::changed));
        follow(connect(&s, &AppSettings::styleIDChanged, this, &StylesPageModel::changed));
        follow(connect(&s, &AppSettings::customStylesChanged, this, &StylesPageModel::stylesChanged));
        follow(connect(&s, &AppSettings::styleRulesEnabledChanged, this, &StylesPageModel::changed));
        follow(connect(&s, &AppSettings::readWebDomainChanged, this, &StylesPageModel::changed));
    }
    emit stylesChanged();
    emit changed();
}

QVariantList StylesPageModel::styles() const {
    QVariantList list;
    const AppSettings* s = settings();
    if (!s) return list;
    for (const StyleCard& card : styleCards(s->customStyles())) {
        list.append(QVariantMap{
            {"id", toQString(card.id)},
            {"name", toQString(card.name)},
            {"symbol", toQString(card.symbol)},
            {"description", toQString(card.description)},
            {"usesAI", card.usesAI},
        });
    }
    return list;
}

QString StylesPageModel::styleID() const {
    const AppSettings* s = settings();
    return s ? toQString(s->styleID()) : QString();
}

bool StylesPageModel::rulesNote() const {
    const AppSettings* s = settings();
    return s && s->styleRulesEnabled();
}

bool StylesPageModel::webDomainOn() const {
    const AppSettings* s = settings();
    return s && webDomainSwitchOn(s->styleRulesEnabled(), s->readWebDomain());
}

// Without a controller nothing counts as running, so this is false.
bool StylesPageModel::busy() const {
    const AppController* c = controller();
    return c && isBusy(c->state());
}

void StylesPageModel::choose(const QString& id) {
    AppSettings* s = settings();
    // The grid is disabled while a dictation runs; a click that still arrives changes nothing.
    if (!s || busy()) return;
    s->setStyleID(id.toStdString());
}

void StylesPageModel::setWebDomain(bool on) {
    AppSettings* s = settings();
    if (!s) return;
    // With the rules off, this write alone leaves webDomainOn() false; it turns true only once the
    // rules are on too.
    s->setReadWebDomain(on);
    if (on) s->setStyleRulesEnabled(true);
}

}  // namespace velmar::library
