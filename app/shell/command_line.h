#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmar {

// What the command line asks of Tavrin, read before anything needs a display.
struct CommandLineRequest {
    enum class Kind { run, help, version, invalid };
    Kind kind = Kind::run;
    // For `invalid`: what was wrong, for standard error.
    std::string problem;
    // The X display named with Qt's "-display", which Qt then opens instead of $DISPLAY.
    std::optional<std::string> display;
};

// The arguments after the program name: "--help"/"-h", "--version", the start modes
// "--workspace-preview" and "--login-item", links of our scheme, and Qt's own options (with their
// values), which are left to Qt. Anything else is invalid.
CommandLineRequest readCommandLine(const std::vector<std::string>& arguments);

// The short usage "--help" prints.
std::string commandLineUsage();
// The line "--version" prints.
std::string versionLine();

// Why Tavrin cannot run here, for standard error: `display` (from "-display"), else $DISPLAY,
// names no X11 display, or one that does not answer. Empty when the display opens.
std::string x11DisplayProblem(const std::optional<std::string>& display = std::nullopt);

}  // namespace velmar
