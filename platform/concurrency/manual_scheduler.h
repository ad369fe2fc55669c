#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/scheduler.h"
#include "platform/concurrency/wait.h"

namespace platform {

// Timers for tests: nothing fires until the test calls advance(), on the test's own thread.
// Delays are measured on the monotonic reading of the given clock, which must outlive this.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(ManualClock& clock);
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    TimerHandle schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;

    // Moves the clock forward by `step` (zero runs what is due now). Every callback falling due on
    // the way runs in order of due time, ties in scheduling order, with the clock set to its due
    // time; timers scheduled by those callbacks run too when they fall due within the step.
    // A nested or concurrent advance throws std::logic_error; a callback's exception passes
    // through, leaving the clock at that callback's due time.
    void advance(std::chrono::nanoseconds step);

    // Timers neither cancelled nor run yet.
    std::size_t pendingCount() const;

private:
    ManualClock& clock_;
    mutable std::mutex mutex_;
    std::map<std::pair<SteadyTime, std::uint64_t>, std::shared_ptr<ScheduledCallback>> timers_;
    std::uint64_t nextSequence_ = 0;
    bool advancing_ = false;
};

}  // namespace platform
