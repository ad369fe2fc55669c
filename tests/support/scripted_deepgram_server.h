#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/loopback_websocket_server.h"
#include "tests/support/scripted_service.h"

namespace testsupport {

// Speech the scripted recogniser "hears" in the audio (see ScriptedUtterance).
using DeepgramUtterance = ScriptedUtterance;

// Ways the server can misbehave.
enum class DeepgramMisbehaviour {
    endStream,  // sends the closing "Metadata" and closes normally, as if the stream were over
    close,      // closes with `closeCode`, no "Metadata"
    drop,       // ends the TCP connection without a closing handshake
    stall,      // goes on reading but never answers again
    error,      // sends an "Error" message and closes with `closeCode`
    garbage,    // sends a text frame that is no JSON, then carries on
};

struct DeepgramCue {
    DeepgramMisbehaviour what = DeepgramMisbehaviour::drop;
    // Once this much audio has arrived (0: right after the handshake); none: instead of
    // answering the "CloseStream" message, so that the client has sent all it meant to.
    std::optional<double> afterSeconds{};
    std::uint16_t closeCode = 1011;
};

struct ScriptedDeepgramOptions {
    std::vector<DeepgramUtterance> utterances{};
    // The "Authorization" header the handshake must carry; none: any "Token" or "Bearer" one.
    std::optional<std::string> authorization{};
    // Refuses every handshake with this HTTP status, as the service does a bad key or a limit.
    std::optional<int> refuseWith{};
    std::optional<DeepgramCue> cue{};
    // Interim results go out for every this many seconds of audio.
    double interimInterval = 0.5;
};

// A loopback stand-in for Deepgram's live listen endpoint that speaks its streaming protocol:
// the configuration in the query of "/v1/listen", binary 16-bit PCM frames, interim and final
// "Results" whose windows tile the audio, {"type":"Finalize"} answered with a final result
// marked "from_finalize", {"type":"CloseStream"} (or, as the service still does, an empty
// binary frame) answered with the closing "Metadata" and a normal close, {"type":"KeepAlive"}
// ignored. What a client gets wrong is collected in violations(). Serves one connection at a
// time, on a thread of its own.
class ScriptedDeepgramServer {
public:
    explicit ScriptedDeepgramServer(ScriptedDeepgramOptions options = {});
    ~ScriptedDeepgramServer();
    ScriptedDeepgramServer(const ScriptedDeepgramServer&) = delete;
    ScriptedDeepgramServer& operator=(const ScriptedDeepgramServer&) = delete;

    // The server underneath, to aim a client at and to see refused handshakes.
    const LoopbackWebSocketServer& loopback() const;

    // Protocol faults of the clients, one line each: a wrong path, query item or
    // "Authorization", an odd-sized or late audio frame, an unknown text message.
    std::vector<std::string> violations() const;
    // The query items of the last handshake, decoded as the service decodes them.
    std::vector<std::pair<std::string, std::string>> queryItems() const;
    // The text frames received, in order.
    std::vector<std::string> controlMessages() const;
    std::size_t audioBytes() const;
    // The messages sent to the clients, in order.
    std::vector<std::string> sentMessages() const;
    // Connections upgraded, and of those the ones that have ended.
    std::size_t connections() const;
    std::size_t endedConnections() const;
    // The code of the last ended connection's close frame from the client; none when it sent
    // none or the server closed first.
    std::optional<std::uint16_t> clientCloseCode() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace testsupport
