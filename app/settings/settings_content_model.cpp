/*
 * Backs the settings view: it passes connection choices to the controller's settings, holds typed
 * secrets and status texts, and runs the connection check on worker threads. Provider and mode
 * setters write to AppSettings, whose signals come back to credentialChoiceChanged; that clears
 * the typed state, reads the Keychain flag again and announces the new values. A check is prepared
 * on the main thread, works on a thread from spawn and posts its result to the main queue, where
 * finishCheck ends it. Services must be installed before a model is built, because the constructor
 * takes its copy then.
 */
#include "app/settings/settings_content_model.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

#include <QFile>
#include <QVariantMap>

#include "app/settings/app_settings.h"
#include "app/settings/transcription_connection.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_text.h"
#include "core/policies/dictation_state_machine.h"
#include "platform/concurrency/cancellation_error.h"
#include "speech/providers/local_parakeet_model_cache.h"
#include "speech/providers/stt_provider_factory.h"

namespace velmar {
namespace {

// Guards installedServices, which setSettingsContentServices replaces and the model's constructor
// copies.
std::mutex servicesMutex;
SettingsContentServices installedServices;


// Checks that the resource exists, so a view the module lacks gives an empty URL rather than one
// that fails to load. QFile takes the ":/" form and QUrl the qrc scheme: "StylesEditor.qml" is
// looked up as ":/qt/qml/Velmar/Settings/StylesEditor.qml" and returned as
// "qrc:/qt/qml/Velmar/Settings/StylesEditor.qml".
QUrl moduleFile(const char* name) {
    const QString path = QStringLiteral(":/qt/qml/Velmar/Settings/") + QString::fromUtf8(name);
    if (!QFile::exists(path)) return {};
    return QUrl(QStringLiteral("qrc") + path);
}

}  // namespace

// Replaces the whole set, so a member left unset goes back to its default for the next model.
// Models already built keep the copy they took, and a mainQueue pointer in it has to outlive them.
void setSettingsContentServices(SettingsContentServices services) {
    std::lock_guard lock(servicesMutex);
    installedServices = std::move(services);
}

// Fills in each service that was left unset, so the other methods can call them without a null
// test. The settings and the Keychain are not read yet; that waits for setController.
SettingsContentModel::SettingsContentModel(QObject* parent) : QObject(parent) {
    {
        // The lock covers just the copy. The defaults below go into this model's own set and do
        // not reach installedServices.
        std::lock_guard lock(servicesMutex);
        services_ = installedServices;
    }
    if (!services_.keychain) services_.keychain.emplace();
    if (!services_.makeProvider) {
        services_.makeProvider = [](STTProviderID id, std::shared_ptr<const CredentialSource> credentials) {
            return std::shared_ptr<STTProvider>(STTProviderFactory::make(id, std::move(credentials)));
        };
    }
    if (!services_.loadLocalModel) {
        services_.loadLocalModel = [](std::stop_token stop) { LocalParakeetModelCache::shared().load(stop); };
    }
    if (!services_.localModelSupported) services_.localModelSupported = &LocalParakeetModelCache::isSupported;
    // A backend is registered at start-up or never: asked once per view.
    localModelAvailable_ = services_.localModelSupported();
    // ownQueue_ owns the default queue that services_.mainQueue points at; an installed queue
    // stays with its owner.
    if (!services_.mainQueue) {
        ownQueue_ = std::make_unique<QtMainQueue>();
        services_.mainQueue = ownQueue_.get();
    }
}

// Workers hold a bare pointer to the main queue, so they are joined here while ownQueue_ still
// exists. The join blocks until the running load or session call returns. A result already posted
// to an installed queue finds a null QPointer later and is dropped.
SettingsContentModel::~SettingsContentModel() {
    watchdog_.cancel();
    // Each worker's stop is requested and the thread joined; the provider calls end on it.
    workers_.clear();
}

QObject* SettingsContentModel::controllerObject() const { return controller_.data(); }

AppController* SettingsContentModel::controller() const { return controller_.data(); }

// Moves the signal connections to the new controller, then announces the values that are read
// through it.
void SettingsContentModel::setController(QObject* object) {
    AppController* next = qobject_cast<AppController*>(object);
    if (next == controller_) return;
    // An old controller that is still alive would otherwise go on clearing the typed secret and
    // status of this model.
    for (auto& connection : connections_) disconnect(connection);
    connections_.clear();
    controller_ = next;
    if (controller_) {
        AppSettings& settings = controller_->settings();
        connections_.push_back(connect(&settings, &AppSettings::providerChanged, this,
                                       &SettingsContentModel::credentialChoiceChanged));
        connections_.push_back(connect(&settings, &AppSettings::credentialModeChanged, this,
                                       &SettingsContentModel::credentialChoiceChanged));
        connections_.push_back(connect(&settings, &AppSettings::polishProviderChanged, this,
                                       &SettingsContentModel::polishChoiceChanged));
        connections_.push_back(connect(&settings, &AppSettings::modelChanged, this, &SettingsContentModel::modelChanged));
        connections_.push_back(connect(&settings, &AppSettings::brokerURLChanged, this, [this] {
            // A change made elsewhere replaces what is shown, unless a refused text is being typed.
            const QString stored = toQString(controller_->settings().brokerURL());
            // setBrokerURL puts the typed text into brokerURL_ before storing it, so the signal
            // from its own write finds the same text and stops here.
            if (stored != brokerURL_ && brokerURLMessage().isEmpty()) {
                brokerURL_ = stored;
                emit brokerURLChanged();
            }
        }));
        connections_.push_back(connect(controller_, &AppController::stateChanged, this, &SettingsContentModel::busyChanged));
        brokerURL_ = toQString(settings.brokerURL());
    }
    // Emitted once connections_ and brokerURL_ are in place, because bindings call the getters
    // again during the emit.
    emit controllerChanged();
    emit connectionChanged();
    emit brokerURLChanged();
    emit modelChanged();
    emit busyChanged();
    // onScreen_ also gates setSection: a section chosen before the first controller is just
    // remembered, and this block then reads the flag for it.
    if (controller_ && !onScreen_) {
        onScreen_ = true;
        refreshStoredKeys();
        controller_->refreshInputDevices();
    }
    emit statusTextChanged();
}

// After the first controller, each change of section reads the Keychain again, so an item changed
// in the meantime shows up.
void SettingsContentModel::setSection(const QString& section) {
    if (section == section_) return;
    section_ = section;
    emit sectionChanged();
    if (onScreen_) refreshStoredKeys();
}

bool SettingsContentModel::busy() const { return controller_ && isBusy(controller_->state()); }

QUrl SettingsContentModel::sectionFile(const QString& section) const {
    if (section == QLatin1String("styles")) return moduleFile("StylesEditor.qml");
    if (section == QLatin1String("aiConnection")) return moduleFile("AIConnectionSection.qml");
    return {};
}

// The equality test stops a text field bound both ways from answering its own change with another
// signal.
void SettingsContentModel::setSecret(const QString& secret) {
    if (secret == secret_) return;
    secret_ = secret;
    emit secretChanged();
}

void SettingsContentModel::setPolishSecret(const QString& secret) {
    if (secret == polishSecret_) return;
    polishSecret_ = secret;
    emit polishSecretChanged();
}

void SettingsContentModel::setPolishStatus(const QString& status) {
    if (status == polishStatus_) return;
    polishStatus_ = status;
    emit polishStatusChanged();
}

// Uses the list that providerIndex searches, in the same order, so that index picks the matching
// row. Each row pairs the raw id that setProvider takes back with the label to show.
QVariantList SettingsContentModel::providerOptions() const {
    QVariantList options;
    for (const STTProviderID provider : STTProviderID::selectableForDictation) {
        options.append(QVariantMap{{QStringLiteral("id"), toQString(provider.rawValue())},
                                   {QStringLiteral("label"), toQString(transcription::providerLabel(provider))}});
    }
    return options;
}

// Rows follow the order of allCases, which modeIndex counts in as well.
QVariantList SettingsContentModel::modeOptions() const {
    QVariantList options;
    for (const CredentialMode mode : allCases<CredentialMode>()) {
        options.append(QVariantMap{{QStringLiteral("id"), toQString(rawValue(mode))},
                                   {QStringLiteral("label"), toQString(transcription::modeLabel(mode))}});
    }
    return options;
}

// Without a controller this gives Soniox, and currentMode gives the account mode, so the getters
// built on them still have a choice to describe.
STTProviderID SettingsContentModel::currentProvider() const {
    return controller_ ? controller_->settings().provider() : STTProviderID(STTProviderID::soniox);
}

CredentialMode SettingsContentModel::currentMode() const {
    return controller_ ? controller_->settings().credentialMode() : CredentialMode::account;
}

QString SettingsContentModel::provider() const { return toQString(currentProvider().rawValue()); }

// An unknown id, or a call without a controller, is dropped silently. Nothing is emitted here: the
// change comes back through AppSettings::providerChanged.
void SettingsContentModel::setProvider(const QString& raw) {
    const auto provider = STTProviderID::fromRaw(raw.toStdString());
    if (!controller_ || !provider) return;
    controller_->settings().setProvider(*provider);
}

// Gives -1 when the current provider is not among those offered for dictation.
int SettingsContentModel::providerIndex() const {
    const auto& cases = STTProviderID::selectableForDictation;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == currentProvider()) return static_cast<int>(i);
    }
    return -1;
}

QString SettingsContentModel::credentialMode() const { return toQString(rawValue(currentMode())); }

// Takes the same way as setProvider, coming back through credentialModeChanged.
void SettingsContentModel::setCredentialMode(const QString& raw) {
    const auto mode = fromRaw<CredentialMode>(raw.toStdString());
    if (!controller_ || !mode) return;
    controller_->settings().setCredentialMode(*mode);
}

int SettingsContentModel::modeIndex() const {
    const auto cases = allCases<CredentialMode>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == currentMode()) return static_cast<int>(i);
    }
    return -1;
}

// providerOptions does not filter by this, so the provider can still be chosen; the caption, the
// status and canCheck then tell the user about it.
bool SettingsContentModel::localUnavailable() const {
    return currentProvider() == STTProviderID::parakeetRedux && !localModelAvailable_;
}

bool SettingsContentModel::canCheck() const { return !localUnavailable(); }

// The unavailable case is tested first, or a model that cannot run here would get the ordinary
// local caption.
QString SettingsContentModel::providerCaption() const {
    if (localUnavailable()) return toQString(transcription::kLocalUnavailableCaption);
    return toQString(transcription::isCloud(currentProvider()) ? transcription::kCloudCaption : transcription::kLocalCaption);
}

QString SettingsContentModel::providerLabel() const { return toQString(transcription::providerLabel(currentProvider())); }

// The Keychain item depends on provider and mode together: Soniox uses "broker" in account mode
// and "soniox" with a developer key.
QString SettingsContentModel::credentialAccount() const {
    return toQString(transcription::credentialAccount(currentProvider(), currentMode()));
}

QString SettingsContentModel::credentialName() const {
    return toQString(transcription::credentialName(currentProvider(), currentMode()));
}

// A status left by the last action takes precedence over the unavailable notice. The text depends
// on the choice, credentialStatus_ and storedCredential_, so a change to one of them has to emit
// statusTextChanged.
QString SettingsContentModel::statusText() const {
    if (localUnavailable() && credentialStatus_.isEmpty()) return toQString(transcription::kLocalUnavailableStatus);
    return toQString(transcription::statusText(currentProvider(), currentMode(), credentialStatus_.toStdString(),
                                       storedCredential_));
}

QString SettingsContentModel::audioText() const { return toQString(transcription::audioText(currentProvider())); }

// This and the visibility getters below work from provider and mode at each read and keep no
// state, so connectionChanged is enough to update them.
bool SettingsContentModel::showLicence() const {
    return transcription::visibility(currentProvider(), currentMode()).licenceCaption;
}
bool SettingsContentModel::showBrokerField() const {
    return transcription::visibility(currentProvider(), currentMode()).brokerField;
}
bool SettingsContentModel::showAccountCaption() const {
    return transcription::visibility(currentProvider(), currentMode()).accountCaption;
}
bool SettingsContentModel::keyMode() const { return transcription::isKeyMode(currentProvider(), currentMode()); }
bool SettingsContentModel::showModelField() const {
    return transcription::visibility(currentProvider(), currentMode()).modelField;
}

// Trims just as saveCredential does, so the button and the save agree that blanks alone are no
// secret.
bool SettingsContentModel::canSave() const { return !transcription::trimmedSecret(secret_.toStdString()).empty(); }

void SettingsContentModel::setBrokerURL(const QString& url) {
    if (url == brokerURL_) return;
    brokerURL_ = url;
    if (controller_ && !transcription::brokerURLMessage(url.toStdString())) {
        controller_->settings().setBrokerURL(url.toStdString());
    }
    emit brokerURLChanged();
}

QString SettingsContentModel::brokerURLMessage() const {
    const auto message = transcription::brokerURLMessage(brokerURL_.toStdString());
    return message ? toQString(*message) : QString();
}

QString SettingsContentModel::model() const { return controller_ ? toQString(controller_->settings().model()) : QString(); }

// Compares with the stored value, as no copy is kept here; modelChanged comes back from the
// settings.
void SettingsContentModel::setModel(const QString& model) {
    if (!controller_ || model == this->model()) return;
    controller_->settings().setModel(model.toStdString());
}

bool SettingsContentModel::hasStoredValue(const std::string& account) const {
    // Never unlocks or prompts on the main thread; a failure counts as nothing stored.
    try {
        return keychain().isStored(account);
    } catch (const std::exception&) {
        return false;
    }
}

// Reads one flag per call: the transcription credential for "advanced", the language-model key for
// any other section. The other flag keeps its last value.
void SettingsContentModel::refreshStoredKeys() {
    if (section_ == QLatin1String("advanced")) {
        refreshStoredCredential();
    } else {
        refreshStoredPolishKey();
    }
}

void SettingsContentModel::refreshStoredPolishKey() {
    if (!controller_) return;
    setStoredPolishKey(hasStoredValue(std::string(controller_->settings().polishProvider().keychainAccount())));
}

// Nothing here listens to the Keychain, so the flag is as old as its last read; call this after an
// item was changed elsewhere.
void SettingsContentModel::refreshStoredCredential() {
    if (!controller_) return;
    setStoredCredential(hasStoredValue(transcription::credentialAccount(currentProvider(), currentMode())));
}

// The view state changes after save has returned. If it throws, the error text becomes the status,
// while the typed secret stays for another try and the stored flag is left as it was.
void SettingsContentModel::saveCredential() {
    if (!controller_) return;
    const std::string value = transcription::trimmedSecret(secret_.toStdString());
    if (value.empty()) return;
    try {
        keychain().save(value, transcription::credentialAccount(currentProvider(), currentMode()));
    } catch (const std::exception& error) {
        setCredentialStatus(QString::fromUtf8(error.what()));
        return;
    }
    setSecret({});
    setCredentialStatus(toQString(transcription::kSaved));
    // No second Keychain read is needed: the value just saved is known not to be empty.
    setStoredCredential(true);
}

// Goes through the same save call and account as saveCredential. On a throw the flag and the typed
// text stay unchanged.
void SettingsContentModel::deleteCredential() {
    if (!controller_) return;
    try {
        keychain().save("", transcription::credentialAccount(currentProvider(), currentMode()));
    } catch (const std::exception& error) {
        setCredentialStatus(QString::fromUtf8(error.what()));
        return;
    }
    setSecret({});
    setCredentialStatus(toQString(transcription::kDeleted));
    setStoredCredential(false);
}

// One check runs at a time: testing_ stays true until finishCheck, or until a missing credential
// ends the check early. What the worker needs is gathered here on the main thread and captured, so
// the thread does not read the model or the settings.
void SettingsContentModel::checkConnection() {
    if (!controller_ || testing_ || !canCheck()) return;
    setTesting(true);
    setCredentialStatus({});
    const STTProviderID provider = currentProvider();
    // The worker just carries this pointer. It is tested inside the posted task, on the thread
    // that destroys the model, so the model cannot go between the test and the call.
    QPointer<SettingsContentModel> self(this);
    platform::MainQueue* queue = services_.mainQueue;

    if (provider == STTProviderID::parakeetRedux) {
        spawn([self, queue, load = services_.loadLocalModel](std::stop_token stop) {
            QString status = toQString(transcription::kLocalReady);
            try {
                load(stop);
            } catch (const std::exception& error) {
                // A requested stop means the model is being destroyed, so there is nobody to
                // report to.
                if (stop.stop_requested()) return;
                status = QString::fromUtf8(error.what());
            }
            queue->post([self, status] {
                if (self) self->finishCheck(status);
            });
        });
        return;
    }

    // There is no source in account mode without a sign-in, for example. finishCheck will not run
    // on this path, so testing_ has to be switched off here.
    const std::shared_ptr<const CredentialSource> credentials = controller_->credentialSource(provider);
    if (!credentials) {
        setCredentialStatus(toQString(transcription::kSignInFirst));
        setTesting(false);
        return;
    }
    STTSessionConfig config;
    config.model = controller_->settings().model();
    config.language = "cs";
    config.secondaryLanguages = {"en"};
    config.sampleRate = provider.sampleRate();
    config.context = SessionContext({}, "");

    // Shared by the watchdog and the worker, so the session lives until the later of the two lets
    // go of it.
    const std::shared_ptr<STTProvider> session = services_.makeProvider(provider, credentials);
    watchdog_.cancel();
    // The timer does not report anything itself. It cancels the session, the blocked call in the
    // worker then throws CancellationError, and the worker turns that into the timed-out status.
    watchdog_ = controller_->scheduler().schedule(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(transcription::kWatchdogSeconds)),
        [session] { session->cancelSession(); });
    spawn([self, queue, session, config](std::stop_token stop) {
        QString status = toQString(transcription::kWorks);
        try {
            // Both the start and an orderly stop have to succeed before the check reports that the
            // connection works.
            session->startSession(config, stop);
            session->stopSession(stop);
        } catch (const platform::CancellationError&) {
            session->cancelSession();
            // The same exception has two causes: with a stop requested the model is going away and
            // nothing is posted; without one the watchdog cancelled the session.
            if (stop.stop_requested()) return;
            status = toQString(transcription::kTimedOut);
        } catch (const std::exception& error) {
            status = QString::fromUtf8(error.what());
        }
        session->cancelSession();
        queue->post([self, status] {
            if (self) self->finishCheck(status);
        });
    });
}

// Runs on the main queue. The watchdog is cancelled first so it does not fire on an ended session,
// and the status is set before testing_ falls so that a listener to testingChanged already finds
// the result.
void SettingsContentModel::finishCheck(const QString& status) {
    watchdog_.cancel();
    setCredentialStatus(status);
    setTesting(false);
}

// std::jthread passes its own stop token to work. Keeping the thread in workers_ is what lets the
// destructor stop and join it.
void SettingsContentModel::spawn(std::function<void(std::stop_token)> work) {
    workers_.emplace_back(std::move(work));
}

void SettingsContentModel::setCredentialStatus(QString status) {
    if (status == credentialStatus_) return;
    credentialStatus_ = std::move(status);
    emit credentialStatusChanged();
    emit statusTextChanged();
}

// statusText is built from this flag too, so both signals go out.
void SettingsContentModel::setStoredCredential(bool stored) {
    if (stored == storedCredential_) return;
    storedCredential_ = stored;
    emit storedCredentialChanged();
    emit statusTextChanged();
}

void SettingsContentModel::setStoredPolishKey(bool stored) {
    if (stored == storedPolishKey_) return;
    storedPolishKey_ = stored;
    emit storedPolishKeyChanged();
}

void SettingsContentModel::setTesting(bool testing) {
    if (testing == testing_) return;
    testing_ = testing;
    emit testingChanged();
}

// A secret typed for the old choice is dropped, or saving it now would put it under another
// account, such as a Soniox key under "broker". The flag is read before connectionChanged, so
// bindings woken by that signal see the new account's state.
void SettingsContentModel::credentialChoiceChanged() {
    setSecret({});
    setCredentialStatus({});
    refreshStoredCredential();
    emit connectionChanged();
    emit statusTextChanged();
}

// Does the same for the language-model key. connectionChanged is not needed, as the connection
// getters do not use the polish provider.
void SettingsContentModel::polishChoiceChanged() {
    setPolishSecret({});
    setPolishStatus({});
    refreshStoredPolishKey();
}

}  // namespace velmar
