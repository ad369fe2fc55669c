/*
 * Reads a provider's API key from the process environment on every call, so a changed variable
 * takes effect at the next one, and pairs it with "Token" for deepgram or "Bearer" otherwise.
 */
#include "speech/credentials/environment_credential_source.h"

#include <cstdlib>

#include "core/wire/tavrin_error.h"
#include "platform/text/text.h"

namespace velmar {

std::string EnvironmentCredentialSource::variableName() const {
    return platform::text::uppercased(provider_.rawValue()) + "_API_KEY";
}

STTCredential EnvironmentCredentialSource::credential(std::stop_token) const {
    const std::string name = variableName();
    const char* value = std::getenv(name.c_str());
    // getenv gives null for an unset variable, so null must be ruled out before the first
    // character is read.
    if (value == nullptr || *value == '\0') throw TavrinError::message("Chybí " + name + ".");
    return {value, provider_ == STTProviderID::deepgram ? "Token" : "Bearer"};
}

}  // namespace velmar
