#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/daemon_service.h"

namespace platform {

// Daemons in memory. A name not in `statuses` is notFound. Registering records the name; with
// `registerFailure` set it throws that text and leaves the status `statusAfterFailure` (unchanged
// when none), otherwise the status becomes enabled.
class FakeDaemonService final : public DaemonService {
public:
    DaemonServiceStatus status(std::string_view plistName) override {
        const auto found = statuses.find(std::string(plistName));
        return found == statuses.end() ? DaemonServiceStatus::notFound : found->second;
    }

    void registerService(std::string_view plistName) override {
        registered.emplace_back(plistName);
        if (registerFailure) {
            if (statusAfterFailure) statuses[std::string(plistName)] = *statusAfterFailure;
            throw DaemonServiceError(*registerFailure);
        }
        statuses[std::string(plistName)] = DaemonServiceStatus::enabled;
    }

    std::map<std::string, DaemonServiceStatus> statuses;
    std::optional<std::string> registerFailure;
    std::optional<DaemonServiceStatus> statusAfterFailure;
    std::vector<std::string> registered;
};

}  // namespace platform
