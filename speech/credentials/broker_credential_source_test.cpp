/*
 * Drives the broker source against an HTTP server on the loopback interface, an in-memory secret
 * store and a clock moved by hand. The fixture stores a broker token before each test, and
 * source() builds a source that points at the server and shares that store and scheduler. Tests
 * set the server's reply, call credential(), then compare the result or error with what the server
 * recorded. The timer in exchange() runs on the manual clock, so it fires only where a test
 * advances it.
 */
#include "speech/credentials/broker_credential_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_probe.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/net/net_error.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/net_error_probe.h"

namespace velmar {
namespace {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using speechtest::tavrinMessage;

// These texts repeat the source's messages word for word, so a change there has to be made here
// too.
constexpr const char* kUnreachable = "Token broker není dostupný nebo odmítl přihlášení / providera.";
constexpr const char* kInvalidToken = "Broker vrátil neplatný token nebo token jiného providera.";
constexpr const char* kInsecure = "Broker vyžaduje HTTPS; HTTP je povoleno pouze na localhostu.";

TEST(BrokerValidatedURL, AcceptsHttpsAnywhereAndHttpOnlyOnLoopback) {
    for (const char* accepted : {"https://broker.example", "https://10.0.0.5:8443/v1/stt/token?x=1",
                                 "http://localhost:8787/v1/stt/token", "http://127.0.0.1/any/path",
                                 "http://[::1]:9000/v1/stt/token",
                                 "http://127.0.0.2:8787/v1/stt/token", "http://127.255.255.254/"}) {
        EXPECT_EQ(BrokerCredentialSource::validatedURL(accepted).text, accepted);
    }
    // Besides plain remote hosts, the list holds near misses of the loopback rule: a first part of
    // 128, a part of 256, three or five parts, a leading zero that makes four digits, and a name
    // that merely starts like an address.
    for (const char* refused : {"http://192.168.1.10/v1/stt/token", "http://10.0.0.1", "https://user:pw@broker.example",
                                "https://@broker.example", "http://user@localhost", "ftp://broker.example",
                                "HTTPS://broker.example", "http:///path", "http:localhost", "broker.example/v1", "",
                                "https://broker example",
                                "http://128.0.0.1/", "http://127.0.0.256/", "http://127.0.0/", "http://127.0.0.1.5/",
                                "http://127.0.0.1.example/", "http://0127.0.0.1/", "http://[::2]/", "http://[::ffff:10.0.0.1]/"}) {
        EXPECT_EQ(tavrinMessage([&] { BrokerCredentialSource::validatedURL(refused); }), kInsecure) << refused;
    }
}

class BrokerCredentialSourceTest : public ::testing::Test {
protected:
    // Tests of a missing or empty token have to remove this item first.
    void SetUp() override { keychain.save("brk-secret", "broker"); }

    // The address carries a query, which the first test expects to find unchanged in the request
    // target.
    BrokerCredentialSource source(STTProviderID provider, std::string model = "m-1") {
        return BrokerCredentialSource(server.url("/v1/stt/token?tenant=7"), provider, std::move(model), keychain, timers);
    }
    void reply(int status, const std::string& body) { server.respondWith(HttpReply::withStatus(status, body)); }

    // The order of the members matters: keychain is built from backend, and timers from clock.
    LoopbackHttpServer server;
    std::shared_ptr<platform::InMemorySecretStore> backend = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain{backend};
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
};

TEST_F(BrokerCredentialSourceTest, PostsTheProviderAndModelWithTheBrokerToken) {
    // The reply holds an unknown member, "extra", which must not disturb decoding.
    reply(200, R"({"access_token":"tok-soniox","expires_in":300,"provider":"soniox","extra":[1]})");
    // The empty model must still be sent, as "model": "", and not be left out of the body.
    EXPECT_EQ(source(STTProviderID::soniox, "").credential({}), (STTCredential{"tok-soniox", "Bearer"}));

    // A wrong count ends the test here, before at(0) reaches for a request that may not exist.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/stt/token?tenant=7");
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer brk-secret");
    EXPECT_EQ(request.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"provider", "soniox"}, {"model", ""}}));
    EXPECT_FALSE(request.headers.contains("Cookie"));
}

TEST_F(BrokerCredentialSourceTest, AsksTheBrokerAnewOnEveryCall) {
    // The token is good for 60 s, so a source that cached it would show up as a single request.
    // The reply names no provider, which counts as Deepgram.
    reply(200, R"({"access_token":"tok","expires_in":60})");
    const BrokerCredentialSource deepgram = source(STTProviderID::deepgram);
    deepgram.credential({});
    deepgram.credential({});
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(BrokerCredentialSourceTest, ChecksTheLifetimeAndProviderOfTheToken) {
    struct Case {
        const char* body;
        STTProviderID provider;
        bool accepted;
    };
    // The lifetime limit is inclusive: 4.9 is refused and 5 accepted. A missing or null provider
    // counts as "deepgram", so the same reply passes for Deepgram and fails for Soniox. Names are
    // compared by case, so "Soniox" doesn't match "soniox".
    const Case cases[] = {
        {R"({"access_token":"t","expires_in":4.9,"provider":"deepgram"})", STTProviderID::deepgram, false},
        {R"({"access_token":"t","expires_in":5})", STTProviderID::deepgram, true},
        {R"({"access_token":"t","expires_in":5.0,"provider":null})", STTProviderID::deepgram, true},
        {R"({"access_token":"t","expires_in":5})", STTProviderID::soniox, false},
        {R"({"access_token":"t","expires_in":3600,"provider":"soniox"})", STTProviderID::soniox, true},
        {R"({"access_token":"t","expires_in":3600,"provider":"deepgram"})", STTProviderID::soniox, false},
        {R"({"access_token":"t","expires_in":3600,"provider":"Soniox"})", STTProviderID::soniox, false},
        {R"({"access_token":"t","expires_in":3600,"provider":"openai"})", STTProviderID::openai, true},
        {R"({"access_token":"","expires_in":3600,"provider":"openai"})", STTProviderID::openai, false},
        {R"({"access_token":"t","expires_in":0,"provider":"openai"})", STTProviderID::openai, false},
        {R"({"access_token":"t","expires_in":-30,"provider":"openai"})", STTProviderID::openai, false},
    };
    for (const Case& c : cases) {
        reply(200, c.body);
        // An accepted case throws no TavrinError and gives nullopt; the check inside the lambda
        // covers its credential.
        const std::optional<std::string> message = tavrinMessage([&] {
            EXPECT_EQ(source(c.provider).credential({}), (STTCredential{"t", "Bearer"}));
        });
        EXPECT_EQ(message, c.accepted ? std::nullopt : std::optional<std::string>(kInvalidToken)) << c.body;
    }
}

TEST_F(BrokerCredentialSourceTest, RefusesEveryStatusButOkAndNeverFollowsARedirect) {
    server.setHandler([this](const testsupport::RecordedHttpRequest& request) {
        // The redirect's target would answer with a usable token, so a client that followed it
        // would make the call succeed instead of fail.
        if (request.target == "/elsewhere") return HttpReply::ok(R"({"access_token":"t","expires_in":60})");
        if (request.target.starts_with("/redirect")) return HttpReply::redirect(302, server.url("/elsewhere"));
        return HttpReply::withStatus(401, R"({"error":"unauthorized"})");
    });
    EXPECT_EQ(tavrinMessage([&] { source(STTProviderID::deepgram).credential({}); }), kUnreachable);
    const BrokerCredentialSource redirected(server.url("/redirect"), STTProviderID::deepgram, "", keychain, timers);
    EXPECT_EQ(tavrinMessage([&] { redirected.credential({}); }), kUnreachable);
    // Two calls make two requests; a third would mean that the redirect was followed.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests().at(1).target, "/redirect");
}

TEST_F(BrokerCredentialSourceTest, PassesTheDecodersErrorsOn) {
    // The decoder refuses each of these before accepts() runs: broken JSON, an array, a missing
    // member, and members of the wrong type or null. The error that comes out is the JSON
    // library's own, not a TavrinError.
    for (const char* body : {"not json", R"(["access_token"])", R"({"expires_in":60})",
                             R"({"access_token":"t","expires_in":"60"})", R"({"access_token":"t","expires_in":null})",
                             R"({"access_token":"t","expires_in":60,"provider":7})"}) {
        reply(200, body);
        EXPECT_THROW(source(STTProviderID::deepgram).credential({}), nlohmann::json::exception) << body;
    }
}

TEST_F(BrokerCredentialSourceTest, SendsNothingWithoutABrokerTokenOrWithAnInsecureEndpoint) {
    for (const char* stored : {"", static_cast<const char*>(nullptr)}) {
        // SetUp() stored a token, so each pass clears the item first; the null pass then leaves it
        // missing.
        backend->remove({std::string(KeychainStore::service), "broker"});
        if (stored) backend->add({std::string(KeychainStore::service), "broker"}, stored);
        EXPECT_EQ(tavrinMessage([&] { source(STTProviderID::soniox).credential({}); }),
                  "Chybí přístupový token brokeru v úložišti klíčů.");
    }
    keychain.save("brk-secret", "broker");
    // Counted after the save and expected to stay the same: the address is refused before the
    // Keychain is read.
    const std::size_t readsBefore = backend->callCount(platform::SecretOperation::copyMatching);
    const BrokerCredentialSource insecure("http://192.168.0.2:8787/v1/stt/token", STTProviderID::soniox, "", keychain,
                                          timers);
    EXPECT_EQ(tavrinMessage([&] { insecure.credential({}); }), kInsecure);
    EXPECT_EQ(backend->callCount(platform::SecretOperation::copyMatching), readsBefore);

    // A failed read must keep the Keychain's own message and not turn into the one for a missing
    // token.
    backend->failWith(platform::SecretOperation::copyMatching, -25308);
    EXPECT_EQ(tavrinMessage([&] { source(STTProviderID::soniox).credential({}); }),
              "Nelze načíst přístupový údaj z úložiště klíčů (-25308).");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(BrokerCredentialSourceTest, GivesUpAfterThreeSecondsOnTheInjectedClock) {
    HttpReply silent;
    silent.silent = true;
    server.respondWith(silent);
    const BrokerCredentialSource broker = source(STTProviderID::soniox);
    // credential() blocks until the reply or the limit, so it runs on another thread while this
    // one moves the clock.
    auto call = std::async(std::launch::async, [&] { return broker.credential({}); });
    // exchange() schedules its timer before it sends, so once the server has seen the request the
    // timer is registered and advance() can reach it.
    ASSERT_TRUE(server.waitForRequests(1));
    // At 2999 ms the timer is still pending and the call unfinished; one more millisecond makes
    // 3000 and ends it.
    timers->advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(timers->pendingCount(), 1u);
    EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    timers->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(testsupport::netErrorKindOf([&] { call.get(); }), platform::NetErrorKind::timedOut);
}

TEST_F(BrokerCredentialSourceTest, EndsWithACancellationWhenTheCallerStops) {
    HttpReply silent;
    silent.silent = true;
    server.respondWith(silent);
    const BrokerCredentialSource broker = source(STTProviderID::soniox);
    EXPECT_TRUE(platform::stopEndsWaitPromptly([&](std::stop_token stop) { broker.credential(stop); }));
    // A stopped call leaves exchange() by an exception, and its timer must be cancelled on that
    // path too.
    EXPECT_EQ(timers->pendingCount(), 0u);
}

TEST_F(BrokerCredentialSourceTest, RefusesAReplyFarLargerThanATokenAtOnce) {
    // The sizes given are 1 << 30 = 1073741824 and 65536 + 4096 = 69632, both above the limit of
    // 65536.
    for (const HttpReply& oversized : {HttpReply::declaring(std::uint64_t{1} << 30),
                                       HttpReply::endlessChunks(BrokerCredentialSource::kMaxReplyBytes + 4096, 4096)}) {
        server.respondWith(oversized);
        // Measured on the real clock: a refusal in under 2 s shows that the size ended the call
        // and not a 3 s wait.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(testsupport::netErrorKindOf([&] { source(STTProviderID::deepgram).credential({}); }),
                  platform::NetErrorKind::tooLarge);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST_F(BrokerCredentialSourceTest, PassesATransportFailureOn) {
    std::string endpoint;
    {
        // The server is destroyed at the end of this block, which leaves an address where it no
        // longer listens.
        LoopbackHttpServer gone;
        endpoint = gone.url("/v1/stt/token");
    }
    const BrokerCredentialSource broker(endpoint, STTProviderID::deepgram, "", keychain, timers);
    EXPECT_EQ(testsupport::netErrorKindOf([&] { broker.credential({}); }), platform::NetErrorKind::cannotConnect);
}

}  // namespace
}  // namespace velmar
