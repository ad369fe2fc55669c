#pragma once

#include "speech/credentials/credential_source.h"
#include "speech/credentials/keychain_store.h"
#include "speech/polish/polish_provider_id.h"

namespace velmar {

// A language-model provider's key, kept in the Keychain under its keychainAccount and sent
// unchanged under "Bearer". Only ever sent to that provider's own endpoint.
class PolishCredentialSource final : public CredentialSource {
public:
    explicit PolishCredentialSource(PolishProviderID provider, KeychainStore keychain = {})
        : provider_(provider), keychain_(std::move(keychain)) {}

    PolishProviderID provider() const { return provider_; }

    // No key or an empty one: TavrinError "Pro styl s AI úpravou uložte <title> klíč v
    // Nastavení → Styl."; a Keychain error passes through.
    STTCredential credential(std::stop_token stop) const override;

private:
    PolishProviderID provider_;
    KeychainStore keychain_;
};

}  // namespace velmar
