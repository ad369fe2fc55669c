#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class DBusBusClient;

// A notification shown to the user at once, with the default sound.
struct UserNotificationRequest {
    // Delivering again under the same identifier replaces what was shown under it.
    std::string identifier;
    std::string title;
    std::string body;

    bool operator==(const UserNotificationRequest&) const = default;
};

// A notification that could not be delivered; what() says why.
class UserNotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's notification center. Both calls block, for no longer than a short time-out, and
// may be made from any thread.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    // Asks to show alerts with sounds; true when they may be shown. May throw
    // UserNotificationError when the request cannot be made, which callers take as refused.
    virtual bool requestAuthorization() = 0;
    // Shows the notification now. Throws UserNotificationError.
    virtual void add(const UserNotificationRequest& request) = 0;
};

// The desktop's notification server (org.freedesktop.Notifications on the session bus, or on the
// bus at `busAddress`). A reachable server counts as authorisation: the desktop asks the user
// for no other consent.
class FreedesktopNotificationCenter final : public UserNotificationCenter {
public:
    static constexpr std::chrono::milliseconds callTimeout{5000};
    // The name the server shows as the sender.
    static constexpr std::string_view applicationName = "Velmar";
    // The freedesktop sound theme's name for an incoming message.
    static constexpr std::string_view soundName = "message-new-instant";

    explicit FreedesktopNotificationCenter(std::optional<std::string> busAddress = std::nullopt);
    ~FreedesktopNotificationCenter() override;

    bool requestAuthorization() override;
    void add(const UserNotificationRequest& request) override;

private:
    std::unique_ptr<DBusBusClient> bus_;
    std::mutex mutex_;
    // The server's id of what was shown under each identifier, for replacing it.
    std::map<std::string, std::uint32_t> shown_;
};

}  // namespace platform
