/*
 * Captures what a shell command prints through a pipe, and cuts the first word from that capture.
 */
#include "tests/support/command_output.h"

#include <cstdio>

namespace testsupport {

std::optional<std::string> commandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

std::string firstWordOf(const std::string& command) {
    const std::optional<std::string> output = commandOutput(command);
    if (!output) return {};
    // Without a blank or line end the whole output is kept; "ab12  file" gives "ab12".
    return output->substr(0, output->find_first_of(" \n"));
}

}  // namespace testsupport
