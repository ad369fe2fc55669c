/*
 * Drives a SonioxSTTProvider through start, audio, stop and cancel, and checks both what the
 * caller gets back and which messages reached each connection. A connection that must misbehave is
 * prepared before the call that opens it, and server answers are pushed by hand. Calls that go
 * through a recovery run on a second thread, because they return only after the test thread has
 * moved the manual clock. Conditions met on other threads are awaited with eventually before the
 * test goes on.
 */
#include "speech/soniox_stt_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "speech/testing/scripted_connection.h"
#include "speech/testing/speech_fakes.h"

// The replay buffer and the one recovery, against in-process connections with the time-outs and
// the recovery pause on a manual clock.

namespace velmar {
namespace {

using namespace std::chrono_literals;
using speechtest::eventually;
using speechtest::FakeCredentialSource;
using speechtest::ScriptedConnection;
using speechtest::ScriptedConnections;

constexpr const char* kFinished =
    R"({"tokens":[{"text":"Dobrý den","start_ms":100,"end_ms":900,"is_final":true}],"finished":true})";

// Folds an outcome into one string, so a single comparison covers both the kind of error and its
// text. Exceptions of other types pass through and fail the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TavrinError& e) {
        return (e.isTransport() ? "transport: " : "message: ") + e.text();
    } catch (const platform::CancellationError&) {
        return "cancelled";
    }
    return "no failure";
}

std::vector<std::uint8_t> audio(std::size_t bytes, std::uint8_t value = 7) { return std::vector<std::uint8_t>(bytes, value); }

// Members are built in declaration order and destroyed in reverse: the scheduler needs the clock,
// and the provider needs the credentials, connections and timers, so it comes after them and goes
// first.
class SonioxSTTProviderTest : public ::testing::Test {
protected:
    SonioxSTTProviderTest() {
        config.model = "stt-rt-v3";
        config.language = "cs";
        config.secondaryLanguages = {"en"};
        config.sampleRate = 16000;
    }

    // Waits until the recovery pause is the one timer pending, checks nothing reconnected
    // before it ran out, and lets it pass.
    void passRecoveryPause(std::size_t connectionsBefore) {
        // The failed session closed its connection and took its own timer with it.
        ASSERT_TRUE(eventually([&] {
            // connectionsBefore is a count and made() takes an index from zero, so it must be at
            // least 1; with 1 the failed connection is made(0).
            auto failed = connections.made(connectionsBefore - 1);
            return failed && failed->isClosed() && timers->pendingCount() == 1;
        }));
        // Stopping at 119 ms and then adding 1 ms pins the pause to 120 ms: a shorter one shows up
        // as an extra request here, a longer one leaves the caller waiting for its second
        // connection.
        timers->advance(119ms);
        EXPECT_EQ(connections.requests().size(), connectionsBefore) << "reconnected before the pause ended";
        timers->advance(1ms);
    }

    std::shared_ptr<FakeCredentialSource> credentials =
        std::make_shared<FakeCredentialSource>(STTCredential{"soniox-key", "Bearer"});
    ScriptedConnections connections;
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
    SonioxSTTProvider provider{credentials, connections.factory(), timers};
    STTSessionConfig config;
};

// 40 chunks of 3200 bytes make exactly 128000, so the cap itself still fits. The next 2 bytes
// empty the whole buffer instead of pushing out the oldest audio, since a replay without its
// beginning would lose words.
TEST_F(SonioxSTTProviderTest, ReplayKeepsAudioUpToTheCapThenLetsGoForGood) {
    EXPECT_EQ(provider.replayCap(), 128000u) << "16 kHz before a configuration";
    provider.startSession(config, {});
    for (int i = 0; i < 40; ++i) provider.sendAudio(audio(3200), {});
    EXPECT_EQ(provider.replayedBytes(), 128000u) << "exactly the cap is kept";
    EXPECT_TRUE(provider.canReplay());
    provider.sendAudio(audio(2), {});
    EXPECT_EQ(provider.replayedBytes(), 0u);
    EXPECT_FALSE(provider.canReplay());
    provider.sendAudio(audio(2), {});
    EXPECT_FALSE(provider.canReplay()) << "stays off for the rest of the dictation";

    // A transport failure now is the caller's.
    connections.made(0)->drop();
    ASSERT_TRUE(eventually([&] { return connections.made(0)->isClosed(); }));
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(2), {}); }), "transport: Spojení s Soniox bylo přerušeno.");
    // Still one request: with the audio gone, the provider reports the failure without opening a
    // new connection.
    EXPECT_EQ(connections.requests().size(), 1u);
}

TEST_F(SonioxSTTProviderTest, FirstConnectionFailureIsRepairedOnceAfterThePause) {
    connections.prepare()->failSends();
    // startSession meets the failing send and then sits out the pause, so called on this thread it
    // would never see the clock move.
    auto started = std::async(std::launch::async, [&] { provider.startSession(config, {}); });
    passRecoveryPause(1);
    started.get();
    ASSERT_EQ(connections.requests().size(), 2u);
    EXPECT_TRUE(connections.made(0)->isClosed()) << "the failed session was cancelled";
    auto second = connections.made(1);
    EXPECT_EQ(second->sent().size(), 1u) << "configuration only: nothing to replay";

    provider.sendAudio(audio(3200), {});
    auto stopped = std::async(std::launch::async, [&] { return provider.stopSession({}); });
    // Configuration, one audio chunk and the empty text that marks the stop make three messages;
    // the final answer is pushed only after that.
    ASSERT_TRUE(eventually([&] { return second->sent().size() == 3; }));
    second->pushText(kFinished);
    const STTResult result = stopped.get();
    EXPECT_EQ(result.text, "Dobrý den");
    EXPECT_EQ(result.provider, "soniox");
    EXPECT_EQ(result.recoveryCount, 1);
    EXPECT_EQ(result.segments.size(), 1u);
}

TEST_F(SonioxSTTProviderTest, FinalWaitTimingOutReplaysTheShortDictationIntoANewSession) {
    provider.startSession(config, {});
    auto first = connections.made(0);
    // Two seconds of audio, with a partial on the way.
    for (int i = 0; i < 20; ++i) provider.sendAudio(audio(3200, static_cast<std::uint8_t>(i)), {});
    first->pushText(R"({"tokens":[{"text":"Dobrý","start_ms":100,"end_ms":500,"is_final":false}]})");
    auto partials = provider.partialTranscriptStream();
    EXPECT_EQ(partials->nextUntil({}, std::chrono::steady_clock::now() + 5s).element, "Dobrý");

    auto stopped = std::async(std::launch::async, [&] { return provider.stopSession({}); });
    // Configuration, 20 audio chunks and the stop message make 22, so the provider has sent
    // everything before its wait is made to run out.
    ASSERT_TRUE(eventually([&] { return first->sent().size() == 22; }));
    timers->advance(5s);  // the final transcript never comes
    passRecoveryPause(1);
    ASSERT_TRUE(eventually([&] { return connections.made(1) && connections.made(1)->sent().size() == 3; }));
    auto second = connections.made(1);
    const auto sent = second->sent();
    ASSERT_TRUE(sent[1].isBinary());
    // 20 chunks of 3200 bytes. Each was filled with its own index, so a first byte of 0 and a last
    // byte of 19 show that the replay kept the order.
    EXPECT_EQ(sent[1].data().size(), 64000u) << "the whole dictation as one chunk";
    EXPECT_EQ(sent[1].data().front(), 0);
    EXPECT_EQ(sent[1].data().back(), 19);
    EXPECT_EQ(sent[2], WebSocketMessage::text("")) << "stopped at once";
    second->pushText(R"({"tokens":[{"text":"Dob","start_ms":100,"end_ms":300,"is_final":false}]})");
    // The running text restarts from the beginning on the same stream.
    EXPECT_EQ(partials->nextUntil({}, std::chrono::steady_clock::now() + 5s).element, "Dob");
    second->pushText(kFinished);
    const STTResult result = stopped.get();
    EXPECT_EQ(result.text, "Dobrý den");
    EXPECT_EQ(result.recoveryCount, 1);
    // Whatever the forwarder still carried, the stream ends with the stop.
    while (partials->nextUntil({}, std::chrono::steady_clock::now() + 5s).element) {
    }
    // nextUntil also takes a deadline, so a missing element alone does not prove the end of the
    // stream.
    EXPECT_TRUE(partials->isFinished());
}

// Both prepared connections fail to send. The first failure uses up the one recovery, so the
// second reaches the caller as a transport error, with no third request.
TEST_F(SonioxSTTProviderTest, OnlyOneTransportFailureIsRepaired) {
    connections.prepare()->failSends();
    connections.prepare()->failSends();
    auto started = std::async(std::launch::async, [&] { provider.startSession(config, {}); });
    passRecoveryPause(1);
    EXPECT_EQ(failureOf([&] { started.get(); }), "transport: Spojení s Soniox bylo přerušeno.");
    EXPECT_EQ(provider.recoveries(), 1);
    EXPECT_EQ(connections.requests().size(), 2u);
}

// The audio is far below the cap, so a replay would be possible; the kind of error alone rules it
// out. startSession itself succeeds, and the refusal surfaces at the next sendAudio.
TEST_F(SonioxSTTProviderTest, MessageErrorsAreNeverRetried) {
    auto refused = connections.prepare(401);
    provider.startSession(config, {});
    refused->drop();
    ASSERT_TRUE(eventually([&] { return connections.made(0)->isClosed(); }));
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(320), {}); }),
              "message: Soniox: HTTP 401. Ověřte credential, model a limity účtu.");
    EXPECT_EQ(provider.recoveries(), 0);
    // No pending timer means that no recovery pause was even begun.
    EXPECT_EQ(timers->pendingCount(), 0u);
    EXPECT_EQ(connections.requests().size(), 1u);
}

// Calls before the first start fail as cancelled but leave the provider usable, whereas
// cancelSession is final: a later startSession fails too.
TEST_F(SonioxSTTProviderTest, NothingStartsAfterCancel) {
    EXPECT_TRUE(provider.finalizedSegments().empty());
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(2), {}); }), "cancelled") << "no session yet";
    EXPECT_EQ(failureOf([&] { provider.stopSession({}); }), "cancelled");

    provider.startSession(config, {});
    connections.made(0)->pushText(
        R"({"tokens":[{"text":"Ahoj","start_ms":100,"end_ms":400,"is_final":true},{"text":"<end>","is_final":true}]})");
    // Two final tokens, one segment: the end token adds none of its own.
    ASSERT_TRUE(eventually([&] { return provider.finalizedSegments().size() == 1; }));
    provider.cancelSession();
    // A repeated cancel must be harmless.
    provider.cancelSession();
    EXPECT_TRUE(connections.made(0)->isClosed());
    EXPECT_TRUE(provider.partialTranscriptStream()->isFinished());
    EXPECT_EQ(failureOf([&] { provider.startSession(config, {}); }), "cancelled");
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(2), {}); }), "cancelled");
    EXPECT_EQ(failureOf([&] { provider.stopSession({}); }), "cancelled");
    // The refused startSession opened no connection.
    EXPECT_EQ(connections.requests().size(), 1u);
}

}  // namespace
}  // namespace velmar
