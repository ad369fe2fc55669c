/*
 * Checks the in-memory store from the side of its callers: the status of each operation, injected
 * failures, lookups without data, and waiting on a locked store. Each test builds its own store,
 * so counts and settings do not carry over.
 */
#include "platform/secrets/in_memory_secret_store.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/concurrency/cancellation_probe.h"

namespace platform {
namespace {

const SecretQuery kQuery{"service", "account"};

TEST(InMemorySecretStore, BehavesLikeAGenericPasswordStore) {
    InMemorySecretStore store;
    EXPECT_EQ(store.copyMatching(kQuery, {}).status, kSecretItemNotFound);
    EXPECT_EQ(store.update(kQuery, "x"), kSecretItemNotFound);
    EXPECT_EQ(store.remove(kQuery), kSecretItemNotFound);

    EXPECT_EQ(store.add(kQuery, "one"), kSecretSuccess);
    EXPECT_EQ(store.add(kQuery, "two"), kSecretDuplicateItem);
    // Succeeds because the item exists; the refused add before it must not have removed it.
    EXPECT_EQ(store.update(kQuery, "three"), kSecretSuccess);
    const SecretLookup lookup = store.copyMatching(kQuery, {});
    EXPECT_EQ(lookup.status, kSecretSuccess);
    EXPECT_EQ(lookup.data, "three");
    // Items are told apart by service and account together.
    EXPECT_EQ(store.copyMatching({"service", "other"}, {}).status, kSecretItemNotFound);
    EXPECT_EQ(store.copyMatching({"other", "account"}, {}).status, kSecretItemNotFound);

    EXPECT_EQ(store.remove(kQuery), kSecretSuccess);
    EXPECT_EQ(store.itemCount(), 0u);
}

TEST(InMemorySecretStore, InjectedFailureChangesNothingUntilCleared) {
    InMemorySecretStore store;
    ASSERT_EQ(store.add(kQuery, "kept"), kSecretSuccess);
    store.failWith(SecretOperation::update, -25308);
    EXPECT_EQ(store.update(kQuery, "lost"), -25308);
    // item reads the map directly, so this look is not affected by injected failures and adds to
    // no call count.
    EXPECT_EQ(store.item(kQuery), "kept");
    store.failWith(SecretOperation::update, std::nullopt);
    EXPECT_EQ(store.update(kQuery, "new"), kSecretSuccess);
    // Both updates count, the failed one and the one after clearing.
    EXPECT_EQ(store.callCount(SecretOperation::update), 2u);

    store.dropDataOnLookup(true);
    const SecretLookup lookup = store.copyMatching(kQuery, {});
    EXPECT_EQ(lookup.status, kSecretSuccess);
    // Success with no data is a reply of its own, different from an item that was not found.
    EXPECT_FALSE(lookup.data.has_value());
}

TEST(InMemorySecretStore, ALockedItemKeepsOnlyALookupWaitingForTheUnlock) {
    InMemorySecretStore store;
    ASSERT_EQ(store.add(kQuery, "kept"), kSecretSuccess);
    store.setLocked(true);
    const SecretLookup found = store.findMatching(kQuery, {});
    EXPECT_EQ(found.status, kSecretSuccess);
    EXPECT_FALSE(found.data.has_value());
    EXPECT_EQ(store.findMatching({"service", "other"}, {}).status, kSecretItemNotFound);
    EXPECT_EQ(store.copyMatching({"service", "other"}, {}).status, kSecretItemNotFound);
    // The item exists and the store is still locked, so this lookup really waits and only the stop
    // can end it.
    EXPECT_TRUE(stopEndsWaitPromptly([&](std::stop_token stop) { store.copyMatching(kQuery, stop); }));

    // Unlocked while a lookup waits: it goes on and hands out the data.
    const std::size_t before = store.callCount(SecretOperation::copyMatching);
    // The count rises inside copyMatching while it holds the mutex, and callCount needs the same
    // mutex. Once the loop below sees the new count, the lookup has let go of the mutex to wait,
    // so the unlock reaches a lookup that is already waiting.
    auto lookup = std::async(std::launch::async, [&] { return store.copyMatching(kQuery, {}); });
    while (store.callCount(SecretOperation::copyMatching) == before) std::this_thread::yield();
    store.setLocked(false);
    EXPECT_EQ(lookup.get().data, "kept");
}

}  // namespace
}  // namespace platform
