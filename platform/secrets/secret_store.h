#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace platform {

// Result codes of the secret store operations. They are numbered as the macOS Keychain numbers
// the same outcomes, so a message that shows a code reads the same on every system.
using SecretStatus = std::int32_t;
inline constexpr SecretStatus kSecretSuccess = 0;
inline constexpr SecretStatus kSecretItemNotFound = -25300;
inline constexpr SecretStatus kSecretDuplicateItem = -25299;
inline constexpr SecretStatus kSecretAuthFailed = -25293;
inline constexpr SecretStatus kSecretNotAvailable = -25291;  // no secret service to talk to
inline constexpr SecretStatus kSecretInteractionNotAllowed = -25308;  // locked, cannot prompt
inline constexpr SecretStatus kSecretUserCanceled = -128;
inline constexpr SecretStatus kSecretInternalComponent = -2070;  // anything else went wrong

// A generic-password item is found by its service and account; both are plain attributes.
struct SecretQuery {
    std::string service;
    std::string account;

    bool operator==(const SecretQuery&) const = default;
};

struct SecretLookup {
    SecretStatus status = kSecretItemNotFound;
    // The item's bytes, exactly as stored (not necessarily text). A backend may report success
    // without data; callers treat that as a failure.
    std::optional<std::string> data;
};

// Generic-password items of the system's secret store, in the operations that the application's
// credential store is built from. Implementations are safe to call from any thread; the calls may
// block briefly on the store. Nothing is cached: every call reaches the store.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The first item matching the query: success with its data, or kSecretItemNotFound. A locked
    // item is unlocked first, which may wait on the user answering a prompt: a stop request ends
    // that wait with CancellationError.
    virtual SecretLookup copyMatching(const SecretQuery& query, std::stop_token stop) = 0;
    // Whether an item matches, without unlocking anything and so without ever prompting: success
    // or kSecretItemNotFound. The data comes with it only when the item is not locked. A stop
    // request ends the call with CancellationError.
    virtual SecretLookup findMatching(const SecretQuery& query, std::stop_token stop) = 0;
    // Replaces the data of the matching item; kSecretItemNotFound when there is none.
    virtual SecretStatus update(const SecretQuery& query, std::string_view data) = 0;
    // Creates an item; kSecretDuplicateItem when one already matches.
    virtual SecretStatus add(const SecretQuery& query, std::string_view data) = 0;
    // Deletes every matching item; kSecretItemNotFound when there was none.
    virtual SecretStatus remove(const SecretQuery& query) = 0;
};

}  // namespace platform
