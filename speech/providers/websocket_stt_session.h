#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/wire/openai_transcript.h"
#include "core/wire/soniox_transcript.h"
#include "core/wire/stt_provider.h"
#include "core/wire/stt_provider_id.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/one_shot.h"
#include "platform/concurrency/scheduler.h"
#include "speech/credentials/credential_source.h"
#include "speech/providers/send_turn.h"
#include "speech/providers/websocket_connection.h"

namespace velmar {

// One streaming recognition over one WebSocket connection to Soniox or to OpenAI real-time
// transcription: credential, socket, configuration message, readiness, audio, end of stream,
// final transcript. Single-use: once ended, successfully or not, it never connects again.
//
// Every failure that leaves it is a TavrinError (a refusal or protocol error as `message`, a
// time-out or dropped connection as `transport`) or platform::CancellationError. The receive
// loop runs on a thread of its own; the state is shared under one lock that is never held across
// a network call or a wait.
class WebSocketSTTSession final : public STTProvider, public std::enable_shared_from_this<WebSocketSTTSession> {
public:
    // Bound on the start (credential, connection, configuration, readiness) and on the wait for
    // the final transcript after the stop.
    static constexpr std::chrono::seconds kTimeout{5};

    // `kind` is soniox or openai. The time-outs run on `timers`. Owned through shared_ptr so
    // that a pending time-out never keeps the session alive.
    static std::shared_ptr<WebSocketSTTSession> make(STTProviderID kind,
                                                     std::shared_ptr<const CredentialSource> credentials,
                                                     WebSocketConnectionFactory factory,
                                                     std::shared_ptr<platform::Scheduler> timers);
    ~WebSocketSTTSession() override;
    WebSocketSTTSession(const WebSocketSTTSession&) = delete;
    WebSocketSTTSession& operator=(const WebSocketSTTSession&) = delete;

    std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() override { return partials_; }
    // Soniox: the finalized segments so far; OpenAI keeps none.
    std::vector<TranscriptSegment> finalizedSegments() override;
    void startSession(const STTSessionConfig& config, std::stop_token stop) override;
    void sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) override;
    STTResult stopSession(std::stop_token stop) override;
    void cancelSession() override;

    STTProviderID kind() const { return kind_; }
    // PCM bytes of the chunks sent successfully.
    std::int64_t audioBytes() const;
    // Whether the session has ended, and the failure it ended with (none after a result).
    bool hasEnded() const;
    std::exception_ptr failure() const;

private:
    struct Outcome {
        std::optional<STTResult> result;
        std::exception_ptr error;
    };

    WebSocketSTTSession(STTProviderID kind, std::shared_ptr<const CredentialSource> credentials,
                        WebSocketConnectionFactory factory, std::shared_ptr<platform::Scheduler> timers);

    void checkUsable(const std::stop_token& stop) const;
    // Makes the connection and starts the receive loop on it.
    std::shared_ptr<WebSocketConnection> connect(const STTCredential& credential, const std::stop_token& stop);
    std::string configurationMessage(const STTSessionConfig& config, const STTCredential& credential) const;
    // The credential, or a failure that names the sign-in step rather than the speech service.
    STTCredential credentialBeforeConnecting(const std::stop_token& stop) const;
    // OpenAI only: until the service has confirmed the configuration.
    void waitUntilReady(const std::stop_token& stop);
    // Waits for a waiter; a caller who gives up cancels the session with it.
    template <class T>
    T waitCancelling(platform::OneShot<T>& waiter, const std::stop_token& stop) {
        try {
            return waiter.wait(stop);
        } catch (const platform::CancellationError&) {
            cancelSession();
            throw;
        }
    }
    void checkUsableLocked(const std::stop_token& stop) const;
    void readLoop(std::shared_ptr<WebSocketConnection> connection, std::stop_token stop);
    std::exception_ptr mapErrorLocked(std::exception_ptr error) const;
    // The failure of a connection that was made, or whose handshake the service answered.
    std::exception_ptr connectionFailureLocked() const;
    void armTimeout(std::chrono::nanoseconds delay);
    void finish(Outcome outcome);
    // Records the outcome unless one is recorded; returns the connection the caller must close
    // once the lock is released (closing waits for the peer's answer).
    std::shared_ptr<WebSocketConnection> finishLocked(Outcome outcome);
    // Maps the error and ends the session with it (unless ended already); returns what the
    // caller reports: the first recorded failure, or the caller's own cancellation.
    std::exception_ptr endWith(std::exception_ptr error);
    // endWith, then throws.
    [[noreturn]] void fail(std::exception_ptr error);
    // With the send turn held: the connection audio may go out on, or why there is none.
    std::shared_ptr<WebSocketConnection> connectionToSendOn(const std::stop_token& stop) const;
    // The first stop's frames that end the audio; an OpenAI turn without audio ends at once.
    void endStream(const std::stop_token& stop);

    const std::shared_ptr<platform::Channel<std::string>> partials_;
    const STTProviderID kind_;
    const std::shared_ptr<const CredentialSource> credentials_;
    const WebSocketConnectionFactory factory_;
    const std::shared_ptr<platform::Scheduler> timers_;

    mutable std::mutex mutex_;
    std::shared_ptr<WebSocketConnection> connection_;
    std::jthread reader_;
    platform::TimerHandle timer_;
    SonioxTranscript soniox_;
    OpenAITranscript openai_;
    std::optional<Outcome> terminal_;
    std::shared_ptr<platform::OneShot<STTResult>> finalWaiter_;
    std::shared_ptr<platform::OneShot<void>> readyWaiter_;
    // startSession has begun; the session is single-use.
    bool started_ = false;
    bool stopping_ = false;
    std::int64_t audioBytes_ = 0;

    SendTurns sendTurns_;
};

// OpenAI real-time transcription: one session of kind openai, every call forwarded to it; no
// retry, no recovery, and no timed segments.
class OpenAISTTProvider final : public STTProvider {
public:
    OpenAISTTProvider(std::shared_ptr<const CredentialSource> credentials, WebSocketConnectionFactory factory,
                      std::shared_ptr<platform::Scheduler> timers);

    std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() override {
        return session_->partialTranscriptStream();
    }
    void startSession(const STTSessionConfig& config, std::stop_token stop) override {
        session_->startSession(config, std::move(stop));
    }
    void sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) override {
        session_->sendAudio(chunk, std::move(stop));
    }
    STTResult stopSession(std::stop_token stop) override { return session_->stopSession(std::move(stop)); }
    void cancelSession() override { session_->cancelSession(); }

private:
    std::shared_ptr<WebSocketSTTSession> session_;
};

}  // namespace velmar
