/*
 * Maps the status codes of a platform::SecretStore to values, none, false or TavrinError. Each
 * operation builds its query with queryFor, so a save, a read and an existence check for one
 * account address the same item. Data that is not UTF-8 is treated as if no value were there.
 */
#include "speech/credentials/keychain_store.h"

#include <unicode/ustring.h>

#include <string>

#include "core/wire/tavrin_error.h"
#include "platform/secrets/secret_service_store.h"

namespace velmar {
namespace {

platform::SecretQuery queryFor(std::string_view account) {
    return {std::string(KeychainStore::service), std::string(account)};
}

bool isValidUtf8(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Preflight only: ICU reports ill-formed input (overlongs, surrogates, truncation).
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // With no destination buffer, valid text such as "k" needs one unit against a capacity of 0
    // and ends in U_BUFFER_OVERFLOW_ERROR. U_SUCCESS counts that as a failure, so it has to be
    // accepted by name.
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
           U_SUCCESS(status);
}

}  // namespace

KeychainStore::KeychainStore() : store_(platform::SecretServiceStore::shared()) {}

KeychainStore::KeychainStore(std::shared_ptr<platform::SecretStore> store) : store_(std::move(store)) {}

std::optional<std::string> KeychainStore::read(std::string_view account, std::stop_token stop) const {
    const platform::SecretLookup lookup = store_->copyMatching(queryFor(account), std::move(stop));
    if (lookup.status == platform::kSecretItemNotFound) return std::nullopt;
    // A success without data is also an error here, which guarantees that lookup.data can be
    // dereferenced below.
    if (lookup.status != platform::kSecretSuccess || !lookup.data) {
        throw TavrinError::message("Nelze načíst přístupový údaj z úložiště klíčů (" +
                                   std::to_string(lookup.status) + ").");
    }
    if (!isValidUtf8(*lookup.data)) return std::nullopt;
    return *lookup.data;
}

bool KeychainStore::isStored(std::string_view account, std::stop_token stop) const {
    // Uses findMatching where read uses copyMatching: this check must not unlock anything.
    const platform::SecretLookup found = store_->findMatching(queryFor(account), std::move(stop));
    if (found.status != platform::kSecretSuccess) return false;
    // The data of a locked item stays unseen until a read unlocks it.
    if (!found.data) return true;
    return !found.data->empty() && isValidUtf8(*found.data);
}

void KeychainStore::save(std::string_view value, std::string_view account) const {
    const platform::SecretQuery query = queryFor(account);
    if (value.empty()) {
        const platform::SecretStatus status = store_->remove(query);
        // Deleting an item that is not there counts as done, so clearing an account twice is no
        // error.
        if (status == platform::kSecretSuccess || status == platform::kSecretItemNotFound) return;
        throw TavrinError::message("Úložiště klíčů: " + std::to_string(status));
    }
    // Update comes first so that an existing item is kept and changed in place; add runs just when
    // there was nothing to update.
    platform::SecretStatus status = store_->update(query, value);
    if (status == platform::kSecretItemNotFound) status = store_->add(query, value);
    if (status != platform::kSecretSuccess) {
        throw TavrinError::message("Nelze uložit údaj do úložiště klíčů (" + std::to_string(status) + ").");
    }
}

}  // namespace velmar
