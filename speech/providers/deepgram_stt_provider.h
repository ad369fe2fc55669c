#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/wire/deepgram_request.h"
#include "core/wire/deepgram_transcript.h"
#include "core/wire/stt_provider.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/one_shot.h"
#include "speech/credentials/credential_source.h"
#include "speech/providers/send_turn.h"
#include "speech/providers/websocket_connection.h"

namespace velmar {

// One dictation streamed to Deepgram's live listen endpoint over one WebSocket. The whole
// configuration travels in the connection's URL; audio goes out as binary frames, the end of
// the dictation as the Finalize and CloseStream frames, and the service's closing "Metadata"
// is the only successful end. There is no retry: any failure of the one connection is the
// provider's failure, always a `message` error.
//
// The state sits behind one lock that is never held across a network call or a wait. The
// receive loop runs on a thread of its own, started by startSession; the destructor stops and
// joins it. Single-use: once started, or cancelled, it never starts again.
class DeepgramSTTProvider final : public STTProvider {
public:
    // `host` is the listen endpoint's "host" or "host:port".
    DeepgramSTTProvider(std::shared_ptr<const CredentialSource> credentials, WebSocketConnectionFactory factory,
                        std::string host = std::string(DeepgramRequest::defaultHost));
    ~DeepgramSTTProvider() override;
    DeepgramSTTProvider(const DeepgramSTTProvider&) = delete;
    DeepgramSTTProvider& operator=(const DeepgramSTTProvider&) = delete;

    std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() override { return partials_; }
    std::vector<TranscriptSegment> finalizedSegments() override;
    // Returns as soon as the connection exists; does not wait for the service.
    void startSession(const STTSessionConfig& config, std::stop_token stop) override;
    void sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) override;
    // Sends the two closing frames and waits, without a time limit of its own, for the
    // service's closing message; a stop request cancels the provider.
    STTResult stopSession(std::stop_token stop) override;
    void cancelSession() override;

private:
    struct Outcome {
        std::optional<STTResult> result;
        std::exception_ptr error;
    };

    void readLoop(const std::shared_ptr<WebSocketConnection>& connection, const std::stop_token& stop);
    // Applies one server message; true once it ended the stream.
    bool handle(const WebSocketMessage& message);
    static TavrinError connectionError(const WebSocketConnection& connection);
    // What a failed send reports: a cancellation once cancelled, the recorded failure once
    // there is one, else the connection's error.
    std::exception_ptr sendFailure(const WebSocketConnection& connection);
    void send(WebSocketConnection& connection, const WebSocketMessage& message, const std::stop_token& stop);
    void finishLocked(Outcome outcome);
    void closeSocket();
    static STTResult returnOrThrow(const Outcome& outcome);

    const std::shared_ptr<platform::Channel<std::string>> partials_;
    const std::shared_ptr<const CredentialSource> credentials_;
    const WebSocketConnectionFactory factory_;
    const std::string host_;

    mutable std::mutex mutex_;
    std::shared_ptr<WebSocketConnection> socket_;
    std::jthread reader_;
    DeepgramTranscript transcript_;
    platform::OneShot<STTResult> completion_;
    std::optional<Outcome> terminal_;
    bool starting_ = false;
    bool started_ = false;
    bool stopping_ = false;
    bool cancelled_ = false;

    SendTurns sendTurns_;
};

}  // namespace velmar
