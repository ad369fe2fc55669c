/*
 * Reads the provider's own key from the Keychain on each call and picks the authorization scheme
 * by provider.
 */
#include "speech/credentials/developer_credential_source.h"

#include <string>

#include "core/wire/tavrin_error.h"

namespace velmar {

STTCredential DeveloperCredentialSource::credential(std::stop_token stop) const {
    std::optional<std::string> key = keychain_.read(provider_.rawValue(), stop);
    // Only emptiness is tested; a key of a single space goes through as it is.
    if (!key || key->empty()) {
        throw TavrinError::message("V nastavení pro vývoj přidejte " + std::string(provider_.title()) +
                                   " klíč nebo nastavte token broker.");
    }
    return {std::move(*key), provider_ == STTProviderID::deepgram ? "Token" : "Bearer"};
}

}  // namespace velmar
