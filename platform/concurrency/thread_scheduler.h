#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/concurrency/scheduler.h"
#include "platform/concurrency/wait.h"

namespace platform {

// Real timers on one worker thread of its own, measured on the steady clock. Callbacks run on that
// thread one after another, so a slow callback delays the next; they must not throw. Destruction
// waits for a running callback to return and drops the rest; none runs afterwards. A callback
// must not destroy its scheduler.
class ThreadScheduler final : public Scheduler {
public:
    ThreadScheduler();
    ~ThreadScheduler() override;
    ThreadScheduler(const ThreadScheduler&) = delete;
    ThreadScheduler& operator=(const ThreadScheduler&) = delete;

    TimerHandle schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;

private:
    void runTimers(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    // Keyed by due time, then by a sequence number so that equal times keep scheduling order.
    std::map<std::pair<SteadyTime, std::uint64_t>, std::shared_ptr<ScheduledCallback>> timers_;
    std::uint64_t nextSequence_ = 0;
    std::jthread worker_;  // last: started after, and joined before, the members above go away
};

}  // namespace platform
