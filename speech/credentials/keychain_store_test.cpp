/*
 * Drives KeychainStore against an in-memory secret store and checks it from both ends: through the
 * keychain's own results and through the backend's items and call counts. Tests inject status
 * codes, a locked state or missing data into the backend, then look at what the keychain makes of
 * them. A missing or undecodable value reads as none, while a failing read or write raises a
 * TavrinError whose text carries the code.
 */
#include "speech/credentials/keychain_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_probe.h"
#include "platform/secrets/in_memory_secret_store.h"

namespace velmar {
namespace {

using platform::InMemorySecretStore;
using platform::SecretOperation;
using platform::SecretQuery;

class KeychainStoreTest : public ::testing::Test {
protected:
    // Declared before keychain, whose initialiser uses it: members are built in declaration order.
    // GoogleTest builds a new fixture for each test, so items, call counts and injected failures
    // do not carry over.
    std::shared_ptr<InMemorySecretStore> backend = std::make_shared<InMemorySecretStore>();
    KeychainStore keychain{backend};

    // The service string has to match the one KeychainStore files its items under, or the backend
    // checks would miss what save wrote.
    static SecretQuery item(std::string account) { return {"cz.tavrin.dictation.poc", std::move(account)}; }

    // Returns the error's text so that tests can compare the exact wording. An exception of
    // another type is not caught here and fails the test through GoogleTest.
    std::string messageOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const TavrinError& error) {
            EXPECT_EQ(error.kind(), TavrinError::Kind::message);
            return error.text();
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty text goes back.
        ADD_FAILURE() << "no TavrinError";
        return {};
    }
};

TEST_F(KeychainStoreTest, ReadsNoneForAnAccountNeverWrittenAndDeletesNothingQuietly) {
    EXPECT_EQ(keychain.read("broker", {}), std::nullopt);
    // Saving an empty value means deleting, which has to succeed even when there is no item.
    EXPECT_NO_THROW(keychain.save("", "broker"));
    EXPECT_EQ(backend->itemCount(), 0u);
}

TEST_F(KeychainStoreTest, StoresUnderTheApplicationServiceAndUpdatesInPlace) {
    keychain.save("  key with spaces  ", "openai");
    EXPECT_EQ(backend->item(item("openai")), "  key with spaces  ");
    EXPECT_EQ(keychain.read("openai", {}), "  key with spaces  ");

    keychain.save("second", "openai");
    EXPECT_EQ(keychain.read("openai", {}), "second");
    EXPECT_EQ(backend->itemCount(), 1u);
    // Saving tries an update first and adds only when no item is there: the first save makes one
    // update and one add, the second one update, hence 1 and 2.
    EXPECT_EQ(backend->callCount(SecretOperation::add), 1u);
    EXPECT_EQ(backend->callCount(SecretOperation::update), 2u);

    keychain.save("", "openai");
    EXPECT_EQ(keychain.read("openai", {}), std::nullopt);
    EXPECT_EQ(backend->itemCount(), 0u);
}

TEST_F(KeychainStoreTest, ReadsDataThatIsNotUtf8AsNone) {
    // Each case breaks UTF-8 in another way: C0 AF spells "/" (2F) in two bytes, ED A0 80 would be
    // the surrogate U+D800, and E2 82 lacks the third byte its lead announces.
    const std::pair<const char*, std::string> cases[] = {
        {"stray continuation byte", "\x80"},
        {"invalid lead byte", "ab\xff"},
        {"overlong slash", "\xc0\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"truncated sequence", "\xe2\x82"},
    };
    for (const auto& [name, bytes] : cases) {
        ASSERT_EQ(backend->add(item("gemini"), bytes), platform::kSecretSuccess) << name;
        EXPECT_EQ(keychain.read("gemini", {}), std::nullopt) << name;
        // Leaves the account empty for the next case and for the valid text after the loop.
        backend->remove(item("gemini"));
    }
    // Valid multi-byte text comes back, so the cases above were refused for broken encoding and
    // not for being outside ASCII.
    backend->add(item("gemini"), "klíč — ✓");
    EXPECT_EQ(keychain.read("gemini", {}), "klíč — ✓");
}

TEST_F(KeychainStoreTest, ReportsFailureCodesInDecimalWithTheirSign) {
    backend->add(item("broker"), "kept");

    // A failing status has to throw: returning none would look like an account never written.
    backend->failWith(SecretOperation::copyMatching, -25308);
    EXPECT_EQ(messageOf([&] { keychain.read("broker", {}); }),
              "Nelze načíst přístupový údaj z úložiště klíčů (-25308).");
    backend->failWith(SecretOperation::copyMatching, std::nullopt);

    backend->failWith(SecretOperation::remove, -25293);
    EXPECT_EQ(messageOf([&] { keychain.save("", "broker"); }), "Úložiště klíčů: -25293");

    backend->failWith(SecretOperation::update, -25291);
    EXPECT_EQ(messageOf([&] { keychain.save("new", "broker"); }), "Nelze uložit údaj do úložiště klíčů (-25291).");
    EXPECT_EQ(backend->item(item("broker")), "kept");
    // With this failure still set, the next save would report -25291 and never reach the add.
    backend->failWith(SecretOperation::update, std::nullopt);

    // The add that follows a missing item reports its own code.
    backend->failWith(SecretOperation::add, -34018);
    EXPECT_EQ(messageOf([&] { keychain.save("value", "deepgram"); }), "Nelze uložit údaj do úložiště klíčů (-34018).");
    EXPECT_EQ(backend->item(item("deepgram")), std::nullopt);
}

TEST_F(KeychainStoreTest, SuccessWithoutDataIsAReadFailure) {
    backend->add(item("soniox"), "key");
    backend->dropDataOnLookup(true);
    // The lookup itself succeeded, so the code shown is 0; the result is still an error and not
    // none.
    EXPECT_EQ(messageOf([&] { keychain.read("soniox", {}); }), "Nelze načíst přístupový údaj z úložiště klíčů (0).");
}

TEST_F(KeychainStoreTest, TellsWhetherAValueIsStoredWithoutEverUnlocking) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool locked;
        std::optional<platform::SecretStatus> failure;
        bool expected;
    };
    // A locked keyring still answers true when it holds a value, and a failing store answers false
    // where read would throw.
    const Case cases[] = {
        {"never written", std::nullopt, false, std::nullopt, false},
        {"a key", "sk-1", false, std::nullopt, true},
        {"empty item of another program", "", false, std::nullopt, false},
        {"data that is not UTF-8", "\xff", false, std::nullopt, false},
        {"locked keyring", "sk-1", true, std::nullopt, true},
        {"nothing in a locked keyring", std::nullopt, true, std::nullopt, false},
        {"store fails", "sk-1", false, platform::kSecretNotAvailable, false},
    };
    for (const Case& c : cases) {
        // A separate store for each case starts the call count at zero and keeps locks and
        // failures apart.
        auto store = std::make_shared<InMemorySecretStore>();
        if (c.stored) store->add(item("anthropic"), *c.stored);
        store->setLocked(c.locked);
        store->failWith(SecretOperation::findMatching, c.failure);
        EXPECT_EQ(KeychainStore(store).isStored("anthropic"), c.expected) << c.name;
        // copyMatching is the operation read uses to fetch the value; asking about presence must
        // not touch it.
        EXPECT_EQ(store->callCount(SecretOperation::copyMatching), 0u) << c.name;
    }
}

TEST_F(KeychainStoreTest, AStopEndsAReadWaitingForTheKeyringToBeUnlocked) {
    keychain.save("sk-1", "openai");
    // Locked only after the save, so that the read has an existing item to wait for.
    backend->setLocked(true);
    EXPECT_TRUE(platform::stopEndsWaitPromptly([&](std::stop_token stop) { keychain.read("openai", stop); }));
    std::stop_source stopped;
    stopped.request_stop();
    // A stop requested before the call surfaces as a cancellation; it is not turned into false as
    // a store failure is.
    EXPECT_THROW(keychain.isStored("openai", stopped.get_token()), platform::CancellationError);
}

}  // namespace
}  // namespace velmar
