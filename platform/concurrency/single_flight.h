#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/one_shot.h"

namespace platform {

// One piece of work in flight at a time. The first caller runs the work on its own thread; a
// caller that arrives while it runs waits for that run and shares its outcome (a copy of the
// value, or the same exception) instead of starting another. Once a run has ended, the next
// call starts afresh: nothing is remembered, a failure included.
//
// A waiter's stop token ends only its own wait (CancellationError); the run goes on for the
// others. A run that ends in CancellationError means its starter gave up, not that the work
// failed, so its waiters do not inherit it: they go round again and one of them starts anew.
template <class T = void>
class SingleFlight {
public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    // `work` is called with no arguments and returns T. A caller whose stop was requested
    // before it arrived neither starts nor joins a run.
    template <class Work>
    T run(Work&& work, const std::stop_token& stop = {}) {
        for (;;) {
            throwIfCancelled(stop);
            std::shared_ptr<Flight> flight;
            bool leads = false;
            {
                std::lock_guard lock(mutex_);
                if (!current_) {
                    current_ = std::make_shared<Flight>();
                    leads = true;
                } else {
                    ++waiting_;
                }
                flight = current_;
            }
            if (leads) {
                return lead(*flight, work);
            }
            try {
                if constexpr (std::is_void_v<T>) {
                    flight->outcome.wait(stop);
                    leave();
                    return;
                } else {
                    T value = flight->outcome.wait(stop);
                    leave();
                    return value;
                }
            } catch (const CancellationError&) {
                leave();
                if (stop.stop_requested()) {
                    throw;
                }
                // The starter gave up; try again.
            } catch (...) {
                leave();
                throw;
            }
        }
    }

    // Whether a run is going on now.
    bool running() const {
        std::lock_guard lock(mutex_);
        return current_ != nullptr;
    }

    // How many callers are waiting for a run's outcome now (not counting the one running it).
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    struct Flight {
        OneShot<T> outcome;
    };

    template <class Work>
    T lead(Flight& flight, Work& work) {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                end();
                flight.outcome.resolve();
                return;
            } else {
                T value = work();
                end();
                flight.outcome.resolve(value);
                return value;
            }
        } catch (...) {
            end();
            flight.outcome.reject(std::current_exception());
            throw;
        }
    }

    // Cleared before the outcome is published, so that a caller woken by it, or one arriving
    // after, starts a new run rather than joining the finished one.
    void end() {
        std::lock_guard lock(mutex_);
        current_.reset();
    }

    void leave() {
        std::lock_guard lock(mutex_);
        --waiting_;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<Flight> current_;
    std::size_t waiting_ = 0;
};

}  // namespace platform
