/*
 * Turns a speech provider and a credential mode into what the connection section shows: labels,
 * status line, visible rows and the account that stores the credential. The functions keep no
 * state. isCloud() and isKeyMode() hold the basic split, and visibility() builds on both; for the
 * local provider the mode makes no difference to the rows or the status.
 */
#include "app/settings/transcription_connection.h"

#include "core/wire/tavrin_error.h"
#include "platform/text/text.h"
#include "speech/credentials/broker_credential_source.h"
#include "speech/credentials/keychain_store.h"

namespace velmar::transcription {

std::string_view providerLabel(STTProviderID provider) {
    switch (provider) {
        case STTProviderID::soniox: return "Soniox";
        case STTProviderID::deepgram: return "Deepgram";
        case STTProviderID::openai: return "OpenAI Transcribe";
        case STTProviderID::parakeetRedux: return "Parakeet Redux (lokálně)";
    }
    // Reached only by a value outside the cases above, which gets an empty label. A new provider
    // needs its own case, or credentialName() would end without a name.
    return {};
}

std::string_view modeLabel(CredentialMode mode) {
    switch (mode) {
        case CredentialMode::account: return "Účet Velmar (výchozí)";
        case CredentialMode::developerKey: return "Vývojový klíč (úložiště klíčů)";
        case CredentialMode::broker: return "Krátkodobý token z brokeru";
    }
    return {};
}

bool isCloud(STTProviderID provider) { return provider != STTProviderID::parakeetRedux; }

bool isKeyMode(STTProviderID provider, CredentialMode mode) {
    return isCloud(provider) && mode != CredentialMode::account;
}

// Each provider has its own developer key, while one broker token serves them all. Account mode
// also ends at the broker entry, so the result has a meaning only where isKeyMode() is true.
std::string credentialAccount(STTProviderID provider, CredentialMode mode) {
    if (mode == CredentialMode::developerKey) return std::string(provider.rawValue());
    return std::string(KeychainAccount::broker);
}

std::string credentialName(STTProviderID provider, CredentialMode mode) {
    if (mode == CredentialMode::developerKey) return "API klíč " + std::string(providerLabel(provider));
    return std::string(kBrokerName);
}

// The order decides: a last message wins, then the local provider, then account mode, and only
// then whether something is stored.
std::string statusText(STTProviderID provider, CredentialMode mode, std::string_view status, bool stored) {
    if (!status.empty()) return std::string(status);
    if (provider == STTProviderID::parakeetRedux) return "Ověření připraví lokální model bez API klíče.";
    if (mode == CredentialMode::account) return "Ověření požádá server o jednorázový klíč a otevře krátkou session.";
    if (stored) {
        return credentialName(provider, mode) + " je uložen v úložišti klíčů (z bezpečnostních důvodů se nezobrazuje).";
    }
    return "Zatím není uložen žádný přístupový údaj.";
}

std::string audioText(STTProviderID provider) {
    // Whole division: 16000 gives 16, and 44100 would give 44.
    return "CS/EN · mono PCM16 · " + std::to_string(provider.sampleRate() / 1000) + " kHz";
}

Visibility visibility(STTProviderID provider, CredentialMode mode) {
    const bool cloud = isCloud(provider);
    const bool keys = isKeyMode(provider, mode);
    return Visibility{
        .licenceCaption = !cloud,
        .brokerField = cloud && mode == CredentialMode::broker,
        .accountCaption = cloud && mode == CredentialMode::account,
        .keyRow = keys,
        .deleteButton = keys,
        .keyCaption = keys,
        .modelField = cloud,
    };
}

std::optional<std::string> brokerURLMessage(std::string_view text) {
    try {
        // Called for its exception alone; the returned value is dropped. Exceptions of other types
        // pass on to the caller.
        BrokerCredentialSource::validatedURL(text);
        return std::nullopt;
    } catch (const TavrinError& error) {
        return std::string(error.what());
    }
}

std::string trimmedSecret(std::string_view secret) { return platform::text::trimmingWhitespaceAndNewlines(secret); }

}  // namespace velmar::transcription
