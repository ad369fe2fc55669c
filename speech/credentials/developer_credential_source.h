#pragma once

#include "core/wire/stt_provider_id.h"
#include "speech/credentials/credential_source.h"
#include "speech/credentials/keychain_store.h"

namespace velmar {

// A speech provider's developer key, kept in the Keychain under the provider's raw value and
// sent unchanged: under "Token" for Deepgram, "Bearer" for the others.
class DeveloperCredentialSource final : public CredentialSource {
public:
    explicit DeveloperCredentialSource(STTProviderID provider, KeychainStore keychain = {})
        : provider_(provider), keychain_(std::move(keychain)) {}

    STTProviderID provider() const { return provider_; }

    // No key or an empty one: TavrinError "V nastavení pro vývoj přidejte <title> klíč nebo
    // nastavte token broker."; a Keychain error passes through.
    STTCredential credential(std::stop_token stop) const override;
    bool yieldsUserKey() const override { return true; }

private:
    STTProviderID provider_;
    KeychainStore keychain_;
};

}  // namespace velmar
