/*
 * Holds the shared scheduler in a function-local static, which C++ initialises once even when
 * threads race.
 */
#include "speech/speech_timers.h"

#include "platform/concurrency/thread_scheduler.h"

namespace velmar {

std::shared_ptr<platform::Scheduler> speechTimers() {
    static const std::shared_ptr<platform::Scheduler> timers = std::make_shared<platform::ThreadScheduler>();
    return timers;
}

}  // namespace velmar
