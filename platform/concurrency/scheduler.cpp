/*
 * Cancelling and firing both go through claim(), which moves the state out of pending at most once
 * under the mutex, so one of the two gets the callback and the other gets nothing. The callback is
 * then run or destroyed after the lock is released.
 */
#include "platform/concurrency/scheduler.h"

#include <utility>

namespace platform {

ScheduledCallback::ScheduledCallback(std::function<void()> callback)
    : callback_(std::move(callback)) {}

bool ScheduledCallback::cancel() {
    // The callback comes back out of the lock and is released here: its captures' destructors
    // may call back in.
    return claim(State::cancelled).has_value();
}

bool ScheduledCallback::isPending() const {
    std::lock_guard lock(mutex_);
    return state_ == State::pending;
}

bool ScheduledCallback::fire() {
    std::optional<std::function<void()>> callback = claim(State::started);
    if (!callback) {
        return false;
    }
    // Calling an empty std::function would throw std::bad_function_call, so it is skipped; the
    // claim still counts and true is returned.
    if (*callback) {
        (*callback)();
    }
    return true;
}

std::optional<std::function<void()>> ScheduledCallback::claim(State next) {
    std::lock_guard lock(mutex_);
    if (state_ != State::pending) {
        return std::nullopt;
    }
    state_ = next;
    return std::move(callback_);
}

TimerHandle::TimerHandle(std::shared_ptr<ScheduledCallback> callback)
    : callback_(std::move(callback)) {}

bool TimerHandle::cancel() {
    return callback_ && callback_->cancel();
}

bool TimerHandle::isPending() const {
    return callback_ && callback_->isPending();
}

}  // namespace platform
