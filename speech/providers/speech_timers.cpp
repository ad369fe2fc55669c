/*
 * Supplies one process-wide timer thread and a blocking wait built on any scheduler, in which a
 * timer callback releases the waiting thread.
 */
#include "speech/providers/speech_timers.h"

#include "platform/concurrency/one_shot.h"
#include "platform/concurrency/thread_scheduler.h"

namespace velmar {

std::shared_ptr<platform::Scheduler> speechTimers() {
    static const std::shared_ptr<platform::Scheduler> timers = std::make_shared<platform::ThreadScheduler>();
    return timers;
}

void sleepOn(platform::Scheduler& timers, std::chrono::nanoseconds delay, std::stop_token stop) {
    auto elapsed = std::make_shared<platform::OneShot<void>>();
    // The callback shares ownership of elapsed, so it stays valid even if the wait has already
    // been abandoned.
    platform::TimerHandle timer = timers.schedule(delay, [elapsed] { elapsed->resolve(); });
    try {
        elapsed->wait(stop);
    } catch (...) {
        timer.cancel();
        throw;
    }
}

}  // namespace velmar
