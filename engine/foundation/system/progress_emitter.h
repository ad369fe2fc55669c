#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/concurrency/channel.h"

namespace coravox {

// The consumer side of one progress session: fractions from 0 to 1, then
// either the normal end or the session's error. Unbounded, so a lagging
// consumer loses nothing. Safe to read from any thread.
class ProgressStream {
public:
    // The next fraction; none at the normal end. After the buffered fractions
    // of a failed session, throws its error once (and ends after that). A stop
    // request throws platform::CancellationError.
    std::optional<double> next(const std::stop_token& stop = {});

private:
    friend class ProgressEmitter;
    void yield(double fraction) { channel_.send(fraction); }
    void finish(std::exception_ptr error);

    platform::Channel<double> channel_;
    std::mutex mutex_;
    std::exception_ptr error_;
};

// Publishes the progress of one long operation, one session at a time. Its
// operations are serialised; any thread may call them.
class ProgressEmitter {
public:
    ProgressEmitter() = default;
    ProgressEmitter(const ProgressEmitter&) = delete;
    ProgressEmitter& operator=(const ProgressEmitter&) = delete;

    // The current session's stream, or a new session that starts with 0.0.
    std::shared_ptr<ProgressStream> ensureSession();
    // While a session is active: the fraction clamped to 0…1.
    void report(double fraction);
    // While a session is active: 1.0, the normal end, and no session.
    void finishSession();
    // Ends the session's stream with `error` (when there is one) and leaves no session.
    void failSession(std::exception_ptr error);

private:
    std::shared_ptr<ProgressStream> startSessionLocked();
    void resetSessionLocked();

    std::mutex mutex_;
    std::shared_ptr<ProgressStream> stream_;
    bool isActive_ = false;
};

}  // namespace coravox
