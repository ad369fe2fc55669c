#include "app/settings/transcription_connection.h"

#include <gtest/gtest.h>

namespace velmar::transcription {
namespace {

constexpr const char* kInsecure = "Broker vyžaduje HTTPS; HTTP je povoleno pouze na localhostu.";

TEST(TranscriptionConnection, AccountAndNameFollowTheModeAndTheProvider) {
    struct Row {
        STTProviderID provider;
        CredentialMode mode;
        const char* account;
        const char* name;
    };
    const Row rows[] = {
        {STTProviderID::soniox, CredentialMode::developerKey, "soniox", "API klíč Soniox"},
        {STTProviderID::deepgram, CredentialMode::developerKey, "deepgram", "API klíč Deepgram"},
        {STTProviderID::openai, CredentialMode::developerKey, "openai", "API klíč OpenAI Transcribe"},
        {STTProviderID::parakeetRedux, CredentialMode::developerKey, "parakeetRedux",
         "API klíč Parakeet Redux (lokálně)"},
        {STTProviderID::soniox, CredentialMode::broker, "broker", "Přístupový token brokeru"},
        // The account mode shows the broker's flag, as the broker mode does.
        {STTProviderID::soniox, CredentialMode::account, "broker", "Přístupový token brokeru"},
        {STTProviderID::parakeetRedux, CredentialMode::account, "broker", "Přístupový token brokeru"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.provider.rawValue()) + " " + std::string(rawValue(row.mode)));
        EXPECT_EQ(credentialAccount(row.provider, row.mode), row.account);
        EXPECT_EQ(credentialName(row.provider, row.mode), row.name);
    }
}

TEST(TranscriptionConnection, LabelsOfProvidersAndModes) {
    EXPECT_EQ(providerLabel(STTProviderID::soniox), "Soniox");
    EXPECT_EQ(providerLabel(STTProviderID::deepgram), "Deepgram");
    EXPECT_EQ(providerLabel(STTProviderID::openai), "OpenAI Transcribe");
    EXPECT_EQ(providerLabel(STTProviderID::parakeetRedux), "Parakeet Redux (lokálně)");
    EXPECT_EQ(modeLabel(CredentialMode::account), "Účet Velmar (výchozí)");
    EXPECT_EQ(modeLabel(CredentialMode::developerKey), "Vývojový klíč (úložiště klíčů)");
    EXPECT_EQ(modeLabel(CredentialMode::broker), "Krátkodobý token z brokeru");
}

TEST(TranscriptionConnection, StatusTakesTheFirstThatApplies) {
    struct Row {
        STTProviderID provider;
        CredentialMode mode;
        const char* status;
        bool stored;
        const char* expected;
    };
    const Row rows[] = {
        {STTProviderID::soniox, CredentialMode::developerKey, "Uloženo v úložišti klíčů.", false, "Uloženo v úložišti klíčů."},
        {STTProviderID::parakeetRedux, CredentialMode::account, "Chyba", true, "Chyba"},
        {STTProviderID::parakeetRedux, CredentialMode::developerKey, "", true,
         "Ověření připraví lokální model bez API klíče."},
        {STTProviderID::soniox, CredentialMode::account, "", true,
         "Ověření požádá server o jednorázový klíč a otevře krátkou session."},
        {STTProviderID::soniox, CredentialMode::developerKey, "", true,
         "API klíč Soniox je uložen v úložišti klíčů (z bezpečnostních důvodů se nezobrazuje)."},
        {STTProviderID::soniox, CredentialMode::broker, "", true,
         "Přístupový token brokeru je uložen v úložišti klíčů (z bezpečnostních důvodů se nezobrazuje)."},
        {STTProviderID::soniox, CredentialMode::broker, "", false, "Zatím není uložen žádný přístupový údaj."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(statusText(row.provider, row.mode, row.status, row.stored), row.expected);
    }
}

TEST(TranscriptionConnection, RowsShownByProviderAndMode) {
    struct Row {
        STTProviderID provider;
        CredentialMode mode;
        Visibility expected;
    };
    const Row rows[] = {
        {STTProviderID::parakeetRedux, CredentialMode::developerKey, {.licenceCaption = true}},
        {STTProviderID::parakeetRedux, CredentialMode::broker, {.licenceCaption = true}},
        {STTProviderID::parakeetRedux, CredentialMode::account, {.licenceCaption = true}},
        {STTProviderID::soniox, CredentialMode::account, {.accountCaption = true, .modelField = true}},
        {STTProviderID::soniox,
         CredentialMode::broker,
         {.brokerField = true, .keyRow = true, .deleteButton = true, .keyCaption = true, .modelField = true}},
        {STTProviderID::soniox,
         CredentialMode::developerKey,
         {.keyRow = true, .deleteButton = true, .keyCaption = true, .modelField = true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.provider.rawValue()) + " " + std::string(rawValue(row.mode)));
        const Visibility shown = visibility(row.provider, row.mode);
        EXPECT_EQ(shown.licenceCaption, row.expected.licenceCaption);
        EXPECT_EQ(shown.brokerField, row.expected.brokerField);
        EXPECT_EQ(shown.accountCaption, row.expected.accountCaption);
        EXPECT_EQ(shown.keyRow, row.expected.keyRow);
        EXPECT_EQ(shown.deleteButton, row.expected.deleteButton);
        EXPECT_EQ(shown.keyCaption, row.expected.keyCaption);
        EXPECT_EQ(shown.modelField, row.expected.modelField);
        EXPECT_EQ(isKeyMode(row.provider, row.mode), row.expected.keyRow);
    }
}

TEST(TranscriptionConnection, AudioRowFollowsTheSampleRate) {
    EXPECT_EQ(audioText(STTProviderID::soniox), "CS/EN · mono PCM16 · 16 kHz");
    EXPECT_EQ(audioText(STTProviderID::parakeetRedux), "CS/EN · mono PCM16 · 16 kHz");
    EXPECT_EQ(audioText(STTProviderID::openai), "CS/EN · mono PCM16 · 24 kHz");
}

TEST(TranscriptionConnection, BrokerAddressHttpsAnywhereHttpOnlyOnLoopback) {
    for (const char* accepted :
         {"https://broker.example/v1/stt/token", "https://192.168.1.10:8443/t", "http://127.0.0.1:8787/v1/stt/token",
          "http://127.4.5.6/v1", "http://localhost:8787/v1/stt/token", "http://[::1]:8787/v1/stt/token"}) {
        EXPECT_EQ(brokerURLMessage(accepted), std::nullopt) << accepted;
    }
    for (const char* refused :
         {"http://broker.example/v1/stt/token", "http://192.168.1.10/v1", "http://128.0.0.1/", "http://127.0.0.1.nip.io/",
          "http://localhost.example/", "ws://127.0.0.1/", "https://user:secret@broker.example/", "broker.example", ""}) {
        EXPECT_EQ(brokerURLMessage(refused), std::optional<std::string>(kInsecure)) << refused;
    }
}

TEST(TranscriptionConnection, SecretsAreTrimmedOfWhiteSpaceAndNewlines) {
    EXPECT_EQ(trimmedSecret("  key-1\n"), "key-1");
    EXPECT_EQ(trimmedSecret(" \t\n \r\n"), "");
    EXPECT_EQ(trimmedSecret("a b"), "a b");
}

}  // namespace
}  // namespace velmar::transcription
