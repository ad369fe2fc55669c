#pragma once

#include <memory>
#include <string>

#include "platform/secrets/secret_store.h"

namespace platform {

// The desktop's Secret Service (gnome-keyring, KWallet and the like) over D-Bus, through
// libsecret. Every item carries exactly two attributes of its own, "service" and "account", and is
// found by them alone, so items written by other tools with the same attributes are found too.
// New items go into the default collection (the login keyring), which the desktop unlocks at
// login and never syncs to other machines. The secret travels in an encrypted session and is
// stored by the service, never in a file of ours.
//
// A lookup unlocks a locked item through the service's prompt; the caller's stop request ends the
// wait for it (the prompt stays with the user). An existence check only searches: locked items are
// found by their attributes and never prompt.
//
// Codes: kSecretNotAvailable when no Secret Service answers on the session bus,
// kSecretInteractionNotAllowed when the item or collection is locked and cannot be unlocked,
// kSecretAuthFailed when the service refuses access, kSecretUserCanceled when an unlock prompt
// was dismissed, kSecretInternalComponent for any other failure.
class SecretServiceStore final : public SecretStore {
public:
    SecretServiceStore() = default;

    // One store for the process, shared by everything that reads or writes secrets.
    static std::shared_ptr<SecretServiceStore> shared();

    SecretLookup copyMatching(const SecretQuery& query, std::stop_token stop) override;
    SecretLookup findMatching(const SecretQuery& query, std::stop_token stop) override;
    SecretStatus update(const SecretQuery& query, std::string_view data) override;
    SecretStatus add(const SecretQuery& query, std::string_view data) override;
    SecretStatus remove(const SecretQuery& query) override;

    // The label a new item is given, shown by keyring managers.
    static std::string labelFor(const SecretQuery& query);
};

}  // namespace platform
