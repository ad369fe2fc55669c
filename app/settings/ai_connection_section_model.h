#pragma once

#include <string>
#include <string_view>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"
#include "app/settings/credential_mode.h"
#include "core/policies/dictation_style.h"
#include "speech/polish/polish_provider_id.h"

namespace velmar {

namespace aiconnection {

inline constexpr std::string_view kTitle = "Připojení AI pro styly";
inline constexpr std::string_view kSaved = "Uloženo v úložišti klíčů.";
inline constexpr std::string_view kBrokerCaption =
    "Přes broker: klíč providera je na serveru (ANTHROPIC_API_KEY / OPENAI_API_KEY / GEMINI_API_KEY).";
inline constexpr std::string_view kLimitCaption =
    "Časový limit 2 s + 15 ms na znak (max 10 s). Při chybě, timeoutu nebo když model změní chráněný termín, se "
    "vloží text bez AI úpravy. Přepis je pro model data, ne instrukce.";

// "Model (např. …)": the service's default model, or a well-known one where it has none.
std::string modelTitle(PolishProviderID provider);
// Which style the rewrite serves now, and whether that style uses it at all.
std::string styleCaption(const DictationStyle& current);
// The key's line under the key row: the last status, else whether a key is stored.
std::string keyStatus(PolishProviderID provider, std::string_view status, bool stored);
// Only with the developer's own keys is a key typed here; otherwise the broker holds it.
bool showsKeyRow(CredentialMode mode);

}  // namespace aiconnection

// The AI connection section's state over the controller: the language-model service and its
// model (written to the settings at once), the key being typed and the section's status. The
// key is held only until it is saved; it is never shown back, logged or put into a status.
// Main thread only.
class AIConnectionSectionModel : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList providerOptions READ providerOptions CONSTANT)
    Q_PROPERTY(int providerIndex READ providerIndex WRITE setProviderIndex NOTIFY changed)
    Q_PROPERTY(QString polishModel READ polishModel WRITE setPolishModel NOTIFY changed)
    Q_PROPERTY(QString modelTitle READ modelTitle NOTIFY changed)
    Q_PROPERTY(QString styleCaption READ styleCaption NOTIFY changed)
    Q_PROPERTY(bool showsKeyRow READ showsKeyRow NOTIFY changed)
    Q_PROPERTY(QString keyFieldTitle READ keyFieldTitle NOTIFY changed)
    Q_PROPERTY(QString polishSecret READ polishSecret WRITE setPolishSecret NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString keyStatus READ keyStatus NOTIFY changed)
    Q_PROPERTY(bool storedPolishKey READ storedPolishKey NOTIFY changed)
    Q_PROPERTY(QString brokerCaption READ brokerCaption CONSTANT)
    Q_PROPERTY(QString limitCaption READ limitCaption CONSTANT)
    // A dictation runs: the whole section is disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit AIConnectionSectionModel(QObject* parent = nullptr);

    QString title() const;
    QVariantList providerOptions() const;
    int providerIndex() const;
    void setProviderIndex(int index);
    QString polishModel() const;
    void setPolishModel(const QString& model);
    QString modelTitle() const;
    QString styleCaption() const;
    bool showsKeyRow() const;
    QString keyFieldTitle() const;
    QString polishSecret() const { return polishSecret_; }
    void setPolishSecret(const QString& secret);
    bool canSave() const;
    QString keyStatus() const;
    bool storedPolishKey() const { return storedPolishKey_; }
    QString brokerCaption() const;
    QString limitCaption() const;
    bool busy() const;

    // Stores the trimmed key under the service's account; the field is emptied only on success.
    Q_INVOKABLE void saveKey();

signals:
    void changed();

protected:
    void attach() override;

private:
    PolishProviderID provider() const;
    // Whether a non-empty key is stored for the chosen service; a read failure counts as none.
    void refreshStoredPolishKey();
    // Another service: what was typed or reported for the previous one goes.
    void providerSwitched();

    QString polishSecret_;
    std::string polishStatus_;
    bool storedPolishKey_ = false;
};

}  // namespace velmar
