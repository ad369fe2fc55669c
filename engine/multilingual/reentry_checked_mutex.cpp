#include "engine/multilingual/reentry_checked_mutex.h"

#include <stdexcept>

namespace coravox {

void ReentryCheckedMutex::lock() {
    // Only this thread can have stored its own id, so a relaxed read cannot see it by mistake.
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        throw std::logic_error(reentryMessage_);
    }
    mutex_.lock();
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void ReentryCheckedMutex::unlock() {
    holder_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
}

}  // namespace coravox
