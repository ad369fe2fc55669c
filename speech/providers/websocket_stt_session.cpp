/*
 * Runs one live recognition session with Soniox or OpenAI over a WebSocket. The start fetches a
 * credential, connects, sends the configuration and spawns a reader thread; audio then goes out
 * from the callers' threads while the reader feeds replies to the transcript parser. Whatever ends
 * the session, be it a result, an error, a time-out or a cancellation, goes through finishLocked,
 * where the first outcome is kept in terminal_ and later ones are ignored. mutex_ guards the
 * state, and sendTurns_ puts outgoing messages in order. A turn is taken before mutex_, never
 * while holding it, and connections are closed after mutex_ is released.
 */
#include "speech/providers/websocket_stt_session.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

#include "core/wire/openai_transcription_request.h"
#include "core/wire/soniox_request.h"
#include "core/wire/tavrin_error.h"
#include "core/wire/websocket_session_failure.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/net/net_error.h"

namespace velmar {

// The session must be owned by a shared_ptr: armTimeout relies on weak_from_this, which yields an
// empty pointer otherwise, and time-outs would then do nothing.
std::shared_ptr<WebSocketSTTSession> WebSocketSTTSession::make(STTProviderID kind,
                                                               std::shared_ptr<const CredentialSource> credentials,
                                                               WebSocketConnectionFactory factory,
                                                               std::shared_ptr<platform::Scheduler> timers) {
    if (kind != STTProviderID::soniox && kind != STTProviderID::openai) {
        throw std::invalid_argument("a WebSocket recognition session speaks only Soniox or OpenAI");
    }
    return std::shared_ptr<WebSocketSTTSession>(
        new WebSocketSTTSession(kind, std::move(credentials), std::move(factory), std::move(timers)));
}

WebSocketSTTSession::WebSocketSTTSession(STTProviderID kind, std::shared_ptr<const CredentialSource> credentials,
                                         WebSocketConnectionFactory factory,
                                         std::shared_ptr<platform::Scheduler> timers)
    : partials_(std::make_shared<platform::Channel<std::string>>(platform::BufferingNewest{4})),
      kind_(kind),
      credentials_(std::move(credentials)),
      factory_(std::move(factory)),
      timers_(std::move(timers)) {}

// The reader thread uses this object through a plain pointer, so it has to be gone before the
// members are. The stop request and the close release it from receive, and the join comes last.
// mutex_ is free by then, since the reader may need it on its way out.
WebSocketSTTSession::~WebSocketSTTSession() {
    std::shared_ptr<WebSocketConnection> connection;
    {
        std::lock_guard lock(mutex_);
        timer_.cancel();
        connection = std::move(connection_);
        reader_.request_stop();
    }
    if (connection) connection->close();
    partials_->finish();
    if (reader_.joinable()) reader_.join();
}

// Only the Soniox transcript offers finalized segments; an OpenAI session returns an empty list.
std::vector<TranscriptSegment> WebSocketSTTSession::finalizedSegments() {
    std::lock_guard lock(mutex_);
    if (kind_ == STTProviderID::soniox) return soniox_.finalizedSegments();
    return {};
}

std::int64_t WebSocketSTTSession::audioBytes() const {
    std::lock_guard lock(mutex_);
    return audioBytes_;
}

bool WebSocketSTTSession::hasEnded() const {
    std::lock_guard lock(mutex_);
    return terminal_.has_value();
}

// Null both while the session runs and after it ended with a result; hasEnded tells the two apart.
std::exception_ptr WebSocketSTTSession::failure() const {
    std::lock_guard lock(mutex_);
    return terminal_ ? terminal_->error : nullptr;
}

void WebSocketSTTSession::checkUsable(const std::stop_token& stop) const {
    std::lock_guard lock(mutex_);
    checkUsableLocked(stop);
}

// Needs mutex_ held. The caller's own stop request is reported ahead of the session's stored
// outcome, and a session that ended well still refuses further use.
void WebSocketSTTSession::checkUsableLocked(const std::stop_token& stop) const {
    platform::throwIfCancelled(stop);
    if (terminal_) {
        if (terminal_->error) std::rethrow_exception(terminal_->error);
        throw WebSocketSessionFailure::alreadyEnded();
    }
}

// Translates a raw failure into the one the user sees, with mutex_ held because the connection's
// handshake status may be read. Cancellations and errors that already carry a user message pass
// through unchanged, apart from the refused key below.
std::exception_ptr WebSocketSTTSession::mapErrorLocked(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const TavrinError& failure) {
        // The transcript parser reports a refused key without knowing where it came from. If the
        // source hands out tokens, the user has no key to check, so the wording changes to that of
        // a refused token.
        if (failure == SonioxTranscript::keyRefused() && !credentials_->yieldsUserKey()) {
            return std::make_exception_ptr(SonioxTranscript::tokenRefused());
        }
        return error;
    } catch (const platform::CancellationError&) {
        return error;
    } catch (const nlohmann::json::exception&) {
        return std::make_exception_ptr(WebSocketSessionFailure::invalidProtocol(kind_));
    } catch (const platform::NetError& failure) {
        // Never connected is not the same as cut off: the user checks the network, not the service.
        if (failure.kind() == platform::NetErrorKind::cannotConnect) {
            return std::make_exception_ptr(WebSocketSessionFailure::unreachable(kind_));
        }
        return connectionFailureLocked();
    } catch (...) {
        return connectionFailureLocked();
    }
}

// A reply status such as 401 lets the failure tell a refusal from a lost line. Without a
// connection or a reply the status is empty.
std::exception_ptr WebSocketSTTSession::connectionFailureLocked() const {
    const std::optional<int> status = connection_ ? connection_->statusCode() : std::nullopt;
    return std::make_exception_ptr(WebSocketSessionFailure::connectionFailure(kind_, status));
}

std::exception_ptr WebSocketSTTSession::endWith(std::exception_ptr error) {
    std::exception_ptr mapped;
    std::shared_ptr<WebSocketConnection> closing;
    {
        std::lock_guard lock(mutex_);
        // Mapped before finishLocked runs, since that call takes connection_ away and the
        // handshake status with it.
        mapped = mapErrorLocked(std::move(error));
        closing = finishLocked({std::nullopt, mapped});
        // A failure seen first by the receive loop wins: by now the connection whose handshake
        // status told a refusal from a dropped line is gone, and a refused key must not turn
        // into a retryable error. The caller's own cancellation stays a cancellation.
        if (terminal_->error && !platform::isCancellation(mapped)) mapped = terminal_->error;
    }
    if (closing) closing->close();
    return mapped;
}

// Does not return: it ends the session and throws the mapped error, or the stored one if the
// session had already failed.
void WebSocketSTTSession::fail(std::exception_ptr error) { std::rethrow_exception(endWith(std::move(error))); }

void WebSocketSTTSession::finish(Outcome outcome) {
    std::shared_ptr<WebSocketConnection> closing;
    {
        std::lock_guard lock(mutex_);
        closing = finishLocked(std::move(outcome));
    }
    if (closing) closing->close();
}

// Needs mutex_ held. An outcome must carry an error or a result, as the branch without an error
// dereferences the result. The connection is returned for the caller to close once the lock is
// released; null means there is nothing to close, either because the session had already ended or
// because it was not connected.
std::shared_ptr<WebSocketConnection> WebSocketSTTSession::finishLocked(Outcome outcome) {
    if (terminal_) return nullptr;
    terminal_ = std::move(outcome);
    if (finalWaiter_) {
        if (terminal_->error) {
            finalWaiter_->reject(terminal_->error);
        } else {
            finalWaiter_->resolve(*terminal_->result);
        }
        finalWaiter_.reset();
    }
    if (readyWaiter_) {
        if (terminal_->error) {
            readyWaiter_->reject(terminal_->error);
        } else {
            // Reached when a session ends with a result while a start still waits for readiness,
            // as a stop without any audio can do. The start then returns normally.
            readyWaiter_->resolve();
        }
        readyWaiter_.reset();
    }
    partials_->finish();
    timer_.cancel();
    timer_ = {};
    reader_.request_stop();
    // Leaves connection_ empty, so a later send or stop finds no connection and no second caller
    // closes this one.
    return std::exchange(connection_, nullptr);
}

// Replaces any earlier limit, so at most one is armed per session.
void WebSocketSTTSession::armTimeout(std::chrono::nanoseconds delay) {
    std::lock_guard lock(mutex_);
    // Ended meanwhile: nothing left to time.
    if (terminal_) return;
    timer_.cancel();
    // Held weakly, so a pending timer does not keep an abandoned session alive. If the session is
    // gone when it fires, nothing happens.
    std::weak_ptr<WebSocketSTTSession> weak = weak_from_this();
    timer_ = timers_->schedule(delay, [weak] {
        if (const auto self = weak.lock()) {
            self->finish({std::nullopt, std::make_exception_ptr(WebSocketSessionFailure::timedOut())});
        }
    });
}

std::shared_ptr<WebSocketConnection> WebSocketSTTSession::connectionToSendOn(const std::stop_token& stop) const {
    std::lock_guard lock(mutex_);
    checkUsableLocked(stop);
    // Not yet connected, or already stopping: the chunk has nowhere to go, which is reported as a
    // cancellation and leaves the session as it is.
    if (!connection_ || stopping_) throw platform::CancellationError();
    // The returned shared_ptr keeps the connection alive while the caller sends without the lock,
    // even if the session ends meanwhile and drops its own reference.
    return connection_;
}

std::shared_ptr<WebSocketConnection> WebSocketSTTSession::connect(const STTCredential& credential,
                                                                  const std::stop_token& stop) {
    platform::HttpRequest request = kind_ == STTProviderID::openai
                                        ? OpenAITranscriptionRequest::request(credential.authorization())
                                        : SonioxRequest::request(credential.secret);
    request.timeout = std::chrono::duration<double>(kTimeout);
    std::shared_ptr<WebSocketConnection> connection = factory_(request);
    if (!connection) throw std::runtime_error("no connection");
    // The factory runs without the lock, so the session may have ended in the meantime and
    // terminal_ has to be looked at again before the connection is adopted.
    std::unique_lock lock(mutex_);
    if (terminal_) {
        // The time-out or a cancellation came first: this connection has no session to serve.
        lock.unlock();
        // Unlocked first, because checkUsable takes mutex_ itself. It then throws the stored
        // outcome or the caller's cancellation.
        connection->close();
        checkUsable(stop);
        throw WebSocketSessionFailure::alreadyEnded();
    }
    connection_ = connection;
    // Started under the lock, so connection_ and reader_ are both in place before the new thread
    // can handle a message. The thread holds its own reference to the connection.
    reader_ = std::jthread([this, connection](std::stop_token readerStop) { readLoop(connection, readerStop); });
    return connection;
}

std::string WebSocketSTTSession::configurationMessage(const STTSessionConfig& config,
                                                      const STTCredential& credential) const {
    try {
        return kind_ == STTProviderID::openai ? OpenAITranscriptionRequest::configuration(config)
                                              : SonioxRequest::configuration(config, credential.secret);
    } catch (const nlohmann::json::exception& error) {
        // Building our own message is no protocol error of the service's.
        throw std::runtime_error(error.what());
    }
}

STTCredential WebSocketSTTSession::credentialBeforeConnecting(const std::stop_token& stop) const {
    try {
        return credentials_->credential(stop);
    } catch (const TavrinError&) {
        // The sources' own Czech messages name the broker, the account or the missing key.
        throw;
    } catch (...) {
        if (platform::isCancellation(std::current_exception())) throw;
        // A source may fail with some other error because it was stopped; the caller asked for
        // that, so it is reported as a cancellation and not as missing access.
        platform::throwIfCancelled(stop);
        // A silent broker or one that answered garbage: the speech service was never reached.
        throw WebSocketSessionFailure::accessUnavailable();
    }
}

void WebSocketSTTSession::waitUntilReady(const std::stop_token& stop) {
    std::shared_ptr<platform::OneShot<void>> ready;
    {
        std::lock_guard lock(mutex_);
        // The service's ready message may have been read before this call, in which case there is
        // nothing to wait for.
        if (openai_.isReady) return;
        readyWaiter_ = std::make_shared<platform::OneShot<void>>();
        ready = readyWaiter_;
    }
    waitCancelling(*ready, stop);
}

// Runs at most once per object, as started_ is not reset. On failure the session has ended by the
// time the error reaches the caller.
void WebSocketSTTSession::startSession(const STTSessionConfig& config, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (terminal_) {
            // A session that failed or was cancelled before its start reports that same error.
            if (terminal_->error) std::rethrow_exception(terminal_->error);
            throw platform::CancellationError();
        }
        // A start still on its way to the connection counts as running too: two would open two.
        if (started_) throw WebSocketSessionFailure::alreadyRunning();
        started_ = true;
    }
    // One limit covers the credential, the connection, the configuration and the wait for
    // readiness together. If it fires during a step, the stored time-out is what the caller gets,
    // even when that step then fails with another error.
    armTimeout(kTimeout);

    // Every step's failure ends the session through the one mapping.
    try {
        const STTCredential credential = credentialBeforeConnecting(stop);
        // Fetching the credential can take long, and the time-out only marks the session as ended.
        // Checked here so that no connection is opened for a session that is already over.
        checkUsable(stop);
        {
            // Held from the connection on, so that no audio goes out before the configuration.
            SendTurns::Turn turn(sendTurns_, stop);
            const std::shared_ptr<WebSocketConnection> connection = connect(credential, stop);
            connection->send(WebSocketMessage::text(configurationMessage(config, credential)), stop);
        }
        checkUsable(stop);
        // Only OpenAI sessions wait for the service to announce readiness; a Soniox start is done
        // once its configuration is sent.
        if (kind_ == STTProviderID::openai) waitUntilReady(stop);
    } catch (...) {
        fail(std::current_exception());
    }

    std::lock_guard lock(mutex_);
    timer_.cancel();
    timer_ = {};
}

void WebSocketSTTSession::sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) {
    // Refuses early, before queuing for a turn. It does not replace the check inside
    // connectionToSendOn, as the state may change while waiting.
    checkUsable(stop);
    // The state is read while holding the turn, so that no chunk can follow the end of stream.
    SendTurns::Turn turn(sendTurns_, stop);
    const std::shared_ptr<WebSocketConnection> connection = connectionToSendOn(stop);
    try {
        connection->send(kind_ == STTProviderID::openai
                             ? WebSocketMessage::text(OpenAITranscriptionRequest::audioEvent(chunk))
                             : WebSocketMessage::binary(chunk),
                         stop);
    } catch (...) {
        fail(std::current_exception());
    }
    // Counted before the turn goes, so that a stop reads every chunk that went out.
    std::lock_guard lock(mutex_);
    // Chunks add up by size, so ten chunks of 3200 bytes give 32,000. A failed send does not reach
    // this line, and endStream needs only to know whether the total is zero.
    audioBytes_ += static_cast<std::int64_t>(chunk.size());
}

// Asks the service for the final transcript and waits until the reader thread delivers it. A
// failure or a cancelled wait ends the whole session, including for another stop that shares the
// wait.
STTResult WebSocketSTTSession::stopSession(std::stop_token stop) {
    std::shared_ptr<platform::OneShot<STTResult>> final;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        checkUsableLocked(stop);
        if (!connection_) throw platform::CancellationError();
        // A second stop while the first waits joins its wait and sends nothing.
        first = !stopping_;
        if (first) {
            stopping_ = true;
            finalWaiter_ = std::make_shared<platform::OneShot<STTResult>>();
        }
        // Cannot be null here: the waiter is created together with stopping_, and it is cleared
        // only when terminal_ is set, which the check above has already refused.
        final = finalWaiter_;
    }
    if (first) {
        // The final reply gets a full limit of its own, counted from the stop.
        armTimeout(kTimeout);
        try {
            endStream(stop);
        } catch (...) {
            fail(std::current_exception());
        }
    }
    try {
        return waitCancelling(*final, stop);
    } catch (...) {
        fail(std::current_exception());
    }
}

void WebSocketSTTSession::endStream(const std::stop_token& stop) {
    // Behind every chunk already on its way; later ones are refused, as the session is stopping.
    SendTurns::Turn turn(sendTurns_, stop);
    std::shared_ptr<WebSocketConnection> connection;
    bool nothingSent = false;
    {
        std::lock_guard lock(mutex_);
        // Ended meanwhile: the wait has its outcome already.
        if (terminal_) return;
        connection = connection_;
        // Read while holding the turn, so chunks sent before the stop are already counted and zero
        // really means that no audio went out.
        nothingSent = audioBytes_ == 0;
    }
    if (kind_ == STTProviderID::openai && nothingSent) {
        // Nothing to commit: the turn ends empty without asking the service.
        finish({STTResult{"", std::string(kind_.rawValue()), 0, {}}, nullptr});
        return;
    }
    // With no audio at all, a piece of silence goes out first and the end of stream follows it.
    if (kind_ == STTProviderID::soniox && nothingSent) {
        connection->send(WebSocketMessage::binary(SonioxRequest::silence()), stop);
    }
    connection->send(WebSocketMessage::text(std::string(kind_ == STTProviderID::openai
                                                            ? OpenAITranscriptionRequest::commitEvent
                                                            : SonioxRequest::endOfStream)),
                     stop);
}

// Has no effect on a session that has already ended, so a result or an earlier failure is kept.
void WebSocketSTTSession::cancelSession() { finish({std::nullopt, platform::cancellationError()}); }

// Body of the reader thread and the one place where replies change the transcript. It ends on a
// stop request, a failed receive or the session's outcome.
void WebSocketSTTSession::readLoop(std::shared_ptr<WebSocketConnection> connection, std::stop_token stop) {
    while (!stop.stop_requested()) {
        WebSocketMessage message = WebSocketMessage::text("");
        try {
            message = connection->receive(stop);
        } catch (...) {
            // After a stop request a failing receive is just the result of the session being
            // closed, so it is not recorded as a failure.
            if (!stop.stop_requested()) endWith(std::current_exception());
            return;
        }

        const std::span<const std::uint8_t> bytes = message.bytes();
        // A view into message, valid only until the next round replaces it; the parser is handed
        // the view and not a copy.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::shared_ptr<WebSocketConnection> closing;
        {
            std::lock_guard lock(mutex_);
            // The session may have ended between the receive and the lock. A message that arrives
            // that late is dropped, so the transcript does not change after the outcome.
            if (terminal_ || stop.stop_requested()) return;
            std::optional<std::string> partial;
            try {
                partial = kind_ == STTProviderID::openai ? openai_.consume(text) : soniox_.consume(text);
            } catch (...) {
                // Uses finishLocked directly, since endWith would try to lock mutex_ a second time
                // on this thread.
                closing = finishLocked({std::nullopt, mapErrorLocked(std::current_exception())});
            }
            // False if the parser has just failed; the message then yields neither a partial nor a
            // result.
            if (!terminal_) {
                if (partial) partials_->send(std::move(*partial));
                // The waiter is dropped once resolved, so a later message does not resolve it
                // again.
                if (openai_.isReady && readyWaiter_) {
                    readyWaiter_->resolve();
                    readyWaiter_.reset();
                }
                const bool complete = kind_ == STTProviderID::openai ? openai_.isComplete : soniox_.isComplete;
                if (complete) {
                    // Completion counts as a result only after a stop was asked for. If the
                    // service finishes while the user is still dictating, the session fails as
                    // ended early instead of returning a shortened text as if it were whole.
                    if (stopping_) {
                        STTResult result;
                        result.provider = std::string(kind_.rawValue());
                        if (kind_ == STTProviderID::openai) {
                            result.text = openai_.text;
                        } else {
                            result.text = soniox_.text;
                            result.segments = soniox_.timedSegments;
                        }
                        closing = finishLocked({std::move(result), nullptr});
                    } else {
                        closing = finishLocked(
                            {std::nullopt, std::make_exception_ptr(WebSocketSessionFailure::endedEarly())});
                    }
                }
            }
        }
        // Set when this round ended the session; closed here, outside the lock.
        if (closing) {
            closing->close();
            return;
        }
    }
}

// Passes everything to a session fixed to OpenAI, which neither connects nor reads the credential
// before it is started.
OpenAISTTProvider::OpenAISTTProvider(std::shared_ptr<const CredentialSource> credentials,
                                     WebSocketConnectionFactory factory, std::shared_ptr<platform::Scheduler> timers)
    : session_(WebSocketSTTSession::make(STTProviderID::openai, std::move(credentials), std::move(factory),
                                         std::move(timers))) {}

}  // namespace velmar
