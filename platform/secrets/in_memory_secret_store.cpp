/*
 * Keeps secrets in a map keyed by service and account, behind one mutex that also guards the
 * settings and the call counts. Each store operation takes the mutex, then calls enter, which
 * counts the call and may hand back an injected failure before any item is touched. Only
 * copyMatching waits on a locked store; setLocked wakes it.
 */
#include "platform/secrets/in_memory_secret_store.h"

#include "platform/concurrency/wait.h"

namespace platform {

// The caller must already hold mutex_. The count goes up first, so failed calls are counted too.
std::optional<SecretStatus> InMemorySecretStore::enter(SecretOperation operation) {
    ++calls_[operation];
    auto failure = failures_.find(operation);
    if (failure == failures_.end()) return std::nullopt;
    return failure->second;
}

SecretLookup InMemorySecretStore::copyMatching(const SecretQuery& query, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Stands before enter, so a call cancelled here is not counted.
    throwIfCancelled(stop);
    if (auto failure = enter(SecretOperation::copyMatching)) return {*failure, std::nullopt};
    // Only an existing item waits for the unlock; a missing one is reported at once, even while
    // the store is locked.
    if (items_.contains(keyOf(query))) {
        waitUntil(unlocked_, lock, stop, std::nullopt, [this] { return !locked_; });
    }
    // Looked up again: the item may have gone while the prompt was open.
    auto it = items_.find(keyOf(query));
    if (it == items_.end()) return {kSecretItemNotFound, std::nullopt};
    if (dropData_) return {kSecretSuccess, std::nullopt};
    return {kSecretSuccess, it->second};
}

SecretLookup InMemorySecretStore::findMatching(const SecretQuery& query, std::stop_token stop) {
    std::lock_guard lock(mutex_);
    throwIfCancelled(stop);
    if (auto failure = enter(SecretOperation::findMatching)) return {*failure, std::nullopt};
    auto it = items_.find(keyOf(query));
    if (it == items_.end()) return {kSecretItemNotFound, std::nullopt};
    // A locked store does not block here: success without data tells the caller that the item
    // exists but cannot be read now.
    if (dropData_ || locked_) return {kSecretSuccess, std::nullopt};
    return {kSecretSuccess, it->second};
}

SecretStatus InMemorySecretStore::update(const SecretQuery& query, std::string_view data) {
    std::lock_guard lock(mutex_);
    if (auto failure = enter(SecretOperation::update)) return *failure;
    auto it = items_.find(keyOf(query));
    if (it == items_.end()) return kSecretItemNotFound;
    it->second.assign(data);
    return kSecretSuccess;
}

SecretStatus InMemorySecretStore::add(const SecretQuery& query, std::string_view data) {
    std::lock_guard lock(mutex_);
    if (auto failure = enter(SecretOperation::add)) return *failure;
    // try_emplace leaves an existing value as it was, so a duplicate add cannot overwrite the
    // secret.
    auto [it, inserted] = items_.try_emplace(keyOf(query), data);
    return inserted ? kSecretSuccess : kSecretDuplicateItem;
}

SecretStatus InMemorySecretStore::remove(const SecretQuery& query) {
    std::lock_guard lock(mutex_);
    if (auto failure = enter(SecretOperation::remove)) return *failure;
    return items_.erase(keyOf(query)) > 0 ? kSecretSuccess : kSecretItemNotFound;
}

void InMemorySecretStore::failWith(SecretOperation operation, std::optional<SecretStatus> status) {
    std::lock_guard lock(mutex_);
    if (status) {
        failures_[operation] = *status;
    } else {
        failures_.erase(operation);
    }
}

void InMemorySecretStore::dropDataOnLookup(bool drop) {
    std::lock_guard lock(mutex_);
    dropData_ = drop;
}

void InMemorySecretStore::setLocked(bool locked) {
    {
        std::lock_guard lock(mutex_);
        locked_ = locked;
    }
    // Sent after the mutex is released, so that a woken lookup can take it at once. Locking
    // notifies as well, which is harmless because waiters check locked_ again.
    unlocked_.notify_all();
}

std::optional<std::string> InMemorySecretStore::item(const SecretQuery& query) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(keyOf(query));
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::size_t InMemorySecretStore::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::size_t InMemorySecretStore::callCount(SecretOperation operation) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(operation);
    // Uses find because operator[] would insert an entry, which a const method cannot do; an
    // operation not yet called counts as 0.
    return it == calls_.end() ? 0 : it->second;
}

}  // namespace platform
