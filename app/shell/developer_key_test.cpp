#include "app/shell/developer_key.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/settings/app_settings.h"
#include "core/wire/tavrin_error.h"
#include "platform/desktop/login_item.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/credentials/developer_credential_source.h"

namespace velmar {
namespace {

class DeveloperKeyTest : public testing::Test {
protected:
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain{secrets};
    InMemoryUserDefaults defaults;
    platform::InMemoryLoginItem loginItem;
};

TEST_F(DeveloperKeyTest, TheProgramStartsInDeveloperModeAndItsCredentialSourceReadsTheKey) {
    // Account mode and another provider before: what the program had chosen is replaced.
    {
        AppSettings before(defaults, loginItem);
        before.setProvider(STTProviderID::parakeetRedux);
    }
    storeDeveloperKey(STTProviderID::soniox, "  sk-live-123\n", keychain, defaults);

    AppSettings settings(defaults, loginItem);
    EXPECT_EQ(settings.credentialMode(), CredentialMode::developerKey);
    EXPECT_EQ(settings.provider(), STTProviderID::soniox);
    const STTCredential credential = DeveloperCredentialSource(settings.provider(), keychain).credential({});
    EXPECT_EQ(credential.authorization(), "Bearer sk-live-123");
}

TEST_F(DeveloperKeyTest, ABlankKeyChangesNothing) {
    KeychainStore(secrets).save("kept", "soniox");
    try {
        storeDeveloperKey(STTProviderID::soniox, " \n", keychain, defaults);
        FAIL() << "a blank key was taken";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "Klíč pro Soniox je prázdný.");
    }
    EXPECT_EQ(secrets->item({std::string(KeychainStore::service), "soniox"}), "kept");
    EXPECT_EQ(AppSettings(defaults, loginItem).credentialMode(), CredentialMode::account);
}

TEST_F(DeveloperKeyTest, AKeychainRefusalLeavesTheSettingsAlone) {
    secrets->failWith(platform::SecretOperation::add, -25293);
    EXPECT_THROW(storeDeveloperKey(STTProviderID::soniox, "sk", keychain, defaults), TavrinError);
    EXPECT_EQ(AppSettings(defaults, loginItem).credentialMode(), CredentialMode::account);
}

TEST(DeveloperKeyProviderTest, OnlyCloudProvidersOfferedForDictationTakeAKey) {
    EXPECT_EQ(developerKeyProvider("soniox"), STTProviderID::soniox);
    for (const char* name : {"parakeetRedux", "deepgram", "Soniox", ""}) {
        EXPECT_EQ(developerKeyProvider(name), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace velmar
