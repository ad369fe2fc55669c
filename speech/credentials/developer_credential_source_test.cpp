/*
 * Checks how a stored developer key becomes a credential, over an in-memory secret store: the
 * scheme for each provider, the untrimmed key, the error texts and a failing read. Two tests reach
 * further: one key under "openai" serves both the speech and the polish source, and four
 * Keychain-backed sources are stopped while their read waits. Each test gets a store of its own
 * from the fixture, so saved keys, set failures and the lock don't carry over.
 */
#include "speech/credentials/developer_credential_source.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_probe.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/credentials/broker_access_source.h"
#include "speech/credentials/broker_credential_source.h"
#include "speech/polish/polish_credential_source.h"

namespace velmar {
namespace {

class DeveloperCredentialSourceTest : public ::testing::Test {
protected:
    // Declared before keychain, which is built from it. Tests save through keychain and use
    // backend directly to plant an empty item, make reads fail or lock the store.
    std::shared_ptr<platform::InMemorySecretStore> backend = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain{backend};
};

TEST_F(DeveloperCredentialSourceTest, SendsTheStoredKeyUnderTheProvidersScheme) {
    struct Case {
        STTProviderID provider;
        const char* account;
        const char* scheme;
    };
    const Case cases[] = {
        {STTProviderID::soniox, "soniox", "Bearer"},
        {STTProviderID::deepgram, "deepgram", "Token"},
        {STTProviderID::openai, "openai", "Bearer"},
        {STTProviderID::parakeetRedux, "parakeetRedux", "Bearer"},
    };
    for (const Case& c : cases) {
        // The stored text names its account, so a read from the wrong account would show in the
        // secret.
        keychain.save(std::string("key-") + c.account, c.account);
        const STTCredential credential = DeveloperCredentialSource(c.provider, keychain).credential({});
        EXPECT_EQ(credential.secret, std::string("key-") + c.account);
        EXPECT_EQ(credential.scheme, c.scheme) << c.account;
        // authorization() joins scheme and secret with one space, as in "Token key-deepgram".
        EXPECT_EQ(credential.authorization(), std::string(c.scheme) + " key-" + c.account);
    }
}

TEST_F(DeveloperCredentialSourceTest, KeepsAKeyOfOneSpaceAsItIs) {
    keychain.save(" ", "soniox");
    EXPECT_EQ(DeveloperCredentialSource(STTProviderID::soniox, keychain).credential({}).secret, " ");
}

TEST_F(DeveloperCredentialSourceTest, NamesTheProviderByItsTitleWhenTheKeyIsMissingOrEmpty) {
    const std::pair<STTProviderID, const char*> cases[] = {
        {STTProviderID::openai, "OpenAI Transcribe"},
        {STTProviderID::deepgram, "Deepgram"},
        {STTProviderID::parakeetRedux, "Parakeet Redux (lokálně)"},
    };
    // Nothing has been saved yet, so each provider meets the missing-key error. The text must
    // carry the title, such as "OpenAI Transcribe", and not the raw value "openai".
    for (const auto& [provider, title] : cases) {
        const std::string expected =
            std::string("V nastavení pro vývoj přidejte ") + title + " klíč nebo nastavte token broker.";
        try {
            DeveloperCredentialSource(provider, keychain).credential({});
            ADD_FAILURE() << "no error without a key";
        } catch (const TavrinError& error) {
            EXPECT_EQ(error.text(), expected);
        }
    }
    // An empty item counts as none (written by some other program: a save of "" deletes).
    backend->add({std::string(KeychainStore::service), "soniox"}, "");
    EXPECT_THROW(DeveloperCredentialSource(STTProviderID::soniox, keychain).credential({}), TavrinError);
}

TEST_F(DeveloperCredentialSourceTest, PassesAKeychainFailureOnUnchanged) {
    // No key is stored either, so the text checked below shows that a failed read isn't taken for
    // a missing key.
    backend->failWith(platform::SecretOperation::copyMatching, -25308);
    try {
        DeveloperCredentialSource(STTProviderID::soniox, keychain).credential({});
        ADD_FAILURE() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "Nelze načíst přístupový údaj z úložiště klíčů (-25308).");
    }
}

TEST_F(DeveloperCredentialSourceTest, OneOpenAIKeyServesTranscriptionAndTheLanguageModel) {
    // Saved once; both sources have to read it from the same account.
    keychain.save("sk-shared", "openai");
    EXPECT_EQ(DeveloperCredentialSource(STTProviderID::openai, keychain).credential({}).secret, "sk-shared");
    EXPECT_EQ(PolishCredentialSource(PolishProviderID::openai, keychain).credential({}).secret, "sk-shared");
}

// A locked keyring keeps the read waiting for its unlock prompt; the caller's stop ends it.
TEST_F(DeveloperCredentialSourceTest, EveryKeychainSourceEndsAWaitingReadWhenTheCallerStops) {
    // The items exist before the store is locked, so no source can end early with its missing-key
    // error.
    for (const char* account : {"soniox", "openai", "broker"}) keychain.save("secret", account);
    backend->setLocked(true);
    const DeveloperCredentialSource developer(STTProviderID::soniox, keychain);
    const PolishCredentialSource polish(PolishProviderID::openai, keychain);
    const BrokerAccessSource brokerAccess(keychain);
    // The broker source reads the Keychain before it sends, so the stop reaches it there and no
    // request goes to this address.
    const BrokerCredentialSource broker("https://broker.example/v1/stt/token", STTProviderID::soniox, "", keychain);
    const std::pair<const char*, const CredentialSource*> sources[] = {
        {"developer", &developer}, {"polish", &polish}, {"broker access", &brokerAccess}, {"broker", &broker}};
    for (const auto& entry : sources) {
        const CredentialSource* source = entry.second;
        // The name paired with each source is printed on failure, to tell which of the four didn't
        // stop.
        EXPECT_TRUE(platform::stopEndsWaitPromptly([source](std::stop_token stop) { source->credential(stop); }))
            << entry.first;
    }
}

}  // namespace
}  // namespace velmar
