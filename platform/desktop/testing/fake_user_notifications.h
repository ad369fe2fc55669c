#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/user_notifications.h"

namespace platform {

// Grants or refuses as told and keeps what it was asked to show. Thread-safe: callers run on
// worker threads.
class FakeUserNotificationCenter final : public UserNotificationCenter {
public:
    bool requestAuthorization() override {
        std::lock_guard lock(mutex_);
        ++authorizationRequests_;
        if (authorizationFails_) throw UserNotificationError("authorization request failed");
        return granted_;
    }

    void add(const UserNotificationRequest& request) override {
        std::function<void(const UserNotificationRequest&)> observer;
        {
            std::lock_guard lock(mutex_);
            if (failing_.count(request.identifier)) throw UserNotificationError("not delivered");
            delivered_.push_back(request);
            observer = onAdd_;
        }
        if (observer) observer(request);
    }

    void setGranted(bool granted) {
        std::lock_guard lock(mutex_);
        granted_ = granted;
    }
    // The request itself fails, as a center that cannot be asked would.
    void setAuthorizationFails(bool fails) {
        std::lock_guard lock(mutex_);
        authorizationFails_ = fails;
    }
    // Deliveries under this identifier fail.
    void failDelivery(const std::string& identifier) {
        std::lock_guard lock(mutex_);
        failing_.insert(identifier);
    }
    // Called after each delivery, on the caller's thread.
    void setOnAdd(std::function<void(const UserNotificationRequest&)> onAdd) {
        std::lock_guard lock(mutex_);
        onAdd_ = std::move(onAdd);
    }

    std::vector<UserNotificationRequest> delivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }
    int authorizationRequests() const {
        std::lock_guard lock(mutex_);
        return authorizationRequests_;
    }

private:
    mutable std::mutex mutex_;
    bool granted_ = true;
    bool authorizationFails_ = false;
    std::set<std::string> failing_;
    std::function<void(const UserNotificationRequest&)> onAdd_;
    std::vector<UserNotificationRequest> delivered_;
    int authorizationRequests_ = 0;
};

}  // namespace platform
