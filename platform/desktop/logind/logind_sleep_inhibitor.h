#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/sleep_inhibitor.h"

namespace platform {

class DBusBusClient;

// Sleep inhibitors of systemd-logind (org.freedesktop.login1.Manager.Inhibit): a lock is the file
// descriptor logind hands out, and closing it ends the lock. Calls block for a bounded time.
class LogindSleepInhibitor final : public SleepInhibitor {
public:
    // `busAddress`: the bus logind is on; none means the system bus.
    explicit LogindSleepInhibitor(std::optional<std::string> busAddress = std::nullopt);
    ~LogindSleepInhibitor() override;
    LogindSleepInhibitor(const LogindSleepInhibitor&) = delete;
    LogindSleepInhibitor& operator=(const LogindSleepInhibitor&) = delete;

    // Throws InhibitError with logind's own message, or the bus's when logind cannot be reached.
    InhibitorLock inhibit(std::string_view what, std::string_view who, std::string_view why,
                          std::string_view mode) override;

private:
    std::unique_ptr<DBusBusClient> bus_;
};

// The user of the session that is active on seat0 (the console user), from logind on the bus at
// `busAddress` (none: the system bus). None when there is no such session or logind cannot tell.
std::optional<uid_t> logindConsoleUser(const std::optional<std::string>& busAddress = std::nullopt);

}  // namespace platform
