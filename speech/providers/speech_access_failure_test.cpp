// Failures before the speech service is reached, and a refused credential, as the user reads
// them: a Soniox dictation whose credential comes from a loopback token broker, an account
// token or a key the user entered, against the scripted Soniox server.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/credentials/account_credential_source.h"
#include "speech/credentials/broker_credential_source.h"
#include "speech/credentials/developer_credential_source.h"
#include "speech/providers/soniox_stt_provider.h"
#include "speech/testing/loopback_connection.h"
#include "speech/testing/pause_counting_scheduler.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scripted_soniox_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using speechtest::eventually;
using speechtest::failureOf;
using testsupport::HttpReply;

// Expected when no credential could be had and the source gave no message of its own. The part
// before the colon is the failure's kind, so a comparison checks kind and wording together.
constexpr const char* kNoAccess = "transport: Nepodařilo se získat přístup k přepisu. Zkuste to za chvíli.";

// Hands out one fixed token, as the account's cache would.
class OneToken final : public STTTokenTaker {
public:
    std::string take(std::string_view, std::stop_token) override { return "account-token"; }
};

// Members are built in the order they are declared and several use an earlier one: connections
// needs soniox, keychain needs secrets, manual needs clock and timers needs manual. Moving one
// above what it uses would hand it an object that does not exist yet.
class SpeechAccessFailureTest : public ::testing::Test {
protected:
    void SetUp() override { keychain.save("brk-secret", "broker"); }

    std::shared_ptr<BrokerCredentialSource> broker() {
        return std::make_shared<BrokerCredentialSource>(brokerServer.url("/v1/stt/token"), STTProviderID::soniox,
                                                        "stt-rt-v3", keychain, timers);
    }
    // A whole dictation; its failure as "kind: text".
    std::string dictate(SonioxSTTProvider& provider) {
        // Start, audio and stop share one guarded call, so a failure in any of the three becomes
        // the returned text. The ten chunks of 3200 bytes make 32,000 bytes, which is one second
        // at 16000 Hz if samples are 16-bit mono.
        return failureOf([&] {
            provider.startSession(config, {});
            for (int i = 0; i < 10; ++i) provider.sendAudio(std::vector<std::uint8_t>(3200, 1), {});
            provider.stopSession({});
        });
    }
    // Lets the recovering provider's one retry through.
    void passRecoveryPause() {
        // The old count is the threshold: the first call waits for pauses() to exceed 0, the
        // second for it to exceed 1. A pause from an earlier provider in the same test therefore
        // cannot satisfy a later call.
        const int before = pausesSeen++;
        // Advanced even when the pause never came, so that a failing test cannot hang.
        EXPECT_TRUE(eventually([&] { return timers->pauses() > before; }, 10s));
        manual->advance(SonioxSTTProvider::kRecoveryPause);
    }

    testsupport::LoopbackHttpServer brokerServer;
    // Accepts just this key. Any test that wants a 401 offers something else.
    testsupport::ScriptedSonioxServer soniox{{.script = {.utterances = {{"Dobrý den.", 0.2, 0.6}}}, .apiKey = "soniox-key"}};
    speechtest::LoopbackConnections connections{soniox.loopback()};
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain{secrets};
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> manual = std::make_shared<platform::ManualScheduler>(clock);
    std::shared_ptr<speechtest::PauseCountingScheduler> timers =
        std::make_shared<speechtest::PauseCountingScheduler>(*manual, SonioxSTTProvider::kRecoveryPause);
    int pausesSeen = 0;
    STTSessionConfig config = speechtest::dictationConfig("stt-rt-v3", 16000);
};

TEST_F(SpeechAccessFailureTest, ASilentBrokerIsNotBlamedOnTheSpeechService) {
    HttpReply silent;
    silent.silent = true;
    brokerServer.respondWith(silent);
    SonioxSTTProvider provider(broker(), connections.factory(), timers);
    // The start blocks until the manual clock moves, and this thread moves it, so the start needs
    // a thread of its own. A deferred launch would not begin before get() and the waits below
    // would fail.
    auto failure = std::async(std::launch::async, [&] { return failureOf([&] { provider.startSession(config, {}); }); });
    // Two rounds: the first attempt and the recovering provider's single retry. The request count
    // is cumulative, so round 2 waits for the second request to the broker.
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_TRUE(brokerServer.waitForRequests(attempt));
        // The start's own limit and the broker's.
        EXPECT_TRUE(eventually([&] { return manual->pendingCount() == 2; }, 10s));
        // Moved only after both timers are pending, because a timer scheduled after the advance
        // would count from the later time and the attempt would stay blocked.
        manual->advance(BrokerCredentialSource::kTimeout);
        // The second failure is final. Waiting for another pause there would use up the ten
        // seconds and fail.
        if (attempt == 1) passRecoveryPause();
    }
    EXPECT_EQ(failure.get(), kNoAccess);
    EXPECT_EQ(connections.count(), 0u) << "the speech service was never contacted";
}

TEST_F(SpeechAccessFailureTest, ABrokerReplyThatIsNoTokenIsNotBlamedOnTheSpeechService) {
    // Two kinds of unusable reply: a body that is not JSON, and valid JSON whose access_token is a
    // number instead of a string.
    for (const HttpReply& reply : {HttpReply::ok("<html><body>Bad gateway</body></html>", "text/html"),
                                   HttpReply::ok(R"({"access_token":5})", "application/json")}) {
        SCOPED_TRACE(reply.body);
        brokerServer.respondWith(reply);
        SonioxSTTProvider provider(broker(), connections.factory(), timers);
        auto failure = std::async(std::launch::async, [&] { return dictate(provider); });
        // Comes before get(), since the dictation cannot finish until the clock passes its pause.
        passRecoveryPause();
        EXPECT_EQ(failure.get(), kNoAccess);
    }
    EXPECT_EQ(connections.count(), 0u);

    // The broker's own refusal keeps its message, which names the broker.
    brokerServer.respondWith(HttpReply::withStatus(401, "{}"));
    // Runs on the test's own thread with nobody moving the clock, so this also depends on a
    // refusal not being retried: a recovery pause here would never end.
    SonioxSTTProvider provider(broker(), connections.factory(), timers);
    EXPECT_EQ(dictate(provider), "message: Token broker není dostupný nebo odmítl přihlášení / providera.");
}

TEST_F(SpeechAccessFailureTest, OnlyAKeyTheUserEnteredIsToBeCheckedForAPartialCopy) {
    // A well-formed token that the broker grants but the speech server does not know, so the
    // refusal comes from the service itself and not from the broker.
    brokerServer.respondWith(
        HttpReply::ok(R"({"access_token":"stale-token","expires_in":300,"provider":"soniox"})", "application/json"));
    // Two letters are swapped against the server's key, which gives a 401 for the developer key
    // case.
    keychain.save("soniox-kye", "soniox");
    struct Case {
        const char* name;
        std::shared_ptr<const CredentialSource> source;
        std::string expected;
    };
    // All three meet the same 401. What differs is the origin of the credential, and only the key
    // the user typed may lead to advice about copying it whole.
    const Case cases[] = {
        {"broker token", broker(), "message: Soniox nepřijal přístupový token (401). Zkuste to za chvíli."},
        {"account token", std::make_shared<AccountCredentialSource>(STTProviderID::soniox, std::make_shared<OneToken>()),
         "message: Soniox nepřijal přístupový token (401). Zkuste to za chvíli."},
        {"developer key", std::make_shared<DeveloperCredentialSource>(STTProviderID::soniox, keychain),
         "message: Soniox nepřijal API klíč (401). Zkontrolujte, že je zkopírovaný celý."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SonioxSTTProvider provider(c.source, connections.factory(), timers);
        EXPECT_EQ(dictate(provider), c.expected);
    }

    // The right key still dictates.
    keychain.save("soniox-key", "soniox");
    // Uses the same server, keychain and connections as the refusals above, so these came from the
    // credentials and not from the set-up.
    SonioxSTTProvider provider(std::make_shared<DeveloperCredentialSource>(STTProviderID::soniox, keychain),
                               connections.factory(), timers);
    EXPECT_EQ(dictate(provider), "no failure");
}

}  // namespace
}  // namespace velmar
