#pragma once

#include <string>
#include <vector>

namespace velmar {

// What the command line asks of Tavrin, read before anything needs a display.
struct CommandLineRequest {
    enum class Kind { run, help, version, invalid };
    Kind kind = Kind::run;
    // For `invalid`: what was wrong, for standard error.
    std::string problem;
};

// The arguments after the program name: "--help"/"-h", "--version", the start modes
// "--workspace-preview" and "--login-item", and links of our scheme. Anything else is invalid.
CommandLineRequest readCommandLine(const std::vector<std::string>& arguments);

// The short usage "--help" prints.
std::string commandLineUsage();
// The line "--version" prints.
std::string versionLine();

// Why Tavrin cannot run here, for standard error: $DISPLAY names no X11 display, or one that
// does not answer. Empty when the display opens.
std::string x11DisplayProblem();

}  // namespace velmar
