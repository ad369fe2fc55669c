#include "app/settings/ai_connection_section_model.h"

#include <exception>
#include <memory>

#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/support/qt_text.h"
#include "core/policies/dictation_state_machine.h"
#include "platform/text/text.h"

namespace velmar {

namespace aiconnection {

std::string modelTitle(PolishProviderID provider) {
    std::string_view example = provider.defaultModel();
    // OpenAI has no default model; the example still names one.
    if (example.empty()) example = "gpt-5-mini";
    return "Model (např. " + std::string(example) + ")";
}

std::string styleCaption(const DictationStyle& current) {
    return "Používá se u stylů označených AI (aktuálně: " + current.name + (current.usesAI() ? "" : " – bez AI") + ").";
}

std::string keyStatus(PolishProviderID provider, std::string_view status, bool stored) {
    if (!status.empty()) return std::string(status);
    const std::string label(provider.title());
    if (stored) return label + " klíč je uložen v úložišti klíčů.";
    return "Zatím není uložen žádný " + label + " klíč.";
}

bool showsKeyRow(CredentialMode mode) { return mode == CredentialMode::developerKey; }

}  // namespace aiconnection

AIConnectionSectionModel::AIConnectionSectionModel(QObject* parent) : ControllerPaneModel(parent) {}

void AIConnectionSectionModel::attach() {
    polishSecret_.clear();
    polishStatus_.clear();
    storedPolishKey_ = false;
    if (AppSettings* s = settings()) {
        auto last = std::make_shared<PolishProviderID>(s->polishProvider());
        follow(connect(s, &AppSettings::polishProviderChanged, this, [this, s, last] {
            // The settings announce every assignment; only another service counts as a change.
            if (s->polishProvider() == *last) return;
            *last = s->polishProvider();
            providerSwitched();
        }));
        for (auto signal : {&AppSettings::polishModelChanged, &AppSettings::credentialModeChanged,
                            &AppSettings::styleIDChanged, &AppSettings::customStylesChanged}) {
            follow(connect(s, signal, this, &AIConnectionSectionModel::changed));
        }
        follow(connect(controller(), &AppController::stateChanged, this, &AIConnectionSectionModel::changed));
        // The section came on screen.
        refreshStoredPolishKey();
    }
    emit changed();
}

PolishProviderID AIConnectionSectionModel::provider() const {
    const AppSettings* s = settings();
    return s ? s->polishProvider() : PolishProviderID(PolishProviderID::openai);
}

void AIConnectionSectionModel::refreshStoredPolishKey() {
    bool stored = false;
    if (AppController* c = controller()) {
        try {
            const std::optional<std::string> key = c->keychain().read(provider().keychainAccount(), {});
            stored = key && !key->empty();
        } catch (const std::exception&) {
            // Not reported: the flag only says no key is known.
            stored = false;
        }
    }
    storedPolishKey_ = stored;
}

void AIConnectionSectionModel::providerSwitched() {
    polishSecret_.clear();
    polishStatus_.clear();
    refreshStoredPolishKey();
    emit changed();
}

QString AIConnectionSectionModel::title() const { return toQString(aiconnection::kTitle); }

QVariantList AIConnectionSectionModel::providerOptions() const {
    QVariantList options;
    for (PolishProviderID id : PolishProviderID::allCases) {
        options.append(QVariantMap{{"id", toQString(id.rawValue())}, {"label", toQString(id.title())}});
    }
    return options;
}

int AIConnectionSectionModel::providerIndex() const { return static_cast<int>(provider()); }

void AIConnectionSectionModel::setProviderIndex(int index) {
    AppSettings* s = settings();
    if (!s || index < 0 || index >= static_cast<int>(PolishProviderID::allCases.size())) return;
    // The settings load the service's own model with it.
    s->setPolishProvider(PolishProviderID::allCases[static_cast<std::size_t>(index)]);
}

QString AIConnectionSectionModel::polishModel() const {
    const AppSettings* s = settings();
    return s ? QString::fromStdString(s->polishModel()) : QString();
}

void AIConnectionSectionModel::setPolishModel(const QString& model) {
    AppSettings* s = settings();
    if (!s || model.toStdString() == s->polishModel()) return;
    s->setPolishModel(model.toStdString());
}

QString AIConnectionSectionModel::modelTitle() const { return QString::fromStdString(aiconnection::modelTitle(provider())); }

QString AIConnectionSectionModel::styleCaption() const {
    const AppSettings* s = settings();
    if (!s) return {};
    return QString::fromStdString(aiconnection::styleCaption(DictationStyle::resolve(s->styleID(), s->customStyles())));
}

bool AIConnectionSectionModel::showsKeyRow() const {
    const AppSettings* s = settings();
    return s && aiconnection::showsKeyRow(s->credentialMode());
}

QString AIConnectionSectionModel::keyFieldTitle() const { return QStringLiteral("API klíč ") + toQString(provider().title()); }

void AIConnectionSectionModel::setPolishSecret(const QString& secret) {
    if (secret == polishSecret_) return;
    polishSecret_ = secret;
    emit changed();
}

bool AIConnectionSectionModel::canSave() const {
    return !platform::text::trimmingWhitespaceAndNewlines(polishSecret_.toStdString()).empty();
}

QString AIConnectionSectionModel::keyStatus() const {
    return QString::fromStdString(aiconnection::keyStatus(provider(), polishStatus_, storedPolishKey_));
}

QString AIConnectionSectionModel::brokerCaption() const { return toQString(aiconnection::kBrokerCaption); }

QString AIConnectionSectionModel::limitCaption() const { return toQString(aiconnection::kLimitCaption); }

bool AIConnectionSectionModel::busy() const {
    const AppController* c = controller();
    return c && isBusy(c->state());
}

void AIConnectionSectionModel::saveKey() {
    AppController* c = controller();
    if (!c || !canSave()) return;
    const std::string key = platform::text::trimmingWhitespaceAndNewlines(polishSecret_.toStdString());
    try {
        c->keychain().save(key, provider().keychainAccount());
        polishSecret_.clear();
        polishStatus_ = aiconnection::kSaved;
        storedPolishKey_ = true;
    } catch (const std::exception& error) {
        // The Keychain's messages carry a status number only; the typed key stays for a retry.
        polishStatus_ = error.what();
    }
    emit changed();
}

}  // namespace velmar
