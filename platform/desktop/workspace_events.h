#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// The desktop's notifications that the dictation controller follows: an application was
// launched, the machine is about to sleep, the user's session stopped being the active one.
class WorkspaceEvents {
public:
    virtual ~WorkspaceEvents() = default;

    // Read and called on the main queue the backend was made with; set them before `start`.
    // The launched application's identifier is absent when it has none.
    std::function<void(std::optional<std::string> bundleIdentifier)> onApplicationLaunched;
    std::function<void()> onWillSleep;
    std::function<void()> onSessionResignActive;

    // Starts listening, once; a source that cannot be reached is logged and left out.
    virtual void start() = 0;
};

}  // namespace platform
