#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "platform/concurrency/wait.h"

namespace velmar {

// One send at a time on a connection (audio and the end of stream come from different threads),
// with a wait for the turn that ends on the caller's stop: a cancelled caller never hangs behind
// a slow send.
class SendTurns {
public:
    // Holds the turn for one scope.
    class Turn {
    public:
        Turn(SendTurns& turns, const std::stop_token& stop) : turns_(turns) {
            std::unique_lock lock(turns_.mutex_);
            platform::waitUntil(turns_.free_, lock, stop, std::nullopt, [this] { return !turns_.taken_; });
            turns_.taken_ = true;
        }
        ~Turn() {
            {
                std::lock_guard lock(turns_.mutex_);
                turns_.taken_ = false;
            }
            turns_.free_.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        SendTurns& turns_;
    };

private:
    std::mutex mutex_;
    std::condition_variable_any free_;
    bool taken_ = false;
};

}  // namespace velmar
