#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/controller/context_engine.h"
#include "platform/concurrency/main_queue.h"

namespace velmar {

// `auto asking = AccessibilityQuestion<T>(queue, context, question); T answer = co_await asking;`:
// asks `question` through the context's `perform` (off the main thread on the desktop, where an
// application that does not answer holds the asker up to the messaging time-out) and resumes the
// waiting task on the main queue with its answer or its exception; the main thread goes on with
// other work meanwhile. Questions are answered in the order asked and their answers posted in
// that order, so the main thread applies them in the order of the events that asked.
//
// The question runs on another thread: it captures values (and the context), never the
// controller, and reads neither the workspace nor the window list. A task destroyed while it
// waits is never resumed; its question is skipped when it has not started yet.
template <class T>
class AccessibilityQuestion {
public:
    AccessibilityQuestion(platform::MainQueue& mainQueue, ContextCapturing& context, std::function<T()> question)
        : mainQueue_(mainQueue), context_(context), question_(std::move(question)) {}
    AccessibilityQuestion(const AccessibilityQuestion&) = delete;
    AccessibilityQuestion& operator=(const AccessibilityQuestion&) = delete;
    ~AccessibilityQuestion() {
        if (state_) {
            state_->handle.store(nullptr);
        }
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        state_ = std::make_shared<State>();
        state_->handle.store(handle.address());
        context_.perform([state = state_, question = std::move(question_), &queue = mainQueue_] {
            if (!state->handle.load()) {
                return;
            }
            try {
                state->value.emplace(question());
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
        return std::move(*state_->value);
    }

private:
    struct State {
        std::atomic<void*> handle{nullptr};
        std::optional<T> value;
        std::exception_ptr error;
    };

    platform::MainQueue& mainQueue_;
    ContextCapturing& context_;
    std::function<T()> question_;
    std::shared_ptr<State> state_;
};

}  // namespace velmar
