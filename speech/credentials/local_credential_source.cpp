/*
 * Answers at once with fixed values, without consulting the stop token.
 */
#include "speech/credentials/local_credential_source.h"

namespace velmar {

STTCredential LocalCredentialSource::credential(std::stop_token) const { return {"", "Bearer"}; }

}  // namespace velmar
