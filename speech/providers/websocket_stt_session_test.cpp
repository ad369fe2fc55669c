/*
 * Plays the speech service for a streaming session and checks what the session sends, returns and
 * reports. WebSocketSTTSessionTest pushes service frames into a scripted connection and reads back
 * the frames sent on it, while OpenAIDictationTest runs OpenAISTTProvider against a scripted
 * server. A call that blocks on the service runs under std::async, and the test waits for the
 * frame that shows how far the call has come before it pushes an answer, advances the clock or
 * cancels. Failures are compared as the text failureOf returns, where a prefix such as "message:"
 * or "transport:" gives the kind.
 */
#include "speech/providers/websocket_stt_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "speech/testing/loopback_connection.h"
#include "speech/testing/scripted_connection.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/scripted_openai_server.h"

// Whole OpenAI dictations against a scripted server over real sockets; the session's state machine
// in detail against an in-process connection. The time-outs run on a manual clock.

namespace velmar {
namespace {

using namespace std::chrono_literals;
using speechtest::drained;
using speechtest::eventually;
using speechtest::failureOf;
using speechtest::FakeCredentialSource;
using speechtest::ScriptedConnection;
using speechtest::ScriptedConnections;

// The confirmation an OpenAI startSession blocks on; Soniox sessions start without one.
constexpr const char* kSessionUpdated = R"({"type":"session.updated","session":{"type":"transcription"}})";
constexpr const char* kCommitted = R"({"type":"input_audio_buffer.committed","item_id":"item_1"})";
constexpr const char* kDelta =
    R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"item_1","delta":"Dobrý den"})";
constexpr const char* kCompleted =
    R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"item_1","transcript":"Dobrý den."})";
// The first token is final and the second is not. kSonioxFinished repeats the second as final and
// adds the finished flag, so the two frames together give "Ahoj světe".
constexpr const char* kSonioxWords =
    R"({"tokens":[{"text":"Ahoj","start_ms":100,"end_ms":400,"is_final":true},{"text":" světe","start_ms":450,"end_ms":800,"is_final":false}]})";
constexpr const char* kSonioxFinished =
    R"({"tokens":[{"text":" světe","start_ms":450,"end_ms":800,"is_final":true}],"finished":true})";

STTSessionConfig config(int rate) { return speechtest::dictationConfig("model-x", rate); }

class WebSocketSTTSessionTest : public ::testing::Test {
protected:
    // Sessions made here share the fixture's timers, so one advance() reaches the pending time-out
    // of any of them that is still live.
    std::shared_ptr<WebSocketSTTSession> make(STTProviderID kind) {
        return WebSocketSTTSession::make(kind, credentials, connections.factory(), timers);
    }
    // Starts an OpenAI session and confirms it.
    std::shared_ptr<WebSocketSTTSession> openOpenAI(std::shared_ptr<ScriptedConnection>& connection) {
        auto session = make(STTProviderID::openai);
        connection = connections.prepare();
        // Queued before the start, because startSession blocks this thread until the confirmation
        // is read and nobody else would push it.
        connection->pushText(kSessionUpdated);
        session->startSession(config(24000), {});
        return session;
    }

    std::shared_ptr<FakeCredentialSource> credentials =
        std::make_shared<FakeCredentialSource>(STTCredential{"sk-test", "Bearer"});
    ScriptedConnections connections;
    // Must stay above timers, whose initializer takes it: members are initialized in declaration
    // order.
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
};

TEST_F(WebSocketSTTSessionTest, OpenAITurnFromConfigurationToCompletedTranscript) {
    auto session = make(STTProviderID::openai);
    auto connection = connections.prepare();
    // Runs on its own thread because the start returns only after the confirmation that this
    // thread pushes below.
    auto started = std::async(std::launch::async, [&] { session->startSession(config(24000), {}); });
    ASSERT_TRUE(eventually([&] { return connection->sent().size() == 1; }));
    // A real 50 ms wait, since the manual clock stands still. The configuration is already out, so
    // a start that returned now would not have waited for the service.
    EXPECT_EQ(started.wait_for(50ms), std::future_status::timeout) << "ready before the service confirmed";
    connection->pushText(kSessionUpdated);
    // get() also rethrows whatever startSession threw, so a failed start fails the test here.
    started.get();

    const auto requests = connections.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "wss://api.openai.com/v1/realtime?intent=transcription");
    EXPECT_EQ(requests[0].headers.get("Authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[0].timeout, std::chrono::duration<double>(5.0));
    EXPECT_EQ(nlohmann::json::parse(connection->sent()[0].text())["type"], "session.update");

    const std::vector<std::uint8_t> chunk{1, 2, 3, 4, 5};
    session->sendAudio(chunk, {});
    EXPECT_EQ(session->audioBytes(), 5) << "PCM bytes, not Base64 characters";
    const nlohmann::json append = nlohmann::json::parse(connection->sent()[1].text());
    // The bytes 01 02 03 04 05 become the eight Base64 characters "AQIDBAU=", while audioBytes()
    // above counts the five that went in.
    EXPECT_EQ(append, (nlohmann::json{{"type", "input_audio_buffer.append"}, {"audio", "AQIDBAU="}}));

    auto stopped = std::async(std::launch::async, [&] { return session->stopSession({}); });
    // Configuration, append and commit make three frames. The transcript may be pushed only after
    // the commit, because one that completes before the stop ends the session as a failure.
    ASSERT_TRUE(eventually([&] { return connection->sent().size() == 3; }));
    EXPECT_EQ(connection->sent()[2], WebSocketMessage::text(R"({"type":"input_audio_buffer.commit"})"));
    connection->pushText(kCommitted);
    connection->pushText(kDelta);
    connection->pushText(kCompleted);
    const STTResult result = stopped.get();
    EXPECT_EQ(result, (STTResult{"Dobrý den.", "openai", 0, {}}));
    EXPECT_TRUE(session->finalizedSegments().empty());
    EXPECT_TRUE(eventually([&] { return connection->isClosed(); })) << "closed once the result is out";
    // The completed text is published as a last partial after the delta, so a reader of the stream
    // alone also sees the final wording.
    EXPECT_EQ(drained(*session->partialTranscriptStream()), (std::vector<std::string>{"Dobrý den", "Dobrý den."}));
}

// The stop needs no thread of its own: with no audio sent it returns without waiting for an
// answer, and nothing is pushed that could supply one.
TEST_F(WebSocketSTTSessionTest, OpenAIStopWithoutAudioEndsAtOnceWithoutCommit) {
    std::shared_ptr<ScriptedConnection> connection;
    auto session = openOpenAI(connection);
    EXPECT_EQ(session->stopSession({}), (STTResult{"", "openai", 0, {}}));
    EXPECT_EQ(connection->sent().size(), 1u) << "only the configuration went out";
    // Checked without eventually(), so the connection has to be closed by the time stopSession
    // returns. In the full turn above, the close may come shortly after the result.
    EXPECT_TRUE(connection->isClosed());
}

TEST_F(WebSocketSTTSessionTest, SonioxIsReadyAtOnceAndFinishesSilenceWhenNoAudioWent) {
    auto session = make(STTProviderID::soniox);
    auto connection = connections.prepare();
    // Called on the test thread with nothing queued: a start that waited for a confirmation would
    // hang here.
    session->startSession(config(16000), {});
    EXPECT_FALSE(connections.requests()[0].url.empty());
    const nlohmann::json configuration = nlohmann::json::parse(connection->sent()[0].text());
    // Soniox gets the credential inside the configuration message, whereas OpenAI gets it in the
    // Authorization header.
    EXPECT_EQ(configuration["api_key"], "sk-test");

    auto stopped = std::async(std::launch::async, [&] { return session->stopSession({}); });
    ASSERT_TRUE(eventually([&] { return connection->sent().size() == 3; }));
    const auto sent = connection->sent();
    // With no audio sent, the stop first sends 8000 zero bytes, which is 250 ms of 16-bit mono at
    // 16 kHz, and then the frame that ends the stream.
    EXPECT_EQ(sent[1], WebSocketMessage::binary(std::vector<std::uint8_t>(8000, 0)));
    EXPECT_EQ(sent[2], WebSocketMessage::text(""));
    connection->pushText(kSonioxWords);
    // These words hold a final token but no finished flag, so the stop must go on waiting.
    EXPECT_EQ(stopped.wait_for(20ms), std::future_status::timeout) << "final only with the finished flag";
    // The same JSON as a binary frame counts alike.
    const std::string finished = kSonioxFinished;
    connection->push(WebSocketMessage::binary(std::vector<std::uint8_t>(finished.begin(), finished.end())));
    const STTResult result = stopped.get();
    EXPECT_EQ(result.text, "Ahoj světe");
    EXPECT_EQ(result.provider, "soniox");
    // "Ahoj" (100 to 400 ms) and " světe" (450 to 800 ms) arrived in separate frames and still
    // form one segment. The provisional " světe" is replaced by its final form, not added twice.
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].text, "Ahoj světe");
}

TEST_F(WebSocketSTTSessionTest, TimeOutsRunFromTheCallOnTheInjectedClock) {
    // Not confirmed within 5 s of startSession.
    auto session = make(STTProviderID::openai);
    auto connection = connections.prepare();
    auto started = std::async(std::launch::async, [&] { session->startSession(config(24000), {}); });
    // The configuration frame shows that the start has come as far as the ready wait. The advances
    // below count in full only because the time-out was armed earlier, at the call itself.
    ASSERT_TRUE(eventually([&] { return connection->sent().size() == 1; }));
    timers->advance(4900ms);
    EXPECT_EQ(started.wait_for(20ms), std::future_status::timeout);
    // 4900 ms and 100 ms make exactly the 5 s of kTimeout, so the time-out is due at the limit and
    // not after it.
    timers->advance(100ms);
    EXPECT_EQ(failureOf([&] { started.get(); }), "transport: Vypršel časový limit STT session.");
    EXPECT_TRUE(connection->isClosed());
    EXPECT_TRUE(session->partialTranscriptStream()->isFinished());

    // No final transcript within 5 s of stopSession; the start's timer was cleared on readiness.
    std::shared_ptr<ScriptedConnection> second;
    auto open = openOpenAI(second);
    // Twice the bound passes between start and stop. A start timer left armed would end the
    // session here and make the next sendAudio throw.
    timers->advance(10s);
    open->sendAudio(std::vector<std::uint8_t>(10, 0), {});
    auto stopped = std::async(std::launch::async, [&] { return open->stopSession({}); });
    ASSERT_TRUE(eventually([&] { return second->sent().size() == 3; }));
    // One step of 5 s is enough only if stopSession arms its timer before it sends the commit.
    // Armed afterwards, the timer could miss this advance and the stop would never return.
    timers->advance(5s);
    EXPECT_EQ(failureOf([&] { stopped.get(); }), "transport: Vypršel časový limit STT session.");
    // An ended session reports its recorded failure to later calls instead of a general "already
    // ended" text.
    EXPECT_EQ(failureOf([&] { open->sendAudio(std::vector<std::uint8_t>(2, 0), {}); }),
              "transport: Vypršel časový limit STT session.");
}

TEST_F(WebSocketSTTSessionTest, FailuresAreMappedToTheCzechTexts) {
    // `status` is the handshake status the scripted connection reports: 101 means the upgrade was
    // accepted, and nullopt means no status is known. `serverDoes` runs once the session has
    // started.
    struct Case {
        const char* name;
        STTProviderID kind;
        std::optional<int> status;
        std::function<void(ScriptedConnection&)> serverDoes;
        std::string expected;
    };
    // A 401 or 429 becomes a `message` that quotes the number. A 500 reads like a dropped
    // connection and becomes `transport`, the same as no status at all.
    const std::vector<Case> cases{
        {"refused 429", STTProviderID::soniox, 429, [](ScriptedConnection& c) { c.drop(); },
         "message: Soniox: HTTP 429. Ověřte credential, model a limity účtu."},
        {"refused 401", STTProviderID::openai, 401, [](ScriptedConnection& c) { c.drop(); },
         "message: OpenAI Transcribe: HTTP 401. Ověřte credential, model a limity účtu."},
        {"server error 500", STTProviderID::soniox, 500, [](ScriptedConnection& c) { c.drop(); },
         "transport: Spojení se službou Soniox bylo přerušeno."},
        {"dropped without status", STTProviderID::openai, std::nullopt, [](ScriptedConnection& c) { c.drop(); },
         "transport: Spojení se službou OpenAI Transcribe bylo přerušeno."},
        {"malformed JSON", STTProviderID::soniox, 101, [](ScriptedConnection& c) { c.pushText("{not json"); },
         "message: Soniox vrátil neplatný protokol."},
        {"service error", STTProviderID::soniox, 101,
         [](ScriptedConnection& c) {
             // The refusal comes as a JSON frame on a connection that was accepted, so the error
             // is taken from the frame and not from the handshake status.
             c.pushText(R"({"tokens":[],"error_code":401,"error_message":"Invalid API key."})");
         },
         ""},
        {"completed before stop", STTProviderID::soniox, 101,
         [](ScriptedConnection& c) { c.pushText(R"({"tokens":[],"finished":true})"); },
         "message: Provider předčasně ukončil diktát."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedConnections local;
        auto connection = local.prepare(test.status);
        // OpenAI cases need the confirmation queued even when the status is a refusal; otherwise
        // the start would block and `serverDoes` would never run.
        if (test.kind == STTProviderID::openai) connection->pushText(kSessionUpdated);
        auto session = WebSocketSTTSession::make(test.kind, credentials, local.factory(), timers);
        session->startSession(config(16000), {});
        test.serverDoes(*connection);
        // The partial stream finishes when the session ends, so this wait makes sure the failure
        // is recorded before the next call asks for it.
        ASSERT_TRUE(eventually([&] { return session->partialTranscriptStream()->isFinished(); }));
        // Raised by the next call, not while nobody was waiting.
        const std::string failure = failureOf([&] { session->sendAudio(std::vector<std::uint8_t>(4, 0), {}); });
        // A case without an expected text checks only the kind of the failure, not its wording.
        if (test.expected.empty()) {
            EXPECT_TRUE(failure.starts_with("message: ")) << failure;
        } else {
            EXPECT_EQ(failure, test.expected);
        }
        // The first failure stays: stop and start repeat it word for word, and the start does not
        // answer that a session is already running.
        EXPECT_EQ(failureOf([&] { session->stopSession({}); }), failure);
        EXPECT_EQ(failureOf([&] { session->startSession(config(16000), {}); }), failure);
        EXPECT_TRUE(eventually([&] { return connection->isClosed(); }));
    }
}

TEST_F(WebSocketSTTSessionTest, ARefusalSeenByTheReceiveLoopWinsOverALaterSendFailure) {
    // The loop records the 401 and lets the connection go; the send in flight fails after it.
    auto connection = connections.prepare(401);
    auto session = make(STTProviderID::soniox);
    session->startSession(config(16000), {});
    // Installed after the start, so the configuration frame does not trigger it. The hook runs
    // inside sendAudio and holds the send open until the receive loop has ended the session, which
    // fixes the order of the two failures. The wait can succeed only because the session does not
    // hold its lock during a send: the loop needs that lock to record the refusal.
    connection->onSend([&](const WebSocketMessage&) {
        connection->drop();
        EXPECT_TRUE(eventually([&] { return session->partialTranscriptStream()->isFinished(); }));
        throw platform::NetError(platform::NetErrorKind::connectionLost, "send failed");
    });
    EXPECT_EQ(failureOf([&] { session->sendAudio(std::vector<std::uint8_t>(4, 0), {}); }),
              "message: Soniox: HTTP 401. Ověřte credential, model a limity účtu.");
}

TEST_F(WebSocketSTTSessionTest, CallsOutOfTurn) {
    auto fresh = make(STTProviderID::soniox);
    // Before the start there is no connection and no recorded failure, and both calls answer with
    // a cancellation.
    EXPECT_EQ(failureOf([&] { fresh->sendAudio(std::vector<std::uint8_t>(2, 0), {}); }), "cancelled");
    EXPECT_EQ(failureOf([&] { fresh->stopSession({}); }), "cancelled");

    auto session = make(STTProviderID::soniox);
    auto connection = connections.prepare();
    session->startSession(config(16000), {});
    // The refused second start leaves the running session alone: the audio and the stop below
    // still work.
    EXPECT_EQ(failureOf([&] { session->startSession(config(16000), {}); }), "message: Session již běží.");

    session->sendAudio(std::vector<std::uint8_t>(320, 1), {});
    auto stopped = std::async(std::launch::async, [&] { return session->stopSession({}); });
    // Configuration, chunk and end of stream. Since audio went out, no silence is added.
    ASSERT_TRUE(eventually([&] { return connection->sent().size() == 3; }));
    EXPECT_EQ(failureOf([&] { session->sendAudio(std::vector<std::uint8_t>(2, 0), {}); }), "cancelled")
        << "audio after the stop began";
    connection->pushText(kSonioxFinished);
    const STTResult result = stopped.get();

    // A cancel after the result changes nothing: the calls below say that the session has ended,
    // not that it was cancelled.
    session->cancelSession();
    EXPECT_EQ(failureOf([&] { session->stopSession({}); }), "message: STT session je již ukončena.");
    EXPECT_EQ(failureOf([&] { session->sendAudio(std::vector<std::uint8_t>(2, 0), {}); }),
              "message: STT session je již ukončena.");
    // After a successful end there is no failure to repeat, so a new start is answered with a
    // cancellation.
    EXPECT_EQ(failureOf([&] { session->startSession(config(16000), {}); }), "cancelled");
    EXPECT_EQ(connections.requests().size(), 1u) << "an ended session never reconnects";
    // Only the second token was pushed in this test, and its leading space is kept.
    EXPECT_EQ(result.text, " světe");
}

// The end of stream is the last thing the service reads: a chunk that races the stop either goes
// out before it or is refused, and a commit follows every OpenAI chunk that went out.
TEST_F(WebSocketSTTSessionTest, NoAudioFollowsTheEndOfStreamWhenAChunkRacesTheStop) {
    for (const STTProviderID kind : {STTProviderID::soniox, STTProviderID::openai}) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        const bool openai = kind == STTProviderID::openai;
        // Leaves out the 8000-byte silence a Soniox stop sends when no audio went. The racing
        // chunk has 320 bytes, so the size tells the two apart.
        auto isAudio = [&](const WebSocketMessage& m) {
            return openai ? m.isText() && m.text().find("input_audio_buffer.append") != std::string::npos
                          : m.isBinary() && m.data().size() != 8000;
        };
        auto isEnd = [&](const WebSocketMessage& m) {
            return m == WebSocketMessage::text(openai ? R"({"type":"input_audio_buffer.commit"})" : "");
        };
        // Which thread gets its send turn first is up to the system, so the race is repeated to
        // give both orders a chance.
        for (int round = 0; round < 200; ++round) {
            ScriptedConnections local;
            auto connection = local.prepare();
            if (openai) connection->pushText(kSessionUpdated);
            auto session = WebSocketSTTSession::make(kind, credentials, local.factory(), timers);
            session->startSession(config(openai ? 24000 : 16000), {});

            // A start gate: each thread adds one and spins until the count is 2, so neither call
            // begins before both threads run.
            std::atomic<int> go{0};
            auto start = [&] {
                ++go;
                while (go.load() < 2) std::this_thread::yield();
            };
            // Refused or not, how each call ends is not the point; what went out is.
            std::jthread audio([&] {
                start();
                failureOf([&] { session->sendAudio(std::vector<std::uint8_t>(320, 1), {}); });
            });
            // No transcript is pushed and the clock stands still, so a stop that has sent its end
            // of stream returns only through this token.
            std::stop_source giveUp;
            std::jthread stopping([&] {
                start();
                failureOf([&] { session->stopSession(giveUp.get_token()); });
            });
            audio.join();
            // Waits until the stop has either sent its end frame or ended the session. The second
            // happens when an OpenAI stop wins the race: with no audio sent there is no commit to
            // wait for.
            ASSERT_TRUE(eventually([&] {
                const auto sent = connection->sent();
                return session->partialTranscriptStream()->isFinished() ||
                       std::any_of(sent.begin(), sent.end(), isEnd);
            }));
            giveUp.request_stop();
            stopping.join();

            // Both threads have been joined, so the list holds what the two calls sent.
            const auto sent = connection->sent();
            const auto end = std::find_if(sent.begin(), sent.end(), isEnd);
            // If no end frame was sent, `end` equals sent.end() and this check passes on an empty
            // range. The next check covers that case by requiring an end frame whenever audio went
            // out.
            ASSERT_TRUE(std::none_of(end, sent.end(), isAudio)) << "audio after the end of stream, round " << round;
            if (std::any_of(sent.begin(), sent.end(), isAudio)) {
                ASSERT_NE(end, sent.end()) << "a chunk went out but the turn was never ended, round " << round;
            }
        }
    }
}

// A second stop while the first waits sends nothing and shares the first one's outcome; one that
// comes only after the end is told the session has ended.
TEST_F(WebSocketSTTSessionTest, AConcurrentStopJoinsTheWaitOfTheFirst) {
    // Each ending pairs the text both stops must report with the event that ends the wait: a
    // finished transcript, or the clock passing the 5 s limit.
    const std::pair<const char*, std::function<void(ScriptedConnection&)>> endings[] = {
        {"no failure", [](ScriptedConnection& c) { c.pushText(kSonioxFinished); }},
        {"transport: Vypršel časový limit STT session.", [this](ScriptedConnection&) { timers->advance(5s); }},
    };
    for (const auto& [expected, ending] : endings) {
        SCOPED_TRACE(expected);
        for (int round = 0; round < 50; ++round) {
            ScriptedConnections local;
            auto connection = local.prepare();
            auto session = WebSocketSTTSession::make(STTProviderID::soniox, credentials, local.factory(), timers);
            session->startSession(config(16000), {});
            session->sendAudio(std::vector<std::uint8_t>(320, 1), {});

            // Given up at the end only, so that a stop left waiting cannot hang the test.
            std::stop_source giveUp;
            std::optional<STTResult> first, second;
            // Fills `into` only when the stop returns a result; a stop that throws leaves it
            // empty. Read `into` only after get() on the matching future.
            auto stopInto = [&](std::optional<STTResult>& into) {
                return std::async(std::launch::async, [&] {
                    return failureOf([&] { into = session->stopSession(giveUp.get_token()); });
                });
            };
            auto firstStop = stopInto(first);
            ASSERT_TRUE(eventually([&] { return connection->sent().size() == 3; }));
            // Nothing orders this call against the ending below, so it may join the first wait or
            // arrive after the session has ended.
            auto secondStop = stopInto(second);
            ending(*connection);

            // These 5 s are real time and only limit how long a broken test can take; the
            // session's own limit runs on the manual clock.
            const bool firstEnded = firstStop.wait_for(5s) == std::future_status::ready;
            const bool secondEnded = secondStop.wait_for(5s) == std::future_status::ready;
            // Must come before the assertion. A failed ASSERT returns at once, and the futures'
            // destructors would then block on a stop that is still waiting.
            giveUp.request_stop();
            ASSERT_TRUE(firstEnded && secondEnded) << "a stop was left waiting, round " << round;
            EXPECT_EQ(firstStop.get(), expected);
            // The late stop may have missed the wait altogether. Only when it joined must it match
            // the first, both in text and in result; after a time-out both results are empty.
            const std::string late = secondStop.get();
            if (late != "message: STT session je již ukončena.") {
                EXPECT_EQ(late, expected);
                EXPECT_EQ(first, second);
            }
            EXPECT_EQ(connection->sent().size(), 3u) << "the end of stream went out once";
        }
    }
}

TEST_F(WebSocketSTTSessionTest, CancellingTheWaitingCallerCancelsTheSession) {
    std::shared_ptr<ScriptedConnection> connection;
    auto session = openOpenAI(connection);
    // Some audio is needed: without it the OpenAI stop would end at once and leave no wait to
    // cancel.
    session->sendAudio(std::vector<std::uint8_t>(48, 0), {});
    std::stop_source caller;
    auto stopped = std::async(std::launch::async, [&] { return session->stopSession(caller.get_token()); });
    ASSERT_TRUE(eventually([&] { return connection->sent().size() == 3; }));
    caller.request_stop();
    EXPECT_EQ(failureOf([&] { stopped.get(); }), "cancelled");
    EXPECT_TRUE(connection->isClosed());
    EXPECT_TRUE(session->partialTranscriptStream()->isFinished());
    // The late transcript changes nothing.
    connection->pushText(kCompleted);
    EXPECT_EQ(failureOf([&] { session->stopSession({}); }), "cancelled");

    // The same for the ready wait.
    auto waiting = make(STTProviderID::openai);
    auto unconfirmed = connections.prepare();
    std::stop_source starter;
    auto started = std::async(std::launch::async, [&] { waiting->startSession(config(24000), starter.get_token()); });
    // Here only the configuration went out, so the start is cancelled while it still lacks the
    // confirmation.
    ASSERT_TRUE(eventually([&] { return unconfirmed->sent().size() == 1; }));
    starter.request_stop();
    EXPECT_EQ(failureOf([&] { started.get(); }), "cancelled");
    EXPECT_TRUE(unconfirmed->isClosed());
}

TEST_F(WebSocketSTTSessionTest, CredentialFailureEndsTheSessionUnchanged) {
    auto refusing = std::make_shared<FakeCredentialSource>(
        std::make_exception_ptr(TavrinError::message("Přihlaste se k účtu.")));
    auto session = WebSocketSTTSession::make(STTProviderID::openai, refusing, connections.factory(), timers);
    // The error from the credential source reaches the caller with its own text, without a speech
    // service's name or a general wording.
    EXPECT_EQ(failureOf([&] { session->startSession(config(24000), {}); }), "message: Přihlaste se k účtu.");
    // The credential is fetched before connecting, so a failure there leaves no connection request
    // behind.
    EXPECT_TRUE(connections.requests().empty());
    EXPECT_TRUE(session->partialTranscriptStream()->isFinished());
    EXPECT_EQ(timers->pendingCount(), 0u) << "the start's timer went with the session's end";
}

class OpenAIDictationTest : public ::testing::Test {
protected:
    // `seconds` of 24 kHz PCM in 100 ms chunks.
    static void stream(STTProvider& target, int seconds) {
        // 100 ms at 24 kHz is 2400 samples of two bytes, hence 4800 bytes a chunk and ten chunks a
        // second.
        for (int i = 0; i < seconds * 10; ++i) target.sendAudio(std::vector<std::uint8_t>(4800, 0x11), {});
    }

    std::shared_ptr<FakeCredentialSource> credentials =
        std::make_shared<FakeCredentialSource>(STTCredential{"sk-live", "Bearer"});
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
    STTSessionConfig config = speechtest::dictationConfig("gpt-4o-transcribe", 24000, {"report"});
};

TEST_F(OpenAIDictationTest, WholeTurnOverTheWire) {
    testsupport::ScriptedOpenAIServer server(
        {.script = {.transcript = "Dobrý den, posílám report."}, .authorization = "Bearer sk-live"});
    speechtest::LoopbackConnections connections(server.loopback());
    OpenAISTTProvider openai(credentials, connections.factory(), timers);
    // Drains on its own thread while the turn runs and returns once the session finishes the
    // stream. The lambda holds its own shared_ptr to the channel.
    auto partials = std::async(std::launch::async, [stream = openai.partialTranscriptStream()] { return drained(*stream); });
    openai.startSession(config, {});
    stream(openai, 3);
    EXPECT_TRUE(openai.finalizedSegments().empty());
    const STTResult result = openai.stopSession({});

    EXPECT_EQ(result, (STTResult{"Dobrý den, posílám report.", "openai", 0, {}}));
    const std::vector<std::string> seen = partials.get();
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "Dobrý den, posílám report.");
    // The server's record is read only after its side of the connection has ended, so the close
    // code is already in it.
    ASSERT_TRUE(server.waitUntilEnded(0));
    const auto wire = server.connection(0);
    EXPECT_EQ(wire.configuration->at("type"), "session.update");
    EXPECT_EQ(wire.audioChunks.size(), 30u);
    // 3 s make 30 chunks of 4800 bytes, 144000 in all, counted as PCM and not as Base64.
    EXPECT_EQ(wire.audioByteCount(), 144000u);
    EXPECT_EQ(wire.commit, R"({"type":"input_audio_buffer.commit"})");
    // 1000 is the WebSocket code for a normal closure.
    EXPECT_EQ(wire.clientCloseCode, 1000);
    // front() is evaluated only when the check fails, that is, when the list has an entry.
    EXPECT_TRUE(server.violations().empty()) << server.violations().front();
}

TEST_F(OpenAIDictationTest, FailuresOverTheWire) {
    using testsupport::OpenAICue;
    using testsupport::OpenAIMisbehaviour;
    // `refuseWith` rejects the handshake, while `cue` makes the server misbehave after the third
    // audio frame of an accepted connection.
    struct Case {
        const char* name;
        std::optional<int> refuseWith;
        std::optional<OpenAICue> cue;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"refused with 401", 401, std::nullopt,
         "message: OpenAI Transcribe: HTTP 401. Ověřte credential, model a limity účtu."},
        {"refused with 503", 503, std::nullopt, "transport: Spojení se službou OpenAI Transcribe bylo přerušeno."},
        {"dropped mid-turn", std::nullopt, OpenAICue{.what = OpenAIMisbehaviour::drop, .afterAudioFrames = 3},
         "transport: Spojení se službou OpenAI Transcribe bylo přerušeno."},
        {"error event", std::nullopt, OpenAICue{.what = OpenAIMisbehaviour::error, .afterAudioFrames = 3}, ""},
        {"completed before the commit", std::nullopt,
         OpenAICue{.what = OpenAIMisbehaviour::completeEarly, .afterAudioFrames = 3},
         "message: Provider předčasně ukončil diktát."},
        {"garbage", std::nullopt, OpenAICue{.what = OpenAIMisbehaviour::garbage, .afterAudioFrames = 3},
         "message: OpenAI Transcribe vrátil neplatný protokol."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::ScriptedOpenAIServer server(
            {.script = {.transcript = "Ahoj.", .cue = test.cue}, .refuseWith = test.refuseWith});
        speechtest::LoopbackConnections connections(server.loopback());
        OpenAISTTProvider openai(credentials, connections.factory(), timers);
        // The whole turn sits in one failureOf because the failing call differs by case: a refusal
        // comes out of startSession, a fault in mid-turn out of a later sendAudio.
        const std::string failure = failureOf([&] {
            openai.startSession(config, {});
            for (int i = 0; i < 30; ++i) {
                openai.sendAudio(std::vector<std::uint8_t>(4800, 0), {});
                // Let the misbehaviour arrive before the next chunk.
                if (i == 2) {
                    // i == 2 is the third chunk, which sets off the cue. Once the stream has
                    // finished the failure is recorded, so the fourth sendAudio throws it.
                    EXPECT_TRUE(eventually([&] { return openai.partialTranscriptStream()->isFinished(); }));
                }
            }
            openai.stopSession({});
        });
        if (test.expected.empty()) {
            EXPECT_TRUE(failure.starts_with("message: ")) << failure;
        } else {
            EXPECT_EQ(failure, test.expected);
        }
        EXPECT_TRUE(openai.partialTranscriptStream()->isFinished());
    }
}

TEST_F(OpenAIDictationTest, StalledCommitTimesOutAndCancelEndsATurn) {
    testsupport::ScriptedOpenAIServer server({.script = {.transcript = "Ahoj.",
                                                         .cue = testsupport::OpenAICue{
                                                             .what = testsupport::OpenAIMisbehaviour::stall}}});
    speechtest::LoopbackConnections connections(server.loopback());
    OpenAISTTProvider stalled(credentials, connections.factory(), timers);
    stalled.startSession(config, {});
    stream(stalled, 1);
    auto stopped = std::async(std::launch::async, [&] { return stalled.stopSession({}); });
    // The clock may move only after the server has the commit; by then the stop's time-out is
    // already armed.
    ASSERT_TRUE(eventually([&] { return server.connection(0).commit.has_value(); }));
    timers->advance(5s);
    EXPECT_EQ(failureOf([&] { stopped.get(); }), "transport: Vypršel časový limit STT session.");
    ASSERT_TRUE(server.waitUntilEnded(0));
    // The client closes normally after a time-out too, rather than just dropping the connection.
    EXPECT_EQ(server.connection(0).clientCloseCode, 1000);

    testsupport::ScriptedOpenAIServer other({.script = {.transcript = "Ahoj."}});
    speechtest::LoopbackConnections otherConnections(other.loopback());
    OpenAISTTProvider cancelled(credentials, otherConnections.factory(), timers);
    cancelled.startSession(config, {});
    stream(cancelled, 1);
    // Cancelled after ten chunks and before any stop. Later calls report the cancellation, and the
    // last check shows that no commit was sent for the audio already delivered.
    cancelled.cancelSession();
    EXPECT_EQ(failureOf([&] { cancelled.sendAudio(std::vector<std::uint8_t>(4800, 0), {}); }), "cancelled");
    EXPECT_EQ(failureOf([&] { cancelled.stopSession({}); }), "cancelled");
    ASSERT_TRUE(other.waitUntilEnded(0));
    EXPECT_FALSE(other.connection(0).commit.has_value());
}

}  // namespace
}  // namespace velmar
