/*
 * Plays whole dictations through the provider against a scripted service reached over loopback
 * connections, then checks both ends: what the caller gets back and what the server saw. Dictation
 * wires the parts together, toneChunk supplies the audio and failureOf turns a thrown provider
 * error into a value that can be compared. The provider's reader and the socket's close run on
 * threads of their own, so checks on the server's side first wait with eventually. The tests cover
 * a normal end, silence, service failures, cancellation, refused starts, release in mid-stream and
 * what reaches the log.
 */
#include "speech/providers/deepgram_stt_provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/log/capture_log_sink.h"
#include "platform/log/log_level.h"
#include "speech/testing/loopback_connection.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/scripted_deepgram_server.h"

namespace velmar {
namespace {

using speechtest::drained;

using namespace std::chrono_literals;
using speechtest::eventually;
using speechtest::FakeCredentialSource;
using speechtest::LoopbackConnections;
using testsupport::DeepgramCue;
using testsupport::DeepgramMisbehaviour;
using testsupport::ScriptedDeepgramOptions;
using testsupport::ScriptedDeepgramServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// 16000 samples/s * 2 bytes * 0.1 s = 3200. Thirty chunks therefore make 3.0 s, the figure the
// expected segment times below rest on.
constexpr std::size_t kChunkBytes = 3200;  // 100 ms of 16 kHz 16-bit mono

// Compared in full with the errors the provider throws, so a change of wording there has to be
// made here too.
const std::string kKeyRefused = "Deepgram odmítl klíč nebo token. Zkontrolujte Nastavení.";
const std::string kRateLimited = "Deepgram: překročen limit požadavků. Zkuste to za chvíli.";
const std::string kConnectionLost = "Spojení s Deepgramem se přerušilo. Zkontrolujte internet a nastavení účtu.";
const std::string kStreamRefused = "Deepgram odmítl stream. Ověřte klíč, model a limit účtu.";
const std::string kEndedEarly = "STT ukončilo spojení před koncem diktování.";

STTSessionConfig dictationConfig() {
    return speechtest::dictationConfig("nova-3", 16000, {"Velmar & spol.", "Čeněk", "C++"});
}

// The `index`th 100 ms of a 440 Hz tone.
std::vector<std::uint8_t> toneChunk(int index) {
    // Two bytes a sample, so a chunk holds 1600 samples.
    std::vector<std::uint8_t> bytes(kChunkBytes);
    for (std::size_t n = 0; n < kChunkBytes / 2; ++n) {
        // Time counts from the start of the dictation, not of the chunk, so the wave runs on
        // without a jump between chunks. Chunk 1 starts at 3200 / 2 / 16000 = 0.1 s.
        const double t = static_cast<double>(static_cast<std::size_t>(index) * kChunkBytes / 2 + n) / 16000.0;
        // The cast to unsigned keeps the two's complement bits of a negative sample: -8000 becomes
        // 0xE0C0, stored below as C0 E0, low byte first.
        const auto sample = static_cast<std::uint16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * t)));
        bytes[2 * n] = static_cast<std::uint8_t>(sample & 0xff);
        bytes[2 * n + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    return bytes;
}

// Catches TavrinError alone; another exception passes through and fails the test. A call that
// returns normally gives nullopt, which equals no expected error, so a missing failure is noticed
// as well.
std::optional<TavrinError> failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TavrinError& error) {
        return error;
    }
    return std::nullopt;
}

// A provider on the production connection, aimed at a scripted service.
struct Dictation {
    explicit Dictation(ScriptedDeepgramOptions options, std::string host = std::string(DeepgramRequest::defaultHost))
        : server(std::move(options)),
          connections(server.loopback()),
          credentials(std::make_shared<FakeCredentialSource>(STTCredential{"dg-key", "Token"})),
          provider(std::make_unique<DeepgramSTTProvider>(credentials, connections.factory(), std::move(host))) {}

    // Sends that many 100 ms chunks; stops at the first refusal.
    void stream(int chunks) {
        // The scripted failure may arrive while audio is still going out, and how many chunks get
        // through depends on timing. The refusal is swallowed here because the tests check the
        // outcome themselves afterwards.
        for (int i = 0; i < chunks; ++i) {
            try {
                provider->sendAudio(toneChunk(i), {});
            } catch (const TavrinError&) {
                return;
            }
        }
    }

    // The order matters: the connections are built from the server and the provider from the
    // connections and credentials. Destruction runs backwards, so the provider joins its reader
    // while the server is still there.
    ScriptedDeepgramServer server;
    LoopbackConnections connections;
    std::shared_ptr<FakeCredentialSource> credentials;
    std::unique_ptr<DeepgramSTTProvider> provider;
};

TEST(DeepgramSTTProvider, ADictationEndsWithTheFinalTranscriptOfTheClosedStream) {
    // The numbers are start and length in seconds. The first utterance ends at 0.25 + 1.0 = 1.25,
    // the end of the first expected segment; the second would run to 1.5 + 2.0 = 3.5, past the 3.0
    // s that are sent.
    Dictation dictation({.utterances = {{"Dobrý den,", 0.25, 1.0}, {"jak se dnes máte?", 1.5, 2.0}},
                         .authorization = "Token dg-key"});
    DeepgramSTTProvider& provider = *dictation.provider;
    provider.startSession(dictationConfig(), {});
    for (int i = 0; i < 30; ++i) {
        provider.sendAudio(toneChunk(i), {});
        // The service would take an empty frame for the end of the stream.
        if (i == 10) provider.sendAudio({}, {});
    }
    const STTResult result = provider.stopSession({});

    // "máte?" lies beyond the 3 s of audio; Finalize flushed the rest of the second utterance.
    EXPECT_EQ(result, (STTResult{"Dobrý den, jak se dnes", "deepgram", 0,
                                 {{"Dobrý den,", 0, 1.25}, {"jak se dnes", 1.25, 3.0}}}));
    EXPECT_EQ(result.segments, provider.finalizedSegments());
    // Nobody read along: the newest four partials are kept, then the stream ends.
    EXPECT_THAT(drained(*provider.partialTranscriptStream()),
                ElementsAre("Dobrý den, jak", "Dobrý den, jak se", "Dobrý den, jak se dnes", "Dobrý den, jak se dnes"));
    // A second stop hands back the kept result. The check on the control messages below shows that
    // it sends no further closing frames.
    EXPECT_EQ(provider.stopSession({}), result);
    EXPECT_EQ(failureOf([&] { provider.sendAudio(toneChunk(30), {}); }),
              TavrinError::message("STT stream již skončil."));

    ScriptedDeepgramServer& server = dictation.server;
    // The closing handshake may still be under way when stopSession returns, so the server's
    // records are read only after it has seen the connection end.
    ASSERT_TRUE(eventually([&] { return server.endedConnections() == 1; }));
    EXPECT_THAT(server.violations(), IsEmpty());
    EXPECT_THAT(server.controlMessages(), ElementsAre(R"({"type":"Finalize"})", R"({"type":"CloseStream"})"));
    EXPECT_EQ(server.audioBytes(), 30 * kChunkBytes);
    std::vector<std::string> keyterms;
    for (const auto& [key, value] : server.queryItems()) {
        if (key == "keyterm") keyterms.push_back(value);
    }
    // The terms contain "&", "+", spaces and Czech letters, so they match only if the URL carries
    // them escaped: a bare "&" would split the first term in two. Their order is compared too.
    EXPECT_EQ(keyterms, dictationConfig().keyterms);
    EXPECT_THAT(server.queryItems(), Contains(Pair("model", "nova-3")));
    EXPECT_THAT(server.queryItems(), Contains(Pair("language", "cs")));

    const std::vector<platform::HttpRequest> requests = dictation.connections.requests();
    // One dictation means one connection request and, below, one request for credentials.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].url.starts_with("wss://api.deepgram.com/v1/listen?")) << requests[0].url;
    EXPECT_EQ(requests[0].timeout, std::chrono::duration<double>(5.0));
    EXPECT_EQ(dictation.credentials->calls(), 1);
}

TEST(DeepgramSTTProvider, SilenceOnAnotherHostEndsWithAnEmptyResultAndPublishesNothing) {
    // No utterance is scripted, so the service recognises nothing although a tone is sent.
    Dictation dictation(ScriptedDeepgramOptions{}, "api.eu.deepgram.com");
    dictation.provider->startSession(dictationConfig(), {});
    dictation.stream(10);

    EXPECT_EQ(dictation.provider->stopSession({}), (STTResult{"", "deepgram", 0, {}}));
    EXPECT_THAT(drained(*dictation.provider->partialTranscriptStream()), IsEmpty());
    // Two empty interim results, the empty final one and the closing metadata.
    EXPECT_EQ(dictation.server.sentMessages().size(), 4u);
    EXPECT_THAT(dictation.server.violations(), IsEmpty());
    EXPECT_TRUE(dictation.connections.requests().at(0).url.starts_with("wss://api.eu.deepgram.com/v1/listen?"));
}

struct FailureCase {
    std::string name;
    ScriptedDeepgramOptions service;
    // Decides whether the test waits for the failure before it calls stopSession.
    bool failsBeforeStop;  // else while stopSession waits
    std::string expected;
};

// Lets GoogleTest show the case's name in a failure report instead of a dump of the struct's
// bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class DeepgramFailures : public ::testing::TestWithParam<FailureCase> {};

// One body for failures before and during the stop. In either case the first error is kept: a
// repeated stop and a late chunk report the same message, and the partial stream is finished.
TEST_P(DeepgramFailures, EndTheProviderWithTheirMessage) {
    const FailureCase& failure = GetParam();
    Dictation dictation(failure.service);
    DeepgramSTTProvider& provider = *dictation.provider;
    provider.startSession(dictationConfig(), {});
    dictation.stream(10);
    // The finished partial stream is the sign that the failure has been taken in. Without the wait
    // stopSession could overtake it, and closing metadata, an error before the stop, could then
    // pass for the regular end.
    if (failure.failsBeforeStop) {
        ASSERT_TRUE(eventually([&] { return provider.partialTranscriptStream()->isFinished(); }));
    }

    const TavrinError expected = TavrinError::message(failure.expected);
    EXPECT_EQ(failureOf([&] { provider.stopSession({}); }), expected);
    // The outcome stays.
    EXPECT_EQ(failureOf([&] { provider.stopSession({}); }), expected);
    EXPECT_EQ(failureOf([&] { provider.sendAudio(toneChunk(0), {}); }), expected);
    EXPECT_TRUE(provider.partialTranscriptStream()->isFinished());
    ASSERT_TRUE(dictation.server.loopback().waitForHandshakes(1));
    EXPECT_EQ(dictation.server.loopback().handshakes()[0].headers.get("Authorization"), "Token dg-key");
    // Compared with the server's own count, not a fixed number, because refused handshakes and
    // opened connections share this body.
    ASSERT_TRUE(eventually([&] { return dictation.server.endedConnections() == dictation.server.connections(); }));
}

// A time places the misbehaviour during the stream; nullopt is what the cases use that go wrong
// once stopSession has begun.
ScriptedDeepgramOptions cued(DeepgramMisbehaviour what, std::optional<double> afterSeconds) {
    return {.utterances = {{"Dobrý den,", 0.25, 0.5}}, .cue = DeepgramCue{what, afterSeconds}};
}

// A refusal with 401 or 403 blames the key and 429 the request limit, while 500 gets the same
// general message as a dropped connection. The names become part of the test names, so they must
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    DeepgramSTTProvider, DeepgramFailures,
    ::testing::Values(
        FailureCase{"Refused401", {.refuseWith = 401}, true, kKeyRefused},
        FailureCase{"Refused403", {.refuseWith = 403}, true, kKeyRefused},
        FailureCase{"Refused429", {.refuseWith = 429}, true, kRateLimited},
        FailureCase{"Refused500", {.refuseWith = 500}, true, kConnectionLost},
        FailureCase{"Dropped", cued(DeepgramMisbehaviour::drop, 0.5), true, kConnectionLost},
        FailureCase{"ClosedByTheService", cued(DeepgramMisbehaviour::close, 0.5), true, kConnectionLost},
        FailureCase{"UndecodableMessage", cued(DeepgramMisbehaviour::garbage, 0.5), true, kConnectionLost},
        FailureCase{"ServiceError", cued(DeepgramMisbehaviour::error, 0.5), true, kStreamRefused},
        FailureCase{"MetadataBeforeStop", cued(DeepgramMisbehaviour::endStream, 0.5), true, kEndedEarly},
        FailureCase{"MetadataRightAfterTheHandshake", cued(DeepgramMisbehaviour::endStream, 0.0), true, kEndedEarly},
        FailureCase{"DroppedWhileStopping", cued(DeepgramMisbehaviour::drop, std::nullopt), false, kConnectionLost},
        FailureCase{"ServiceErrorWhileStopping", cued(DeepgramMisbehaviour::error, std::nullopt), false,
                    kStreamRefused}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(DeepgramSTTProvider, CancellingTheWaitingStopCancelsTheProviderAndClosesTheSocket) {
    // The service takes the closing frames but does not finish the stream, which leaves
    // stopSession waiting.
    Dictation dictation(cued(DeepgramMisbehaviour::stall, std::nullopt));
    DeepgramSTTProvider& provider = *dictation.provider;
    provider.startSession(dictationConfig(), {});
    dictation.stream(10);

    // A plain bool is enough: it is written on the stopping thread and read only after join().
    bool cancelled = false;
    // Should an assertion below leave the test early, the jthread's destructor requests the stop
    // and joins, so the waiting call is released.
    std::jthread stopping([&](std::stop_token stop) {
        try {
            provider.stopSession(stop);
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
    });
    // Once both closing frames have arrived, the stop request meets stopSession in its wait and
    // not before or during its sends.
    ASSERT_TRUE(eventually([&] { return dictation.server.controlMessages().size() == 2; }));
    // Stopping: no more audio.
    EXPECT_THROW(provider.sendAudio(toneChunk(10), {}), platform::CancellationError);
    stopping.request_stop();
    stopping.join();

    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(eventually([&] { return dictation.server.endedConnections() == 1; }));
    EXPECT_EQ(dictation.server.clientCloseCode(), 1000);
    EXPECT_TRUE(provider.partialTranscriptStream()->isFinished());
    // The cancellation stays as the outcome: later calls report it as well, not a connection error
    // caused by the closed socket.
    EXPECT_THROW(provider.stopSession({}), platform::CancellationError);
    EXPECT_THROW(provider.sendAudio(toneChunk(11), {}), platform::CancellationError);
}

TEST(DeepgramSTTProvider, StartSessionRefusesAProviderThatCannotStartAgain) {
    struct Case {
        std::string name;
        std::function<void(DeepgramSTTProvider&)> before;
        bool callerStopped;
        int credentialCalls;
        std::size_t connections;
    };
    // The last two numbers are totals after the refused start. A cancelled provider does not even
    // ask for credentials; a started one keeps the single call and connection of its first start;
    // a stopped caller is noticed after the credentials were asked for but before a connection is
    // opened.
    const Case cases[] = {
        {"cancelled provider", [](DeepgramSTTProvider& provider) { provider.cancelSession(); }, false, 0, 0},
        {"started provider", [](DeepgramSTTProvider& provider) { provider.startSession(dictationConfig(), {}); },
         false, 1, 1},
        {"stopped caller", [](DeepgramSTTProvider&) {}, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictation dictation(ScriptedDeepgramOptions{});
        c.before(*dictation.provider);
        std::stop_source caller;
        if (c.callerStopped) caller.request_stop();

        EXPECT_THROW(dictation.provider->startSession(dictationConfig(), caller.get_token()),
                     platform::CancellationError);
        EXPECT_EQ(dictation.credentials->calls(), c.credentialCalls);
        EXPECT_EQ(dictation.connections.count(), c.connections);
    }
}

TEST(DeepgramSTTProvider, ACredentialFailureReachesTheCallerUnchangedAndOpensNothing) {
    ScriptedDeepgramServer server;
    LoopbackConnections connections(server.loopback());
    // A transport error on purpose: the provider's own failures are message errors, so a rewrapped
    // one would not compare equal.
    const TavrinError offline = TavrinError::transport("Účet teď nejde ověřit.");
    DeepgramSTTProvider provider(std::make_shared<FakeCredentialSource>(std::make_exception_ptr(offline)),
                                 connections.factory());

    EXPECT_EQ(failureOf([&] { provider.startSession(dictationConfig(), {}); }), offline);
    EXPECT_EQ(connections.count(), 0u);
    // A failed start leaves the partial stream open; the caller learns of it from the exception
    // alone.
    EXPECT_FALSE(provider.partialTranscriptStream()->isFinished());
}

TEST(DeepgramSTTProvider, ReleasingAStreamingProviderStopsItsReaderAndClosesTheSocket) {
    Dictation dictation({.utterances = {{"Dobrý den,", 0.25, 1.0}}});
    dictation.provider->startSession(dictationConfig(), {});
    dictation.stream(10);
    // This shared pointer keeps the channel alive after the provider is gone, so it can still be
    // drained at the end.
    const auto partials = dictation.provider->partialTranscriptStream();
    // Two messages from the service mean that the release below falls in the middle of a running
    // stream.
    ASSERT_TRUE(eventually([&] { return dictation.server.sentMessages().size() >= 2; }));

    dictation.provider.reset();

    ASSERT_TRUE(eventually([&] { return dictation.server.endedConnections() == 1; }));
    EXPECT_EQ(dictation.server.clientCloseCode(), 1000);
    drained(*partials);
}

TEST(DeepgramSTTProvider, LogLinesNameTheServiceButNotTheQueryWithTheKeyTerms) {
    // Level and capture are set up before the dictation and outlive it, so lines from connecting
    // and from the teardown fall within them.
    platform::ScopedMinimumLogLevel level(platform::LogLevel::debug);
    platform::ScopedLogCapture capture;
    Dictation dictation({.utterances = {{"Dobrý den,", 0.25, 1.0}}});
    dictation.provider->startSession(dictationConfig(), {});
    dictation.stream(5);
    dictation.provider->stopSession({});

    // The loopback connection goes to the local server, so this is the address the log is expected
    // to show, without the query behind it.
    const std::string service = dictation.server.loopback().url("/v1/listen");
    // Without this check the test would also pass if nothing had been logged.
    bool named = false;
    for (const std::string& message : capture.messages()) {
        named = named || message.find(service) != std::string::npos;
        for (const char* hidden : {"keyterm", "Velmar", "nova-3", "dg-key"}) {
            EXPECT_EQ(message.find(hidden), std::string::npos) << message;
        }
    }
    EXPECT_TRUE(named) << "no line names " << service;
}

}  // namespace
}  // namespace velmar
