#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// A program of tests/desktop_apps running in a process of its own, driven one command line at a
// time over its stdin and answering one line each on its stdout. The process is killed when this
// object goes.
class DesktopAppProcess {
public:
    static constexpr std::chrono::milliseconds replyDeadline{5000};

    // Starts `program` and waits for its "ready" line; `problem` says why when it fails.
    static std::optional<DesktopAppProcess> start(const std::string& program, std::string& problem,
                                                  const std::vector<std::string>& arguments = {});

    DesktopAppProcess(DesktopAppProcess&& other) noexcept;
    DesktopAppProcess& operator=(DesktopAppProcess&&) = delete;
    ~DesktopAppProcess();

    pid_t pid() const { return pid_; }

    // Sends one command and returns its answer; empty when none came before the deadline.
    std::string command(std::string_view line);

    // Stops and continues the process (SIGSTOP, SIGCONT), so that it answers nothing meanwhile.
    void pause();
    void resume();
    // Ends the process and waits for it.
    void kill();

private:
    DesktopAppProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
    std::optional<std::string> readLine(std::chrono::milliseconds deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

// Texts cross the command line percent-encoded (UTF-8), so spaces and newlines survive; they are
// encoded with platform/net's percentEncoded.
std::string percentDecode(std::string_view text);

}  // namespace platform
