/*
 * Carries progress from a producer to a consumer through a shared stream whose channel buffers the
 * fractions. The emitter's mutex guards which session is current, and methods ending in Locked
 * expect it to be held. Ending a session drops the emitter's reference, while a consumer's shared
 * pointer keeps the stream readable.
 */
#include "engine/foundation/system/progress_emitter.h"

#include <cmath>

namespace coravox {

std::optional<double> ProgressStream::next(const std::stop_token& stop) {
    if (auto fraction = channel_.next(stop)) return fraction;
    std::exception_ptr error;
    {
        std::lock_guard lock(mutex_);
        // Taking the error out makes the next call after the throw report a normal end.
        error = std::exchange(error_, nullptr);
    }
    if (error) std::rethrow_exception(error);
    return std::nullopt;
}

void ProgressStream::finish(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    // The error must be stored first: a consumer woken by the channel's end looks for it straight
    // away.
    channel_.finish();
}

std::shared_ptr<ProgressStream> ProgressEmitter::ensureSession() {
    std::lock_guard lock(mutex_);
    if (stream_) return stream_;
    return startSessionLocked();
}

std::shared_ptr<ProgressStream> ProgressEmitter::startSessionLocked() {
    stream_ = std::make_shared<ProgressStream>();
    isActive_ = true;
    stream_->yield(0.0);
    return stream_;
}

void ProgressEmitter::report(double fraction) {
    std::lock_guard lock(mutex_);
    if (!isActive_ || !stream_) return;
    // At or below 0 (NaN included, as it is not above 0) becomes 0, above 1 becomes 1.
    const double clamped = !(fraction > 0) ? 0.0 : (fraction > 1 ? 1.0 : fraction);
    stream_->yield(clamped);
}

void ProgressEmitter::finishSession() {
    std::lock_guard lock(mutex_);
    if (!isActive_) return;
    stream_->yield(1.0);
    stream_->finish(nullptr);
    resetSessionLocked();
}

void ProgressEmitter::failSession(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    // A null error ends the stream normally, but without the final 1.0.
    if (stream_) stream_->finish(std::move(error));
    resetSessionLocked();
}

void ProgressEmitter::resetSessionLocked() {
    stream_.reset();
    isActive_ = false;
}

}  // namespace coravox
