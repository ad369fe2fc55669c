#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/task.h"

namespace velmar {

// Threads for the blocking calls that main-thread tasks wait on (provider calls, stream reads).
// Joined when the set goes: every call must end once its stop token is requested.
class WorkerSet {
public:
    WorkerSet() = default;
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    void spawn(std::function<void()> work);
    // Threads started and not yet joined.
    std::size_t liveCount();

private:
    struct Worker {
        std::atomic<bool> done{false};
        std::thread thread;
    };
    void reapLocked();

    std::mutex mutex_;
    std::list<std::unique_ptr<Worker>> workers_;
};

// `auto wait = offload(queue, workers, call); co_await wait;`: runs `call(stop)` on a worker thread and resumes the
// waiting task on the main queue with its value or its exception. A task destroyed while it waits
// requests the stop and is never resumed. Await it as a named local: this compiler destroys the
// temporaries of a co_await expression that suspends twice.
template <class T>
class OffloadAwaiter {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    OffloadAwaiter(platform::MainQueue& mainQueue, WorkerSet& workers, std::function<T(std::stop_token)> call)
        : mainQueue_(mainQueue), workers_(workers), call_(std::move(call)) {}
    OffloadAwaiter(const OffloadAwaiter&) = delete;
    OffloadAwaiter& operator=(const OffloadAwaiter&) = delete;
    ~OffloadAwaiter() {
        if (state_) {
            state_->handle.store(nullptr);
            state_->stop.request_stop();
        }
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        state_ = std::make_shared<State>();
        state_->handle.store(handle.address());
        workers_.spawn([state = state_, call = std::move(call_), &queue = mainQueue_] {
            try {
                if constexpr (std::is_void_v<T>) {
                    call(state->stop.get_token());
                    state->value.emplace();
                } else {
                    state->value.emplace(call(state->stop.get_token()));
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            queue.post([state] {
                if (void* address = state->handle.exchange(nullptr)) {
                    std::coroutine_handle<>::from_address(address).resume();
                }
            });
        });
    }
    T await_resume() {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state_->value);
        }
    }

private:
    struct State {
        std::atomic<void*> handle{nullptr};
        std::stop_source stop;
        std::optional<Value> value;
        std::exception_ptr error;
    };

    platform::MainQueue& mainQueue_;
    WorkerSet& workers_;
    std::function<T(std::stop_token)> call_;
    std::shared_ptr<State> state_;
};

template <class F>
auto offload(platform::MainQueue& mainQueue, WorkerSet& workers, F call) {
    using T = std::invoke_result_t<F&, std::stop_token>;
    return OffloadAwaiter<T>(mainQueue, workers, std::function<T(std::stop_token)>(std::move(call)));
}

// The main thread's tasks of one owner. A started task runs until its body ends; its handle can
// cancel it: the stop token is requested at once and the frame, with every wait it is in, is
// destroyed on a later turn of the main queue (never under the body's own feet, which may be the
// caller). Bodies check their token after every wait. Destroying the owner destroys every frame.
class MainTasks {
public:
    class Handle;
    using Body = std::function<platform::Task<void>(std::stop_token)>;

    explicit MainTasks(platform::MainQueue& mainQueue) : mainQueue_(mainQueue) {}
    ~MainTasks();
    MainTasks(const MainTasks&) = delete;
    MainTasks& operator=(const MainTasks&) = delete;

    // Starts the body at once (it runs up to its first wait within this call).
    Handle start(Body body);
    // Tasks started and not yet ended or destroyed.
    std::size_t liveCount() const { return live_.size(); }

private:
    struct Entry {
        std::stop_source stop;
        std::optional<platform::Task<void>> task;
        bool ended = false;
    };
    void release(const std::shared_ptr<Entry>& entry);

    platform::MainQueue& mainQueue_;
    std::list<std::shared_ptr<Entry>> live_;
    // Frames cancelled and waiting for their destruction turn; held weakly by the posted work.
    std::shared_ptr<std::list<std::shared_ptr<Entry>>> graveyard_ =
        std::make_shared<std::list<std::shared_ptr<Entry>>>();
    friend class Handle;
};

class MainTasks::Handle {
public:
    Handle() = default;
    // Ends the task (see MainTasks); does nothing for an empty handle or an ended task.
    void cancel();
    bool isRunning() const;
    bool isCancelled() const;
    // True for a handle that never held a task (or was reset to none), whether or not a task it
    // held has ended since.
    bool isEmpty() const { return owner_ == nullptr; }

private:
    friend class MainTasks;
    Handle(MainTasks* owner, std::weak_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
    MainTasks* owner_ = nullptr;
    std::weak_ptr<Entry> entry_;
};

}  // namespace velmar
