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

// Speech the scripted recogniser "hears" in the audio (see ScriptedUtterance).
using SonioxUtterance = ScriptedUtterance;

// Ways a connection can misbehave.
enum class SonioxMisbehaviour {
    close,        // closes with `closeCode`, never finishing
    drop,         // ends the TCP connection without a closing handshake
    stall,        // goes on reading but never answers again
    error,        // sends the error message of the cue and closes with `closeCode`
    finishEarly,  // finalises what it heard, sends the finished message and closes normally
    garbage,      // sends a text frame that is no JSON, then carries on
};

struct SonioxCue {
    SonioxMisbehaviour what = SonioxMisbehaviour::drop;
    // Once this many audio frames have arrived (0: right after the configuration); none:
    // instead of answering the end of the stream.
    std::optional<std::size_t> afterAudioFrames{};
    std::uint16_t closeCode = 1011;
    // The error message of `error`: {"error_code":…,"error_type":…,"error_message":…}.
    int errorCode = 503;
    std::optional<std::string> errorType{};
    std::string errorMessage = "Cannot continue request (code N). Please restart the request.";
};

// How the server treats one connection.
struct SonioxScript {
    std::vector<SonioxUtterance> utterances{};
    std::optional<SonioxCue> cue{};
    // A heard word goes out as a non-final token at once and as a final one when the audio
    // has passed its end by this many seconds (or the stream ends first).
    double finalDelay = 0.3;
    // Sends every message as a binary frame holding the same JSON.
    bool binaryFrames = false;
};

struct ScriptedSonioxOptions {
    // For each connection that finds no queued script (see ScriptedSonioxServer::script).
    SonioxScript script{};
    // The "api_key" the configuration must carry, else the service's 401 error message; none:
    // any non-empty key.
    std::optional<std::string> apiKey{};
    // Refuses every handshake with this HTTP status.
    std::optional<int> refuseWith{};
    std::optional<TestCertificate> tls{};
};

// What one connection carried besides what every record holds, as far as it has got.
struct SonioxConnectionRecord : ScriptedConnectionRecord {
    // The first frame, parsed; none before it came or when it was no JSON text.
    std::optional<nlohmann::json> configuration{};
    // The binary frames after the configuration, in order.
    std::vector<std::vector<std::uint8_t>> audioFrames{};
    bool endOfStream = false;  // the empty text frame came

    std::size_t audioByteCount() const;
};

// A loopback stand-in for Soniox real-time recognition on "/transcribe-websocket": a JSON
// configuration as the first (text) frame, 16-bit PCM as binary frames, answered with token
// messages that spell the script's words as the audio passes them (non-final first, then
// final, "<end>" after each utterance's last word), and the empty text frame answered with the
// remaining final tokens, {"tokens":[],…,"finished":true} and a normal close. A configuration
// the service would not take is answered with its 400 error message and a close. Serves each
// connection on a thread of its own; what a client gets wrong goes to violations(): a wrong
// path or "Authorization", a bad configuration, an odd-sized or late audio frame, an unexpected
// text frame.
class ScriptedSonioxServer : public ScriptedService<SonioxScript, SonioxConnectionRecord> {
public:
    explicit ScriptedSonioxServer(ScriptedSonioxOptions options = {});
};

}  // namespace testsupport
