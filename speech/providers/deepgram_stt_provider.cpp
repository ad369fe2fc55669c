#include "speech/providers/deepgram_stt_provider.h"

#include <string_view>
#include <utility>

#include "core/wire/deepgram_failure.h"
#include "core/wire/stt_provider_id.h"
#include "platform/concurrency/cancellation_error.h"

namespace velmar {


DeepgramSTTProvider::DeepgramSTTProvider(std::shared_ptr<const CredentialSource> credentials,
                                         WebSocketConnectionFactory factory, std::string host)
    : partials_(std::make_shared<platform::Channel<std::string>>(platform::BufferingNewest{4})),
      credentials_(std::move(credentials)),
      factory_(std::move(factory)),
      host_(std::move(host)) {}

DeepgramSTTProvider::~DeepgramSTTProvider() {
    std::jthread reader;
    {
        std::lock_guard lock(mutex_);
        reader = std::move(reader_);
    }
    // A stop ends the reader's wait in receive; it touches this object until it has returned.
    if (reader.joinable()) {
        reader.request_stop();
        reader.join();
    }
    // The socket goes with the last reference to it. A stream without an outcome ends here, so
    // that no reader of it waits for ever.
    partials_->finish();
}

std::vector<TranscriptSegment> DeepgramSTTProvider::finalizedSegments() {
    std::lock_guard lock(mutex_);
    return transcript_.timedSegments();
}

void DeepgramSTTProvider::startSession(const STTSessionConfig& config, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (starting_ || started_ || cancelled_) throw platform::CancellationError();
        starting_ = true;
    }
    std::shared_ptr<WebSocketConnection> connection;
    try {
        const STTCredential credential = credentials_->credential(stop);
        platform::throwIfCancelled(stop);
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) throw platform::CancellationError();
        }
        connection = factory_(DeepgramRequest::request(config, credential.authorization(), host_));
    } catch (...) {
        // Without a connection nothing has happened yet: the provider may start again.
        std::lock_guard lock(mutex_);
        starting_ = false;
        throw;
    }
    std::unique_lock lock(mutex_);
    starting_ = false;
    if (cancelled_) {
        // Cancelled while the connection was being made.
        lock.unlock();
        connection->close();
        throw platform::CancellationError();
    }
    started_ = true;
    socket_ = connection;
    reader_ = std::jthread(
        [this, connection](std::stop_token readerStop) { readLoop(connection, readerStop); });
}

void DeepgramSTTProvider::sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) {
    platform::throwIfCancelled(stop);
    // The state is read while holding the turn, so that no chunk can follow the closing frames.
    SendTurns::Turn turn(sendTurns_, stop);
    std::shared_ptr<WebSocketConnection> connection;
    {
        std::lock_guard lock(mutex_);
        if (terminal_) {
            if (terminal_->error) std::rethrow_exception(terminal_->error);
            throw DeepgramFailure::streamEnded();
        }
        if (!socket_ || cancelled_ || stopping_) throw platform::CancellationError();
        connection = socket_;
    }
    // An empty binary frame is the service's old end-of-stream signal: it would end the
    // dictation early.
    if (chunk.empty()) return;
    send(*connection, WebSocketMessage::binary(chunk), stop);
}

STTResult DeepgramSTTProvider::stopSession(std::stop_token stop) {
    platform::throwIfCancelled(stop);
    {
        SendTurns::Turn turn(sendTurns_, stop);
        std::shared_ptr<WebSocketConnection> connection;
        bool endAlreadySent = false;
        {
            std::lock_guard lock(mutex_);
            if (terminal_) return returnOrThrow(*terminal_);
            if (!socket_ || cancelled_) throw platform::CancellationError();
            // A second stop while the first waits joins the wait and sends nothing.
            endAlreadySent = stopping_;
            stopping_ = true;
            connection = socket_;
        }
        if (!endAlreadySent) {
            send(*connection, WebSocketMessage::text(std::string(DeepgramRequest::finalizeMessage)), stop);
            send(*connection, WebSocketMessage::text(std::string(DeepgramRequest::closeStreamMessage)), stop);
        }
    }
    try {
        return completion_.wait(stop);
    } catch (const platform::CancellationError&) {
        // The caller gave up waiting: the provider is abandoned with it.
        cancelSession();
        throw;
    }
}

void DeepgramSTTProvider::cancelSession() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        finishLocked({std::nullopt, platform::cancellationError()});
    }
    closeSocket();
}

void DeepgramSTTProvider::readLoop(const std::shared_ptr<WebSocketConnection>& connection,
                                   const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        std::exception_ptr failure;
        try {
            if (!handle(connection->receive(stop))) continue;
        } catch (const TavrinError&) {
            failure = std::current_exception();
        } catch (...) {
            failure = std::make_exception_ptr(connectionError(*connection));
        }
        // Stopped from outside: whoever stopped it has settled the outcome, or nobody needs one.
        if (stop.stop_requested()) return;
        if (failure) {
            std::lock_guard lock(mutex_);
            finishLocked({std::nullopt, failure});
        }
        closeSocket();
        return;
    }
}

bool DeepgramSTTProvider::handle(const WebSocketMessage& message) {
    const std::span<const std::uint8_t> bytes = message.bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::lock_guard lock(mutex_);
    std::optional<std::string> shown = transcript_.consume(text);
    if (shown && !shown->empty()) partials_->send(std::move(*shown));
    if (!transcript_.isComplete) return false;
    if (!stopping_) {
        finishLocked({std::nullopt, std::make_exception_ptr(DeepgramFailure::endedEarly())});
        return true;
    }
    finishLocked({STTResult{transcript_.text(), std::string(STTProviderID(STTProviderID::deepgram).rawValue()), 0,
                            transcript_.timedSegments()},
                  nullptr});
    return true;
}

TavrinError DeepgramSTTProvider::connectionError(const WebSocketConnection& connection) {
    return DeepgramFailure::connection(connection.statusCode());
}

std::exception_ptr DeepgramSTTProvider::sendFailure(const WebSocketConnection& connection) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return platform::cancellationError();
    if (terminal_ && terminal_->error) return terminal_->error;
    return std::make_exception_ptr(connectionError(connection));
}

void DeepgramSTTProvider::send(WebSocketConnection& connection, const WebSocketMessage& message,
                               const std::stop_token& stop) {
    try {
        connection.send(message, stop);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        // The provider's state stays as it is: the reader reports the connection's end itself.
        std::rethrow_exception(sendFailure(connection));
    }
}

void DeepgramSTTProvider::finishLocked(Outcome outcome) {
    if (terminal_) return;
    if (outcome.error) {
        completion_.reject(outcome.error);
    } else {
        completion_.resolve(*outcome.result);
    }
    terminal_ = std::move(outcome);
    partials_->finish();
}

void DeepgramSTTProvider::closeSocket() {
    std::shared_ptr<WebSocketConnection> connection;
    std::jthread reader;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(socket_);
        if (reader_.joinable()) {
            reader_.request_stop();
            // The reader closing its own socket cannot join itself; the destructor does.
            if (reader_.get_id() != std::this_thread::get_id()) reader = std::move(reader_);
        }
    }
    // Closing ends a receive the reader waits in; then it is joined as `reader` goes.
    if (connection) connection->close();
}

STTResult DeepgramSTTProvider::returnOrThrow(const Outcome& outcome) {
    if (outcome.error) std::rethrow_exception(outcome.error);
    return *outcome.result;
}

}  // namespace velmar
