#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/secrets/secret_store.h"

namespace platform {

enum class SecretOperation { copyMatching, findMatching, update, add, remove };

// A secret store in memory, for tests: the same outcomes as a real store, plus failures and
// odd replies on demand. Safe to use from any thread.
class InMemorySecretStore final : public SecretStore {
public:
    SecretLookup copyMatching(const SecretQuery& query, std::stop_token stop) override;
    SecretLookup findMatching(const SecretQuery& query, std::stop_token stop) override;
    SecretStatus update(const SecretQuery& query, std::string_view data) override;
    SecretStatus add(const SecretQuery& query, std::string_view data) override;
    SecretStatus remove(const SecretQuery& query) override;

    // Every later call of the operation fails with `status` and changes nothing; none clears it.
    void failWith(SecretOperation operation, std::optional<SecretStatus> status);
    // Later lookups of an existing item report success without handing out its data.
    void dropDataOnLookup(bool drop);
    // A locked store is a keyring whose unlock prompt nobody answers: copyMatching of an existing
    // item waits until the store is unlocked or the caller stops; findMatching sees no data.
    void setLocked(bool locked);

    // The stored bytes, looked at without going through the operations.
    std::optional<std::string> item(const SecretQuery& query) const;
    std::size_t itemCount() const;
    // How often the operation was called, failed calls included.
    std::size_t callCount(SecretOperation operation) const;

private:
    using Key = std::pair<std::string, std::string>;
    static Key keyOf(const SecretQuery& query) { return {query.service, query.account}; }
    // Counts the call; the injected failure, if any.
    std::optional<SecretStatus> enter(SecretOperation operation);

    mutable std::mutex mutex_;
    std::condition_variable_any unlocked_;
    std::map<Key, std::string> items_;
    std::map<SecretOperation, SecretStatus> failures_;
    std::map<SecretOperation, std::size_t> calls_;
    bool dropData_ = false;
    bool locked_ = false;
};

}  // namespace platform
