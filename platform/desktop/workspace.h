#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A running application as the workspace reports it.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    // The application's identity for profiles and style rules; absent when it has none.
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    bool terminated = false;
    // The other names its window goes by (an application id, the window's class and instance),
    // which a style rule may name as well; none repeats the identity.
    std::vector<std::string> otherIdentifiers{};
};

// The desktop's applications: which one is frontmost (owns the active window), which are running.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The running application with this process identifier; absent when there is none.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;
    // Every running application that has a window, in a stable order.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // This process's own identifier.
    virtual std::int32_t currentProcessIdentifier() = 0;
};

}  // namespace platform
