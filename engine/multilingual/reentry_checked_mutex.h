#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace coravox {

// A mutex that knows the thread holding it. Locking it again from that thread, which a plain
// mutex would wait on for ever, throws std::logic_error with the given text and leaves the lock
// with its holder. Meets the standard Lockable-without-try requirements of std::lock_guard.
class ReentryCheckedMutex {
public:
    explicit ReentryCheckedMutex(const char* reentryMessage) : reentryMessage_(reentryMessage) {}
    ReentryCheckedMutex(const ReentryCheckedMutex&) = delete;
    ReentryCheckedMutex& operator=(const ReentryCheckedMutex&) = delete;

    void lock();
    void unlock();

private:
    const char* reentryMessage_;
    std::mutex mutex_;
    std::atomic<std::thread::id> holder_{};
};

}  // namespace coravox
