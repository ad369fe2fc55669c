/*
 * Covers storing a developer key from the call to what a freshly built AppSettings and credential
 * source read back. The keychain is an in-memory store that the tests can inspect or make fail.
 * Most tests use in-memory defaults; the one about two writers uses a real file, since it depends
 * on separate FileDefaults objects meeting there.
 */
#include "app/shell/developer_key.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/settings/app_settings.h"
#include "app/stores/history_store.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/defaults/defaults.h"
#include "platform/desktop/login_item.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/credentials/developer_credential_source.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

class DeveloperKeyTest : public testing::Test {
protected:
    // Shared with the keychain below, so a test can look at stored items directly or set a failure
    // after the keychain is built.
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain{secrets};
    InMemoryUserDefaults defaults;
    platform::InMemoryLoginItem loginItem;
};

TEST_F(DeveloperKeyTest, TheProgramStartsInDeveloperModeAndItsCredentialSourceReadsTheKey) {
    // Account mode and another provider before: what the program had chosen is replaced.
    {
        // Scoped so that this object is gone before the key is stored; the settings read later are
        // built anew from the defaults.
        AppSettings before(defaults, loginItem);
        before.setProvider(STTProviderID::parakeetRedux);
    }
    storeDeveloperKey(STTProviderID::soniox, "  sk-live-123\n", keychain, defaults);

    AppSettings settings(defaults, loginItem);
    EXPECT_EQ(settings.credentialMode(), CredentialMode::developerKey);
    EXPECT_EQ(settings.provider(), STTProviderID::soniox);
    const STTCredential credential = DeveloperCredentialSource(settings.provider(), keychain).credential({});
    // The spaces and the line end around the key are gone from the header value.
    EXPECT_EQ(credential.authorization(), "Bearer sk-live-123");
}

TEST_F(DeveloperKeyTest, ABlankKeyChangesNothing) {
    // A second keychain over the same secrets puts a key in place, which the blank one must
    // neither replace nor delete.
    KeychainStore(secrets).save("kept", "soniox");
    try {
        storeDeveloperKey(STTProviderID::soniox, " \n", keychain, defaults);
        FAIL() << "a blank key was taken";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "Klíč pro Soniox je prázdný.");
    }
    EXPECT_EQ(secrets->item({std::string(KeychainStore::service), "soniox"}), "kept");
    // Nothing was written to these defaults, so this is the mode that empty defaults give.
    EXPECT_EQ(AppSettings(defaults, loginItem).credentialMode(), CredentialMode::account);
}

TEST_F(DeveloperKeyTest, AKeychainRefusalLeavesTheSettingsAlone) {
    // The failure hits the save, which comes before the defaults are written, so the choice is not
    // recorded either.
    secrets->failWith(platform::SecretOperation::add, -25293);
    EXPECT_THROW(storeDeveloperKey(STTProviderID::soniox, "sk", keychain, defaults), TavrinError);
    EXPECT_EQ(AppSettings(defaults, loginItem).credentialMode(), CredentialMode::account);
}

// The tool stores a key while the program runs on the same settings file; the program's next
// write (a history change writes the file) keeps what the tool stored, and a restart is enough.
TEST_F(DeveloperKeyTest, TheRunningProgramsNextWriteKeepsWhatTheToolStored) {
    testsupport::TempDir temp;
    const auto file = temp.path() / "Tavrin" / "defaults.json";
    platform::ManualClock clock;
    {
        platform::FileDefaults running(file);
        AppSettings settings(running, loginItem);
        settings.setHotkey(HotkeyChoice::rightCommand);
        HistoryStore history(running, clock, temp.path() / "data");
        history.setPersistent(true);
        history.add("Ahoj.", "success", std::nullopt, std::nullopt, std::nullopt);

        // A second object on the same file, opened while the first is still in use, stands for the
        // separate tool process.
        platform::FileDefaults tool(file);
        storeDeveloperKey(STTProviderID::soniox, "sk-live-123", keychain, tool);

        // These two writes go through the object opened before the tool's change, so writing back
        // only what it knew would lose the credential mode.
        history.deleteEntry(history.entries()[0].id);
        settings.setSoundFeedback(false);
    }
    platform::FileDefaults restarted(file);
    AppSettings settings(restarted, loginItem);
    EXPECT_EQ(settings.credentialMode(), CredentialMode::developerKey);
    EXPECT_EQ(settings.provider(), STTProviderID::soniox);
    EXPECT_EQ(settings.hotkey(), HotkeyChoice::rightCommand);
    EXPECT_FALSE(settings.soundFeedback());
    // The deletion made after the tool's write is there as well, so neither writer's change
    // displaced the other's.
    EXPECT_EQ(HistoryStore(restarted, clock, temp.path() / "data").pendingDeletes().size(), 1u);
}

TEST(DeveloperKeyProviderTest, OnlyCloudProvidersOfferedForDictationTakeAKey) {
    EXPECT_EQ(developerKeyProvider("soniox"), STTProviderID::soniox);
    // "Soniox" fails where "soniox" passes: the name must match in case too.
    for (const char* name : {"parakeetRedux", "deepgram", "Soniox", ""}) {
        EXPECT_EQ(developerKeyProvider(name), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace velmar
