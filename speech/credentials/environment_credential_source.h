#pragma once

#include <string>

#include "core/wire/stt_provider_id.h"
#include "speech/credentials/credential_source.h"

namespace velmar {

// A developer key from the process environment, in the variable named by the provider's raw
// value in capitals followed by "_API_KEY". For development tools; the application never
// creates one.
class EnvironmentCredentialSource final : public CredentialSource {
public:
    explicit EnvironmentCredentialSource(STTProviderID provider) : provider_(provider) {}

    STTProviderID provider() const { return provider_; }

    // SONIOX_API_KEY, DEEPGRAM_API_KEY, OPENAI_API_KEY, PARAKEETREDUX_API_KEY.
    std::string variableName() const;

    // Variable absent or empty: TavrinError "Chybí <name>.".
    STTCredential credential(std::stop_token stop) const override;
    bool yieldsUserKey() const override { return true; }

private:
    STTProviderID provider_;
};

}  // namespace velmar
