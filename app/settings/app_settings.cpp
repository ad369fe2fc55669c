#include "app/settings/app_settings.h"

#include <exception>
#include <utility>

#include "core/wire/provider_defaults.h"

namespace velmar {

namespace {

constexpr std::string_view kCredentialMode = "credentialMode";
constexpr std::string_view kBrokerURL = "brokerURL";
constexpr std::string_view kHotkey = "hotkey";
constexpr std::string_view kInputDeviceUID = "inputDeviceUID";
constexpr std::string_view kInputDeviceChosen = "inputDeviceChosen";
constexpr std::string_view kProvider = "provider";
constexpr std::string_view kLegacyModel = "model";
constexpr std::string_view kPolishMode = "polishMode";
constexpr std::string_view kPolishProvider = "polishProvider";
constexpr std::string_view kLegacyPolishModel = "polishModel";
constexpr std::string_view kStyleID = "styleID";
constexpr std::string_view kCustomStyles = "customStyles";
constexpr std::string_view kStyleRulesEnabled = "styleRulesEnabled";
constexpr std::string_view kReadWebDomain = "readWebDomain";
constexpr std::string_view kStyleRules = "styleRules";
constexpr std::string_view kPersonalFillers = "personalFillers";
constexpr std::string_view kContextEnabled = "contextEnabled";
constexpr std::string_view kFrequencyEnabled = "frequencyEnabled";
constexpr std::string_view kProfileName = "profileName";
constexpr std::string_view kMetricsEnabled = "metricsEnabled";
constexpr std::string_view kTranscriptDiagnosticsEnabled = "transcriptDiagnosticsEnabled";
constexpr std::string_view kHandsFreeEnabled = "handsFreeEnabled";
constexpr std::string_view kTypingNudgeEnabled = "typingNudgeEnabled";
constexpr std::string_view kMirrorMeetingReminder = "mirrorMeetingReminder";
constexpr std::string_view kSoundFeedback = "soundFeedback";
constexpr std::string_view kDuckingEnabled = "duckingEnabled";
constexpr std::string_view kHistoryEnabled = "historyEnabled";
constexpr std::string_view kHistorySync = "historySync";
// Set once the start-up has turned the history on, so that it never overrides the user again.
constexpr std::string_view kHistoryTurnedOn = "historyTurnedOnOnce";
constexpr std::string_view kOverlayPlacement = "overlayPlacement";
constexpr std::string_view kNormalization = "normalization";
constexpr std::string_view kParagraphSplitting = "paragraphSplitting";
constexpr std::string_view kCorrectorEnabled = "correctorEnabled";
constexpr std::string_view kDeveloperMode = "developerMode";
constexpr std::string_view kLaunchAtLogin = "launchAtLogin";

std::string modelKey(STTProviderID provider) { return "model." + std::string(provider.rawValue()); }
std::string polishModelKey(PolishProviderID provider) {
    return "polishModel." + std::string(provider.rawValue());
}

// The readers keep to the kind a setting is written in: a value of another kind reads as
// unreadable, which gives the property's default.
using platform::stringValue;

// For settings that are off by default.
bool flagOrFalse(const UserDefaults& defaults, std::string_view key) {
    return platform::boolValue(defaults, key).value_or(false);
}

// For settings that are on by default: only a stored Boolean turns them off.
bool flagOrTrue(const UserDefaults& defaults, std::string_view key) {
    return platform::boolValue(defaults, key).value_or(true);
}

std::vector<std::string> stringListValue(const UserDefaults& defaults, std::string_view key) {
    return platform::stringArrayValue(defaults, key).value_or(std::vector<std::string>{});
}

// An encoded setting is stored as its compact JSON text.
template <class T>
std::optional<T> decodedValue(const UserDefaults& defaults, std::string_view key) {
    std::optional<std::string> text = stringValue(defaults, key);
    if (!text) return std::nullopt;
    try {
        return nlohmann::json::parse(*text).get<T>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

template <class T>
T rawValueOr(const UserDefaults& defaults, std::string_view key, T fallback) {
    if (std::optional<std::string> raw = stringValue(defaults, key)) {
        if (std::optional<T> value = fromRaw<T>(*raw)) return *value;
    }
    return fallback;
}

std::string speechDefaultModel(STTProviderID provider) {
    // Without its resource a provider has no default model; a setting never fails for that.
    try {
        return provider.defaultModel();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

AppSettings::AppSettings(UserDefaults& defaults, platform::LoginItemService& loginItem, QObject* parent)
    : QObject(parent), defaults_(defaults), loginItem_(loginItem) {
    readAll();
}

void AppSettings::readAll() {
    // The order matters for the writes it makes.
    credentialMode_ = rawValueOr(defaults_, kCredentialMode, CredentialMode::account);
    brokerURL_ = stringValue(defaults_, kBrokerURL).value_or(std::string(defaultBrokerURL));
    hotkey_ = rawValueOr(defaults_, kHotkey, kDefaultHotkey);
    // A hotkey this desktop never reports would leave dictation without a key.
    if (!canFire(hotkey_)) hotkey_ = kDefaultHotkey;
    inputDeviceUID_ = stringValue(defaults_, kInputDeviceUID).value_or("");
    inputDeviceChosen_ = flagOrFalse(defaults_, kInputDeviceChosen);

    const std::optional<std::string> savedProvider = stringValue(defaults_, kProvider);
    provider_ = STTProviderID::dictationChoice(savedProvider ? std::optional<std::string_view>(*savedProvider)
                                                             : std::nullopt);
    // A provider no longer offered for dictation is replaced for good.
    defaults_.setValue(kProvider, std::string(provider_.rawValue()));

    const std::string deepgramKey = modelKey(STTProviderID::deepgram);
    if (!defaults_.value(deepgramKey)) {
        if (std::optional<std::string> legacy = stringValue(defaults_, kLegacyModel)) {
            defaults_.setValue(deepgramKey, *legacy);
        }
    }
    model_ = storedModel(provider_);

    mode_ = rawValueOr(defaults_, kPolishMode, PolishMode::fast);
    polishProvider_ = PolishProviderID::openai;
    if (std::optional<std::string> raw = stringValue(defaults_, kPolishProvider)) {
        polishProvider_ = PolishProviderID::fromRaw(*raw).value_or(PolishProviderID::openai);
    }

    const std::string openaiKey = polishModelKey(PolishProviderID::openai);
    if (!defaults_.value(openaiKey)) {
        std::optional<std::string> legacy = stringValue(defaults_, kLegacyPolishModel);
        if (legacy && !legacy->empty()) defaults_.setValue(openaiKey, *legacy);
    }
    polishModel_ = storedPolishModel(polishProvider_);

    styleID_ = stringValue(defaults_, kStyleID).value_or(DictationStyle::direct().id);
    customStyles_ = decodedValue<std::vector<DictationStyle>>(defaults_, kCustomStyles).value_or(
        std::vector<DictationStyle>{});
    styleRulesEnabled_ = flagOrTrue(defaults_, kStyleRulesEnabled);
    readWebDomain_ = flagOrFalse(defaults_, kReadWebDomain);
    styleRules_ = decodedValue<std::vector<StyleRule>>(defaults_, kStyleRules).value_or(StyleRule::defaults());
    personalFillers_ = stringListValue(defaults_, kPersonalFillers);
    contextEnabled_ = flagOrFalse(defaults_, kContextEnabled);
    frequencyEnabled_ = flagOrTrue(defaults_, kFrequencyEnabled);
    profileName_ = stringValue(defaults_, kProfileName).value_or("");
    metricsEnabled_ = flagOrTrue(defaults_, kMetricsEnabled);
    transcriptDiagnosticsEnabled_ = flagOrFalse(defaults_, kTranscriptDiagnosticsEnabled);
    handsFreeEnabled_ = flagOrTrue(defaults_, kHandsFreeEnabled);
    typingNudgeEnabled_ = flagOrTrue(defaults_, kTypingNudgeEnabled);
    mirrorMeetingReminder_ = flagOrTrue(defaults_, kMirrorMeetingReminder);
    soundFeedback_ = flagOrTrue(defaults_, kSoundFeedback);
    duckingEnabled_ = flagOrFalse(defaults_, kDuckingEnabled);
    historyEnabled_ = flagOrTrue(defaults_, kHistoryEnabled);
    historySync_ = flagOrTrue(defaults_, kHistorySync);
    overlayPlacement_ = rawValueOr(defaults_, kOverlayPlacement, OverlayPlacement::topCenter);
    normalization_ = decodedValue<NormalizationOptions>(defaults_, kNormalization).value_or(NormalizationOptions{});
    paragraphSplitting_ = flagOrTrue(defaults_, kParagraphSplitting);

    // The login item was wanted but is not there (removed by hand, or an earlier attempt
    // failed): try again, silently.
    if (flagOrFalse(defaults_, kLaunchAtLogin) && !loginItemEnabled()) {
        try {
            loginItem_.registerItem();
        } catch (const std::exception&) {
        }
    }

    developerMode_ = flagOrFalse(defaults_, kDeveloperMode);
    correctorEnabled_ = flagOrTrue(defaults_, kCorrectorEnabled);
    // What the user sees is the item's real state, not what was last asked for.
    launchAtLogin_ = loginItemEnabled();
}

std::string AppSettings::storedModel(STTProviderID provider) const {
    if (std::optional<std::string> stored = stringValue(defaults_, modelKey(provider))) return *stored;
    return speechDefaultModel(provider);
}

std::string AppSettings::storedPolishModel(PolishProviderID provider) const {
    if (std::optional<std::string> stored = stringValue(defaults_, polishModelKey(provider))) return *stored;
    return std::string(provider.defaultModel());
}

bool AppSettings::loginItemEnabled() const { return loginItem_.status() == platform::LoginItemStatus::enabled; }

template <class T>
void AppSettings::publish(T& field, T value, Signal changed) {
    field = std::move(value);
    emit(this->*changed)();
}

void AppSettings::setBool(bool& field, bool value, std::string_view key, Signal changed) {
    publish(field, value, changed);
    defaults_.setValue(key, value);
}

void AppSettings::setString(std::string& field, std::string value, std::string_view key, Signal changed) {
    publish(field, std::move(value), changed);
    defaults_.setValue(key, field);
}

void AppSettings::writeEncoded(std::string_view key, const nlohmann::json& value) {
    std::string text;
    try {
        // Throws for text that is not valid UTF-8; the stored value is then left as it was.
        text = value.dump();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    defaults_.setValue(key, std::move(text));
}

void AppSettings::setCredentialMode(CredentialMode mode) {
    publish(credentialMode_, mode, &AppSettings::credentialModeChanged);
    defaults_.setValue(kCredentialMode, std::string(rawValue(mode)));
}

void AppSettings::storeCredentialChoice(UserDefaults& defaults, CredentialMode mode, STTProviderID provider) {
    defaults.setValue(kCredentialMode, std::string(rawValue(mode)));
    defaults.setValue(kProvider, std::string(provider.rawValue()));
}

void AppSettings::setBrokerURL(std::string url) {
    setString(brokerURL_, std::move(url), kBrokerURL, &AppSettings::brokerURLChanged);
}

void AppSettings::setHotkey(HotkeyChoice hotkey) {
    if (!canFire(hotkey)) return;
    publish(hotkey_, hotkey, &AppSettings::hotkeyChanged);
    defaults_.setValue(kHotkey, std::string(rawValue(hotkey)));
}

void AppSettings::setInputDeviceUID(std::string uid) {
    setString(inputDeviceUID_, std::move(uid), kInputDeviceUID, &AppSettings::inputDeviceUIDChanged);
}

void AppSettings::setInputDeviceChosen(bool chosen) {
    setBool(inputDeviceChosen_, chosen, kInputDeviceChosen, &AppSettings::inputDeviceChosenChanged);
}

void AppSettings::setProvider(STTProviderID provider) {
    publish(provider_, provider, &AppSettings::providerChanged);
    defaults_.setValue(kProvider, std::string(provider.rawValue()));
    setModel(storedModel(provider));
}

void AppSettings::setModel(std::string model) {
    publish(model_, std::move(model), &AppSettings::modelChanged);
    defaults_.setValue(modelKey(provider_), model_);
}

void AppSettings::setMode(PolishMode mode) {
    publish(mode_, mode, &AppSettings::modeChanged);
    defaults_.setValue(kPolishMode, std::string(rawValue(mode)));
}

void AppSettings::setPolishProvider(PolishProviderID provider) {
    publish(polishProvider_, provider, &AppSettings::polishProviderChanged);
    defaults_.setValue(kPolishProvider, std::string(provider.rawValue()));
    setPolishModel(storedPolishModel(provider));
}

void AppSettings::setPolishModel(std::string model) {
    publish(polishModel_, std::move(model), &AppSettings::polishModelChanged);
    defaults_.setValue(polishModelKey(polishProvider_), polishModel_);
}

void AppSettings::setStyleID(std::string id) {
    setString(styleID_, std::move(id), kStyleID, &AppSettings::styleIDChanged);
}

void AppSettings::setCustomStyles(std::vector<DictationStyle> styles) {
    publish(customStyles_, std::move(styles), &AppSettings::customStylesChanged);
    writeEncoded(kCustomStyles, customStyles_);
}

void AppSettings::setStyleRulesEnabled(bool enabled) {
    setBool(styleRulesEnabled_, enabled, kStyleRulesEnabled, &AppSettings::styleRulesEnabledChanged);
}

void AppSettings::setReadWebDomain(bool enabled) {
    setBool(readWebDomain_, enabled, kReadWebDomain, &AppSettings::readWebDomainChanged);
}

void AppSettings::setStyleRules(std::vector<StyleRule> rules) {
    publish(styleRules_, std::move(rules), &AppSettings::styleRulesChanged);
    writeEncoded(kStyleRules, styleRules_);
}

void AppSettings::setPersonalFillers(std::vector<std::string> fillers) {
    publish(personalFillers_, std::move(fillers), &AppSettings::personalFillersChanged);
    defaults_.setValue(kPersonalFillers, personalFillers_);
}

void AppSettings::setContextEnabled(bool enabled) {
    setBool(contextEnabled_, enabled, kContextEnabled, &AppSettings::contextEnabledChanged);
}

void AppSettings::setFrequencyEnabled(bool enabled) {
    setBool(frequencyEnabled_, enabled, kFrequencyEnabled, &AppSettings::frequencyEnabledChanged);
}

void AppSettings::setProfileName(std::string name) {
    setString(profileName_, std::move(name), kProfileName, &AppSettings::profileNameChanged);
}

void AppSettings::setMetricsEnabled(bool enabled) {
    setBool(metricsEnabled_, enabled, kMetricsEnabled, &AppSettings::metricsEnabledChanged);
}

void AppSettings::setTranscriptDiagnosticsEnabled(bool enabled) {
    setBool(transcriptDiagnosticsEnabled_, enabled, kTranscriptDiagnosticsEnabled,
            &AppSettings::transcriptDiagnosticsEnabledChanged);
}

void AppSettings::setHandsFreeEnabled(bool enabled) {
    setBool(handsFreeEnabled_, enabled, kHandsFreeEnabled, &AppSettings::handsFreeEnabledChanged);
}

void AppSettings::setTypingNudgeEnabled(bool enabled) {
    setBool(typingNudgeEnabled_, enabled, kTypingNudgeEnabled, &AppSettings::typingNudgeEnabledChanged);
}

void AppSettings::setMirrorMeetingReminder(bool enabled) {
    setBool(mirrorMeetingReminder_, enabled, kMirrorMeetingReminder, &AppSettings::mirrorMeetingReminderChanged);
}

void AppSettings::setSoundFeedback(bool enabled) {
    setBool(soundFeedback_, enabled, kSoundFeedback, &AppSettings::soundFeedbackChanged);
}

void AppSettings::setDuckingEnabled(bool enabled) {
    setBool(duckingEnabled_, enabled, kDuckingEnabled, &AppSettings::duckingEnabledChanged);
}

void AppSettings::setHistoryEnabled(bool enabled) {
    setBool(historyEnabled_, enabled, kHistoryEnabled, &AppSettings::historyEnabledChanged);
}

void AppSettings::setHistorySync(bool enabled) {
    setBool(historySync_, enabled, kHistorySync, &AppSettings::historySyncChanged);
}

bool AppSettings::turnHistoryOnOnce() {
    if (flagOrFalse(defaults_, kHistoryTurnedOn)) return false;
    if (!historyEnabled_) setHistoryEnabled(true);
    if (!historySync_) setHistorySync(true);
    defaults_.setValue(kHistoryTurnedOn, true);
    return true;
}

void AppSettings::setOverlayPlacement(OverlayPlacement placement) {
    publish(overlayPlacement_, placement, &AppSettings::overlayPlacementChanged);
    defaults_.setValue(kOverlayPlacement, std::string(rawValue(placement)));
}

void AppSettings::setNormalization(NormalizationOptions options) {
    publish(normalization_, options, &AppSettings::normalizationChanged);
    writeEncoded(kNormalization, normalization_);
}

void AppSettings::setParagraphSplitting(bool enabled) {
    setBool(paragraphSplitting_, enabled, kParagraphSplitting, &AppSettings::paragraphSplittingChanged);
}

void AppSettings::setCorrectorEnabled(bool enabled) {
    setBool(correctorEnabled_, enabled, kCorrectorEnabled, &AppSettings::correctorEnabledChanged);
}

void AppSettings::setDeveloperMode(bool enabled) {
    setBool(developerMode_, enabled, kDeveloperMode, &AppSettings::developerModeChanged);
}

void AppSettings::setLaunchAtLogin(bool enabled) {
    setBool(launchAtLogin_, enabled, kLaunchAtLogin, &AppSettings::launchAtLoginChanged);
    if (enabled != loginItemEnabled()) applyLoginItem(enabled);
}

void AppSettings::applyLoginItem(bool enabled) {
    try {
        if (enabled) {
            loginItem_.registerItem();
        } else {
            loginItem_.unregisterItem();
        }
        setLoginItemError(std::nullopt);
    } catch (const std::exception& error) {
        // The switch keeps what the user asked for; the screen shows why it did not happen.
        setLoginItemError(std::string(loginItemErrorPrefix) + error.what());
    }
}

void AppSettings::setLoginItemError(std::optional<std::string> error) {
    publish(loginItemError_, std::move(error), &AppSettings::loginItemErrorChanged);
}

}  // namespace velmar
