#pragma once

#include "speech/credentials/credential_source.h"
#include "speech/credentials/keychain_store.h"

namespace velmar {

// The credential of every language-model request that goes through the broker: the user's broker
// access token (Keychain account "broker") under "Bearer". In broker mode this, and never a
// provider's own key, is what the broker host receives.
class BrokerAccessSource final : public CredentialSource {
public:
    explicit BrokerAccessSource(KeychainStore keychain = {}) : keychain_(std::move(keychain)) {}

    // No token or an empty one: TavrinError "Chybí přihlášení k brokeru."; a Keychain error
    // passes through.
    STTCredential credential(std::stop_token stop) const override;

private:
    KeychainStore keychain_;
};

}  // namespace velmar
