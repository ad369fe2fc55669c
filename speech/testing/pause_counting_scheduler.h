#pragma once

// Header-only: the library glob takes every .cpp.

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/concurrency/manual_scheduler.h"

namespace velmar::speechtest {

// The manual scheduler, counting the timers of one delay asked of it (a provider's recovery
// pause), so that a test can advance past each as it comes.
class PauseCountingScheduler final : public platform::Scheduler {
public:
    PauseCountingScheduler(platform::ManualScheduler& inner, std::chrono::nanoseconds pause)
        : inner_(inner), pause_(pause) {}
    platform::TimerHandle schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override {
        // Counted once scheduled, so that a test that sees the count can advance past it.
        platform::TimerHandle handle = inner_.schedule(delay, std::move(callback));
        if (delay == pause_) ++pauses_;
        return handle;
    }
    int pauses() const { return pauses_; }

private:
    platform::ManualScheduler& inner_;
    std::chrono::nanoseconds pause_;
    std::atomic<int> pauses_{0};
};

}  // namespace velmar::speechtest
