#include "engine/streaming/enhancement/fifo_operation_lock.h"

#include <algorithm>

#include "platform/concurrency/cancellation_error.h"

namespace coravox {

void FifoOperationLock::acquire(std::stop_token stop) {
    platform::throwIfCancelled(stop);
    std::unique_lock lock(mutex_);
    if (!inProgress_) {
        inProgress_ = true;
        return;
    }
    Waiter waiter;
    waiters_.push_back(&waiter);
    // Returns at once when the stop came between the check above and here.
    handedOver_.wait(lock, stop, [&] { return waiter.granted; });
    if (waiter.granted) return;
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
    throw platform::CancellationError();
}

void FifoOperationLock::release() {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
        inProgress_ = false;
        return;
    }
    waiters_.front()->granted = true;
    waiters_.pop_front();
    // Every waiter wakes and only the one just granted leaves. Notified under the mutex: once it
    // is free the new holder may finish and its owner destroy this lock.
    handedOver_.notify_all();
}

std::size_t FifoOperationLock::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

bool FifoOperationLock::isHeld() const {
    std::lock_guard lock(mutex_);
    return inProgress_;
}

}  // namespace coravox
