#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/concurrency/wait.h"

namespace platform {

// A promise settled exactly once, with a value or an exception; the first settlement wins and
// later ones are ignored. Any number of threads may wait for it; each gets a copy of the value
// (or the exception rethrown). T may be void. Share it by reference or shared_ptr.
template <class T>
class OneShot {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    OneShot() = default;
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // Each returns true when this call settled the promise, false when it was settled before.
    bool resolve(Value value)
        requires(!std::is_void_v<T>)
    {
        return settle(std::move(value), nullptr);
    }

    bool resolve()
        requires std::is_void_v<T>
    {
        return settle(Value{}, nullptr);
    }

    bool reject(std::exception_ptr error) {
        if (!error) {
            throw std::invalid_argument("OneShot::reject needs an exception");
        }
        return settle(std::nullopt, std::move(error));
    }

    bool isResolved() const {
        std::lock_guard lock(mutex_);
        return settled_;
    }

    // Waits until settled, then returns the value or rethrows the exception. A stop request
    // throws CancellationError.
    T wait(const std::stop_token& stop = {}) const {
        std::unique_lock lock(mutex_);
        platform::waitUntil(settledChanged_, lock, stop, std::nullopt, [this] { return settled_; });
        return resultLocked();
    }

    // Waits until settled (true; wait() then returns at once) or the deadline passes (false).
    // A stop request throws CancellationError.
    bool waitUntil(const std::stop_token& stop, SteadyTime deadline) const {
        std::unique_lock lock(mutex_);
        return platform::waitUntil(settledChanged_, lock, stop, deadline,
                                   [this] { return settled_; });
    }

private:
    bool settle(std::optional<Value> value, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (settled_) {
                return false;
            }
            value_ = std::move(value);
            error_ = std::move(error);
            settled_ = true;
        }
        settledChanged_.notify_all();
        return true;
    }

    T resultLocked() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
        if constexpr (!std::is_void_v<T>) {
            return *value_;
        }
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable_any settledChanged_;
    bool settled_ = false;
    std::optional<Value> value_;
    std::exception_ptr error_;
};

}  // namespace platform
