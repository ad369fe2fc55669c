#pragma once

#include "speech/credentials/credential_source.h"

namespace velmar {

// The on-device recogniser needs no secret: the empty secret under "Bearer", never failing.
class LocalCredentialSource final : public CredentialSource {
public:
    LocalCredentialSource() = default;
    STTCredential credential(std::stop_token stop) const override;
};

}  // namespace velmar
