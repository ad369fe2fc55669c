#include "app/settings/ai_connection_section_model.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/polish/polish_credential_source.h"
#include "speech/polish/smart_polish_engine.h"
#include "speech/testing/polish_replies.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/loopback_http_server.h"

namespace velmar {
namespace {

TEST(AIConnectionRules, TheModelTitleNamesTheServicesDefaultOrAWellKnownModel) {
    EXPECT_EQ(aiconnection::modelTitle(PolishProviderID::openai), "Model (např. gpt-5-mini)");
    EXPECT_EQ(aiconnection::modelTitle(PolishProviderID::anthropic), "Model (např. claude-haiku-4-5-20251001)");
    EXPECT_EQ(aiconnection::modelTitle(PolishProviderID::gemini), "Model (např. gemini-2.5-flash)");
}

TEST(AIConnectionRules, TheCaptionSaysWhenTheCurrentStyleDoesNotUseTheRewrite) {
    const DictationStyle withAI{"x", "Slack zpráva", "Krátce, neformálně.", false};
    const DictationStyle blank{"y", "Prázdný", " \n\t", false};
    EXPECT_EQ(aiconnection::styleCaption(DictationStyle::direct()),
              "Používá se u stylů označených AI (aktuálně: Přímý přepis – bez AI).");
    EXPECT_EQ(aiconnection::styleCaption(blank), "Používá se u stylů označených AI (aktuálně: Prázdný – bez AI).");
    EXPECT_EQ(aiconnection::styleCaption(withAI), "Používá se u stylů označených AI (aktuálně: Slack zpráva).");
}

TEST(AIConnectionRules, TheKeyStatusPrefersTheLastMessageThenTheStoredFlag) {
    struct Case {
        PolishProviderID provider;
        std::string status;
        bool stored;
        std::string expected;
    };
    const Case cases[] = {
        {PolishProviderID::anthropic, "", false, "Zatím není uložen žádný Anthropic (Claude) klíč."},
        {PolishProviderID::gemini, "", true, "Google Gemini klíč je uložen v úložišti klíčů."},
        {PolishProviderID::openai, "Uloženo v úložišti klíčů.", false, "Uloženo v úložišti klíčů."},
        {PolishProviderID::openai, "Nelze uložit údaj do úložiště klíčů (-2070).", true,
         "Nelze uložit údaj do úložiště klíčů (-2070)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(aiconnection::keyStatus(c.provider, c.status, c.stored), c.expected);
    }
}

TEST(AIConnectionRules, OnlyTheDevelopersOwnKeysAreTypedHere) {
    EXPECT_TRUE(aiconnection::showsKeyRow(CredentialMode::developerKey));
    EXPECT_FALSE(aiconnection::showsKeyRow(CredentialMode::account));
    EXPECT_FALSE(aiconnection::showsKeyRow(CredentialMode::broker));
}

class AIConnectionSectionModelTest : public controllertest::AppControllerHarness {
protected:
    AIConnectionSectionModel& model() {
        if (!controller) make();
        if (!model_) {
            model_ = std::make_unique<AIConnectionSectionModel>();
            model_->setController(controller.get());
        }
        return *model_;
    }
    platform::InMemorySecretStore& store() { return static_cast<platform::InMemorySecretStore&>(*keychainStore); }
    std::optional<std::string> stored(std::string_view account) {
        return KeychainStore(keychainStore).read(account, {});
    }

    std::unique_ptr<AIConnectionSectionModel> model_;
};

TEST_F(AIConnectionSectionModelTest, ASavedKeyGoesUnderTheServicesAccountTrimmedAndTheFieldEmpties) {
    settings->setPolishProvider(PolishProviderID::anthropic);
    AIConnectionSectionModel& section = model();
    EXPECT_EQ(section.keyStatus().toStdString(), "Zatím není uložen žádný Anthropic (Claude) klíč.");
    EXPECT_EQ(section.keyFieldTitle().toStdString(), "API klíč Anthropic (Claude)");

    section.setPolishSecret(" \n\t ");
    EXPECT_FALSE(section.canSave());
    section.saveKey();
    EXPECT_FALSE(stored("anthropic"));

    section.setPolishSecret("  sk-ant-secret\n");
    ASSERT_TRUE(section.canSave());
    section.saveKey();
    EXPECT_EQ(stored("anthropic"), "sk-ant-secret");
    EXPECT_FALSE(stored("openai"));
    EXPECT_TRUE(section.polishSecret().isEmpty());
    EXPECT_TRUE(section.storedPolishKey());
    EXPECT_EQ(section.keyStatus().toStdString(), "Uloženo v úložišti klíčů.");
    EXPECT_FALSE(section.keyStatus().contains("sk-ant"));
}

TEST_F(AIConnectionSectionModelTest, AFailedSaveKeepsTheTypedKeyAndShowsOnlyTheKeychainsMessage) {
    AIConnectionSectionModel& section = model();
    store().failWith(platform::SecretOperation::add, platform::kSecretInternalComponent);
    store().failWith(platform::SecretOperation::update, platform::kSecretInternalComponent);
    section.setPolishSecret("sk-openai-secret");
    section.saveKey();
    EXPECT_EQ(section.polishSecret().toStdString(), "sk-openai-secret");
    EXPECT_FALSE(section.storedPolishKey());
    EXPECT_EQ(section.keyStatus().toStdString(), "Nelze uložit údaj do úložiště klíčů (-2070).");
}

TEST_F(AIConnectionSectionModelTest, TheStoredFlagFollowsTheKeychainForTheChosenService) {
    KeychainStore keychain(keychainStore);
    keychain.save("sk-gemini", "gemini");
    // An empty item counts as none.
    store().add({.service = std::string(KeychainStore::service), .account = "anthropic"}, "");
    AIConnectionSectionModel& section = model();
    EXPECT_FALSE(section.storedPolishKey());

    settings->setPolishProvider(PolishProviderID::gemini);
    EXPECT_TRUE(section.storedPolishKey());
    EXPECT_EQ(section.keyStatus().toStdString(), "Google Gemini klíč je uložen v úložišti klíčů.");

    settings->setPolishProvider(PolishProviderID::anthropic);
    EXPECT_FALSE(section.storedPolishKey());

    // A read that fails says nothing and counts as not stored.
    settings->setPolishProvider(PolishProviderID::gemini);
    ASSERT_TRUE(section.storedPolishKey());
    store().failWith(platform::SecretOperation::copyMatching, platform::kSecretInternalComponent);
    settings->setPolishProvider(PolishProviderID::openai);
    settings->setPolishProvider(PolishProviderID::gemini);
    EXPECT_FALSE(section.storedPolishKey());
    EXPECT_EQ(section.keyStatus().toStdString(), "Zatím není uložen žádný Google Gemini klíč.");
}

TEST_F(AIConnectionSectionModelTest, AnotherServiceEmptiesTheTypedKeyAndTheStatusEvenWhenSwitchedBack) {
    AIConnectionSectionModel& section = model();
    store().failWith(platform::SecretOperation::add, platform::kSecretInternalComponent);
    section.setPolishSecret("sk-half");
    section.saveKey();
    ASSERT_FALSE(section.keyStatus().startsWith("Zatím"));

    section.setProviderIndex(1);
    EXPECT_EQ(settings->polishProvider(), PolishProviderID::anthropic);
    section.setProviderIndex(0);
    EXPECT_TRUE(section.polishSecret().isEmpty());
    EXPECT_EQ(section.keyStatus().toStdString(), "Zatím není uložen žádný OpenAI klíč.");

    // The same service again is no change.
    section.setPolishSecret("sk-typed");
    settings->setPolishProvider(PolishProviderID::openai);
    EXPECT_EQ(section.polishSecret().toStdString(), "sk-typed");
}

TEST_F(AIConnectionSectionModelTest, TheServicePickerLoadsTheServicesModelAndTheFieldWritesIt) {
    AIConnectionSectionModel& section = model();
    EXPECT_EQ(section.providerIndex(), 0);
    EXPECT_EQ(section.modelTitle().toStdString(), "Model (např. gpt-5-mini)");
    section.setPolishModel("gpt-5-nano");
    EXPECT_EQ(settings->polishModel(), "gpt-5-nano");

    section.setProviderIndex(1);
    EXPECT_EQ(section.polishModel().toStdString(), "claude-haiku-4-5-20251001");
    EXPECT_EQ(section.modelTitle().toStdString(), "Model (např. claude-haiku-4-5-20251001)");
    section.setProviderIndex(0);
    EXPECT_EQ(section.polishModel().toStdString(), "gpt-5-nano");
    section.setProviderIndex(7);
    EXPECT_EQ(settings->polishProvider(), PolishProviderID::openai);
}

TEST_F(AIConnectionSectionModelTest, TheCaptionFollowsTheChosenStyleAndTheKeyRowTheCredentialMode) {
    AIConnectionSectionModel& section = model();
    EXPECT_EQ(section.styleCaption().toStdString(), "Používá se u stylů označených AI (aktuálně: Přímý přepis – bez AI).");
    ASSERT_TRUE(settings->addCustomStyle("Slack zpráva", "Krátce."));
    settings->setStyleID(settings->customStyles().front().id);
    EXPECT_EQ(section.styleCaption().toStdString(), "Používá se u stylů označených AI (aktuálně: Slack zpráva).");

    EXPECT_TRUE(section.showsKeyRow());
    settings->setCredentialMode(CredentialMode::account);
    EXPECT_FALSE(section.showsKeyRow());
    settings->setCredentialMode(CredentialMode::broker);
    EXPECT_FALSE(section.showsKeyRow());
}

// The key stored here is the one the rewrite sends, to the chosen service with the chosen model.
TEST_F(AIConnectionSectionModelTest, TheSavedKeyAndModelReachTheLoopbackPolishServer) {
    testsupport::LoopbackHttpServer server;
    server.respondWith(testsupport::HttpReply::ok(speechtest::anthropicReply("Ahoj, světe."), "application/json"));
    AIConnectionSectionModel& section = model();
    section.setProviderIndex(1);
    section.setPolishModel("claude-test-model");
    section.setPolishSecret(" sk-ant-loopback ");
    section.saveKey();

    SmartPolishEngine engine(settings->polishProvider(), settings->polishModel(),
                             std::make_shared<PolishCredentialSource>(settings->polishProvider(), controller->keychain()),
                             std::make_shared<speechtest::LoopbackPolishTransport>(server));
    const DictationStyle style{"s", "Formální", "Formálně.", false};
    const SmartPolishResult result = engine.polish("ahoj světe", style, {}, {});
    EXPECT_TRUE(result.usedAI) << result.fallbackReason.value_or("");
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.target, "/v1/messages");
    EXPECT_EQ(request.headers.get("x-api-key"), "sk-ant-loopback");
    EXPECT_NE(request.body.find("claude-test-model"), std::string::npos);
}

TEST_F(AIConnectionSectionModelTest, ARunningDictationMakesTheSectionBusy) {
    AIConnectionSectionModel& section = model();
    EXPECT_FALSE(section.busy());
    controller->transition(DictationState::arming);
    EXPECT_TRUE(section.busy());
}

}  // namespace
}  // namespace velmar
