/*
 * Checks how AppSettings loads its values from stored defaults, falls back when they are unusable,
 * carries older keys forward, and writes changes back. Stored data is seeded first, because
 * loading happens in the constructor; a second AppSettings over the same defaults then plays the
 * part of the next start. The recording store keeps seeds apart from writes, so tests can compare
 * the exact writes and their order. Launch at login involves both a stored wish and the real state
 * of a login item, and the last tests follow how the two are brought together.
 */
#include "app/settings/app_settings.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/settings/testing/recording_defaults.h"

namespace velmar {
namespace {

using nlohmann::json;
using platform::InMemoryLoginItem;
using platform::LoginItemStatus;
using settingstest::RecordingDefaults;
using Writes = std::vector<RecordingDefaults::Write>;

// Holds the stores but creates no settings, so a test can first seed values or set the login
// item's state.
class AppSettingsTest : public ::testing::Test {
protected:
    // Each call loads anew from the same stores, so calling it twice in a test acts as a restart
    // of the application.
    std::unique_ptr<AppSettings> make() { return std::make_unique<AppSettings>(defaults, loginItem); }

    RecordingDefaults defaults;
    InMemoryLoginItem loginItem;
};

// Every Boolean setting but the login item, with its key and its value when nothing usable is
// stored.
struct BoolSetting {
    const char* key;
    // Member pointers let one loop drive all the settings in the table. They need an object to be
    // called on, hence the form ((*settings).*setting.get)().
    bool (AppSettings::*get)() const;
    void (AppSettings::*set)(bool);
    // The change signal, in the form QSignalSpy accepts beside the object it watches.
    void (AppSettings::*changed)();
    // Tests also use its negation as a value that cannot be mistaken for the fallback.
    bool fallback;
};

// Built on the first call and shared by the tests that loop over it. A new Boolean setting needs a
// row here to get the start-up, fallback and setter checks.
const std::vector<BoolSetting>& boolSettings() {
    static const std::vector<BoolSetting> settings{
        {"inputDeviceChosen", &AppSettings::inputDeviceChosen, &AppSettings::setInputDeviceChosen,
         &AppSettings::inputDeviceChosenChanged, false},
        {"styleRulesEnabled", &AppSettings::styleRulesEnabled, &AppSettings::setStyleRulesEnabled,
         &AppSettings::styleRulesEnabledChanged, true},
        {"readWebDomain", &AppSettings::readWebDomain, &AppSettings::setReadWebDomain,
         &AppSettings::readWebDomainChanged, false},
        {"contextEnabled", &AppSettings::contextEnabled, &AppSettings::setContextEnabled,
         &AppSettings::contextEnabledChanged, false},
        {"frequencyEnabled", &AppSettings::frequencyEnabled, &AppSettings::setFrequencyEnabled,
         &AppSettings::frequencyEnabledChanged, true},
        {"metricsEnabled", &AppSettings::metricsEnabled, &AppSettings::setMetricsEnabled,
         &AppSettings::metricsEnabledChanged, true},
        {"transcriptDiagnosticsEnabled", &AppSettings::transcriptDiagnosticsEnabled,
         &AppSettings::setTranscriptDiagnosticsEnabled, &AppSettings::transcriptDiagnosticsEnabledChanged, false},
        {"handsFreeEnabled", &AppSettings::handsFreeEnabled, &AppSettings::setHandsFreeEnabled,
         &AppSettings::handsFreeEnabledChanged, true},
        {"typingNudgeEnabled", &AppSettings::typingNudgeEnabled, &AppSettings::setTypingNudgeEnabled,
         &AppSettings::typingNudgeEnabledChanged, true},
        {"mirrorMeetingReminder", &AppSettings::mirrorMeetingReminder, &AppSettings::setMirrorMeetingReminder,
         &AppSettings::mirrorMeetingReminderChanged, true},
        {"soundFeedback", &AppSettings::soundFeedback, &AppSettings::setSoundFeedback,
         &AppSettings::soundFeedbackChanged, true},
        {"duckingEnabled", &AppSettings::duckingEnabled, &AppSettings::setDuckingEnabled,
         &AppSettings::duckingEnabledChanged, false},
        {"historyEnabled", &AppSettings::historyEnabled, &AppSettings::setHistoryEnabled,
         &AppSettings::historyEnabledChanged, true},
        {"historySync", &AppSettings::historySync, &AppSettings::setHistorySync, &AppSettings::historySyncChanged,
         true},
        {"paragraphSplitting", &AppSettings::paragraphSplitting, &AppSettings::setParagraphSplitting,
         &AppSettings::paragraphSplittingChanged, true},
        {"correctorEnabled", &AppSettings::correctorEnabled, &AppSettings::setCorrectorEnabled,
         &AppSettings::correctorEnabledChanged, true},
        {"developerMode", &AppSettings::developerMode, &AppSettings::setDeveloperMode,
         &AppSettings::developerModeChanged, false},
    };
    return settings;
}

TEST_F(AppSettingsTest, FirstLaunchGivesTheDefaultsAndWritesOnlyTheProvider) {
    auto settings = make();

    EXPECT_EQ(settings->credentialMode(), CredentialMode::account);
    // Only the two ends of the address are checked, so the port may change without breaking this
    // test.
    EXPECT_TRUE(settings->brokerURL().starts_with("http://127.0.0.1:"));
    EXPECT_TRUE(settings->brokerURL().ends_with("/v1/stt/token"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::rightOption);
    EXPECT_EQ(settings->inputDeviceUID(), "");
    EXPECT_EQ(settings->provider(), STTProviderID::soniox);
    EXPECT_FALSE(settings->model().empty());
    // The model comes from the provider's own default. It is not stored at start-up, as the list
    // of writes below shows.
    EXPECT_EQ(settings->model(), STTProviderID(STTProviderID::soniox).defaultModel());
    EXPECT_EQ(settings->mode(), PolishMode::fast);
    EXPECT_EQ(settings->polishProvider(), PolishProviderID::openai);
    // Empty is the default for this provider; the other two polish providers used in these tests
    // start with a named model.
    EXPECT_EQ(settings->polishModel(), "");
    EXPECT_EQ(settings->styleID(), "direct");
    EXPECT_TRUE(settings->customStyles().empty());
    EXPECT_EQ(settings->styleRules(), StyleRule::defaults());
    EXPECT_TRUE(settings->personalFillers().empty());
    EXPECT_EQ(settings->profileName(), "");
    EXPECT_EQ(settings->overlayPlacement(), OverlayPlacement::topCenter);
    EXPECT_EQ(settings->normalization(), NormalizationOptions(NormalizationOptions::TimeStyle::colon,
                                                              NormalizationOptions::DateStyle::spaced, false, true));
    // This flag is not a constructor argument of NormalizationOptions; it starts out true and has
    // to be set separately.
    EXPECT_TRUE(settings->normalization().enabled);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(settings->loginItemError(), std::nullopt);
    for (const BoolSetting& setting : boolSettings()) {
        EXPECT_EQ(((*settings).*setting.get)(), setting.fallback) << setting.key;
    }

    // The provider is written back at each start, so this single entry turns up wherever the
    // writes of a constructor are compared.
    EXPECT_EQ(defaults.writes(), (Writes{{"provider", "soniox"}}));
    // Neither count can be negative, so a sum of zero means that neither call was made.
    EXPECT_EQ(loginItem.registerCalls() + loginItem.unregisterCalls(), 0);
}

// With no stored wish, the setting follows the status of the item and stores nothing about it.
TEST_F(AppSettingsTest, FirstLaunchShowsTheLoginItemsRealState) {
    loginItem.setStatus(LoginItemStatus::enabled);
    auto settings = make();

    EXPECT_TRUE(settings->launchAtLogin());
    EXPECT_EQ(defaults.writes(), (Writes{{"provider", "soniox"}}));
}

TEST_F(AppSettingsTest, BooleansReadOnlyAStoredBooleanAndLeaveOtherKindsInPlace) {
    for (const BoolSetting& setting : boolSettings()) {
        SCOPED_TRACE(setting.key);
        // The first value is the opposite of the fallback, so reading it cannot be confused with
        // falling back. The others look like Booleans: if 0 were converted, settings that fall
        // back to true would show false, and 1, "YES" or "true" would turn on those that fall back
        // to false.
        for (const json& stored : {json(!setting.fallback), json("YES"), json("true"), json(1), json(0)}) {
            SCOPED_TRACE(stored.dump());
            // A new store for each value, so that nothing seeded for one combination reaches the
            // next.
            RecordingDefaults local;
            local.seed(setting.key, stored);
            AppSettings settings(local, loginItem);

            const bool expected = stored.is_boolean() ? stored.get<bool>() : setting.fallback;
            EXPECT_EQ((settings.*setting.get)(), expected);
            // The unusable value has to survive, not be replaced by the fallback.
            EXPECT_EQ(local.value(setting.key), stored);
            EXPECT_EQ(local.writesTo(setting.key), 0);
        }
    }
}

TEST_F(AppSettingsTest, StartUpReadsStoredValuesAndFallsBackOnUnreadableOnes) {
    // These two are JSON text inside a string, which is the form the setting is stored in. The
    // cases below also pass the same text through json::parse, giving a real array or object, and
    // that form is refused.
    const std::string style = R"([{"id":"A1","name":"Formální","instructions":"Piš formálně.","builtin":false}])";
    const std::string options =
        R"({"timeStyle":"dot","dateStyle":"compact","smallNumbersAsDigits":true,"currencyAndPercent":false,"enabled":false})";
    struct Case {
        const char* key;
        json stored;
        // Takes the settings as const, so a check can only look and cannot cause writes of its
        // own.
        std::function<void(const AppSettings&)> check;
    };
    // Names must match exactly: "SMART" gives the fallback. An empty model is a valid stored
    // value, unlike a number. Lists are taken whole or not at all, so one style without
    // instructions, or one number among the fillers, discards the list. For rules, "[]" is a valid
    // empty list, whereas "{}" and broken text bring back the default rules.
    const std::vector<Case> cases{
        {"credentialMode", "developerKey", [](auto& s) { EXPECT_EQ(s.credentialMode(), CredentialMode::developerKey); }},
        {"credentialMode", "Broker", [](auto& s) { EXPECT_EQ(s.credentialMode(), CredentialMode::account); }},
        {"credentialMode", true, [](auto& s) { EXPECT_EQ(s.credentialMode(), CredentialMode::account); }},
        {"brokerURL", "https://broker.example/v1/stt/token",
         [](auto& s) { EXPECT_EQ(s.brokerURL(), "https://broker.example/v1/stt/token"); }},
        {"brokerURL", 8787, [](auto& s) { EXPECT_EQ(s.brokerURL(), AppSettings::defaultBrokerURL); }},
        {"hotkey", "leftControl", [](auto& s) { EXPECT_EQ(s.hotkey(), HotkeyChoice::leftControl); }},
        {"hotkey", "rightoption", [](auto& s) { EXPECT_EQ(s.hotkey(), HotkeyChoice::rightOption); }},
        {"hotkey", "", [](auto& s) { EXPECT_EQ(s.hotkey(), HotkeyChoice::rightOption); }},
        // Fn never reaches the key source of this desktop.
        {"hotkey", "fn", [](auto& s) { EXPECT_EQ(s.hotkey(), HotkeyChoice::rightOption); }},
        {"inputDeviceUID", "BuiltInMicrophoneDevice",
         [](auto& s) { EXPECT_EQ(s.inputDeviceUID(), "BuiltInMicrophoneDevice"); }},
        {"inputDeviceUID", json::array({"x"}), [](auto& s) { EXPECT_EQ(s.inputDeviceUID(), ""); }},
        {"polishMode", "smart", [](auto& s) { EXPECT_EQ(s.mode(), PolishMode::smart); }},
        {"polishMode", "SMART", [](auto& s) { EXPECT_EQ(s.mode(), PolishMode::fast); }},
        {"polishProvider", "anthropic",
         [](auto& s) {
             // Only the provider is seeded. As nothing is stored for its model, the default of
             // that provider is returned instead of the one for openai.
             EXPECT_EQ(s.polishProvider(), PolishProviderID::anthropic);
             EXPECT_EQ(s.polishModel(), "claude-haiku-4-5-20251001");
         }},
        {"polishProvider", "gemini", [](auto& s) { EXPECT_EQ(s.polishModel(), "gemini-2.5-flash"); }},
        {"polishProvider", "claude", [](auto& s) { EXPECT_EQ(s.polishProvider(), PolishProviderID::openai); }},
        {"polishModel.openai", "gpt-4.1-mini", [](auto& s) { EXPECT_EQ(s.polishModel(), "gpt-4.1-mini"); }},
        {"model.soniox", "stt-rt-preview", [](auto& s) { EXPECT_EQ(s.model(), "stt-rt-preview"); }},
        {"model.soniox", "", [](auto& s) { EXPECT_EQ(s.model(), ""); }},
        {"model.soniox", 3,
         [](auto& s) { EXPECT_EQ(s.model(), STTProviderID(STTProviderID::soniox).defaultModel()); }},
        {"styleID", "email", [](auto& s) { EXPECT_EQ(s.styleID(), "email"); }},
        {"styleID", 5, [](auto& s) { EXPECT_EQ(s.styleID(), "direct"); }},
        {"customStyles", style,
         [](auto& s) {
             EXPECT_EQ(s.customStyles(),
                       (std::vector<DictationStyle>{{"A1", "Formální", "Piš formálně.", false}}));
         }},
        {"customStyles", R"([{"id":"A1","name":"Formální"}])", [](auto& s) { EXPECT_TRUE(s.customStyles().empty()); }},
        {"customStyles", json::parse(style), [](auto& s) { EXPECT_TRUE(s.customStyles().empty()); }},
        {"styleRules", "[]", [](auto& s) { EXPECT_TRUE(s.styleRules().empty()); }},
        {"styleRules", "not json", [](auto& s) { EXPECT_EQ(s.styleRules(), StyleRule::defaults()); }},
        {"styleRules", "{}", [](auto& s) { EXPECT_EQ(s.styleRules(), StyleRule::defaults()); }},
        {"personalFillers", json::array({"ehm", "jako"}),
         [](auto& s) { EXPECT_EQ(s.personalFillers(), (std::vector<std::string>{"ehm", "jako"})); }},
        {"personalFillers", json::array({"ehm", 1}), [](auto& s) { EXPECT_TRUE(s.personalFillers().empty()); }},
        {"personalFillers", "ehm", [](auto& s) { EXPECT_TRUE(s.personalFillers().empty()); }},
        {"profileName", "Jana", [](auto& s) { EXPECT_EQ(s.profileName(), "Jana"); }},
        {"overlayPlacement", "rightCenter", [](auto& s) { EXPECT_EQ(s.overlayPlacement(), OverlayPlacement::rightCenter); }},
        {"overlayPlacement", "right", [](auto& s) { EXPECT_EQ(s.overlayPlacement(), OverlayPlacement::topCenter); }},
        {"normalization", options,
         [](auto& s) {
             // Each field differs from the defaults, so an object that was only partly read would
             // not compare equal. The next case shows that one known field alone is not enough:
             // the whole object falls back.
             NormalizationOptions expected(NormalizationOptions::TimeStyle::dot, NormalizationOptions::DateStyle::compact,
                                           true, false);
             expected.enabled = false;
             EXPECT_EQ(s.normalization(), expected);
         }},
        {"normalization", R"({"timeStyle":"dot"})",
         [](auto& s) { EXPECT_EQ(s.normalization(), NormalizationOptions{}); }},
        {"normalization", json::parse(options), [](auto& s) { EXPECT_EQ(s.normalization(), NormalizationOptions{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
        RecordingDefaults local;
        local.seed(c.key, c.stored);
        AppSettings settings(local, loginItem);
        c.check(settings);
        // Unreadable values stay as they are until the setting is next assigned.
        EXPECT_EQ(local.value(c.key), c.stored);
        // Seeding is not recorded as a write, so this shows that loading did not store a fallback
        // for the key under test.
        EXPECT_EQ(local.writes(), (Writes{{"provider", "soniox"}}));
    }
}

// The provider is the exception among the stored choices: an unusable value is replaced in the
// store at start-up, not left until the next assignment.
TEST_F(AppSettingsTest, OnlyProvidersOfferedForDictationSurviveAndTheChoiceIsWrittenBack) {
    struct Case {
        json stored;
        STTProviderID expected;
    };
    // "openai" and "deepgram" are turned away just like a wrong case or a number, and the model
    // then belongs to the replacement, not to the stored provider.
    for (const Case& c : {Case{"soniox", STTProviderID::soniox}, Case{"parakeetRedux", STTProviderID::parakeetRedux},
                          Case{"openai", STTProviderID::soniox}, Case{"deepgram", STTProviderID::soniox},
                          Case{"Soniox", STTProviderID::soniox}, Case{1, STTProviderID::soniox}}) {
        SCOPED_TRACE(c.stored.dump());
        RecordingDefaults local;
        local.seed("provider", c.stored);
        AppSettings settings(local, loginItem);

        EXPECT_EQ(settings.provider(), c.expected);
        EXPECT_EQ(settings.model(), c.expected.defaultModel());
        // The write happens even when the stored value was already right: "soniox" is written as
        // "soniox" again.
        EXPECT_EQ(local.writes(), (Writes{{"provider", std::string(c.expected.rawValue())}}));
    }
}

TEST_F(AppSettingsTest, OlderModelKeysAreCopiedForwardOnceAndNeverRemoved) {
    struct Case {
        const char* name;
        // Reuses the key and value pair of the recorder, here for seeds.
        std::vector<RecordingDefaults::Write> stored;
        Writes writes;
        std::string polishModel;
    };
    // The old "model" key always goes to "model.deepgram", whatever provider is stored, and
    // "polishModel" to "polishModel.openai". The target's presence alone blocks a copy, so even
    // the unreadable 7 stays. The two differ on empty text: an empty "model" is copied, an empty
    // "polishModel" is not. In the case with a stored provider, "soniox" is written first, and the
    // copy still goes to the deepgram key.
    const std::vector<Case> cases{
        {"legacy model", {{"model", "nova-2"}}, {{"provider", "soniox"}, {"model.deepgram", "nova-2"}}, ""},
        {"empty legacy model", {{"model", ""}}, {{"provider", "soniox"}, {"model.deepgram", ""}}, ""},
        {"per-provider model wins", {{"model", "nova-2"}, {"model.deepgram", "nova-3"}}, {{"provider", "soniox"}}, ""},
        {"unreadable per-provider model stays", {{"model", "nova-2"}, {"model.deepgram", 7}}, {{"provider", "soniox"}}, ""},
        {"legacy model of another kind", {{"model", 7}}, {{"provider", "soniox"}}, ""},
        {"provider written before the copy",
         {{"provider", "deepgram"}, {"model", "nova-2"}},
         {{"provider", "soniox"}, {"model.deepgram", "nova-2"}},
         ""},
        {"legacy polish model",
         {{"polishModel", "gpt-4.1"}},
         {{"provider", "soniox"}, {"polishModel.openai", "gpt-4.1"}},
         "gpt-4.1"},
        {"empty legacy polish model", {{"polishModel", ""}}, {{"provider", "soniox"}}, ""},
        {"per-provider polish model wins",
         {{"polishModel", "gpt-4.1"}, {"polishModel.openai", "gpt-5-mini"}},
         {{"provider", "soniox"}},
         "gpt-5-mini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDefaults local;
        for (const auto& [key, value] : c.stored) local.seed(key, value);
        AppSettings settings(local, loginItem);

        // Compares the order as well as the content: the provider comes before the copied key.
        EXPECT_EQ(local.writes(), c.writes);
        EXPECT_EQ(settings.polishModel(), c.polishModel);
        for (const auto& [key, value] : c.stored) {
            // The provider is skipped because start-up rewrites it, as "deepgram" becoming
            // "soniox" shows. The seeded model keys must be unchanged, including the old ones that
            // were copied.
            if (key != "provider") {
                EXPECT_EQ(local.value(key), value) << key;
            }
        }
    }
}

TEST_F(AppSettingsTest, BooleanSettersAnnounceAndWriteOnEveryAssignment) {
    auto settings = make();
    for (const BoolSetting& setting : boolSettings()) {
        SCOPED_TRACE(setting.key);
        // A new spy and a cleared record for each setting, so the counts below belong to one key
        // only.
        QSignalSpy changed(settings.get(), setting.changed);
        defaults.clearWrites();

        ((*settings).*setting.set)(!setting.fallback);
        EXPECT_EQ(((*settings).*setting.get)(), !setting.fallback);
        // Compares the complete record, so a setter that also wrote some other key would fail
        // here.
        EXPECT_EQ(defaults.writes(), (Writes{{setting.key, !setting.fallback}}));

        // The same value again is announced and written again.
        ((*settings).*setting.set)(!setting.fallback);
        EXPECT_EQ(defaults.writesTo(setting.key), 2);
        EXPECT_EQ(changed.count(), 2);
    }
}

TEST_F(AppSettingsTest, TypedSettersWriteTheirStoredFormsAndAreReadBackAtTheNextStart) {
    // All four arguments differ from the defaults (colon, spaced, false, true), so reading them
    // back cannot succeed by falling back.
    NormalizationOptions options(NormalizationOptions::TimeStyle::padded, NormalizationOptions::DateStyle::monthWord,
                                 true, false);
    const std::vector<DictationStyle> styles{{"B2", "Stručný", "Zkrať text.", false}};
    // Has a path prefix and is disabled, two fields that a rule from addStyleRule leaves at "" and
    // true, so the round trip covers them too.
    const std::vector<StyleRule> rules{StyleRule(platform::Uuid::random(), "Pošta", {"org.gnome.Evolution"},
                                                 {"mail.example.com"}, "/inbox", "email", false)};
    auto settings = make();
    QSignalSpy hotkeyChanged(settings.get(), &AppSettings::hotkeyChanged);
    defaults.clearWrites();

    // The order of these calls has to match the expected list below, because the writes are
    // compared as a sequence.
    settings->setCredentialMode(CredentialMode::broker);
    settings->setBrokerURL("https://broker.example/t");
    settings->setHotkey(HotkeyChoice::controlOptionSpace);
    settings->setInputDeviceUID("usb-mic");
    settings->setMode(PolishMode::smart);
    settings->setStyleID("B2");
    settings->setCustomStyles(styles);
    settings->setStyleRules(rules);
    settings->setPersonalFillers({"ehm", "no"});
    settings->setProfileName("Jana");
    settings->setOverlayPlacement(OverlayPlacement::leftCenter);
    settings->setNormalization(options);
    settings->setModel("stt-custom");

    EXPECT_EQ(hotkeyChanged.count(), 1);
    // Styles, rules and normalization are stored as JSON text, hence dump(), while the fillers are
    // stored as a real array. The model goes under "model.soniox" because soniox is still the
    // provider at that point.
    const Writes expected{
        {"credentialMode", "broker"},
        {"brokerURL", "https://broker.example/t"},
        {"hotkey", "controlOptionSpace"},
        {"inputDeviceUID", "usb-mic"},
        {"polishMode", "smart"},
        {"styleID", "B2"},
        {"customStyles", json(styles).dump()},
        {"styleRules", json(rules).dump()},
        {"personalFillers", json::array({"ehm", "no"})},
        {"profileName", "Jana"},
        {"overlayPlacement", "leftCenter"},
        {"normalization", json(options).dump()},
        {"model.soniox", "stt-custom"},
    };
    EXPECT_EQ(defaults.writes(), expected);

    // Shares only the store with the first object, so what it returns must have come from the
    // stored forms.
    AppSettings again(defaults, loginItem);
    EXPECT_EQ(again.credentialMode(), CredentialMode::broker);
    EXPECT_EQ(again.brokerURL(), "https://broker.example/t");
    EXPECT_EQ(again.hotkey(), HotkeyChoice::controlOptionSpace);
    EXPECT_EQ(again.inputDeviceUID(), "usb-mic");
    EXPECT_EQ(again.mode(), PolishMode::smart);
    EXPECT_EQ(again.styleID(), "B2");
    EXPECT_EQ(again.customStyles(), styles);
    EXPECT_EQ(again.styleRules(), rules);
    EXPECT_EQ(again.personalFillers(), (std::vector<std::string>{"ehm", "no"}));
    EXPECT_EQ(again.profileName(), "Jana");
    EXPECT_EQ(again.overlayPlacement(), OverlayPlacement::leftCenter);
    EXPECT_EQ(again.normalization(), options);
    EXPECT_EQ(again.model(), "stt-custom");
}

TEST_F(AppSettingsTest, AHotkeyThatCannotFireIsNeitherTakenNorStored) {
    auto settings = make();
    // Picks something other than the default rightOption, so that keeping the old key can be told
    // apart from falling back to the default.
    settings->setHotkey(HotkeyChoice::leftControl);
    QSignalSpy changed(settings.get(), &AppSettings::hotkeyChanged);

    settings->setHotkey(HotkeyChoice::fn);

    EXPECT_EQ(settings->hotkey(), HotkeyChoice::leftControl);
    EXPECT_EQ(changed.count(), 0);
    // The earlier key is still stored, so the next start would load leftControl.
    EXPECT_EQ(defaults.value("hotkey"), json("leftControl"));
}

TEST_F(AppSettingsTest, AFailedEncodingPublishesTheValueButKeepsTheStoredData) {
    auto settings = make();
    settings->setCustomStyles({{"C3", "Dobrý", "Pokyny.", false}});
    // Remembers the last list that could be encoded, to compare with the store after the failure.
    const std::optional<json> before = defaults.value("customStyles");
    QSignalSpy changed(settings.get(), &AppSettings::customStylesChanged);

    // These bytes are not valid UTF-8, and the JSON library refuses to dump such a string by
    // default.
    const std::vector<DictationStyle> broken{{"C4", "\xff\xfe", "Pokyny.", false}};
    settings->setCustomStyles(broken);

    // Memory and store now differ: the getter returns the new list and the signal has been sent,
    // but a restart would bring back the old one.
    EXPECT_EQ(settings->customStyles(), broken);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.value("customStyles"), before);
}

TEST_F(AppSettingsTest, SwitchingTheSpeechProviderLoadsAndStoresThatProvidersModel) {
    // Seeded before make(), because the model is picked up during construction.
    defaults.seed("model.soniox", "stt-custom");
    auto settings = make();
    ASSERT_EQ(settings->model(), "stt-custom");
    QSignalSpy modelChanged(settings.get(), &AppSettings::modelChanged);
    defaults.clearWrites();

    // Nothing is stored for this provider yet, so its default "redux" is loaded and then stored
    // under its own key. The provider is written first, and the soniox model stays untouched.
    settings->setProvider(STTProviderID::parakeetRedux);
    EXPECT_EQ(settings->model(), "redux");
    EXPECT_EQ(defaults.writes(), (Writes{{"provider", "parakeetRedux"}, {"model.parakeetRedux", "redux"}}));

    // The key follows the current provider, so this replaces "redux" under "model.parakeetRedux"
    // and is found again when the provider returns.
    settings->setModel("redux-v2");
    settings->setProvider(STTProviderID::soniox);
    EXPECT_EQ(settings->model(), "stt-custom");
    EXPECT_EQ(defaults.value("model.parakeetRedux"), json("redux-v2"));
    EXPECT_EQ(defaults.value("model.soniox"), json("stt-custom"));

    settings->setProvider(STTProviderID::parakeetRedux);
    EXPECT_EQ(settings->model(), "redux-v2");
    // One signal for each of the three provider switches and one for setModel, 3 + 1 = 4.
    EXPECT_EQ(modelChanged.count(), 4);
}

TEST_F(AppSettingsTest, SwitchingThePolishProviderLoadsAndStoresThatProvidersModel) {
    auto settings = make();
    defaults.clearWrites();

    // Works as for speech: the provider is written first, then the model that was loaded for it.
    settings->setPolishProvider(PolishProviderID::anthropic);
    EXPECT_EQ(settings->polishModel(), "claude-haiku-4-5-20251001");
    EXPECT_EQ(defaults.writes(),
              (Writes{{"polishProvider", "anthropic"}, {"polishModel.anthropic", "claude-haiku-4-5-20251001"}}));

    // Stored for anthropic alone. The two switches that follow must not carry it over to gemini or
    // openai.
    settings->setPolishModel("claude-sonnet");
    settings->setPolishProvider(PolishProviderID::gemini);
    EXPECT_EQ(settings->polishModel(), "gemini-2.5-flash");
    settings->setPolishProvider(PolishProviderID::openai);
    EXPECT_EQ(settings->polishModel(), "");
    // Even an empty default is stored when its provider is chosen, so the key now exists with an
    // empty text.
    EXPECT_EQ(defaults.value("polishModel.openai"), json(""));
    settings->setPolishProvider(PolishProviderID::anthropic);
    EXPECT_EQ(settings->polishModel(), "claude-sonnet");
}

// The setter compares the wish with the item's status and calls register or unregister only if
// they disagree.
TEST_F(AppSettingsTest, LaunchAtLoginChangesTheLoginItemOnlyWhenItDiffers) {
    struct Case {
        const char* name;
        LoginItemStatus initial;
        // The reason the item gives when register or unregister is made to fail; empty lets the
        // calls succeed.
        std::optional<std::string> failure;
        bool value;
        int registers;
        int unregisters;
        LoginItemStatus after;
        std::optional<std::string> error;
    };
    // The message shown is a fixed prefix followed by the item's own reason.
    const std::string failed = std::string(AppSettings::loginItemErrorPrefix) + "no autostart folder";
    // The two "already" cases set a failure on purpose: as no call is made, it cannot surface as
    // an error. Awaiting approval does not count as enabled, so turning the setting on registers
    // once more.
    const std::vector<Case> cases{
        {"register", LoginItemStatus::notRegistered, {}, true, 1, 0, LoginItemStatus::enabled, {}},
        {"register fails", LoginItemStatus::notRegistered, "no autostart folder", true, 1, 0,
         LoginItemStatus::notRegistered, failed},
        {"unregister", LoginItemStatus::enabled, {}, false, 0, 1, LoginItemStatus::notRegistered, {}},
        {"unregister fails", LoginItemStatus::enabled, "no autostart folder", false, 0, 1, LoginItemStatus::enabled,
         failed},
        {"already enabled", LoginItemStatus::enabled, "no autostart folder", true, 0, 0, LoginItemStatus::enabled, {}},
        {"already off", LoginItemStatus::notRegistered, "no autostart folder", false, 0, 0,
         LoginItemStatus::notRegistered, {}},
        {"awaiting approval", LoginItemStatus::requiresApproval, {}, true, 1, 0, LoginItemStatus::enabled, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDefaults local;
        InMemoryLoginItem item(c.initial);
        AppSettings settings(local, item);
        // Set after construction, so that the failure concerns only the assignment below.
        item.setFailure(c.failure);

        settings.setLaunchAtLogin(c.value);

        // The getter returns what was asked for even if the item refused. In "register fails" the
        // setting reads true and true is stored, while the item stays unregistered and the error
        // is set.
        EXPECT_EQ(settings.launchAtLogin(), c.value);
        EXPECT_EQ(local.value("launchAtLogin"), json(c.value));
        EXPECT_EQ(item.registerCalls(), c.registers);
        EXPECT_EQ(item.unregisterCalls(), c.unregisters);
        EXPECT_EQ(item.status(), c.after);
        EXPECT_EQ(settings.loginItemError(), c.error);
    }
}

TEST_F(AppSettingsTest, LoginItemErrorStaysUntilTheItemIsChangedAgain) {
    auto settings = make();
    // Watches from before the first failure, so both the setting and the clearing of the message
    // are counted.
    QSignalSpy errorChanged(settings.get(), &AppSettings::loginItemErrorChanged);
    loginItem.setFailure("denied");
    settings->setLaunchAtLogin(true);
    ASSERT_TRUE(settings->loginItemError());

    // The item came on by other means: nothing to change, so the message stays.
    loginItem.setFailure(std::nullopt);
    loginItem.setStatus(LoginItemStatus::enabled);
    settings->setLaunchAtLogin(true);
    EXPECT_TRUE(settings->loginItemError());

    // Now the wish and the enabled item disagree, so unregister is called. It succeeds, and that
    // clears the message.
    settings->setLaunchAtLogin(false);
    EXPECT_EQ(settings->loginItemError(), std::nullopt);
    // One change when the message appeared and one when it went; the assignment in between, which
    // needed no call, sent nothing.
    EXPECT_EQ(errorChanged.count(), 2);
}

// A stored true is acted on at start-up, but a failure there leaves no error message, unlike one
// after an assignment.
TEST_F(AppSettingsTest, StartUpRegistersAWantedLoginItemAgainSilently) {
    struct Case {
        const char* name;
        json stored;
        LoginItemStatus initial;
        std::optional<std::string> failure;
        int registers;
        bool launchAtLogin;
    };
    // After start-up the getter shows the item's real state, not the wish: a failed registration
    // reads false although true is stored. A stored false does not unregister an enabled item,
    // which then reads true. The text "true" is no Boolean, so nothing is registered for it.
    const std::vector<Case> cases{
        {"wanted, missing", true, LoginItemStatus::notRegistered, {}, 1, true},
        {"wanted, awaiting approval", true, LoginItemStatus::requiresApproval, {}, 1, true},
        {"wanted, registration fails", true, LoginItemStatus::notRegistered, "denied", 1, false},
        {"wanted, enabled", true, LoginItemStatus::enabled, {}, 0, true},
        {"stored as text", "true", LoginItemStatus::notRegistered, {}, 0, false},
        {"not wanted but enabled", false, LoginItemStatus::enabled, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDefaults local;
        local.seed("launchAtLogin", c.stored);
        InMemoryLoginItem item(c.initial);
        // Has to be set before the settings exist, because the registration is attempted by the
        // constructor.
        item.setFailure(c.failure);

        AppSettings settings(local, item);

        EXPECT_EQ(item.registerCalls(), c.registers);
        EXPECT_EQ(item.unregisterCalls(), 0);
        EXPECT_EQ(settings.launchAtLogin(), c.launchAtLogin);
        EXPECT_EQ(settings.loginItemError(), std::nullopt);
        // The stored wish is left alone even if the registration failed, and this is what allows
        // another attempt later.
        EXPECT_EQ(local.value("launchAtLogin"), c.stored);
        EXPECT_EQ(local.writes(), (Writes{{"provider", "soniox"}}));
    }
}

TEST_F(AppSettingsTest, AFailedLoginItemIsTriedAgainAtTheNextStart) {
    loginItem.setFailure("denied");
    // The temporary settings object is gone after this statement, but its stored true stays in the
    // fixture's defaults. This makes the first register call, which fails.
    make()->setLaunchAtLogin(true);

    auto next = make();
    // The wish is still stored, yet the new object reports the item's state, so it reads false
    // after the second failed call.
    EXPECT_FALSE(next->launchAtLogin());
    EXPECT_EQ(loginItem.registerCalls(), 2);

    loginItem.setFailure(std::nullopt);
    // The third start finds the same stored wish, and with the failure lifted its register call
    // succeeds. The count goes 1 for the setter, 2 and 3 for the two starts.
    EXPECT_TRUE(make()->launchAtLogin());
    EXPECT_EQ(loginItem.registerCalls(), 3);
}

}  // namespace
}  // namespace velmar
