#pragma once

#include <exception>
#include <optional>
#include <string>

namespace velmar {

// This Mac as it registers itself with the account; the speech-token request carries the
// same record. `id` is a lower-case UUID kept per user, `name` the host name (or "Mac"),
// `appVersion` the short version string (or "dev").
struct DeviceRegistration {
    std::string id;
    std::string name;
    std::string appVersion;

    bool operator==(const DeviceRegistration&) const = default;
};

// The account is now used on another device, so this Mac was signed out there. Callers tell
// it apart from DeviceIDConflict by type; both have a fixed description and no fields.
class DeviceDisplaced : public std::exception {
public:
    static const std::string& description();
    std::optional<std::string> errorDescription() const { return description(); }
    const char* what() const noexcept override;
    bool operator==(const DeviceDisplaced&) const { return true; }
};

// This Mac's identifier is already registered to another account.
class DeviceIDConflict : public std::exception {
public:
    static const std::string& description();
    std::optional<std::string> errorDescription() const { return description(); }
    const char* what() const noexcept override;
    bool operator==(const DeviceIDConflict&) const { return true; }
};

}  // namespace velmar
