#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/desktop/daemon_service.h"

namespace platform {

class DBusBusClient;

// Daemons as systemd units, through the manager on the system bus (or the bus at `busAddress`):
// "<label>.plist" stands for the socket unit "<label>.socket" that starts the daemon on demand.
// Registering enables and starts the unit without interactive authorization, so it never waits
// on a password dialog; when that is refused, the unit stays disabled and its status reads
// requiresApproval until an administrator enables it. Thread-safe.
class SystemdDaemonService final : public DaemonService {
public:
    static constexpr std::chrono::milliseconds callTimeout{5000};

    explicit SystemdDaemonService(std::optional<std::string> busAddress = std::nullopt);
    ~SystemdDaemonService() override;

    // "<label>.socket" for "<label>.plist"; none for any other name.
    static std::optional<std::string> unitName(std::string_view plistName);

    DaemonServiceStatus status(std::string_view plistName) override;
    void registerService(std::string_view plistName) override;

private:
    std::unique_ptr<DBusBusClient> bus_;
    std::mutex mutex_;
    // Units whose registration was refused for want of authorization.
    std::set<std::string> refused_;
};

}  // namespace platform
