#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/concurrency/main_queue.h"

namespace velmar {

// One outcome that any number of main-thread tasks wait for: a renewal or a sync pass that later
// callers join instead of starting another. Each waiter resumes on a later turn of the main queue
// once the outcome is settled (the first settlement counts); a waiting frame destroyed first is
// skipped. Main thread only.
template <class T = void>
class SharedOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    explicit SharedOutcome(platform::MainQueue& queue) : queue_(queue) {}
    SharedOutcome(const SharedOutcome&) = delete;
    SharedOutcome& operator=(const SharedOutcome&) = delete;

    bool isSettled() const { return outcome_.has_value(); }

    void succeed(Value value = {}) { settle(std::move(value)); }
    void fail(std::exception_ptr error) { settle(std::move(error)); }

    // `SharedOutcome<T>::Wait wait(outcome); co_await wait;` gives the value or rethrows the failure.
    class Wait {
    public:
        explicit Wait(SharedOutcome& outcome) : outcome_(outcome) {}
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        ~Wait() {
            if (handle_) handle_->store(nullptr);
        }
        bool await_ready() const noexcept { return outcome_.isSettled(); }
        void await_suspend(std::coroutine_handle<> handle) {
            handle_ = std::make_shared<std::atomic<void*>>(handle.address());
            outcome_.waiters_.push_back(handle_);
        }
        T await_resume() {
            if (const auto* error = std::get_if<std::exception_ptr>(&*outcome_.outcome_)) std::rethrow_exception(*error);
            if constexpr (!std::is_void_v<T>) return std::get<Value>(*outcome_.outcome_);
        }

    private:
        SharedOutcome& outcome_;
        std::shared_ptr<std::atomic<void*>> handle_;
    };

private:
    void settle(std::variant<Value, std::exception_ptr> outcome) {
        if (outcome_) return;
        outcome_ = std::move(outcome);
        for (auto& waiter : std::exchange(waiters_, {})) {
            queue_.post([waiter] {
                if (void* address = waiter->exchange(nullptr)) std::coroutine_handle<>::from_address(address).resume();
            });
        }
    }

    platform::MainQueue& queue_;
    std::optional<std::variant<Value, std::exception_ptr>> outcome_;
    std::vector<std::shared_ptr<std::atomic<void*>>> waiters_;
};

}  // namespace velmar
