#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/scripted_service.h"
#include "tests/support/test_certificate.h"

namespace testsupport {

// Ways a connection can misbehave.
enum class OpenAIMisbehaviour {
    close,                // closes with `closeCode`
    drop,                 // ends the TCP connection without a closing handshake
    stall,                // goes on reading but never answers again
    error,                // sends an "error" event and then answers nothing more
    transcriptionFailed,  // confirms the commit, then reports the transcription failed
    completeEarly,        // commits and transcribes the audio so far unasked, as server VAD would
    garbage,              // sends a text frame that is no JSON, then carries on
};

struct OpenAICue {
    OpenAIMisbehaviour what = OpenAIMisbehaviour::drop;
    // Once this many append events have arrived; 0: instead of confirming the configuration;
    // none: instead of answering the commit.
    std::optional<std::size_t> afterAudioFrames{};
    std::uint16_t closeCode = 1011;
    // The "error" object of `error`.
    std::string errorType = "invalid_request_error";
    std::string errorCode = "invalid_value";
    std::string errorMessage = "Invalid value: 'gpt-4o-transcribe-x'.";
};

// How the server treats one connection.
struct OpenAIScript {
    // The transcript of each committed turn; its deltas are its words with their leading spaces.
    std::string transcript{};
    std::optional<OpenAICue> cue{};
    // Sends every event as a binary frame holding the same JSON.
    bool binaryFrames = false;
};

struct ScriptedOpenAIOptions {
    // For each connection that finds no queued script (see ScriptedOpenAIServer::script).
    OpenAIScript script{};
    // The "Authorization" the handshake must carry; none: any "Bearer " one.
    std::optional<std::string> authorization{};
    // Refuses every handshake with this HTTP status, as the service does a bad key or a limit.
    std::optional<int> refuseWith{};
    std::optional<TestCertificate> tls{};
};

// What one connection carried besides what every record holds, as far as it has got.
struct OpenAIConnectionRecord : ScriptedConnectionRecord {
    // The "session.update" event, parsed.
    std::optional<nlohmann::json> configuration{};
    // The audio of each "input_audio_buffer.append" event, decoded, in order.
    std::vector<std::vector<std::uint8_t>> audioChunks{};
    // The commit event as it came.
    std::optional<std::string> commit{};
    // The "type" of every client event, in order; "" for a frame that was no JSON event.
    std::vector<std::string> eventTypes{};

    std::size_t audioByteCount() const;
};

// A loopback stand-in for OpenAI real-time transcription on "/v1/realtime?intent=transcription":
// "session.created" on connecting; a "session.update" of a transcription session answered with
// "session.updated" (one the service would not take, with an "error" event); Base64 audio in
// "input_audio_buffer.append" events; "input_audio_buffer.commit" answered with
// "input_audio_buffer.committed", "conversation.item.added", the transcript's delta events,
// "conversation.item.input_audio_transcription.completed" and "conversation.item.done". As the
// service does, it commits no turn under 100 ms of audio (an "error" event instead) and leaves
// the closing to the client. Serves each connection on a thread of its own; what a client gets
// wrong goes to violations(): a wrong path, query or "Authorization", a bad configuration or
// event, audio that is no Base64 or no whole samples, events out of turn.
class ScriptedOpenAIServer : public ScriptedService<OpenAIScript, OpenAIConnectionRecord> {
public:
    explicit ScriptedOpenAIServer(ScriptedOpenAIOptions options = {});

    // The rate the service's audio is read at.
    static constexpr int sampleRate = 24000;
};

}  // namespace testsupport
