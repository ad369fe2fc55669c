#include "speech/providers/soniox_stt_provider.h"

#include <utility>

#include "core/wire/stt_provider_id.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "speech/providers/speech_timers.h"

namespace velmar {

SonioxSTTProvider::SonioxSTTProvider(std::shared_ptr<const CredentialSource> credentials,
                                     WebSocketConnectionFactory factory, std::shared_ptr<platform::Scheduler> timers)
    : partials_(std::make_shared<platform::Channel<std::string>>(platform::BufferingNewest{4})),
      credentials_(std::move(credentials)),
      factory_(std::move(factory)),
      timers_(std::move(timers)) {}

SonioxSTTProvider::~SonioxSTTProvider() {
    std::jthread forwarder;
    {
        std::lock_guard lock(mutex_);
        forwarder = takeForwarderLocked();
    }
}

std::jthread SonioxSTTProvider::takeForwarderLocked() {
    forwarder_.request_stop();
    return std::exchange(forwarder_, std::jthread());
}

std::size_t SonioxSTTProvider::replayCapLocked() const {
    const int rate = config_ ? config_->sampleRate : 16000;
    return rate > 0 ? static_cast<std::size_t>(rate) * 8 : 0;
}

std::size_t SonioxSTTProvider::replayCap() const {
    std::lock_guard lock(mutex_);
    return replayCapLocked();
}

std::size_t SonioxSTTProvider::replayedBytes() const {
    std::lock_guard lock(mutex_);
    return replay_.size();
}

bool SonioxSTTProvider::canReplay() const {
    std::lock_guard lock(mutex_);
    return canReplay_;
}

int SonioxSTTProvider::recoveries() const {
    std::lock_guard lock(mutex_);
    return recoveries_;
}

std::vector<TranscriptSegment> SonioxSTTProvider::finalizedSegments() {
    std::shared_ptr<WebSocketSTTSession> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    return session ? session->finalizedSegments() : std::vector<TranscriptSegment>{};
}

std::shared_ptr<WebSocketSTTSession> SonioxSTTProvider::ensureActive(const std::stop_token& stop) const {
    platform::throwIfCancelled(stop);
    std::lock_guard lock(mutex_);
    if (cancelled_ || !session_) throw platform::CancellationError();
    return session_;
}

bool SonioxSTTProvider::recoverableLocked(const std::exception_ptr& error) const {
    bool transport = false;
    try {
        std::rethrow_exception(error);
    } catch (const TavrinError& failure) {
        transport = failure.isTransport();
    } catch (...) {
    }
    return transport && !cancelled_ && recoveries_ == 0 && canReplay_ && config_.has_value();
}

void SonioxSTTProvider::sessionEnded(const std::weak_ptr<WebSocketSTTSession>& ended) {
    const std::shared_ptr<WebSocketSTTSession> session = ended.lock();
    if (!session) return;
    const std::exception_ptr failure = session->failure();
    // A result is the stop's to hand on.
    if (!failure) return;
    std::lock_guard lock(mutex_);
    // Replaced, being recovered, or repaired at the next call: the dictation goes on.
    if (session != session_ || session == recoveringFrom_ || recoverableLocked(failure)) return;
    partials_->finish();
}

void SonioxSTTProvider::endIfOver() {
    std::shared_ptr<WebSocketSTTSession> session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    // A call given up on a session that still runs leaves the dictation going.
    if (session && !session->hasEnded()) return;
    std::jthread forwarder;
    std::lock_guard lock(mutex_);
    partials_->finish();
    forwarder = takeForwarderLocked();
}

void SonioxSTTProvider::openSession(const STTSessionConfig& config, const std::stop_token& stop) {
    platform::throwIfCancelled(stop);
    std::shared_ptr<WebSocketSTTSession> session;
    std::shared_ptr<WebSocketSTTSession> dropped;
    std::jthread previous;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) throw platform::CancellationError();
        session = WebSocketSTTSession::make(STTProviderID::soniox, credentials_, factory_, timers_);
        dropped = std::exchange(session_, session);
        recoveringFrom_.reset();
        previous = takeForwarderLocked();
    }
    if (previous.joinable()) previous.join();
    dropped.reset();
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) throw platform::CancellationError();
        forwarder_ = std::jthread([this, source = session->partialTranscriptStream(), sink = partials_,
                                   weak = std::weak_ptr<WebSocketSTTSession>(session)](std::stop_token stop) {
            try {
                while (auto partial = source->next(stop)) {
                    if (stop.stop_requested()) return;
                    sink->send(std::move(*partial));
                }
            } catch (const platform::CancellationError&) {
                return;
            }
            if (!stop.stop_requested()) sessionEnded(weak);
        });
    }
    session->startSession(config, stop);
}

void SonioxSTTProvider::recover(std::exception_ptr error, const std::stop_token& stop) {
    std::shared_ptr<WebSocketSTTSession> failed;
    STTSessionConfig config;
    {
        std::lock_guard lock(mutex_);
        if (stop.stop_requested() || !recoverableLocked(error)) std::rethrow_exception(error);
        // Counted first: a failure inside the recovery can never start a second one.
        recoveries_ = 1;
        failed = session_;
        recoveringFrom_ = failed;
        config = *config_;
    }
    if (failed) failed->cancelSession();
    sleepOn(*timers_, kRecoveryPause, stop);
    openSession(config, stop);

    std::vector<std::uint8_t> replay;
    std::shared_ptr<WebSocketSTTSession> session;
    {
        std::lock_guard lock(mutex_);
        replay = replay_;
        session = session_;
    }
    if (!replay.empty()) session->sendAudio(replay, stop);
}

void SonioxSTTProvider::startSession(const STTSessionConfig& config, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        config_ = config;
    }
    try {
        openSession(config, stop);
    } catch (...) {
        recoverOrEnd(std::current_exception(), stop);
    }
}

void SonioxSTTProvider::recoverOrEnd(std::exception_ptr error, const std::stop_token& stop) {
    try {
        recover(std::move(error), stop);
    } catch (...) {
        endIfOver();
        throw;
    }
}

void SonioxSTTProvider::sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) {
    const std::shared_ptr<WebSocketSTTSession> session = ensureActive(stop);
    {
        std::lock_guard lock(mutex_);
        if (canReplay_) {
            if (replay_.size() + chunk.size() <= replayCapLocked()) {
                replay_.insert(replay_.end(), chunk.begin(), chunk.end());
            } else {
                // Too long to replay: release the copy for good.
                canReplay_ = false;
                std::vector<std::uint8_t>().swap(replay_);
            }
        }
    }
    try {
        session->sendAudio(chunk, stop);
    } catch (...) {
        // A recovery replays this chunk together with the rest.
        recoverOrEnd(std::current_exception(), stop);
    }
}

STTResult SonioxSTTProvider::stopSession(std::stop_token stop) {
    std::shared_ptr<WebSocketSTTSession> session = ensureActive(stop);
    STTResult result;
    try {
        result = session->stopSession(stop);
    } catch (...) {
        try {
            recover(std::current_exception(), stop);
            result = ensureActive(stop)->stopSession(stop);
        } catch (...) {
            endIfOver();
            throw;
        }
    }
    std::jthread forwarder;
    {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t>().swap(replay_);
        partials_->finish();
        forwarder = takeForwarderLocked();
        result.provider = std::string(STTProviderID(STTProviderID::soniox).rawValue());
        result.recoveryCount = recoveries_;
    }
    return result;
}

void SonioxSTTProvider::cancelSession() {
    std::shared_ptr<WebSocketSTTSession> session;
    std::jthread forwarder;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        std::vector<std::uint8_t>().swap(replay_);
        partials_->finish();
        forwarder = takeForwarderLocked();
        session = session_;
    }
    if (session) session->cancelSession();
}

}  // namespace velmar
