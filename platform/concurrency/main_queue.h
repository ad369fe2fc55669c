#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

// The main thread's queue: work posted from any thread runs there later, in the order posted.
// The application's queue is Qt's event loop; tests drain a ManualMainQueue by hand.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

// Holds posted work until the test runs it, on the test's thread.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;

    // Runs everything posted so far and everything that posts while draining; returns how many
    // ran.
    std::size_t drain();
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

}  // namespace platform
