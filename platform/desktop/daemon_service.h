#pragma once

#include <stdexcept>
#include <string_view>

namespace platform {

enum class DaemonServiceStatus { notRegistered, enabled, requiresApproval, notFound };

// Why a daemon could not be registered; what() is the description for the user's language.
class DaemonServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    const char* localizedDescription() const noexcept { return what(); }
};

// The system's privileged daemons that an application ships, each known by the name of its
// service description ("<label>.plist").
class DaemonService {
public:
    virtual ~DaemonService() = default;

    virtual DaemonServiceStatus status(std::string_view plistName) = 0;
    // Enables the daemon and starts it. Throws DaemonServiceError.
    virtual void registerService(std::string_view plistName) = 0;
};

}  // namespace platform
