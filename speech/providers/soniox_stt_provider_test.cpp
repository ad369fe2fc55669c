#include "speech/providers/soniox_stt_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "speech/testing/loopback_connection.h"
#include "speech/testing/pause_counting_scheduler.h"
#include "speech/testing/scripted_connection.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/scripted_soniox_server.h"

// Whole dictations against a scripted Soniox server over real sockets; the replay buffer and the
// one recovery in detail against in-process connections. Time-outs and the recovery pause run on
// a manual clock.

namespace velmar {
namespace {

using namespace std::chrono_literals;
using speechtest::eventually;
using speechtest::failureOf;
using speechtest::FakeCredentialSource;
using speechtest::ScriptedConnection;
using speechtest::ScriptedConnections;

constexpr const char* kFinished =
    R"({"tokens":[{"text":"Dobrý den","start_ms":100,"end_ms":900,"is_final":true}],"finished":true})";

std::vector<std::uint8_t> audio(std::size_t bytes, std::uint8_t value = 7) { return std::vector<std::uint8_t>(bytes, value); }

class SonioxSTTProviderTest : public ::testing::Test {
protected:
    // Waits until the recovery pause is the one timer pending, checks nothing reconnected
    // before it ran out, and lets it pass.
    void passRecoveryPause(std::size_t connectionsBefore) {
        // The failed session closed its connection and took its own timer with it.
        ASSERT_TRUE(eventually([&] {
            auto failed = connections.made(connectionsBefore - 1);
            return failed && failed->isClosed() && timers->pendingCount() == 1;
        }));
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
    STTSessionConfig config = speechtest::dictationConfig("stt-rt-v3", 16000);
};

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
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(2), {}); }), "transport: Spojení se službou Soniox bylo přerušeno.");
    EXPECT_EQ(connections.requests().size(), 1u);
}

TEST_F(SonioxSTTProviderTest, FirstConnectionFailureIsRepairedOnceAfterThePause) {
    connections.prepare()->failSends();
    auto started = std::async(std::launch::async, [&] { provider.startSession(config, {}); });
    passRecoveryPause(1);
    started.get();
    ASSERT_EQ(connections.requests().size(), 2u);
    EXPECT_TRUE(connections.made(0)->isClosed()) << "the failed session was cancelled";
    auto second = connections.made(1);
    EXPECT_EQ(second->sent().size(), 1u) << "configuration only: nothing to replay";

    provider.sendAudio(audio(3200), {});
    auto stopped = std::async(std::launch::async, [&] { return provider.stopSession({}); });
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
    ASSERT_TRUE(eventually([&] { return first->sent().size() == 22; }));
    timers->advance(5s);  // the final transcript never comes
    passRecoveryPause(1);
    ASSERT_TRUE(eventually([&] { return connections.made(1) && connections.made(1)->sent().size() == 3; }));
    auto second = connections.made(1);
    const auto sent = second->sent();
    ASSERT_TRUE(sent[1].isBinary());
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
    speechtest::drained(*partials);
    EXPECT_TRUE(partials->isFinished());
}

TEST_F(SonioxSTTProviderTest, OnlyOneTransportFailureIsRepaired) {
    connections.prepare()->failSends();
    connections.prepare()->failSends();
    auto started = std::async(std::launch::async, [&] { provider.startSession(config, {}); });
    passRecoveryPause(1);
    EXPECT_EQ(failureOf([&] { started.get(); }), "transport: Spojení se službou Soniox bylo přerušeno.");
    EXPECT_EQ(provider.recoveries(), 1);
    EXPECT_EQ(connections.requests().size(), 2u);
    EXPECT_TRUE(provider.partialTranscriptStream()->isFinished()) << "the dictation is over";
}

TEST_F(SonioxSTTProviderTest, MessageErrorsAreNeverRetried) {
    auto refused = connections.prepare(401);
    provider.startSession(config, {});
    refused->drop();
    ASSERT_TRUE(eventually([&] { return connections.made(0)->isClosed(); }));
    // Nothing will repair it, so the caller's stream ends with the session, before any call.
    EXPECT_TRUE(eventually([&] { return provider.partialTranscriptStream()->isFinished(); }));
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(320), {}); }),
              "message: Soniox: HTTP 401. Ověřte credential, model a limity účtu.");
    EXPECT_EQ(provider.recoveries(), 0);
    EXPECT_EQ(timers->pendingCount(), 0u);
    EXPECT_EQ(connections.requests().size(), 1u);
}

TEST_F(SonioxSTTProviderTest, AStartThatFailsForGoodEndsThePartialStream) {
    SonioxSTTProvider refused(
        std::make_shared<FakeCredentialSource>(std::make_exception_ptr(TavrinError::message("Přihlaste se k účtu."))),
        connections.factory(), timers);
    EXPECT_EQ(failureOf([&] { refused.startSession(config, {}); }), "message: Přihlaste se k účtu.");
    EXPECT_TRUE(refused.partialTranscriptStream()->isFinished());
}

TEST_F(SonioxSTTProviderTest, NothingStartsAfterCancel) {
    EXPECT_TRUE(provider.finalizedSegments().empty());
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(2), {}); }), "cancelled") << "no session yet";
    EXPECT_EQ(failureOf([&] { provider.stopSession({}); }), "cancelled");

    provider.startSession(config, {});
    connections.made(0)->pushText(
        R"({"tokens":[{"text":"Ahoj","start_ms":100,"end_ms":400,"is_final":true},{"text":"<end>","is_final":true}]})");
    ASSERT_TRUE(eventually([&] { return provider.finalizedSegments().size() == 1; }));
    provider.cancelSession();
    provider.cancelSession();
    EXPECT_TRUE(connections.made(0)->isClosed());
    EXPECT_TRUE(provider.partialTranscriptStream()->isFinished());
    EXPECT_EQ(failureOf([&] { provider.startSession(config, {}); }), "cancelled");
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(2), {}); }), "cancelled");
    EXPECT_EQ(failureOf([&] { provider.stopSession({}); }), "cancelled");
    EXPECT_EQ(connections.requests().size(), 1u);
}

// A consumer of the partial stream, as the controller's child task is.
class PartialReader {
public:
    explicit PartialReader(std::shared_ptr<platform::Channel<std::string>> stream)
        : done_(std::async(std::launch::async, [stream] { return speechtest::drained(*stream); })) {}
    // Everything read, once the stream ended.
    std::vector<std::string> all() { return done_.get(); }

private:
    std::future<std::vector<std::string>> done_;
};

class SonioxDictationTest : public ::testing::Test {
protected:
    // `seconds` of 16 kHz PCM in 100 ms chunks, each chunk numbered in its bytes.
    void stream(SonioxSTTProvider& target, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) target.sendAudio(audio(3200, static_cast<std::uint8_t>(i + 1)), {});
    }

    testsupport::ScriptedSonioxServer server{{.script = {.utterances = {{"Dobrý den.", 0.2, 0.6},
                                                                         {"Posílám report.", 1.5, 0.8}}},
                                              .apiKey = "soniox-key"}};
    speechtest::LoopbackConnections connections{server.loopback()};
    std::shared_ptr<FakeCredentialSource> credentials =
        std::make_shared<FakeCredentialSource>(STTCredential{"soniox-key", "Bearer"});
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> manual = std::make_shared<platform::ManualScheduler>(clock);
    std::shared_ptr<speechtest::PauseCountingScheduler> timers =
        std::make_shared<speechtest::PauseCountingScheduler>(*manual, SonioxSTTProvider::kRecoveryPause);
    SonioxSTTProvider provider{credentials, connections.factory(), timers};
    STTSessionConfig config = speechtest::dictationConfig("stt-rt-v3", 16000, {"report"});
};

TEST_F(SonioxDictationTest, WholeDictationOverTheWire) {
    PartialReader partials(provider.partialTranscriptStream());
    provider.startSession(config, {});
    stream(provider, 3);
    const STTResult result = provider.stopSession({});

    EXPECT_EQ(result.text, "Dobrý den. Posílám report.");
    EXPECT_EQ(result.provider, "soniox");
    EXPECT_EQ(result.recoveryCount, 0);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_EQ(result.segments[0].text, "Dobrý den.");
    EXPECT_EQ(result.segments[1].text, "Posílám report.");
    EXPECT_LT(result.segments[0].end, result.segments[1].start);

    // The forwarder may be cut off by the stop before the last partials: only what came is checked.
    const std::vector<std::string> seen = partials.all();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().starts_with("Dobrý")) << seen.front();

    ASSERT_TRUE(server.waitUntilEnded(0));
    const auto wire = server.connection(0);
    EXPECT_EQ(connections.requests()[0].url, "wss://stt-rt.soniox.com/transcribe-websocket");
    EXPECT_EQ(wire.configuration->at("api_key"), "soniox-key");
    EXPECT_EQ(wire.configuration->at("model"), "stt-rt-v3");
    EXPECT_EQ(wire.audioFrames.size(), 30u);
    EXPECT_EQ(wire.audioByteCount(), 96000u);
    EXPECT_TRUE(wire.endOfStream);
    EXPECT_TRUE(server.violations().empty()) << server.violations().front();
}

TEST_F(SonioxDictationTest, ConnectionDroppedMidDictationIsReplayedIntoASecondConnection) {
    testsupport::SonioxScript dropping = {.utterances = {{"Dobrý den.", 0.2, 0.6}, {"Posílám report.", 1.5, 0.8}},
                                          .cue = testsupport::SonioxCue{.afterAudioFrames = 8}};
    testsupport::SonioxScript good = {.utterances = {{"Dobrý den.", 0.2, 0.6}, {"Posílám report.", 1.5, 0.8}}};
    server.script({dropping, good});
    PartialReader partials(provider.partialTranscriptStream());
    auto dictation = std::async(std::launch::async, [&] {
        provider.startSession(config, {});
        stream(provider, 3);
        return provider.stopSession({});
    });
    // Advanced even when the pause never came, so that a failing test cannot hang.
    EXPECT_TRUE(eventually([&] { return timers->pauses() == 1; }, 10s));
    manual->advance(SonioxSTTProvider::kRecoveryPause);
    const STTResult result = dictation.get();

    EXPECT_EQ(result.text, "Dobrý den. Posílám report.");
    EXPECT_EQ(result.recoveryCount, 1);
    EXPECT_EQ(result.segments.size(), 2u);
    ASSERT_EQ(server.connectionCount(), 2u);
    const auto second = server.connection(1);
    ASSERT_FALSE(second.audioFrames.empty());
    // The replay is every chunk sent before the failure was seen, in order, as one frame.
    const std::vector<std::uint8_t>& replay = second.audioFrames.front();
    ASSERT_GE(replay.size(), 8u * 3200);
    ASSERT_EQ(replay.size() % 3200, 0u);
    for (std::size_t chunk = 0; chunk < replay.size() / 3200; ++chunk) {
        EXPECT_EQ(replay[chunk * 3200], chunk + 1) << "chunk " << chunk;
    }
    EXPECT_EQ(second.audioByteCount(), 96000u) << "nothing lost, nothing twice";
    EXPECT_FALSE(partials.all().empty());
    EXPECT_TRUE(server.violations().empty()) << server.violations().front();
}

TEST_F(SonioxDictationTest, FailuresOverTheWire) {
    struct Case {
        const char* name;
        std::optional<int> refuseWith;
        testsupport::SonioxScript script;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"refused with 429", 429, {}, "message: Soniox: HTTP 429. Ověřte credential, model a limity účtu."},
        {"refused with 401", 401, {}, "message: Soniox: HTTP 401. Ověřte credential, model a limity účtu."},
        {"finished before the stop", std::nullopt,
         {.cue = testsupport::SonioxCue{.what = testsupport::SonioxMisbehaviour::finishEarly, .afterAudioFrames = 2}},
         "message: Provider předčasně ukončil diktát."},
        {"service error", std::nullopt,
         {.cue = testsupport::SonioxCue{.what = testsupport::SonioxMisbehaviour::error, .afterAudioFrames = 2,
                                        .errorCode = 402, .errorMessage = "Organization balance exhausted."}},
         ""},
        {"garbage", std::nullopt,
         {.cue = testsupport::SonioxCue{.what = testsupport::SonioxMisbehaviour::garbage, .afterAudioFrames = 2}},
         "message: Soniox vrátil neplatný protokol."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::ScriptedSonioxServer local({.script = test.script, .refuseWith = test.refuseWith});
        speechtest::LoopbackConnections localConnections(local.loopback());
        SonioxSTTProvider target(credentials, localConnections.factory(), timers);
        const std::string failure = failureOf([&] {
            target.startSession(config, {});
            for (int i = 0; i < 30; ++i) {
                target.sendAudio(audio(3200), {});
                // Let the misbehaviour arrive before the next chunk.
                if (i == 2) {
                    EXPECT_TRUE(local.waitUntilEnded(0));
                }
            }
            target.stopSession({});
        });
        if (test.expected.empty()) {
            EXPECT_TRUE(failure.starts_with("message: ")) << failure;
        } else {
            EXPECT_EQ(failure, test.expected);
        }
        EXPECT_EQ(target.recoveries(), 0) << "message errors are never retried";
        EXPECT_LE(localConnections.count(), 1u);
    }
}

TEST_F(SonioxDictationTest, AServiceThatCannotBeReachedIsToldApartFromACutConnection) {
    // An address nothing listens at any more: every connection is refused.
    std::string closed;
    {
        testsupport::ScriptedSonioxServer gone;
        closed = gone.loopback().url("/transcribe-websocket");
    }
    std::atomic<int> attempts = 0;
    const WebSocketConnectionFactory nowhere = [&](const platform::HttpRequest& request) {
        ++attempts;
        platform::HttpRequest local = request;
        local.url = closed;
        return std::make_shared<FoundationWebSocketConnection>(local);
    };
    SonioxSTTProvider target(credentials, nowhere, timers);
    auto dictation = std::async(std::launch::async, [&] {
        return failureOf([&] {
            target.startSession(config, {});
            target.stopSession({});
        });
    });
    EXPECT_TRUE(eventually([&] { return timers->pauses() == 1; }, 10s)) << "a refused connection is tried once more";
    manual->advance(SonioxSTTProvider::kRecoveryPause);
    EXPECT_EQ(dictation.get(),
              "transport: Službu Soniox se nepodařilo zastihnout. Zkontrolujte připojení k internetu.");
    EXPECT_EQ(attempts, 2);
}

TEST_F(SonioxDictationTest, CancelledMidDictation) {
    PartialReader partials(provider.partialTranscriptStream());
    provider.startSession(config, {});
    stream(provider, 1);
    provider.cancelSession();
    partials.all();  // the stream ends
    ASSERT_TRUE(server.waitUntilEnded(0));
    EXPECT_EQ(server.connection(0).clientCloseCode, 1000);
    EXPECT_FALSE(server.connection(0).endOfStream);
    EXPECT_EQ(failureOf([&] { provider.sendAudio(audio(3200), {}); }), "cancelled");
    EXPECT_EQ(failureOf([&] { provider.stopSession({}); }), "cancelled");
    EXPECT_EQ(server.connectionCount(), 1u);
}

}  // namespace
}  // namespace velmar
