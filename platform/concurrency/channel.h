#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "platform/concurrency/wait.h"

namespace platform {

// Buffering policy of a bounded channel: only the newest `count` unread elements are kept; a send
// into a full buffer drops the oldest unread element.
struct BufferingNewest {
    std::size_t count;
};

// Buffering policy of a bounded channel: the oldest `count` unread elements stay; a send into a
// full buffer is dropped and reported as such.
struct BufferingOldest {
    std::size_t count;
};

enum class SendResult {
    enqueued,
    dropped,     // a full BufferingOldest buffer refused it
    terminated,  // the channel is finished
};

enum class NextStatus {
    element,   // an element was taken
    finished,  // the channel is finished and drained: no element will ever come
    timedOut,  // the deadline passed first; the channel may still deliver later
};

template <class T>
struct NextResult {
    NextStatus status;
    std::optional<T> element;  // holds a value exactly when status is NextStatus::element
};

// A multi-producer, multi-consumer queue with an explicit end. Each element goes to exactly one
// consumer, in the order sent. After finish() the consumers still drain what is buffered, then see
// the end: normally, or by the error that finish was given being thrown to each consumer. Share it between threads by reference or shared_ptr; it must outlive every call on it.
template <class T>
class Channel {
public:
    // Unbounded.
    Channel() = default;

    explicit Channel(BufferingNewest policy) : limit_(policy.count) {
        if (policy.count == 0) {
            throw std::invalid_argument("Channel: BufferingNewest needs a count of at least 1");
        }
    }

    explicit Channel(BufferingOldest policy) : limit_(policy.count), keepOldest_(true) {
        if (policy.count == 0) {
            throw std::invalid_argument("Channel: BufferingOldest needs a count of at least 1");
        }
    }

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Buffers the element (under BufferingNewest dropping the oldest unread one when full) and
    // wakes a consumer. Returns false, discarding the element, once the channel is finished or
    // when a full BufferingOldest buffer drops it.
    bool send(T element) { return yield(std::move(element)) == SendResult::enqueued; }

    // As send(), telling a dropped element from a finished channel.
    SendResult yield(T element) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                return SendResult::terminated;
            }
            if (limit_ && buffer_.size() == *limit_) {
                if (keepOldest_) {
                    return SendResult::dropped;
                }
                buffer_.pop_front();
            }
            buffer_.push_back(std::move(element));
        }
        // All waiters, not one: a woken consumer that was cancelled meanwhile must not swallow
        // the wake-up meant for another.
        changed_.notify_all();
        return SendResult::enqueued;
    }

    // Ends the stream; later sends are refused. With an error, consumers that have drained the
    // buffer get it thrown instead of the end. Only the first finish counts.
    void finish(std::exception_ptr error = nullptr) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                return;
            }
            finished_ = true;
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    // True once finish() has been called; buffered elements may still be waiting to be read.
    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    // Takes the next buffered element without waiting; no value when none is buffered right now
    // (or the channel ended normally). Throws the channel's error once it is drained.
    std::optional<T> tryNext() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

    // Waits for the next element; no value means the channel is finished and drained. A stop
    // request throws CancellationError; a channel finished with an error throws it.
    std::optional<T> next(const std::stop_token& stop = {}) {
        std::unique_lock lock(mutex_);
        waitUntil(changed_, lock, stop, std::nullopt, [this] { return hasNextLocked(); });
        return popLocked();
    }

    // As next(), but gives up at the deadline with NextStatus::timedOut.
    NextResult<T> nextUntil(const std::stop_token& stop, SteadyTime deadline) {
        std::unique_lock lock(mutex_);
        if (!waitUntil(changed_, lock, stop, deadline, [this] { return hasNextLocked(); })) {
            return {NextStatus::timedOut, std::nullopt};
        }
        if (auto element = popLocked()) {
            return {NextStatus::element, std::move(element)};
        }
        return {NextStatus::finished, std::nullopt};
    }

private:
    bool hasNextLocked() const { return !buffer_.empty() || finished_; }

    std::optional<T> popLocked() {
        if (buffer_.empty()) {
            if (finished_ && error_) {
                std::rethrow_exception(error_);
            }
            return std::nullopt;
        }
        std::optional<T> element(std::move(buffer_.front()));
        buffer_.pop_front();
        return element;
    }

    const std::optional<std::size_t> limit_ = std::nullopt;
    const bool keepOldest_ = false;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> buffer_;
    bool finished_ = false;
    std::exception_ptr error_;
};

}  // namespace platform
