/*
 * Callers add callbacks to a map ordered by due time, and one worker thread takes them from the
 * front and fires them. The mutex guards the map and the sequence number, but is released while a
 * callback fires, so a callback may itself schedule timers.
 */
#include "platform/concurrency/thread_scheduler.h"

namespace platform {

ThreadScheduler::ThreadScheduler() : worker_([this](std::stop_token stop) { runTimers(stop); }) {}

ThreadScheduler::~ThreadScheduler() {
    worker_.request_stop();
    // Joined here rather than by the member's destructor, so the loop below has no worker to share
    // the map with and needs no lock.
    worker_.join();
    // So that handles stop reporting them as pending, and their captures are released now.
    for (auto& [key, callback] : timers_) {
        callback->cancel();
    }
}

TimerHandle ThreadScheduler::schedule(std::chrono::nanoseconds delay,
                                      std::function<void()> callback) {
    auto scheduled = std::make_shared<ScheduledCallback>(std::move(callback));
    {
        std::lock_guard lock(mutex_);
        timers_.emplace(std::pair(deadlineAfter(delay), nextSequence_++), scheduled);
    }
    changed_.notify_one();
    return TimerHandle(scheduled);
}

void ThreadScheduler::runTimers(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (timers_.empty()) {
            changed_.wait(lock, stop, [this] { return !timers_.empty(); });
            continue;
        }
        const auto first = timers_.begin();
        const SteadyTime due = first->first.first;
        if (std::chrono::steady_clock::now() < due) {
            // Woken early by a new timer, which may be due sooner, or by the stop.
            const std::uint64_t seen = nextSequence_;
            if (due == SteadyTime::max()) {
                changed_.wait(lock, stop, [&] { return nextSequence_ != seen; });
            } else {
                changed_.wait_until(lock, stop, due, [&] { return nextSequence_ != seen; });
            }
            continue;
        }
        std::shared_ptr<ScheduledCallback> callback = std::move(first->second);
        timers_.erase(first);
        lock.unlock();
        callback->fire();
        // Dropped before relocking, so whatever this last reference may destroy is destroyed
        // outside the mutex.
        callback.reset();
        lock.lock();
    }
}

}  // namespace platform
