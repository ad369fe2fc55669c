#pragma once

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "app/controller/app_controller.h"
#include "core/wire/stt_provider_id.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "speech/credentials/keychain_store.h"

namespace velmar {

// What the settings sections reach besides the controller: the Keychain, the provider factory
// of the connection check, the on-device model load and the main queue the check reports on.
// Unset members take the application's own (the desktop's Secret Service, STTProviderFactory,
// the shared on-device model cache, Qt's event loop); tests install theirs.
struct SettingsContentServices {
    std::optional<KeychainStore> keychain;
    AppController::ProviderMaker makeProvider;
    std::function<void(std::stop_token)> loadLocalModel;
    // Whether this system can run the on-device models at all.
    std::function<bool()> localModelSupported;
    platform::MainQueue* mainQueue = nullptr;
};
void setSettingsContentServices(SettingsContentServices services);

// The settings container: the section shown, the view state its sections share and the two
// stored-key flags kept in step with the Keychain; and the transcription connection section's
// actions (saving and deleting the credential, the connection check). Nothing here is stored
// but through the settings model and the Keychain; the view state lives as long as the view.
// Main thread.
class SettingsContentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    // "advanced", "styles" or "aiConnection".
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

    // Shared view state.
    Q_PROPERTY(QString secret READ secret WRITE setSecret NOTIFY secretChanged)
    Q_PROPERTY(QString credentialStatus READ credentialStatus NOTIFY credentialStatusChanged)
    Q_PROPERTY(bool storedCredential READ storedCredential NOTIFY storedCredentialChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)
    Q_PROPERTY(QString polishSecret READ polishSecret WRITE setPolishSecret NOTIFY polishSecretChanged)
    Q_PROPERTY(QString polishStatus READ polishStatus WRITE setPolishStatus NOTIFY polishStatusChanged)
    Q_PROPERTY(bool storedPolishKey READ storedPolishKey NOTIFY storedPolishKeyChanged)

    // The transcription connection section.
    Q_PROPERTY(QVariantList providerOptions READ providerOptions CONSTANT)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY connectionChanged)
    Q_PROPERTY(int providerIndex READ providerIndex NOTIFY connectionChanged)
    Q_PROPERTY(QString credentialMode READ credentialMode WRITE setCredentialMode NOTIFY connectionChanged)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY connectionChanged)
    Q_PROPERTY(QString providerCaption READ providerCaption NOTIFY connectionChanged)
    Q_PROPERTY(QString providerLabel READ providerLabel NOTIFY connectionChanged)
    Q_PROPERTY(QString credentialAccount READ credentialAccount NOTIFY connectionChanged)
    Q_PROPERTY(QString credentialName READ credentialName NOTIFY connectionChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString audioText READ audioText NOTIFY connectionChanged)
    Q_PROPERTY(bool showLicence READ showLicence NOTIFY connectionChanged)
    Q_PROPERTY(bool showBrokerField READ showBrokerField NOTIFY connectionChanged)
    Q_PROPERTY(bool showAccountCaption READ showAccountCaption NOTIFY connectionChanged)
    Q_PROPERTY(bool keyMode READ keyMode NOTIFY connectionChanged)
    Q_PROPERTY(bool showModelField READ showModelField NOTIFY connectionChanged)
    // False while no model backend here runs the on-device models: the section then says so
    // instead of offering their download.
    Q_PROPERTY(bool localModelAvailable READ localModelAvailable CONSTANT)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY connectionChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY secretChanged)
    Q_PROPERTY(QString brokerURL READ brokerURL WRITE setBrokerURL NOTIFY brokerURLChanged)
    Q_PROPERTY(QString brokerURLMessage READ brokerURLMessage NOTIFY brokerURLChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit SettingsContentModel(QObject* parent = nullptr);
    ~SettingsContentModel() override;

    QObject* controllerObject() const;
    // Anything but an AppController leaves the model without one. The first controller counts
    // as the view coming on screen: the flags are read and the input devices refreshed.
    void setController(QObject* controller);
    AppController* controller() const;

    QString section() const { return section_; }
    void setSection(const QString& section);
    bool busy() const;
    // The view file of a section that comes as a file of its own ("styles", "aiConnection"),
    // when the module has it; empty otherwise.
    Q_INVOKABLE QUrl sectionFile(const QString& section) const;

    QString secret() const { return secret_; }
    void setSecret(const QString& secret);
    QString credentialStatus() const { return credentialStatus_; }
    bool storedCredential() const { return storedCredential_; }
    bool testing() const { return testing_; }
    QString polishSecret() const { return polishSecret_; }
    void setPolishSecret(const QString& secret);
    QString polishStatus() const { return polishStatus_; }
    void setPolishStatus(const QString& status);
    bool storedPolishKey() const { return storedPolishKey_; }
    void setRuleStyleID(const QString& id);

    QVariantList providerOptions() const;
    QVariantList modeOptions() const;
    QString provider() const;
    void setProvider(const QString& raw);
    int providerIndex() const;
    QString credentialMode() const;
    void setCredentialMode(const QString& raw);
    int modeIndex() const;
    QString providerCaption() const;
    QString providerLabel() const;
    QString credentialAccount() const;
    QString credentialName() const;
    QString statusText() const;
    QString audioText() const;
    bool showLicence() const;
    bool showBrokerField() const;
    bool showAccountCaption() const;
    bool keyMode() const;
    bool localModelAvailable() const { return localModelAvailable_; }
    bool canCheck() const;
    bool showModelField() const;
    bool canSave() const;
    // The address as typed; stored in the settings only when the broker rule takes it.
    QString brokerURL() const { return brokerURL_; }
    void setBrokerURL(const QString& url);
    QString brokerURLMessage() const;
    QString model() const;
    void setModel(const QString& model);

    Q_INVOKABLE void refreshStoredKeys();
    Q_INVOKABLE void refreshStoredPolishKey();
    Q_INVOKABLE void refreshStoredCredential();
    // Stores the trimmed secret under the credential account; the field is emptied on success.
    Q_INVOKABLE void saveCredential();
    // Removes the item; nothing stored counts as removed.
    Q_INVOKABLE void deleteCredential();
    // Opens and closes one session of the chosen provider (or loads the on-device model).
    Q_INVOKABLE void checkConnection();

signals:
    void controllerChanged();
    void sectionChanged();
    void busyChanged();
    void secretChanged();
    void credentialStatusChanged();
    void storedCredentialChanged();
    void testingChanged();
    void polishSecretChanged();
    void polishStatusChanged();
    void storedPolishKeyChanged();
    void connectionChanged();
    void statusTextChanged();
    void brokerURLChanged();
    void modelChanged();

private:
    STTProviderID currentProvider() const;
    CredentialMode currentMode() const;
    const KeychainStore& keychain() const { return *services_.keychain; }
    // A non-empty value is stored under the account; a read failure counts as none.
    bool hasStoredValue(const std::string& account) const;
    void setCredentialStatus(QString status);
    void setStoredCredential(bool stored);
    void setStoredPolishKey(bool stored);
    void setTesting(bool testing);
    void credentialChoiceChanged();
    void polishChoiceChanged();
    void finishCheck(const QString& status);
    // Runs `work` on a thread of its own; its stop is requested when the model goes.
    void spawn(std::function<void(std::stop_token)> work);

    // The on-device provider is chosen and this system cannot run it.
    bool localUnavailable() const;

    SettingsContentServices services_;
    bool localModelAvailable_ = true;
    std::unique_ptr<platform::MainQueue> ownQueue_;
    QPointer<AppController> controller_;
    std::vector<QMetaObject::Connection> connections_;
    QString section_ = QStringLiteral("advanced");
    bool onScreen_ = false;

    QString secret_;
    QString credentialStatus_;
    bool storedCredential_ = false;
    bool testing_ = false;
    QString polishSecret_;
    QString polishStatus_;
    bool storedPolishKey_ = false;
    QString brokerURL_;

    platform::TimerHandle watchdog_;
    std::list<std::jthread> workers_;
};

}  // namespace velmar
