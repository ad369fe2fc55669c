#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "app/hotkey/hotkey_choice.h"
#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/model/overlay_style.h"
#include "app/settings/credential_mode.h"
#include "app/stores/user_defaults.h"
#include "core/policies/dictation_style.h"
#include "core/policies/style_rule.h"
#include "core/policies/style_rule_matcher.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/normalization_options.h"
#include "core/wire/stt_provider_id.h"
#include "platform/desktop/login_item.h"
#include "platform/json/uuid.h"
#include "speech/polish/polish_provider_id.h"

namespace velmar {

// Every user choice of the dictation path, each kept under its own key in the user defaults.
// Everything is read once at creation; every assignment announces the change (the new value is
// already visible to a subscriber) and then writes its key before the setter returns, also when
// the value did not change. Nothing is registered as a default with the defaults: an absent or
// unreadable key gives the property's default and stays as it is until the property is set.
// Main thread only.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool inputDeviceChosen READ inputDeviceChosen WRITE setInputDeviceChosen NOTIFY inputDeviceChosenChanged)
    Q_PROPERTY(bool styleRulesEnabled READ styleRulesEnabled WRITE setStyleRulesEnabled NOTIFY styleRulesEnabledChanged)
    Q_PROPERTY(bool readWebDomain READ readWebDomain WRITE setReadWebDomain NOTIFY readWebDomainChanged)
    Q_PROPERTY(bool contextEnabled READ contextEnabled WRITE setContextEnabled NOTIFY contextEnabledChanged)
    Q_PROPERTY(bool frequencyEnabled READ frequencyEnabled WRITE setFrequencyEnabled NOTIFY frequencyEnabledChanged)
    Q_PROPERTY(bool metricsEnabled READ metricsEnabled WRITE setMetricsEnabled NOTIFY metricsEnabledChanged)
    Q_PROPERTY(bool transcriptDiagnosticsEnabled READ transcriptDiagnosticsEnabled WRITE
                   setTranscriptDiagnosticsEnabled NOTIFY transcriptDiagnosticsEnabledChanged)
    Q_PROPERTY(bool handsFreeEnabled READ handsFreeEnabled WRITE setHandsFreeEnabled NOTIFY handsFreeEnabledChanged)
    Q_PROPERTY(bool typingNudgeEnabled READ typingNudgeEnabled WRITE setTypingNudgeEnabled NOTIFY typingNudgeEnabledChanged)
    Q_PROPERTY(bool mirrorMeetingReminder READ mirrorMeetingReminder WRITE setMirrorMeetingReminder NOTIFY
                   mirrorMeetingReminderChanged)
    Q_PROPERTY(bool soundFeedback READ soundFeedback WRITE setSoundFeedback NOTIFY soundFeedbackChanged)
    Q_PROPERTY(bool duckingEnabled READ duckingEnabled WRITE setDuckingEnabled NOTIFY duckingEnabledChanged)
    Q_PROPERTY(bool historyEnabled READ historyEnabled WRITE setHistoryEnabled NOTIFY historyEnabledChanged)
    Q_PROPERTY(bool historySync READ historySync WRITE setHistorySync NOTIFY historySyncChanged)
    Q_PROPERTY(bool paragraphSplitting READ paragraphSplitting WRITE setParagraphSplitting NOTIFY paragraphSplittingChanged)
    Q_PROPERTY(bool correctorEnabled READ correctorEnabled WRITE setCorrectorEnabled NOTIFY correctorEnabledChanged)
    Q_PROPERTY(bool developerMode READ developerMode WRITE setDeveloperMode NOTIFY developerModeChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    // The token broker on this machine, used until the user names another.
    static constexpr std::string_view defaultBrokerURL = "http://127.0.0.1:8787/v1/stt/token";
    static constexpr std::string_view loginItemErrorPrefix = "Spouštění po přihlášení se nepodařilo změnit: ";

    // Editing limits, in user-perceived characters after trimming.
    static constexpr std::size_t customStyleNameLimit = 40;
    static constexpr std::size_t customStyleInstructionsLimit = 2000;
    static constexpr std::size_t styleRuleNameLimit = 60;
    // Applications and domains of one rule together.
    static constexpr std::size_t styleRuleEntryLimit = 40;

    // Values that are not settings: never stored and never changed.
    static constexpr bool recognitionEnabled = true;
    static constexpr bool fuzzyDictionary = true;
    static constexpr bool mixedEnglish = true;
    static constexpr bool czenglishFix = true;
    static constexpr bool learningEnabled = true;
    static constexpr bool usageEnabled = true;
    static constexpr bool rememberLast = true;
    static constexpr OverlayStyle overlayStyle{};

    // Reads every setting, copies the older model keys forward, writes the chosen provider back
    // and registers the login item again when it was wanted but is not enabled (a failure of
    // that is silent). Never fails. Defaults and login item must outlive the model.
    AppSettings(UserDefaults& defaults, platform::LoginItemService& loginItem, QObject* parent = nullptr);

    // Writes the credential mode and the speech provider into the defaults without a model, for
    // a tool that runs beside the program; the program reads them at its next start.
    static void storeCredentialChoice(UserDefaults& defaults, CredentialMode mode, STTProviderID provider);

    // The defaults the settings live in, for the few view values kept beside them.
    UserDefaults& defaults() const { return defaults_; }

    CredentialMode credentialMode() const { return credentialMode_; }
    void setCredentialMode(CredentialMode mode);
    const std::string& brokerURL() const { return brokerURL_; }
    void setBrokerURL(std::string url);
    HotkeyChoice hotkey() const { return hotkey_; }
    void setHotkey(HotkeyChoice hotkey);
    // Empty: the system's default input.
    const std::string& inputDeviceUID() const { return inputDeviceUID_; }
    void setInputDeviceUID(std::string uid);
    bool inputDeviceChosen() const { return inputDeviceChosen_; }
    void setInputDeviceChosen(bool chosen);

    STTProviderID provider() const { return provider_; }
    // Also loads the new provider's model into `model`.
    void setProvider(STTProviderID provider);
    // The model of the current provider, kept per provider.
    const std::string& model() const { return model_; }
    void setModel(std::string model);
    PolishMode mode() const { return mode_; }
    void setMode(PolishMode mode);
    PolishProviderID polishProvider() const { return polishProvider_; }
    // Also loads the new provider's model into `polishModel`.
    void setPolishProvider(PolishProviderID provider);
    // The language model of the current polish provider, kept per provider.
    const std::string& polishModel() const { return polishModel_; }
    void setPolishModel(std::string model);

    const std::string& styleID() const { return styleID_; }
    void setStyleID(std::string id);
    const std::vector<DictationStyle>& customStyles() const { return customStyles_; }
    void setCustomStyles(std::vector<DictationStyle> styles);
    bool styleRulesEnabled() const { return styleRulesEnabled_; }
    void setStyleRulesEnabled(bool enabled);
    bool readWebDomain() const { return readWebDomain_; }
    void setReadWebDomain(bool enabled);
    const std::vector<StyleRule>& styleRules() const { return styleRules_; }
    void setStyleRules(std::vector<StyleRule> rules);

    const std::vector<std::string>& personalFillers() const { return personalFillers_; }
    void setPersonalFillers(std::vector<std::string> fillers);
    bool contextEnabled() const { return contextEnabled_; }
    void setContextEnabled(bool enabled);
    bool frequencyEnabled() const { return frequencyEnabled_; }
    void setFrequencyEnabled(bool enabled);
    const std::string& profileName() const { return profileName_; }
    void setProfileName(std::string name);
    bool metricsEnabled() const { return metricsEnabled_; }
    void setMetricsEnabled(bool enabled);
    bool transcriptDiagnosticsEnabled() const { return transcriptDiagnosticsEnabled_; }
    void setTranscriptDiagnosticsEnabled(bool enabled);
    bool handsFreeEnabled() const { return handsFreeEnabled_; }
    void setHandsFreeEnabled(bool enabled);
    bool typingNudgeEnabled() const { return typingNudgeEnabled_; }
    void setTypingNudgeEnabled(bool enabled);
    bool mirrorMeetingReminder() const { return mirrorMeetingReminder_; }
    void setMirrorMeetingReminder(bool enabled);
    bool soundFeedback() const { return soundFeedback_; }
    void setSoundFeedback(bool enabled);
    bool duckingEnabled() const { return duckingEnabled_; }
    void setDuckingEnabled(bool enabled);
    bool historyEnabled() const { return historyEnabled_; }
    void setHistoryEnabled(bool enabled);
    bool historySync() const { return historySync_; }
    void setHistorySync(bool enabled);
    // Turns the history and its cloud sync on, once for these defaults (the start-up does it):
    // what the user chooses afterwards stands. True when it ran now.
    bool turnHistoryOnOnce();
    OverlayPlacement overlayPlacement() const { return overlayPlacement_; }
    void setOverlayPlacement(OverlayPlacement placement);
    const NormalizationOptions& normalization() const { return normalization_; }
    void setNormalization(NormalizationOptions options);
    bool paragraphSplitting() const { return paragraphSplitting_; }
    void setParagraphSplitting(bool enabled);
    bool correctorEnabled() const { return correctorEnabled_; }
    void setCorrectorEnabled(bool enabled);
    bool developerMode() const { return developerMode_; }
    void setDeveloperMode(bool enabled);

    // What was last asked for; the login item follows it when it differs from the item's state.
    bool launchAtLogin() const { return launchAtLogin_; }
    void setLaunchAtLogin(bool enabled);
    // The last failure to change the login item; set only by `setLaunchAtLogin`.
    const std::optional<std::string>& loginItemError() const { return loginItemError_; }

    // The style for a dictation in `context`, and the rule that chose it (none when the rules
    // are off or none matches).
    struct ResolvedStyle {
        DictationStyle style;
        std::optional<StyleRule> rule;
    };
    ResolvedStyle resolveStyle(const StyleContext& context) const;
    // Adds a custom style, or gives an existing one of the same name (letter case ignored) the
    // new instructions. False, changing nothing, when a trimmed text is empty or too long.
    bool addCustomStyle(std::string_view name, std::string_view instructions);
    // Removes the style; the chosen style and the rules that pointed to it fall back to direct.
    void removeCustomStyle(std::string id);
    // Puts a new enabled rule first. The lists are free text as typed. False, changing nothing,
    // when the trimmed name is empty or too long, or the two lists together hold no entry or
    // more than the limit.
    bool addStyleRule(std::string_view name, std::string_view bundleIDs, std::string_view domains,
                      std::string styleID);
    void removeStyleRule(platform::Uuid id);
    // Splits at commas, semicolons, spaces and line feeds; each piece trimmed of horizontal
    // white space; empty pieces dropped; order and duplicates kept.
    static std::vector<std::string> parseList(std::string_view text);

signals:
    void credentialModeChanged();
    void brokerURLChanged();
    void hotkeyChanged();
    void inputDeviceUIDChanged();
    void inputDeviceChosenChanged();
    void providerChanged();
    void modelChanged();
    void modeChanged();
    void polishProviderChanged();
    void polishModelChanged();
    void styleIDChanged();
    void customStylesChanged();
    void styleRulesEnabledChanged();
    void readWebDomainChanged();
    void styleRulesChanged();
    void personalFillersChanged();
    void contextEnabledChanged();
    void frequencyEnabledChanged();
    void profileNameChanged();
    void metricsEnabledChanged();
    void transcriptDiagnosticsEnabledChanged();
    void handsFreeEnabledChanged();
    void typingNudgeEnabledChanged();
    void mirrorMeetingReminderChanged();
    void soundFeedbackChanged();
    void duckingEnabledChanged();
    void historyEnabledChanged();
    void historySyncChanged();
    void overlayPlacementChanged();
    void normalizationChanged();
    void paragraphSplittingChanged();
    void correctorEnabledChanged();
    void developerModeChanged();
    void launchAtLoginChanged();
    void loginItemErrorChanged();

private:
    using Signal = void (AppSettings::*)();

    void readAll();
    // The model stored for a provider, else its default.
    std::string storedModel(STTProviderID provider) const;
    std::string storedPolishModel(PolishProviderID provider) const;
    bool loginItemEnabled() const;
    void applyLoginItem(bool enabled);
    void setLoginItemError(std::optional<std::string> error);

    template <class T>
    void publish(T& field, T value, Signal changed);
    void setBool(bool& field, bool value, std::string_view key, Signal changed);
    void setString(std::string& field, std::string value, std::string_view key, Signal changed);
    // Writes the JSON text of an encoded setting; an encoding failure writes nothing.
    void writeEncoded(std::string_view key, const nlohmann::json& value);

    UserDefaults& defaults_;
    platform::LoginItemService& loginItem_;

    CredentialMode credentialMode_ = CredentialMode::account;
    std::string brokerURL_;
    HotkeyChoice hotkey_ = HotkeyChoice::rightOption;
    std::string inputDeviceUID_;
    bool inputDeviceChosen_ = false;
    STTProviderID provider_ = STTProviderID::soniox;
    std::string model_;
    PolishMode mode_ = PolishMode::fast;
    PolishProviderID polishProvider_ = PolishProviderID::openai;
    std::string polishModel_;
    std::string styleID_;
    std::vector<DictationStyle> customStyles_;
    bool styleRulesEnabled_ = true;
    bool readWebDomain_ = false;
    std::vector<StyleRule> styleRules_;
    std::vector<std::string> personalFillers_;
    bool contextEnabled_ = false;
    bool frequencyEnabled_ = true;
    std::string profileName_;
    bool metricsEnabled_ = true;
    bool transcriptDiagnosticsEnabled_ = false;
    bool handsFreeEnabled_ = true;
    bool typingNudgeEnabled_ = true;
    bool mirrorMeetingReminder_ = true;
    bool soundFeedback_ = true;
    bool duckingEnabled_ = false;
    bool historyEnabled_ = true;
    bool historySync_ = true;
    OverlayPlacement overlayPlacement_ = OverlayPlacement::topCenter;
    NormalizationOptions normalization_;
    bool paragraphSplitting_ = true;
    bool correctorEnabled_ = true;
    bool developerMode_ = false;
    bool launchAtLogin_ = false;
    std::optional<std::string> loginItemError_;
};

}  // namespace velmar
