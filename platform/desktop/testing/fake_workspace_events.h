#pragma once

#include <optional>
#include <string>

#include "platform/desktop/workspace_events.h"

namespace platform {

// Workspace notifications the test sends; they arrive at once on the caller's thread.
class FakeWorkspaceEvents final : public WorkspaceEvents {
public:
    int starts = 0;

    void start() override { ++starts; }
    void launch(std::optional<std::string> bundleIdentifier) {
        if (onApplicationLaunched) onApplicationLaunched(std::move(bundleIdentifier));
    }
    void sleep() {
        if (onWillSleep) onWillSleep();
    }
    void resignSession() {
        if (onSessionResignActive) onSessionResignActive();
    }
};

}  // namespace platform
