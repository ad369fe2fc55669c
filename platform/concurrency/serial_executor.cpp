#include "platform/concurrency/serial_executor.h"

namespace platform {

SerialExecutor::SerialExecutor() : worker_([this](std::stop_token stop) { runJobs(stop); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    worker_.request_stop();
    worker_.join();
    // The worker is gone, so nothing else touches the queue now.
    for (auto& job : jobs_) {
        job->cancel();
    }
}

bool SerialExecutor::isCurrent() const {
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialExecutor::enqueue(std::unique_ptr<Job> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        job->cancel();
        return;
    }
    jobs_.push_back(std::move(job));
    lock.unlock();
    jobAdded_.notify_one();
}

void SerialExecutor::runJobs(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        jobAdded_.wait(lock, stop, [this] { return !jobs_.empty(); });
        if (stop.stop_requested()) {
            return;
        }
        std::unique_ptr<Job> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job->run();
        // Destroyed outside the lock: the job's captures may run code of their own.
        job.reset();
        lock.lock();
    }
}

}  // namespace platform
