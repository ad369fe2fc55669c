#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/wire/stt_provider.h"
#include "platform/concurrency/scheduler.h"
#include "speech/credentials/credential_source.h"
#include "speech/providers/websocket_connection.h"
#include "speech/providers/websocket_stt_session.h"

namespace velmar {

// Soniox real-time recognition with one second chance for short dictations: the audio sent so far
// is kept while it stays within four seconds, and a transport failure (a time-out, a dropped
// connection, a temporary server failure) within that window makes one new session, replays the
// kept audio into it and carries on. Each attempt is a fresh WebSocketSTTSession; the caller's
// partial stream outlives them.
class SonioxSTTProvider final : public STTProvider {
public:
    // Pause between abandoning a failed session and opening the next.
    static constexpr std::chrono::milliseconds kRecoveryPause{120};

    // `timers` serves the sessions' time-outs and the recovery pause.
    SonioxSTTProvider(std::shared_ptr<const CredentialSource> credentials, WebSocketConnectionFactory factory,
                      std::shared_ptr<platform::Scheduler> timers);
    ~SonioxSTTProvider() override;
    SonioxSTTProvider(const SonioxSTTProvider&) = delete;
    SonioxSTTProvider& operator=(const SonioxSTTProvider&) = delete;

    // Ends with the dictation, however it ends: a stop, a cancel, or a failure nothing repairs.
    std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() override { return partials_; }
    // The current session's; they start again from nothing after a recovery.
    std::vector<TranscriptSegment> finalizedSegments() override;
    void startSession(const STTSessionConfig& config, std::stop_token stop) override;
    void sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) override;
    STTResult stopSession(std::stop_token stop) override;
    void cancelSession() override;

    // Bytes of audio kept for a replay: the configured sample rate times 8 (four seconds of
    // 16-bit mono), 16 000 × 8 before a configuration is known.
    std::size_t replayCap() const;
    std::size_t replayedBytes() const;
    bool canReplay() const;
    int recoveries() const;

private:
    std::shared_ptr<WebSocketSTTSession> ensureActive(const std::stop_token& stop) const;
    void openSession(const STTSessionConfig& config, const std::stop_token& stop);
    // Returns normally when the recovery was made; otherwise throws `error` or the recovery's own.
    void recover(std::exception_ptr error, const std::stop_token& stop);
    // recover; a failure it throws on ends the dictation when no session is left running.
    void recoverOrEnd(std::exception_ptr error, const std::stop_token& stop);
    // Whether a session's failure is one the one recovery repairs.
    bool recoverableLocked(const std::exception_ptr& error) const;
    // From the forwarder, once its session's stream ended: a failure nothing will repair ends
    // the caller's stream at once, not only at the next call.
    void sessionEnded(const std::weak_ptr<WebSocketSTTSession>& ended);
    // Ends the caller's stream and stops the forwarder unless the current session still runs.
    void endIfOver();
    std::size_t replayCapLocked() const;
    // Stops the forwarder and takes it out, to be joined with the lock released.
    std::jthread takeForwarderLocked();

    const std::shared_ptr<platform::Channel<std::string>> partials_;
    const std::shared_ptr<const CredentialSource> credentials_;
    const WebSocketConnectionFactory factory_;
    const std::shared_ptr<platform::Scheduler> timers_;

    mutable std::mutex mutex_;
    std::shared_ptr<WebSocketSTTSession> session_;
    // The session the recovery replaces; its end is the recovery's to handle.
    std::shared_ptr<WebSocketSTTSession> recoveringFrom_;
    std::jthread forwarder_;
    std::optional<STTSessionConfig> config_;
    std::vector<std::uint8_t> replay_;
    bool canReplay_ = true;
    int recoveries_ = 0;
    bool cancelled_ = false;
};

}  // namespace velmar
