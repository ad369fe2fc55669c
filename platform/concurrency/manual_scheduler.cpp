/*
 * Runs timers in simulated time. schedule files each callback in a map sorted by due time; advance
 * takes out the first entry due by its target, moves the clock there, fires the callback and
 * repeats, then moves the clock on to the target. The mutex guards the map, the sequence number
 * and the advancing flag, and is released while a callback runs so that it can schedule more
 * timers.
 */
#include "platform/concurrency/manual_scheduler.h"

#include <algorithm>
#include <stdexcept>

namespace platform {
namespace {

// Treats a negative step as zero. Comparing the step with the room left avoids forming a sum that
// could overflow.
SteadyTime saturatingAdd(SteadyTime from, std::chrono::nanoseconds step) {
    const std::chrono::nanoseconds clamped = std::max(step, std::chrono::nanoseconds::zero());
    return clamped >= SteadyTime::max() - from ? SteadyTime::max() : from + clamped;
}

}  // namespace

ManualScheduler::ManualScheduler(ManualClock& clock) : clock_(clock) {}

TimerHandle ManualScheduler::schedule(std::chrono::nanoseconds delay,
                                      std::function<void()> callback) {
    auto scheduled = std::make_shared<ScheduledCallback>(std::move(callback));
    const SteadyTime due = saturatingAdd(clock_.monotonicNow(), delay);
    std::lock_guard lock(mutex_);
    // The sequence number keeps keys with equal due times distinct and sorts them in scheduling
    // order.
    timers_.emplace(std::pair(due, nextSequence_++), scheduled);
    return TimerHandle(scheduled);
}

void ManualScheduler::advance(std::chrono::nanoseconds step) {
    if (step < step.zero()) {
        throw std::invalid_argument("ManualScheduler::advance needs a step of zero or more");
    }
    {
        std::lock_guard lock(mutex_);
        if (advancing_) {
            throw std::logic_error("ManualScheduler::advance called while advancing");
        }
        advancing_ = true;
    }
    // Clears the flag on every way out, including a callback's exception. It is created only after
    // the check above, so a refused nested call does not clear the flag of the outer one.
    struct Done {
        ManualScheduler& scheduler;
        ~Done() {
            std::lock_guard lock(scheduler.mutex_);
            scheduler.advancing_ = false;
        }
    } done{*this};

    const SteadyTime target = saturatingAdd(clock_.monotonicNow(), step);
    while (true) {
        std::shared_ptr<ScheduledCallback> callback;
        SteadyTime due;
        {
            std::lock_guard lock(mutex_);
            // Re-read every round: a callback may have scheduled an earlier timer.
            const auto first = timers_.begin();
            if (first == timers_.end() || first->first.first > target) {
                break;
            }
            due = first->first.first;
            callback = std::move(first->second);
            timers_.erase(first);
        }
        const SteadyTime now = clock_.monotonicNow();
        // The due time may already be past if the clock was moved directly, and the clock refuses
        // a negative step.
        if (due > now) {
            clock_.advance(due - now);
        }
        callback->fire();
    }
    const SteadyTime now = clock_.monotonicNow();
    if (target > now) {
        clock_.advance(target - now);
    }
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    // Cancelled timers stay in the map until an advance reaches them, so its size would count too
    // many.
    return static_cast<std::size_t>(std::count_if(
        timers_.begin(), timers_.end(), [](const auto& timer) { return timer.second->isPending(); }));
}

}  // namespace platform
