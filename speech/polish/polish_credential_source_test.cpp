#include "speech/polish/polish_credential_source.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/wire/tavrin_error.h"
#include "platform/secrets/in_memory_secret_store.h"

namespace velmar {
namespace {

class PolishCredentialSourceTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::InMemorySecretStore> backend = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain{backend};
};

TEST_F(PolishCredentialSourceTest, SendsEachProvidersKeyUnderBearer) {
    for (PolishProviderID provider : PolishProviderID::allCases) {
        keychain.save("key of " + std::string(provider.rawValue()), provider.keychainAccount());
    }
    for (PolishProviderID provider : PolishProviderID::allCases) {
        const STTCredential credential = PolishCredentialSource(provider, keychain).credential({});
        EXPECT_EQ(credential.secret, "key of " + std::string(provider.rawValue()));
        EXPECT_EQ(credential.scheme, "Bearer");
    }
}

TEST_F(PolishCredentialSourceTest, AsksForTheKeyByProviderTitleWhenMissing) {
    const std::pair<PolishProviderID, const char*> cases[] = {
        {PolishProviderID::openai, "Pro styl s AI úpravou uložte OpenAI klíč v Nastavení → Styl."},
        {PolishProviderID::anthropic, "Pro styl s AI úpravou uložte Anthropic (Claude) klíč v Nastavení → Styl."},
        {PolishProviderID::gemini, "Pro styl s AI úpravou uložte Google Gemini klíč v Nastavení → Styl."},
    };
    for (const auto& [provider, message] : cases) {
        try {
            PolishCredentialSource(provider, keychain).credential({});
            ADD_FAILURE() << "no error for " << provider;
        } catch (const TavrinError& error) {
            EXPECT_EQ(error.text(), message);
        }
    }
}

TEST_F(PolishCredentialSourceTest, PassesAKeychainFailureOnUnchanged) {
    backend->failWith(platform::SecretOperation::copyMatching, -25293);
    try {
        PolishCredentialSource(PolishProviderID::gemini, keychain).credential({});
        ADD_FAILURE() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "Nelze načíst přístupový údaj z úložiště klíčů (-25293).");
    }
}

}  // namespace
}  // namespace velmar
