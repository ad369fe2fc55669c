#include "speech/polish/polish_credential_source.h"

#include <string>

#include "core/wire/tavrin_error.h"

namespace velmar {

STTCredential PolishCredentialSource::credential(std::stop_token stop) const {
    std::optional<std::string> key = keychain_.read(provider_.keychainAccount(), stop);
    if (!key || key->empty()) {
        throw TavrinError::message("Pro styl s AI úpravou uložte " + std::string(provider_.title()) +
                                   " klíč v Nastavení → Styl.");
    }
    return {std::move(*key), "Bearer"};
}

}  // namespace velmar
