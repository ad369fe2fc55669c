#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// A held lock that keeps the system from sleeping; the lock ends when it is released or
// destroyed. Move-only.
class InhibitorLock {
public:
    InhibitorLock() = default;
    explicit InhibitorLock(std::function<void()> release) : release_(std::move(release)) {}
    InhibitorLock(InhibitorLock&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
    InhibitorLock& operator=(InhibitorLock&& other) noexcept {
        if (this != &other) {
            release();
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    InhibitorLock(const InhibitorLock&) = delete;
    InhibitorLock& operator=(const InhibitorLock&) = delete;
    ~InhibitorLock() { release(); }

    bool held() const { return static_cast<bool>(release_); }

    // Idempotent.
    void release() {
        if (auto release = std::exchange(release_, nullptr)) {
            release();
        }
    }

private:
    std::function<void()> release_;
};

// Why a lock could not be taken, in the words of the service that refused it.
class InhibitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's sleep inhibitors (systemd-logind's Inhibit on Linux).
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // Takes a lock: `what` is a colon-separated list such as "sleep:idle", `who` and `why` are
    // shown to the user by the system, `mode` is "block" or "delay". Throws InhibitError.
    virtual InhibitorLock inhibit(std::string_view what, std::string_view who, std::string_view why,
                                  std::string_view mode) = 0;
};

}  // namespace platform
