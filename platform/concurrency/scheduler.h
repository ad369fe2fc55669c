#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// One scheduled callback, shared by the scheduler that will fire it and the handles that may
// cancel it. Whichever comes first wins: after a successful cancel the callback never starts;
// after it started, cancel has no effect (and does not wait for it).
class ScheduledCallback {
public:
    explicit ScheduledCallback(std::function<void()> callback);

    // Returns true when this call kept the callback from running.
    bool cancel();

    // Neither cancelled nor started.
    bool isPending() const;

    // For schedulers, when the callback falls due: runs it unless cancelled or already started.
    // Returns whether it ran. An exception from the callback passes through.
    bool fire();

private:
    enum class State { pending, cancelled, started };

    // Takes the callback out and moves to `next`; no value when it was no longer pending.
    std::optional<std::function<void()>> claim(State next);

    mutable std::mutex mutex_;
    State state_ = State::pending;
    std::function<void()> callback_;
};

// The caller's hold on a scheduled callback. Copyable; copies refer to the same callback.
// Dropping a handle does not cancel: owners cancel explicitly (for example in their destructor).
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<ScheduledCallback> callback);

    // Idempotent; true when this call kept the callback from running. An empty handle does nothing.
    bool cancel();

    bool isPending() const;

private:
    std::shared_ptr<ScheduledCallback> callback_;
};

// Runs callbacks after a delay. Implementations say on which thread the callbacks run.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs `callback` once `delay` has passed (zero or negative: as soon as possible). Callbacks
    // due at the same time run in the order they were scheduled.
    virtual TimerHandle schedule(std::chrono::nanoseconds delay,
                                 std::function<void()> callback) = 0;
};

}  // namespace platform
