#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Runs `command` through the shell and returns everything it printed on standard output; none
// when it could not start or exited with a failure. Tests use it for reference values from tools
// that know nothing of this code (sha256sum, git, python3).
std::optional<std::string> commandOutput(const std::string& command);

// The first word (up to a blank or line end) of what `command` printed; empty when it failed.
std::string firstWordOf(const std::string& command);

}  // namespace testsupport
