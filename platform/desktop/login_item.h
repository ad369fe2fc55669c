#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// The argument the login item starts the program with, so that it can tell such a launch apart.
inline constexpr std::string_view loginItemArgument = "--login-item";

// The states of the application's main login item.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// A failure to change the login item; what() is an English description for the user.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts the application when the user logs in.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Both throw LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// The login item as an XDG autostart entry, <config home>/autostart/<appId>.desktop, that starts
// the program with loginItemArgument. Without `configHome` the folder is $XDG_CONFIG_HOME when
// absolute, else ~/.config, looked up at each call. A hand-edited entry with Hidden=true or
// X-GNOME-Autostart-enabled=false is not enabled; an entry that cannot be read or is no desktop
// entry counts as notFound. Linux has no approval step, so requiresApproval never comes from here.
class XdgAutostartLoginItem : public LoginItemService {
public:
    XdgAutostartLoginItem(std::string appId, std::filesystem::path execPath, std::string name,
                          std::optional<std::filesystem::path> configHome = std::nullopt);

    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

    // Where the entry lives; no value when no config folder is known.
    std::optional<std::filesystem::path> entryPath() const;
    // The content registerItem() writes. Throws LoginItemError for a path or name that a
    // desktop entry cannot hold (line breaks, control characters).
    std::string entryContent() const;

private:
    std::string appId_;
    std::filesystem::path execPath_;
    std::string name_;
    std::optional<std::filesystem::path> configHome_;
};

// A login item held in memory, for tests of its users.
class InMemoryLoginItem : public LoginItemService {
public:
    explicit InMemoryLoginItem(LoginItemStatus initial = LoginItemStatus::notRegistered)
        : status_(initial) {}

    LoginItemStatus status() const override { return status_; }
    void registerItem() override;
    void unregisterItem() override;

    void setStatus(LoginItemStatus status) { status_ = status; }
    // While set, registerItem() and unregisterItem() throw LoginItemError with this text and
    // leave the status as it was.
    void setFailure(std::optional<std::string> message) { failure_ = std::move(message); }
    int registerCalls() const { return registerCalls_; }
    int unregisterCalls() const { return unregisterCalls_; }

private:
    LoginItemStatus status_;
    std::optional<std::string> failure_;
    int registerCalls_ = 0;
    int unregisterCalls_ = 0;
};

}  // namespace platform
