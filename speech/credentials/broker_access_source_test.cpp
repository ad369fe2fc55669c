/*
 * Runs the source against an in-memory secret store, going from no item to an empty one, then a
 * saved token, then a failing read.
 */
#include "speech/credentials/broker_access_source.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/wire/tavrin_error.h"
#include "platform/secrets/in_memory_secret_store.h"

namespace velmar {
namespace {

TEST(BrokerAccessSource, SendsTheBrokerTokenUnderBearer) {
    auto backend = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain(backend);
    const BrokerAccessSource source(keychain);

    // The null pass adds nothing and so covers a missing item; the second pass plants an empty one
    // directly in the backend.
    for (const char* stored : {static_cast<const char*>(nullptr), ""}) {
        if (stored) backend->add({std::string(KeychainStore::service), "broker"}, stored);
        try {
            source.credential({});
            ADD_FAILURE() << "no error";
        } catch (const TavrinError& error) {
            EXPECT_EQ(error.text(), "Chybí přihlášení k brokeru.");
        }
    }
    keychain.save("brk-token", "broker");
    EXPECT_EQ(source.credential({}), (STTCredential{"brk-token", "Bearer"}));

    // The saved token is still there, so this error comes from the failed read and not from a
    // missing item.
    backend->failWith(platform::SecretOperation::copyMatching, -25308);
    EXPECT_THROW(source.credential({}), TavrinError);
}

}  // namespace
}  // namespace velmar
