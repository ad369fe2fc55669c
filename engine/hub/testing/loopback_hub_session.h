#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/environment.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "tests/support/loopback_model_hub.h"

namespace coravox::hubtest {

// A model hub at 127.0.0.1 that the registry points at while the session lives. Transfers made
// with `context` never sleep between retries and see an empty environment (no offline switch, no
// token), so a loader test depends on nothing of the machine it runs on.
class LoopbackHubSession {
public:
    LoopbackHubSession() {
        ModelRegistry::setBaseURL(hub.baseURL());
        context.sleep = &sleep;
        context.environment = fixedEnvironment({});
    }
    ~LoopbackHubSession() { ModelRegistry::setBaseURL(std::nullopt); }

    // The repository paths of the file requests at `revision`, in arrival order.
    std::vector<std::string> fetchedPaths(std::string_view revision = "main") const {
        std::vector<std::string> paths;
        const std::string marker = "/resolve/" + std::string(revision) + "/";
        for (const auto& request : hub.fileRequests()) {
            const std::size_t at = request.target.find(marker);
            if (at != std::string::npos) paths.push_back(request.target.substr(at + marker.size()));
        }
        return paths;
    }
    LoopbackHubSession(const LoopbackHubSession&) = delete;
    LoopbackHubSession& operator=(const LoopbackHubSession&) = delete;

    testsupport::LoopbackModelHub hub;
    ModelHub::Sleep sleep = [](std::chrono::nanoseconds, const std::stop_token&) {};
    ModelHub::TransferContext context;
};

}  // namespace coravox::hubtest
