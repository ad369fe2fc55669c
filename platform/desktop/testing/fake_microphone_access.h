#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/desktop/microphone_access.h"

namespace platform {

// A microphone permission whose status the test sets and whose requests the test answers, from
// any thread.
class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    explicit FakeMicrophoneAccess(MicrophoneAuthorization status = MicrophoneAuthorization::notDetermined)
        : status_(status) {}

    MicrophoneAuthorization status() override {
        std::lock_guard lock(mutex_);
        ++statusReads_;
        return status_;
    }

    void requestAccess(std::function<void(bool granted)> completion) override {
        std::lock_guard lock(mutex_);
        ++requestCount_;
        pending_.push_back(std::move(completion));
    }

    void setStatus(MicrophoneAuthorization status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }

    // Answers the oldest open request on the calling thread: the status becomes authorized or
    // denied, then the request's completion runs. Throws std::logic_error when none is open.
    void answer(bool granted) {
        std::function<void(bool)> completion;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) throw std::logic_error("no microphone request to answer");
            completion = std::move(pending_.front());
            pending_.erase(pending_.begin());
            status_ = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        }
        completion(granted);
    }

    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requestCount_;
    }
    std::size_t pendingRequests() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    std::size_t statusReads() const {
        std::lock_guard lock(mutex_);
        return statusReads_;
    }

private:
    mutable std::mutex mutex_;
    MicrophoneAuthorization status_;
    std::vector<std::function<void(bool)>> pending_;
    std::size_t requestCount_ = 0;
    std::size_t statusReads_ = 0;
};

}  // namespace platform
