/*
 * Runs a real WebSocket client against the scripted server on loopback and checks both ends: what
 * the core's transcript made of the messages, and what the server recorded. A Dictation connects
 * and sends the configuration when it is built; each test then sends audio, usually ends the
 * stream, and reads until the connection ends or a message is refused. Send errors are swallowed,
 * because a scripted cue may end the connection mid-send and the reading step reports how it
 * ended. Expected texts and times follow from the amount of audio sent, not from the clock.
 */
#include "tests/support/scripted_soniox_server.h"

#include <functional>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "core/wire/soniox_request.h"
#include "core/wire/soniox_transcript.h"
#include "core/wire/tavrin_error.h"
#include "platform/net/net_error.h"
#include "platform/net/websocket_client.h"

namespace testsupport {
namespace {

using platform::NetError;
using platform::NetErrorKind;
using platform::WebSocketMessage;
using velmar::SonioxRequest;
using velmar::TranscriptSegment;

// 1600 samples of 2 bytes each, so ten chunks make one second. It matches the sampleRate of
// sessionConfig(); change both together, or the timings expected below shift.
constexpr std::size_t kChunkBytes = 3200;  // 100 ms at 16 kHz

// Text, start and duration in seconds: the first utterance ends at 0.8 and the second at 2.3. The
// tests choose their chunk counts around these times.
const std::vector<SonioxUtterance> kSpeech = {{"Dobrý den.", 0.2, 0.6}, {"Posílám report.", 1.5, 0.8}};

velmar::STTSessionConfig sessionConfig(std::string model = "stt-rt-v3") {
    velmar::STTSessionConfig config;
    config.model = std::move(model);
    config.language = "cs";
    config.secondaryLanguages = {"en"};
    config.sampleRate = 16000;
    config.keyterms = {"report"};
    return config;
}

// One connection driven the way the provider drives it, every server message fed to the
// core's transcript.
struct Dictation {
    // The same key goes into the request and the configuration. The client connects in the
    // initialiser, so the helpers it calls are static and use no member of the unfinished object.
    explicit Dictation(const ScriptedSonioxServer& server, const velmar::STTSessionConfig& config = sessionConfig(),
                       const std::string& key = "key")
        : client(request(server, key), boundedOptions()) {
        client.send(WebSocketMessage::text(SonioxRequest::configuration(config, key)));
    }

    // A wrong test fails instead of waiting for ever.
    static platform::WebSocketOptions boundedOptions() {
        platform::WebSocketOptions options;
        options.totalTimeout = std::chrono::seconds(10);
        return options;
    }

    static platform::HttpRequest request(const ScriptedSonioxServer& server, const std::string& key) {
        // The core's own builder makes the request, so its headers are under test too; just the
        // URL is replaced, to lead to the loopback port.
        platform::HttpRequest request = SonioxRequest::request(key, server.host());
        request.url = server.loopback().url(SonioxRequest::path);
        return request;
    }

    // Sends `chunks` frames of `bytes` each, as long as the connection takes them.
    void sendAudio(std::size_t chunks, std::size_t bytes = kChunkBytes) {
        // A close or drop cue can end the connection while chunks are still going out. The loop
        // then stops early, and readToTheEnd() finds out how it ended.
        try {
            for (std::size_t i = 0; i < chunks; ++i) client.send(WebSocketMessage::binary(std::vector<std::uint8_t>(bytes, 0x21)));
        } catch (const NetError&) {
        }
    }

    void end() {
        try {
            client.send(WebSocketMessage::text(std::string(SonioxRequest::endOfStream)));
        } catch (const NetError&) {
        }
    }

    // Reads until the connection ends or the transcript refuses a message.
    void readToTheEnd() {
        while (true) {
            // Declared outside the try so that it outlives it: a NetError from receive() means the
            // end of the connection, while errors of decoding are caught separately below.
            WebSocketMessage message = WebSocketMessage::text("");
            try {
                message = client.receive();
            } catch (const NetError& error) {
                // Set here alone, after a normal close as well as a lost connection. It stays
                // empty when a refused message stops the reading first.
                ended = error.kind();
                return;
            }
            // Counted before decoding, so the total can be compared with the number of messages
            // the server sent.
            binaryMessages += message.isBinary() ? 1 : 0;
            const auto bytes = message.bytes();
            try {
                // Text and binary frames take the same path, as the transcript gets nothing but
                // the bytes.
                if (auto partial = transcript.consume({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
                    partials.push_back(*partial);
                }
                // Sticks once a message completes the transcript. The end meant is that of the
                // connection, so an ordinary finish sets it too.
                completedBeforeTheEnd = completedBeforeTheEnd || transcript.isComplete;
            } catch (const velmar::TavrinError& error) {
                failure = error.text();
                return;
            } catch (const nlohmann::json::exception&) {
                // A fixed word, so that the tests don't depend on the wording of the JSON library.
                failure = "undecodable";
                return;
            }
        }
    }

    platform::WebSocketClient client;
    velmar::SonioxTranscript transcript;
    std::vector<std::string> partials;
    std::optional<std::string> failure;
    std::optional<NetErrorKind> ended;
    int binaryMessages = 0;
    bool completedBeforeTheEnd = false;
};

TEST(ScriptedSonioxServer, SpellsTheScriptAsTheAudioPassesAndFinishesOnTheEmptyFrame) {
    ScriptedSonioxServer server({.script = {.utterances = kSpeech}, .apiKey = "key"});
    Dictation dictation(server);
    // 30 chunks are 3.0 s. The last word ends at 2.3 and becomes final at 2.6, so all words are
    // final before the end of the stream.
    dictation.sendAudio(30);
    dictation.end();
    dictation.readToTheEnd();

    EXPECT_EQ(dictation.failure, std::nullopt);
    EXPECT_TRUE(dictation.transcript.isComplete);
    EXPECT_EQ(dictation.transcript.text, "Dobrý den. Posílám report.");
    // Each segment runs from its start to start plus duration: 0.2 + 0.6 = 0.8 and 1.5 + 0.8 =
    // 2.3.
    EXPECT_EQ(dictation.transcript.timedSegments,
              (std::vector<TranscriptSegment>{{"Dobrý den.", 0.2, 0.8}, {"Posílám report.", 1.5, 2.3}}));
    // Each word shows first as the tentative tail, then in the final text.
    ASSERT_FALSE(dictation.partials.empty());
    EXPECT_EQ(dictation.partials.front(), "Dobrý");
    EXPECT_EQ(dictation.partials.back(), "Dobrý den. Posílám report.");
    EXPECT_EQ(dictation.ended, NetErrorKind::closed);
    EXPECT_EQ(dictation.client.peerCloseCode(), 1000);

    // The client can see the close before the server's thread is done with the record, so wait
    // before reading it.
    ASSERT_TRUE(server.waitUntilEnded(0));
    const SonioxConnectionRecord record = server.connection(0);
    EXPECT_EQ(record.handshake.headers.get("Authorization"), "Bearer key");
    ASSERT_TRUE(record.configuration);
    EXPECT_EQ((*record.configuration)["model"], "stt-rt-v3");
    EXPECT_EQ((*record.configuration)["sample_rate"], 16000);
    EXPECT_EQ(record.audioFrames.size(), 30u);
    EXPECT_EQ(record.audioByteCount(), 30 * kChunkBytes);
    EXPECT_TRUE(record.endOfStream);
    // 30 × 3200 bytes at 32000 bytes a second are 3000 ms.
    EXPECT_EQ(record.sentMessages.back(), R"({"tokens":[],"final_audio_proc_ms":3000,"total_audio_proc_ms":3000,"finished":true})");
    EXPECT_EQ(server.violations(), std::vector<std::string>{});
}

// Holds references for the length of one check call; a check must not keep them.
struct Outcome {
    const Dictation& dictation;
    const SonioxConnectionRecord& record;
    const std::vector<std::string>& violations;
};

struct Case {
    std::string name;
    ScriptedSonioxOptions options;
    std::string model = "stt-rt-v3";
    std::function<void(const Outcome&)> check;
};

SonioxScript cued(SonioxCue cue) { return {.utterances = kSpeech, .cue = std::move(cue)}; }

TEST(ScriptedSonioxServer, MisbehavesOnCue) {
    const std::vector<Case> cases = {
        {"error", {.script = cued({.what = SonioxMisbehaviour::error, .afterAudioFrames = 2, .closeCode = 1000})}, "stt-rt-v3",
         [](const Outcome& o) {
             // The 503 is the cue's default errorCode. Reading stops at the error message, so the
             // normal close code 1000 behind it doesn't matter.
             EXPECT_EQ(o.dictation.failure, "Soniox je dočasně nedostupný (503).");
             EXPECT_FALSE(o.dictation.transcript.isComplete);
         }},
        {"wrong key", {.script = {.utterances = kSpeech}, .apiKey = "other"}, "stt-rt-v3",
         [](const Outcome& o) {
             // Dictation sends its default "key", which differs from the one this server demands.
             EXPECT_EQ(o.dictation.failure, "Soniox nepřijal API klíč (401). Zkontrolujte, že je zkopírovaný celý.");
         }},
        {"configuration without a model", {.script = {.utterances = kSpeech}}, "",
         [](const Outcome& o) {
             EXPECT_EQ(o.dictation.failure,
                       "Soniox odmítl session (400: Invalid start request: missing or empty \"model\".). Ověřte model a "
                       "nastavení účtu.");
             EXPECT_EQ(o.violations, std::vector<std::string>{"connection 0: missing or empty \"model\""});
         }},
        {"finish early", {.script = cued({.what = SonioxMisbehaviour::finishEarly, .afterAudioFrames = 10})}, "stt-rt-v3",
         [](const Outcome& o) {
             // Ten frames are 1.0 s: the first utterance ended at 0.8 but would be final at 1.1,
             // so the early finish has to finalise it. The second, from 1.5, is never heard.
             EXPECT_TRUE(o.dictation.completedBeforeTheEnd);
             EXPECT_EQ(o.dictation.transcript.text, "Dobrý den.");
         }},
        {"garbage", {.script = cued({.what = SonioxMisbehaviour::garbage, .afterAudioFrames = 0})}, "stt-rt-v3",
         [](const Outcome& o) { EXPECT_EQ(o.dictation.failure, "undecodable"); }},
        {"binary frames", {.script = {.utterances = kSpeech, .binaryFrames = true}}, "stt-rt-v3",
         [](const Outcome& o) {
             EXPECT_EQ(o.dictation.transcript.text, "Dobrý den. Posílám report.");
             EXPECT_TRUE(o.dictation.transcript.isComplete);
             EXPECT_EQ(static_cast<std::size_t>(o.dictation.binaryMessages), o.record.sentMessages.size());
         }},
        {"close", {.script = cued({.what = SonioxMisbehaviour::close, .afterAudioFrames = 3, .closeCode = 4000})}, "stt-rt-v3",
         [](const Outcome& o) {
             EXPECT_EQ(o.dictation.ended, NetErrorKind::closed);
             EXPECT_EQ(o.dictation.client.peerCloseCode(), 4000);
             EXPECT_FALSE(o.dictation.transcript.isComplete);
         }},
        {"drop", {.script = cued({.what = SonioxMisbehaviour::drop, .afterAudioFrames = 3})}, "stt-rt-v3",
         [](const Outcome& o) {
             EXPECT_EQ(o.dictation.ended, NetErrorKind::connectionLost);
             // No closing handshake took place, so there is no code to report.
             EXPECT_EQ(o.dictation.client.peerCloseCode(), std::nullopt);
         }},
        {"close instead of finishing", {.script = cued({.what = SonioxMisbehaviour::close})}, "stt-rt-v3",
         [](const Outcome& o) {
             // Without afterAudioFrames the cue waits for the empty frame and replaces the answer
             // to it. The text is still whole, since its last word was final at 2.6 of the 3.0 s.
             EXPECT_TRUE(o.record.endOfStream);
             EXPECT_EQ(o.dictation.client.peerCloseCode(), 1011);
             EXPECT_FALSE(o.dictation.transcript.isComplete);
             EXPECT_EQ(o.dictation.transcript.text, "Dobrý den. Posílám report.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSonioxServer server(c.options);
        Dictation dictation(server, sessionConfig(c.model));
        dictation.sendAudio(30);
        dictation.end();
        dictation.readToTheEnd();
        // Waits for the connection to exist, not to end: after a refused message the client stops
        // reading and may still be connected.
        ASSERT_TRUE(server.waitForConnections(1));
        c.check({dictation, server.connection(0), server.violations()});
    }
}

TEST(ScriptedSonioxServer, ServesASequenceOfConnectionsWithTheirOwnScripts) {
    ScriptedSonioxServer server({.script = {.utterances = {{"Jiný text.", 0, 0.4}}}});
    // The queue serves connections in the order they arrive; the third finds it empty and gets the
    // script from the options.
    server.script({cued({.what = SonioxMisbehaviour::drop, .afterAudioFrames = 2}), {.utterances = kSpeech}});

    Dictation first(server);
    first.sendAudio(10);
    first.readToTheEnd();
    EXPECT_EQ(first.ended, NetErrorKind::connectionLost);

    // The retained second of audio as one chunk, then the end at once.
    Dictation second(server);
    // One frame of 32000 bytes is 1.0 s, which covers "Dobrý den." but not the utterance at 1.5.
    // The final tokens, due at 1.1, come from the end of the stream.
    second.sendAudio(1, 10 * kChunkBytes);
    second.end();
    second.readToTheEnd();
    EXPECT_EQ(second.transcript.text, "Dobrý den.");
    EXPECT_TRUE(second.transcript.isComplete);

    Dictation third(server);
    // 0.5 s of audio passes the word end at 0.4 but not the final delay, so here too the end
    // brings the final text.
    third.sendAudio(5);
    third.end();
    third.readToTheEnd();
    EXPECT_EQ(third.transcript.text, "Jiný text.");

    ASSERT_TRUE(server.waitUntilEnded(2));
    const std::vector<SonioxConnectionRecord> records = server.connections();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].ended);
    EXPECT_FALSE(records[0].endOfStream);
    ASSERT_EQ(records[1].audioFrames.size(), 1u);
    EXPECT_EQ(records[1].audioByteCount(), 10 * kChunkBytes);
    EXPECT_EQ(server.violations(), std::vector<std::string>{});
}

TEST(ScriptedSonioxServer, StopsWithAStalledConnectionOpen) {
    // On the heap, so that the test can destroy the server while the client is still connected.
    auto server = std::make_unique<ScriptedSonioxServer>(
        ScriptedSonioxOptions{.script = cued({.what = SonioxMisbehaviour::stall, .afterAudioFrames = 0})});
    Dictation dictation(*server);
    dictation.sendAudio(5);
    dictation.end();
    ASSERT_TRUE(server->waitForConnections(1));
    // Destroying the server must end the stalled connection; the read that follows then returns
    // with an error of whatever kind.
    server.reset();
    dictation.readToTheEnd();
    EXPECT_TRUE(dictation.ended);
    EXPECT_TRUE(dictation.partials.empty());
}

}  // namespace
}  // namespace testsupport
