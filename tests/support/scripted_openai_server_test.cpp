/*
 * Drives the scripted server with the real WebSocket client, request builder and transcript
 * reader, so both sides of the protocol are checked against each other. Turn connects and sends
 * the configuration on construction; a test then reads until the session is ready, sends audio,
 * commits and reads on until the transcript is complete. What stopped the reading is kept in the
 * Turn, while the server's record and violations show what arrived. One test covers the regular
 * course, a table covers cues and refusals, and the last one covers shutdown during a stall.
 */
#include "tests/support/scripted_openai_server.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/wire/openai_transcript.h"
#include "core/wire/openai_transcription_request.h"
#include "core/wire/tavrin_error.h"
#include "platform/net/net_error.h"
#include "platform/net/websocket_client.h"

namespace testsupport {
namespace {

using platform::NetError;
using platform::NetErrorKind;
using platform::WebSocketMessage;
using velmar::OpenAITranscript;
using velmar::OpenAITranscriptionRequest;

// 2400 samples of two bytes, exactly the shortest turn the server commits, so one full chunk is
// enough and half of one is not.
constexpr std::size_t kChunkBytes = 4800;  // 100 ms at 24 kHz
constexpr std::string_view kTranscript = "Dobrý den, posílám report.";
// The text the transcript reader is expected to report whenever the server sends an "error" event
// or a failed transcription.
constexpr std::string_view kRefused = "OpenAI odmítlo přepis. Ověřte model, credential a limity účtu.";

// The rate matches the one the server insists on. An empty model is passed on as it is, which one
// case uses to get the configuration refused.
velmar::STTSessionConfig sessionConfig(std::string model = "gpt-4o-transcribe") {
    velmar::STTSessionConfig config;
    config.model = std::move(model);
    config.language = "cs";
    config.secondaryLanguages = {"en"};
    config.sampleRate = 24000;
    return config;
}

// One audio turn driven the way the provider drives it, every server event fed to the core's
// transcript.
struct Turn {
    // The configuration goes out at once, before "session.created" has been read. The helpers used
    // to build the client are static because no member exists yet at that point.
    explicit Turn(const ScriptedOpenAIServer& server, const velmar::STTSessionConfig& config = sessionConfig())
        : client(request(server), boundedOptions()) {
        client.send(WebSocketMessage::text(OpenAITranscriptionRequest::configuration(config)));
    }

    // A wrong test fails instead of waiting for ever.
    static platform::WebSocketOptions boundedOptions() {
        platform::WebSocketOptions options;
        options.totalTimeout = std::chrono::seconds(10);
        return options;
    }

    static platform::HttpRequest request(const ScriptedOpenAIServer& server) {
        platform::HttpRequest request = OpenAITranscriptionRequest::request("Bearer sk-test", server.host());
        // Replaces the address with that of the loopback server, keeping the path and query the
        // server checks.
        request.url = server.loopback().url(OpenAITranscriptionRequest::pathAndQuery);
        return request;
    }

    // Sends `chunks` append events of `bytes` each, each chunk with bytes of its own.
    void sendAudio(std::size_t chunks, std::size_t bytes = kChunkBytes) {
        // A cue may end the connection while audio is still being sent. The error is swallowed
        // here, and the following readUntil finds out how the connection ended.
        try {
            for (std::size_t i = 0; i < chunks; ++i) {
                std::vector<std::uint8_t> chunk(bytes);
                // The bytes step by 7 from the chunk's index: chunk 0 starts 0, 7, 14 and chunk 1
                // starts 1, 8, 15. Chunks that were swapped or repeated would therefore fail the
                // comparison with the record.
                for (std::size_t b = 0; b < bytes; ++b) chunk[b] = static_cast<std::uint8_t>(b * 7 + i);
                client.send(WebSocketMessage::text(OpenAITranscriptionRequest::audioEvent(chunk)));
                // Reached only when send has not thrown, so a chunk whose sending failed is not
                // listed.
                sent.push_back(std::move(chunk));
            }
        } catch (const NetError&) {
        }
    }

    // Ignores a lost connection for the same reason as sendAudio.
    void commit() {
        try {
            client.send(WebSocketMessage::text(std::string(OpenAITranscriptionRequest::commitEvent)));
        } catch (const NetError&) {
        }
    }

    // Reads until `done` holds; false when the connection ended or the transcript refused an
    // event first.
    bool readUntil(const std::function<bool(const OpenAITranscript&)>& done) {
        // The condition is tested before each read, so nothing is read if it already holds, and
        // messages after the deciding one stay unread.
        while (!done(transcript)) {
            WebSocketMessage message = WebSocketMessage::text("");
            try {
                message = client.receive();
            } catch (const NetError& error) {
                ended = error.kind();
                return false;
            }
            binaryMessages += message.isBinary() ? 1 : 0;
            // Takes the raw bytes of either kind of frame, so text and binary events go through
            // the same path.
            const auto bytes = message.bytes();
            try {
                if (auto partial = transcript.consume({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
                    partials.push_back(*partial);
                }
            } catch (const velmar::TavrinError& error) {
                // An event that was understood but reports a failure; the message for the user is
                // kept for comparison.
                failure = error.text();
                return false;
            } catch (const nlohmann::json::exception&) {
                // A marker for an event that could not be read as the expected JSON, to tell it
                // from a refusal by the service.
                failure = "undecodable";
                return false;
            }
        }
        return true;
    }

    platform::WebSocketClient client;
    OpenAITranscript transcript;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::string> partials;
    // Set when the transcript reader rejected an event; `ended` is set instead when the connection
    // itself gave out. Both stay empty as long as reading succeeds.
    std::optional<std::string> failure;
    std::optional<NetErrorKind> ended;
    int binaryMessages = 0;
};

bool isReady(const OpenAITranscript& transcript) { return transcript.isReady; }
bool isComplete(const OpenAITranscript& transcript) { return transcript.isComplete; }

TEST(ScriptedOpenAIServer, ConfirmsTheSessionAndTranscribesTheCommittedTurn) {
    ScriptedOpenAIServer server({.script = {.transcript = std::string(kTranscript)}, .authorization = "Bearer sk-test"});
    Turn turn(server);
    ASSERT_TRUE(turn.readUntil(isReady));
    turn.sendAudio(10);
    turn.commit();
    ASSERT_TRUE(turn.readUntil(isComplete)) << turn.failure.value_or("");
    EXPECT_EQ(turn.transcript.text, kTranscript);
    // Each entry is the whole text so far, one for each of the four deltas. The fifth repeats the
    // full text, which the server sends once more after the deltas.
    EXPECT_EQ(turn.partials, (std::vector<std::string>{"Dobrý", "Dobrý den,", "Dobrý den, posílám",
                                                       "Dobrý den, posílám report.", "Dobrý den, posílám report."}));
    // The server leaves the connection open after a turn, so the client has to close it before
    // waitUntilEnded can succeed.
    turn.client.close(1000);

    ASSERT_TRUE(server.waitUntilEnded(0));
    // Taken after the connection has ended, so it also holds the close code and the last event,
    // which the client did not wait for.
    const OpenAIConnectionRecord record = server.connection(0);
    EXPECT_EQ(record.clientCloseCode, 1000);
    EXPECT_EQ(record.handshake.target, "/v1/realtime?intent=transcription");
    ASSERT_TRUE(record.configuration);
    EXPECT_EQ((*record.configuration)["session"]["audio"]["input"]["transcription"]["model"], "gpt-4o-transcribe");
    // Compares the decoded audio with the bytes sent, which covers the Base64 on both sides.
    EXPECT_EQ(record.audioChunks, turn.sent);
    EXPECT_EQ(record.commit, OpenAITranscriptionRequest::commitEvent);
    std::vector<std::string> types = {"session.update"};
    types.insert(types.end(), 10, "input_audio_buffer.append");
    types.push_back("input_audio_buffer.commit");
    EXPECT_EQ(record.eventTypes, types);
    ASSERT_FALSE(record.sentMessages.empty());
    EXPECT_EQ(nlohmann::json::parse(record.sentMessages.front())["type"], "session.created");
    EXPECT_EQ(nlohmann::json::parse(record.sentMessages.back())["type"], "conversation.item.done");
    EXPECT_EQ(server.violations(), std::vector<std::string>{});
}

// One row of the table. The check sees the client's Turn, the record of the connection and the
// violations; the defaults describe a regular turn of one second of audio, so a row names just
// what differs.
struct Case {
    std::string name;
    ScriptedOpenAIOptions options;
    std::function<void(const Turn&, const OpenAIConnectionRecord&, const std::vector<std::string>&)> check;
    std::string model = "gpt-4o-transcribe";
    std::size_t chunks = 10;
    std::size_t chunkBytes = kChunkBytes;
    bool commits = true;
};

// A cue on top of the usual transcript, so that a turn which does complete has text to compare.
ScriptedOpenAIOptions cued(OpenAICue cue) { return {.script = {.transcript = std::string(kTranscript), .cue = std::move(cue)}}; }

TEST(ScriptedOpenAIServer, MisbehavesOnCueAndRefusesWhatTheServiceRefuses) {
    const std::vector<Case> cases = {
        {"error instead of the confirmation", cued({.what = OpenAIMisbehaviour::error, .afterAudioFrames = 0}),
         [](const Turn& turn, const OpenAIConnectionRecord&, const std::vector<std::string>&) {
             EXPECT_FALSE(turn.transcript.isReady);
             EXPECT_EQ(turn.failure, kRefused);
         }},
        {"configuration without a model", {.script = {.transcript = std::string(kTranscript)}},
         [](const Turn& turn, const OpenAIConnectionRecord& record, const std::vector<std::string>& violations) {
             EXPECT_EQ(turn.failure, kRefused);
             // A refused configuration is not recorded, although its event was received.
             EXPECT_EQ(record.configuration, std::nullopt);
             EXPECT_EQ(violations, std::vector<std::string>{
                                       "connection 0: Missing required parameter: 'session.audio.input.transcription.model'."});
         },
         ""},
        {"commit of 50 ms", {.script = {.transcript = std::string(kTranscript)}},
         [](const Turn& turn, const OpenAIConnectionRecord& record, const std::vector<std::string>&) {
             // Half a chunk is 2400 bytes, or 50 ms, which is under the limit.
             EXPECT_EQ(turn.failure, kRefused);
             EXPECT_EQ(nlohmann::json::parse(record.sentMessages.back())["error"]["code"], "input_audio_buffer_commit_empty");
         },
         "gpt-4o-transcribe", 1, kChunkBytes / 2},
        {"failed transcription", cued({.what = OpenAIMisbehaviour::transcriptionFailed}),
         [](const Turn& turn, const OpenAIConnectionRecord&, const std::vector<std::string>&) {
             // The item id arrives with the confirmation of the commit, which comes before the
             // failure.
             EXPECT_TRUE(turn.transcript.itemID);
             EXPECT_EQ(turn.failure, kRefused);
         }},
        {"completed unasked", cued({.what = OpenAIMisbehaviour::completeEarly, .afterAudioFrames = 3}),
         [](const Turn& turn, const OpenAIConnectionRecord& record, const std::vector<std::string>&) {
             // The turn starts at the third append without a commit. The row sends none, so the
             // record must show that the server acted on its own.
             EXPECT_TRUE(turn.transcript.isComplete);
             EXPECT_EQ(turn.transcript.text, kTranscript);
             EXPECT_EQ(record.commit, std::nullopt);
         },
         "gpt-4o-transcribe", 10, kChunkBytes, false},
        {"binary frames", {.script = {.transcript = std::string(kTranscript), .binaryFrames = true}},
         [](const Turn& turn, const OpenAIConnectionRecord&, const std::vector<std::string>&) {
             EXPECT_EQ(turn.transcript.text, kTranscript);
             // Reading up to the completed transcript takes nine messages: two for the session,
             // two for the item, four deltas and the completion. The bound leaves room below that.
             EXPECT_GE(turn.binaryMessages, 5);
         }},
        {"garbage", cued({.what = OpenAIMisbehaviour::garbage, .afterAudioFrames = 2}),
         [](const Turn& turn, const OpenAIConnectionRecord&, const std::vector<std::string>&) {
             // The server carries on after the broken frame, but the reader stops at it, so no
             // complete transcript is expected.
             EXPECT_EQ(turn.failure, "undecodable");
         }},
        {"drop", cued({.what = OpenAIMisbehaviour::drop, .afterAudioFrames = 2}),
         [](const Turn& turn, const OpenAIConnectionRecord&, const std::vector<std::string>&) {
             EXPECT_EQ(turn.ended, NetErrorKind::connectionLost);
         }},
        {"another key", {.script = {.transcript = std::string(kTranscript)}, .authorization = "Bearer sk-other"},
         [](const Turn& turn, const OpenAIConnectionRecord&, const std::vector<std::string>& violations) {
             // A wrong key is noted as a violation while the turn is served as usual; refusing the
             // handshake takes refuseWith.
             EXPECT_EQ(turn.transcript.text, kTranscript);
             EXPECT_EQ(violations, std::vector<std::string>{"connection 0: \"Authorization\" header missing or wrong"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOpenAIServer server(c.options);
        Turn turn(server, sessionConfig(c.model));
        // When the session does not become ready, sending audio makes no sense and the row goes
        // straight to its check.
        if (turn.readUntil(isReady)) {
            turn.sendAudio(c.chunks, c.chunkBytes);
            if (c.commits) turn.commit();
            // The result is not asserted, as many rows expect reading to fail; each check judges
            // the outcome itself.
            turn.readUntil(isComplete);
        }
        // The record of connection 0 may be asked for only once the server has one. The client is
        // still alive here, so checks must not rely on the connection having ended.
        ASSERT_TRUE(server.waitForConnections(1));
        c.check(turn, server.connection(0), server.violations());
    }
}

TEST(ScriptedOpenAIServer, StopsWithAStalledConnectionOpen) {
    // Held by pointer so that the server can be destroyed while the client still exists. The cue
    // names no frame count, so the stall begins at the commit.
    auto server = std::make_unique<ScriptedOpenAIServer>(ScriptedOpenAIOptions{
        .script = {.transcript = std::string(kTranscript), .cue = OpenAICue{.what = OpenAIMisbehaviour::stall}}});
    Turn turn(*server);
    ASSERT_TRUE(turn.readUntil(isReady));
    turn.sendAudio(3);
    turn.commit();
    ASSERT_TRUE(server->waitForConnections(1));
    // Must return although the client has not closed and the session is still waiting for its next
    // message.
    server.reset();
    // With the server gone, reading has to stop with a network error. Checking `ended` as well
    // rules out that the transcript refused an event instead.
    EXPECT_FALSE(turn.readUntil(isComplete));
    EXPECT_TRUE(turn.ended);
}

}  // namespace
}  // namespace testsupport
