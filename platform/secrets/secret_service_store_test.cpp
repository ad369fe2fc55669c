#include "platform/secrets/secret_service_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

// The real service is exercised by the Keychain store's integration test on a private bus; here
// the backend must report a missing service as such rather than as a missing item.
TEST(SecretServiceStore, ReportsNotAvailableWithoutASessionBus) {
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmar-no-bus", 1), 0);
    SecretServiceStore store;
    const SecretQuery query{"cz.example.test", "account"};
    EXPECT_EQ(store.copyMatching(query, {}).status, kSecretNotAvailable);
    EXPECT_EQ(store.findMatching(query, {}).status, kSecretNotAvailable);
    EXPECT_EQ(store.update(query, "x"), kSecretNotAvailable);
    EXPECT_EQ(store.add(query, "x"), kSecretNotAvailable);
    EXPECT_EQ(store.remove(query), kSecretNotAvailable);
}

}  // namespace
}  // namespace platform
