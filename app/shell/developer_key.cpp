/*
 * Decides which provider names may take a developer key, then stores a key and the choice to use
 * it. The key goes first: if saving throws, the defaults stay untouched.
 */
#include "app/shell/developer_key.h"

#include "app/settings/app_settings.h"
#include "app/settings/credential_mode.h"
#include "core/wire/tavrin_error.h"
#include "platform/text/text.h"

namespace velmar {

std::optional<STTProviderID> developerKeyProvider(std::string_view name) {
    const std::optional<STTProviderID> provider = STTProviderID::fromRaw(name);
    if (!provider || provider->isLocal()) return std::nullopt;
    // Being a known cloud provider is not enough; the name must also be on the dictation list.
    for (STTProviderID offered : STTProviderID::selectableForDictation) {
        if (offered == *provider) return provider;
    }
    return std::nullopt;
}

void storeDeveloperKey(STTProviderID provider, std::string_view key, const KeychainStore& keychain,
                       UserDefaults& defaults) {
    // Trimmed before the check, so " \n" counts as empty.
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(key);
    if (trimmed.empty()) {
        // An empty value would delete the stored key instead.
        throw TavrinError::message("Klíč pro " + std::string(provider.title()) + " je prázdný.");
    }
    keychain.save(trimmed, provider.rawValue());
    AppSettings::storeCredentialChoice(defaults, CredentialMode::developerKey, provider);
}

}  // namespace velmar
