#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop/workspace.h"

namespace platform {

// A workspace in memory: the applications the test lists, one of them frontmost.
class FakeWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> running;
    // The pid of the frontmost application among `running`; none when nothing is frontmost.
    std::optional<std::int32_t> frontmostPID;
    std::int32_t ownPID = 4000;
    // How often runningApplication was asked.
    int lookups = 0;

    // Adds (or replaces) a running application and returns its pid.
    std::int32_t launch(RunningApplication app) {
        terminate(app.processIdentifier);
        running.push_back(app);
        return app.processIdentifier;
    }
    // Launches and brings to the front.
    std::int32_t activate(RunningApplication app) { return *(frontmostPID = launch(std::move(app))); }
    // Removes the application from the list.
    void terminate(std::int32_t pid) {
        std::erase_if(running, [&](const RunningApplication& app) { return app.processIdentifier == pid; });
    }
    // Keeps it listed with the terminated flag, as an application that is shutting down.
    void markTerminated(std::int32_t pid) {
        for (auto& app : running) {
            if (app.processIdentifier == pid) app.terminated = true;
        }
    }

    std::optional<RunningApplication> frontmostApplication() override {
        if (!frontmostPID) return std::nullopt;
        return find(*frontmostPID);
    }
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override {
        ++lookups;
        return find(pid);
    }
    std::vector<RunningApplication> runningApplications() override { return running; }
    std::int32_t currentProcessIdentifier() override { return ownPID; }

private:
    std::optional<RunningApplication> find(std::int32_t pid) const {
        auto it = std::find_if(running.begin(), running.end(),
                               [&](const RunningApplication& app) { return app.processIdentifier == pid; });
        if (it == running.end()) return std::nullopt;
        return *it;
    }
};

}  // namespace platform
