#include "platform/concurrency/wait.h"

#include <mutex>

namespace platform {

void sleepUntil(SteadyTime deadline, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // Nothing ever makes the predicate true: only the deadline or the stop ends the wait.
    waitUntil(wakeUp, lock, stop, deadline, [] { return false; });
}

}  // namespace platform
