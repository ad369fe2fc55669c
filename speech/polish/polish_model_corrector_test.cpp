#include "speech/polish/polish_model_corrector.h"

#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/wire/tavrin_error.h"
#include "platform/net/net_error.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/credentials/broker_access_source.h"
#include "speech/polish/polish_credential_source.h"
#include "speech/testing/polish_replies.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/loopback_http_server.h"

namespace velmar {
namespace {

using nlohmann::json;
using speechtest::FakeCredentialSource;
using speechtest::LoopbackPolishTransport;
using speechtest::ScriptedPolishTransport;
using speechtest::anthropicReply;
using speechtest::openAIReply;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;

const STTCredential kKey{"sk-ant-user", "Bearer"};

TEST(PolishModelCorrector, ReturnsNoneForABlankModelWithoutAskingForAKey) {
    auto failing = std::make_shared<FakeCredentialSource>(std::make_exception_ptr(TavrinError::message("Chybí klíč.")));
    auto transport = ScriptedPolishTransport::replying(200, anthropicReply("x"));
    for (const char* model : {"", "  ", "\t \u00a0"}) {
        const PolishModelCorrector corrector(PolishProviderID::anthropic, model, failing, transport);
        EXPECT_EQ(corrector.correct("text", "pokyny", 1.0, {}), std::nullopt) << model;
    }
    EXPECT_EQ(failing->calls(), 0);
    EXPECT_TRUE(transport->requests().empty());
}

TEST(PolishModelCorrector, SendsTheTextAsGivenAndTrimsTheAnswer) {
    auto credentials = std::make_shared<FakeCredentialSource>(kKey);
    auto transport = ScriptedPolishTransport::replying(200, anthropicReply(" Opraveno. \n"));
    const PolishModelCorrector corrector(PolishProviderID::anthropic, " claude ", credentials, transport);
    EXPECT_EQ(corrector.correct(" text k opravě ", "Pokyny", 0.9, {}), "Opraveno.");
    ASSERT_EQ(transport->requests().size(), 1u);
    const platform::HttpRequest request = transport->requests()[0];
    EXPECT_EQ(request.url, "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(request.headers.get("x-api-key"), "sk-ant-user");
    const json body = json::parse(request.body);
    EXPECT_EQ(body["model"], " claude ");
    EXPECT_EQ(body["system"], "Pokyny");
    EXPECT_EQ(body["messages"][0]["content"], " text k opravě ");
    EXPECT_DOUBLE_EQ(transport->timeouts()[0], 0.9);
}

TEST(PolishModelCorrector, GivesNoneForAnErrorStatusOrABlankAnswer) {
    auto credentials = std::make_shared<FakeCredentialSource>(kKey);
    const std::pair<int, std::string> replies[] = {
        {429, anthropicReply("Opraveno.")}, {500, "not even json"}, {200, anthropicReply(" \n\t ")}, {200, R"({"content":[]})"}};
    for (const auto& [status, body] : replies) {
        const PolishModelCorrector corrector(PolishProviderID::anthropic, "claude", credentials,
                                             ScriptedPolishTransport::replying(status, body));
        EXPECT_EQ(corrector.correct("text", "pokyny", 1.0, {}), std::nullopt) << status << " " << body;
    }
}

TEST(PolishModelCorrector, PassesFailuresOnUnchanged) {
    auto credentials = std::make_shared<FakeCredentialSource>(kKey);
    auto correctWith = [&](std::shared_ptr<const CredentialSource> source, std::shared_ptr<ScriptedPolishTransport> transport) {
        PolishModelCorrector(PolishProviderID::openai, "gpt", std::move(source), std::move(transport)).correct("t", "p", 1.0, {});
    };
    try {
        correctWith(std::make_shared<FakeCredentialSource>(std::make_exception_ptr(TavrinError::message("Chybí klíč."))),
                    ScriptedPolishTransport::replying(200, openAIReply("x")));
        ADD_FAILURE() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "Chybí klíč.");
    }
    EXPECT_THROW(correctWith(credentials, ScriptedPolishTransport::throwing(std::make_exception_ptr(
                                              platform::NetError(platform::NetErrorKind::timedOut, "timed out")))),
                 platform::NetError);
    try {
        correctWith(credentials, ScriptedPolishTransport::replying(200, R"({"status":"in_progress","output":[]})"));
        ADD_FAILURE() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "Polish: neúplná odpověď");
    }
    EXPECT_THROW(correctWith(credentials, ScriptedPolishTransport::replying(200, "<html>")), json::parse_error);
}

// In broker mode the broker host must never see the user's own provider key, only the broker's
// access token; a provider key goes only to that provider's endpoint.
class CorrectorCredentialRouting : public ::testing::Test {
protected:
    void SetUp() override {
        keychain.save("sk-openai-user", "openai");
        keychain.save("sk-ant-user", "anthropic");
        keychain.save("gm-user", "gemini");
        keychain.save("brk-token", "broker");
    }

    std::vector<std::string> userKeys() const { return {"sk-openai-user", "sk-ant-user", "gm-user"}; }

    LoopbackHttpServer server;
    std::shared_ptr<platform::InMemorySecretStore> backend = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain{backend};
};

TEST_F(CorrectorCredentialRouting, ThroughTheBrokerOnlyTheBrokerTokenIsSent) {
    server.setHandler([](const testsupport::RecordedHttpRequest& request) {
        const std::string provider = json::parse(request.body)["provider"];
        if (provider == "openai") return HttpReply::ok(openAIReply("Opraveno."), "application/json");
        if (provider == "anthropic") return HttpReply::ok(anthropicReply("Opraveno."), "application/json");
        return HttpReply::ok(speechtest::geminiReply("Opraveno."), "application/json");
    });
    for (PolishProviderID provider : PolishProviderID::allCases) {
        const PolishModelCorrector corrector(server.url("/v1/stt/token"), provider, "model-x",
                                             std::make_shared<URLSessionPolishTransport>(), keychain);
        EXPECT_NE(dynamic_cast<const BrokerAccessSource*>(corrector.credentials().get()), nullptr);
        EXPECT_EQ(corrector.correct("opraveno", "pokyny", 2.0, {}), "Opraveno.") << provider;
    }
    ASSERT_EQ(server.requestCount(), 3u);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.target, "/v1/polish");
        EXPECT_EQ(request.headers.get("Authorization"), "Bearer brk-token");
        for (const std::string& key : userKeys()) {
            EXPECT_EQ(request.body.find(key), std::string::npos) << key;
            EXPECT_EQ(request.target.find(key), std::string::npos) << key;
            for (const auto& [name, value] : request.headers) {
                EXPECT_EQ(value.find(key), std::string::npos) << name << " carries " << key;
            }
        }
    }
}

TEST_F(CorrectorCredentialRouting, WithoutABrokerTokenNothingIsSentAndNoProviderKeyStandsIn) {
    keychain.save("", "broker");
    const PolishModelCorrector corrector(server.url("/v1/stt/token"), PolishProviderID::openai, "gpt",
                                         std::make_shared<URLSessionPolishTransport>(), keychain);
    try {
        corrector.correct("text", "pokyny", 2.0, {});
        ADD_FAILURE() << "no error";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "Chybí přihlášení k brokeru.");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CorrectorCredentialRouting, DirectlyTheKeyGoesToTheProvidersOwnEndpoint) {
    server.respondWith(HttpReply::ok(openAIReply("Opraveno."), "application/json"));
    auto transport = std::make_shared<LoopbackPolishTransport>(server);
    const PolishModelCorrector corrector(PolishProviderID::openai, "gpt",
                                         std::make_shared<PolishCredentialSource>(PolishProviderID::openai, keychain), transport);
    EXPECT_EQ(corrector.brokerURL(), std::nullopt);
    EXPECT_EQ(corrector.correct("opraveno", "pokyny", 2.0, {}), "Opraveno.");
    ASSERT_EQ(transport->requests().size(), 1u);
    EXPECT_EQ(transport->requests()[0].url, "https://api.openai.com/v1/responses");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].headers.get("Authorization"), "Bearer sk-openai-user");
}

}  // namespace
}  // namespace velmar
