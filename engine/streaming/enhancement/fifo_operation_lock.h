#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>

namespace coravox {

// Admits one operation at a time and the others strictly in arrival order. A release hands the
// lock straight to the oldest waiter, so the lock never looks free in between and a newcomer
// cannot overtake anyone already queued. A waiter whose stop is requested leaves the queue with
// platform::CancellationError.
class FifoOperationLock {
public:
    FifoOperationLock() = default;
    FifoOperationLock(const FifoOperationLock&) = delete;
    FifoOperationLock& operator=(const FifoOperationLock&) = delete;

    // Takes the lock, queueing behind earlier callers when it is held. CancellationError when a
    // stop is already requested (nothing taken) or arrives while queued (the waiter is removed).
    // A stop that arrives just as the lock is handed over loses: the caller holds the lock and
    // must release it.
    void acquire(std::stop_token stop = {});
    // Passes the lock to the oldest waiter, or frees it when none waits.
    void release();

    // Callers queued behind the holder.
    std::size_t waitingCount() const;
    bool isHeld() const;

    // Holds the lock for its lifetime; releases exactly once, and never when acquire threw.
    class Guard {
    public:
        Guard(FifoOperationLock& lock, std::stop_token stop) : lock_(lock) { lock_.acquire(std::move(stop)); }
        ~Guard() { lock_.release(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        FifoOperationLock& lock_;
    };

private:
    struct Waiter {
        bool granted = false;
    };

    mutable std::mutex mutex_;
    std::condition_variable_any handedOver_;
    bool inProgress_ = false;
    // Oldest first; each lives on its waiting caller's stack until that caller returns.
    std::deque<Waiter*> waiters_;
};

}  // namespace coravox
