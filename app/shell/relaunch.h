#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace velmar {

// Waits while the process $1 lives, then runs the program $0 again. The path and the pid reach
// the script only as arguments, so no character of the path is ever read as shell text.
inline constexpr std::string_view kRelaunchScript =
    "while kill -0 $1 2>/dev/null; do sleep 0.2; done; exec \"$0\"";

struct RelaunchRequest {
    std::filesystem::path executable;
    pid_t waitFor = 0;
    std::filesystem::path shell = "/bin/sh";
};

struct RelaunchOutcome {
    // The waiting shell, which becomes the new program.
    pid_t child = -1;
    // "Restart se nezdařil: " and the reason, for the menu's error line.
    std::optional<std::string> error;
};

// Starts the waiting shell in a session of its own. Ending this process (the controller's
// termination, then quitting) is the caller's part.
RelaunchOutcome relaunchApplication(const RelaunchRequest& request);

// The running program, restarted once this process has exited.
RelaunchOutcome relaunchApplication();

}  // namespace velmar
