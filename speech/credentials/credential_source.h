#pragma once

#include <stop_token>

#include "speech/credentials/stt_credential.h"

namespace velmar {

// Where a provider or the language-model engine gets the credential of its next request; asked
// just before every connection. Implementations are immutable and safe to call from any thread.
// Errors reach the caller unchanged (TavrinError with a Czech message, the Keychain's errors, the
// transport's errors); a stop request ends a waiting call with platform::CancellationError.
class CredentialSource {
public:
    virtual ~CredentialSource() = default;
    virtual STTCredential credential(std::stop_token stop) const = 0;
    // Whether the secret is a key the user entered (and may have mistyped), rather than a token
    // the app obtained for them.
    virtual bool yieldsUserKey() const { return false; }
};

}  // namespace velmar
