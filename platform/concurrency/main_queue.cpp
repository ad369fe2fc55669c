/*
 * Keeps posted work in a first-in, first-out queue under a mutex and runs it on the thread that
 * calls drain.
 */
#include "platform/concurrency/main_queue.h"

#include <utility>

namespace platform {

void ManualMainQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
}

std::size_t ManualMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) return ran;
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Runs with the mutex released, so the work may call post itself; this loop then runs what
        // it added.
        next();
        ++ran;
    }
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return work_.size();
}

}  // namespace platform
