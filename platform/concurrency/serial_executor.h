#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/concurrency/cancellation_error.h"

namespace platform {

// Runs submitted jobs one at a time, in submission order, on a thread of its own: the executor of
// an actor-style object. Destruction cancels: the job running finishes, jobs not yet started never
// run and their futures throw CancellationError, and no job runs once the destructor returns.
// A job must not wait for a later job of the same executor, nor destroy the executor.
class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `job` and returns a future of its result; an exception the job throws reaches the
    // future. Jobs submitted while the executor shuts down are cancelled at once.
    template <class F>
    auto submit(F&& job) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        auto task = std::make_unique<Task<std::decay_t<F>, Result>>(std::forward<F>(job));
        std::future<Result> future = task->promise.get_future();
        enqueue(std::move(task));
        return future;
    }

    // True when called from one of this executor's jobs.
    bool isCurrent() const;

private:
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
        virtual void cancel() = 0;
    };

    template <class F, class Result>
    struct Task final : Job {
        explicit Task(F&& f) : function(std::move(f)) {}
        explicit Task(const F& f) : function(f) {}

        void run() override {
            try {
                if constexpr (std::is_void_v<Result>) {
                    function();
                    promise.set_value();
                } else {
                    promise.set_value(function());
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        }

        void cancel() override { promise.set_exception(std::make_exception_ptr(CancellationError())); }

        F function;
        std::promise<Result> promise;
    };

    void enqueue(std::unique_ptr<Job> job);
    void runJobs(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any jobAdded_;
    std::deque<std::unique_ptr<Job>> jobs_;
    bool stopping_ = false;
    std::jthread worker_;  // last: started after, and joined before, the members above go away
};

}  // namespace platform
