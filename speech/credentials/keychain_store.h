#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/secrets/secret_store.h"

namespace velmar {

// The accounts of the application's secrets that are not named after a provider. The developer
// keys of the speech providers use the STTProviderID raw value, the language-model keys the
// PolishProviderID's keychainAccount; "openai" is shared by both.
namespace KeychainAccount {
inline constexpr std::string_view supabaseSession = "supabase-session";
inline constexpr std::string_view broker = "broker";
}  // namespace KeychainAccount

// Every secret of the application: one generic-password item per account, all under one service.
// Reads and saves go to the store every time; nothing is cached. Safe to call from any thread.
class KeychainStore {
public:
    // The application's reverse-domain identifier, which also names its log subsystem.
    static constexpr std::string_view service = "cz.tavrin.dictation.poc";

    // The desktop's Secret Service.
    KeychainStore();
    explicit KeychainStore(std::shared_ptr<platform::SecretStore> store);

    // The stored value, or none when there is no item or its data is not UTF-8. A locked keyring
    // is unlocked first, which may wait for the user at a prompt: a stop request ends that wait
    // with platform::CancellationError. Other failures throw TavrinError with "Nelze načíst
    // přístupový údaj z úložiště klíčů (<code>).".
    std::optional<std::string> read(std::string_view account, std::stop_token stop) const;

    // Whether a value is stored under the account, without unlocking or prompting: an item in a
    // locked keyring counts as stored; an unlocked item only when read would give a non-empty
    // value. A failure of the store counts as not stored; a stop request throws
    // platform::CancellationError.
    bool isStored(std::string_view account, std::stop_token stop = {}) const;

    // Stores the value unchanged (an existing item is updated in place); the empty value deletes
    // the item. Throws TavrinError with "Úložiště klíčů: <code>" when the delete fails, or with
    // "Nelze uložit údaj do úložiště klíčů (<code>)." when the update or add fails.
    void save(std::string_view value, std::string_view account) const;

private:
    std::shared_ptr<platform::SecretStore> store_;
};

}  // namespace velmar
