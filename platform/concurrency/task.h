#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/concurrency/scheduler.h"

namespace platform {

// How a task ended: its value, or the exception that left its body.
template <class T>
class TaskResult {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    static TaskResult success(Value value) { return TaskResult(std::move(value)); }
    static TaskResult failure(std::exception_ptr error) { return TaskResult(std::move(error)); }

    bool hasValue() const { return std::holds_alternative<Value>(state_); }
    // Empty when the task returned normally.
    std::exception_ptr error() const {
        const auto* error = std::get_if<std::exception_ptr>(&state_);
        return error ? *error : nullptr;
    }
    // The value, or the exception rethrown.
    T get() && {
        if (auto* error = std::get_if<std::exception_ptr>(&state_)) {
            std::rethrow_exception(*error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(std::get<Value>(state_));
        }
    }

private:
    explicit TaskResult(Value value) : state_(std::move(value)) {}
    explicit TaskResult(std::exception_ptr error) : state_(std::move(error)) {}
    std::variant<Value, std::exception_ptr> state_;
};

template <class T = void>
class Task;

namespace task_detail {

template <class T>
struct Promise;

// Holds what the body produced until someone takes it.
template <class T>
struct ResultSlot {
    std::optional<T> value;
    template <class U>
    void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    TaskResult<T> take(std::exception_ptr error) {
        return error ? TaskResult<T>::failure(std::move(error)) : TaskResult<T>::success(std::move(*value));
    }
};

template <>
struct ResultSlot<void> {
    void return_void() {}
    TaskResult<void> take(std::exception_ptr error) {
        return error ? TaskResult<void>::failure(std::move(error)) : TaskResult<void>::success({});
    }
};

template <class T>
struct Promise : ResultSlot<T> {
    std::coroutine_handle<> continuation;
    std::function<void(TaskResult<T>)> done;
    std::exception_ptr error;

    Task<T> get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            Promise& promise = self.promise();
            if (promise.continuation) {
                return promise.continuation;
            }
            if (promise.done) {
                // Taken out of the frame first: the callback may destroy the task.
                auto done = std::move(promise.done);
                auto result = promise.take(std::move(promise.error));
                done(std::move(result));
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

}  // namespace task_detail

// A coroutine that runs on whatever thread resumes it: it starts when the caller starts it (or a
// parent task awaits it) and goes on from each awaited event. Owning and move-only: destroying an
// unfinished task destroys its frame, which cancels the pause it waits in, so it never resumes
// later. Destroy it only on the thread that resumes it (in the application, the main thread).
template <class T>
class Task {
public:
    using promise_type = task_detail::Promise<T>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // Runs the body up to its first wait; `done` gets the result when the body ends (at once when
    // it never waits). `done` must not throw; it may destroy this task.
    void start(std::function<void(TaskResult<T>)> done) {
        if (!handle_ || started_) {
            throw std::logic_error("Task::start on a task that is empty or already started");
        }
        started_ = true;
        handle_.promise().done = std::move(done);
        handle_.resume();
    }

    bool isDone() const { return handle_ && handle_.done(); }

    // Awaited by a parent task: runs the body and resumes the parent with its value or exception.
    auto operator co_await() && noexcept {
        struct Awaiter {
            std::coroutine_handle<promise_type> child;
            bool await_ready() const noexcept { return !child || child.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
                child.promise().continuation = parent;
                return child;
            }
            T await_resume() {
                if (!child) {
                    throw std::logic_error("awaiting an empty task");
                }
                auto& promise = child.promise();
                return promise.take(std::move(promise.error)).get();
            }
        };
        started_ = true;
        return Awaiter{handle_};
    }

private:
    friend struct task_detail::Promise<T>;
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

    void reset() {
        if (handle_) {
            std::exchange(handle_, {}).destroy();
        }
    }

    std::coroutine_handle<promise_type> handle_;
    bool started_ = false;
};

template <class T>
Task<T> task_detail::Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise>::from_promise(*this));
}

// `co_await pause(scheduler, duration)`: suspends the task and resumes it from the scheduler's
// callback once the duration has passed (zero or less: at the scheduler's next turn), on the
// scheduler's thread. Not interrupted by cancellation. When the waiting task is destroyed first,
// the timer is cancelled and nothing resumes; nor does it when the `owner` given (the object whose
// members the task uses) is gone by then.
class PauseAwaiter {
public:
    PauseAwaiter(Scheduler& scheduler, std::chrono::nanoseconds duration)
        : scheduler_(scheduler), duration_(duration) {}
    PauseAwaiter(Scheduler& scheduler, std::chrono::nanoseconds duration, std::weak_ptr<const void> owner)
        : scheduler_(scheduler), duration_(duration), owner_(std::move(owner)), guarded_(true) {}
    PauseAwaiter(const PauseAwaiter&) = delete;
    PauseAwaiter& operator=(const PauseAwaiter&) = delete;
    ~PauseAwaiter() {
        if (waiter_) {
            waiter_->handle.store(nullptr);
            timer_.cancel();
        }
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        waiter_ = std::make_shared<Waiter>();
        waiter_->handle.store(handle.address());
        timer_ = scheduler_.schedule(duration_, [waiter = waiter_, owner = owner_, guarded = guarded_] {
            if (guarded && owner.expired()) {
                return;
            }
            if (void* address = waiter->handle.exchange(nullptr)) {
                std::coroutine_handle<>::from_address(address).resume();
            }
        });
    }
    void await_resume() const noexcept {}

private:
    // Shared with the timer, so that a frame destroyed before the timer fires is not resumed.
    struct Waiter {
        std::atomic<void*> handle{nullptr};
    };

    Scheduler& scheduler_;
    std::chrono::nanoseconds duration_;
    std::weak_ptr<const void> owner_;
    bool guarded_ = false;
    std::shared_ptr<Waiter> waiter_;
    TimerHandle timer_;
};

inline PauseAwaiter pause(Scheduler& scheduler, std::chrono::nanoseconds duration) {
    return PauseAwaiter(scheduler, duration);
}
inline PauseAwaiter pause(Scheduler& scheduler, std::chrono::nanoseconds duration, std::weak_ptr<const void> owner) {
    return PauseAwaiter(scheduler, duration, std::move(owner));
}

}  // namespace platform
