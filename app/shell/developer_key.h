#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/stores/user_defaults.h"
#include "core/wire/stt_provider_id.h"
#include "speech/credentials/keychain_store.h"

namespace velmar {

// The speech provider a developer key may be stored for: one offered for dictation that runs in
// the cloud. None for any other name.
std::optional<STTProviderID> developerKeyProvider(std::string_view name);

// Makes the program dictate with the user's own key: the key (without the spaces and line ends
// around it) in the Keychain under the account the developer credential source reads, and the
// credential mode "developerKey" with the provider in the defaults. Throws TavrinError for a
// blank key or when the Keychain refuses; the defaults are written only once the key is stored.
void storeDeveloperKey(STTProviderID provider, std::string_view key, const KeychainStore& keychain,
                       UserDefaults& defaults);

}  // namespace velmar
