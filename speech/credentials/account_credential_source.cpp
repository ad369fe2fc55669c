/*
 * Each call passes the provider's raw name and the stop token to the shared taker.
 */
#include "speech/credentials/account_credential_source.h"

namespace velmar {

STTCredential AccountCredentialSource::credential(std::stop_token stop) const {
    return {tokens_->take(provider_.rawValue(), stop), "Bearer"};
}

}  // namespace velmar
