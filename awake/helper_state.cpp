/*
 * Keeps who switched sleep off and for how long, and takes or releases the inhibitor lock to
 * match. Requests, an expired limit and a lost connection all enter State under its mutex and end
 * in SleepSwitch::set, which has no lock of its own.
 */
#include "awake/helper_state.h"

#include <chrono>
#include <cmath>

namespace velmar::awake {

namespace {

// Far beyond any keep-awake time, and well inside what the steady clock can add.
constexpr double longestLimitSeconds = 100.0 * 365 * 24 * 3600;

}  // namespace

std::optional<std::string> SleepSwitch::set(bool disabled) {
    if (!disabled) {
        lock_.release();
        return std::nullopt;
    }
    if (lock_.held()) return std::nullopt;
    // If inhibit throws, lock_ is not assigned, so the next request tries again.
    try {
        lock_ = inhibitor_.inhibit(what, who, why, mode);
    } catch (const platform::InhibitError& error) {
        return std::string("logind: ") + error.what();
    }
    return std::nullopt;
}

std::shared_ptr<State> State::make(SleepSwitch& sleepSwitch, platform::Scheduler& scheduler) {
    // The constructor is private, out of make_shared's reach. The object must belong to a
    // shared_ptr, or weak_from_this gives the timer nothing to lock.
    return std::shared_ptr<State>(new State(sleepSwitch, scheduler));
}

State::~State() {
    std::lock_guard lock(mutex_);
    cancelDeadline();
}

// The caller holds mutex_. The generation rises even when no timer is armed.
void State::cancelDeadline() {
    if (deadline_) deadline_->cancel();
    deadline_.reset();
    ++deadlineGeneration_;
}

std::optional<std::string> State::setSleepDisabled(bool disabled, ConnectionId owner, double maxSeconds) {
    std::lock_guard lock(mutex_);
    cancelDeadline();
    if (!disabled) {
        owner_.reset();
    } else {
        owner_ = owner;
        if (maxSeconds > 0) {  // false for NaN
            // The cap also takes in infinity: 3153600000 seconds are about 3.2e18 nanoseconds,
            // below the int64 limit of about 9.2e18.
            const double seconds = std::fmin(maxSeconds, longestLimitSeconds);
            const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
            // The weak pointer keeps a pending timer from prolonging the State's life.
            deadline_ = scheduler_.schedule(delay, [weak = weak_from_this(), generation = deadlineGeneration_] {
                if (auto self = weak.lock()) self->deadlineFired(generation);
            });
        }
    }
    // The owner and the limit stay as set even when the switch fails, so a later limit,
    // disconnect or "on" still switches sleep on.
    return sleepSwitch_.set(disabled);
}

void State::deadlineFired(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    // Example: a timer armed at generation 1 waits for the mutex while a new request raises it to
    // 2; it then returns here.
    if (generation != deadlineGeneration_ || !deadline_) return;
    owner_.reset();
    deadline_.reset();
    ++deadlineGeneration_;
    sleepSwitch_.set(false);
}

void State::connectionLost(ConnectionId connection) {
    std::lock_guard lock(mutex_);
    if (!owner_ || *owner_ != connection) return;
    owner_.reset();
    cancelDeadline();
    sleepSwitch_.set(false);
}

std::optional<State::ConnectionId> State::owner() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

bool State::deadlinePending() const {
    std::lock_guard lock(mutex_);
    return deadline_.has_value();
}

}  // namespace velmar::awake
