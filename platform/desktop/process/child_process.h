#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Runs `arguments[0]` (looked up on $PATH when it has no "/") with the rest as its arguments,
// never through a shell, and waits until it ends. Its standard output goes to the descriptor
// `output` when one is given. Its exit status; none when it could not be started or did not exit
// normally (killed by a signal). Blocks: call it off the main thread.
std::optional<int> runToExit(const std::vector<std::string>& arguments, std::optional<int> output = std::nullopt);

// Starts the program as runToExit does but does not wait; a thread of its own collects its exit.
// False when it could not be started.
bool startDetached(const std::vector<std::string>& arguments);

}  // namespace platform
