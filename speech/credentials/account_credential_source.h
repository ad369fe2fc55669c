#pragma once

#include <memory>

#include "core/wire/stt_provider_id.h"
#include "speech/credentials/credential_source.h"
#include "speech/credentials/stt_token_taker.h"

namespace velmar {

// A short-lived speech token of the signed-in account, taken from the account's shared token
// cache under "Bearer". Every call takes one token out of the cache.
class AccountCredentialSource final : public CredentialSource {
public:
    AccountCredentialSource(STTProviderID provider, std::shared_ptr<STTTokenTaker> tokens)
        : provider_(provider), tokens_(std::move(tokens)) {}

    STTProviderID provider() const { return provider_; }
    const std::shared_ptr<STTTokenTaker>& tokens() const { return tokens_; }

    STTCredential credential(std::stop_token stop) const override;

private:
    STTProviderID provider_;
    std::shared_ptr<STTTokenTaker> tokens_;
};

}  // namespace velmar
