/*
 * Reads the broker token from the Keychain on each call; a missing item and an empty one end in
 * the same error.
 */
#include "speech/credentials/broker_access_source.h"

#include "core/wire/tavrin_error.h"

namespace velmar {

STTCredential BrokerAccessSource::credential(std::stop_token stop) const {
    std::optional<std::string> token = keychain_.read(KeychainAccount::broker, stop);
    if (!token || token->empty()) throw TavrinError::message("Chybí přihlášení k brokeru.");
    return {std::move(*token), "Bearer"};
}

}  // namespace velmar
