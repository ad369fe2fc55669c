#include "platform/desktop/testing/desktop_app_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

std::optional<DesktopAppProcess> DesktopAppProcess::start(const std::string& program, std::string& problem,
                                                          const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        problem = "pipe failed";
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        problem = "fork failed";
        return std::nullopt;
    }
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        // The programs must reach the X server and the accessibility bus, whatever platform
        // plugin the tests chose for themselves (the GTK program picks its backend itself).
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::execv(program.c_str(), argv.data());
        std::_Exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    DesktopAppProcess process(pid, toChild[1], fromChild[0]);
    // Generous: a sanitizer build of a Qt program on a busy machine, activating the accessibility
    // bus and its settings service on first start, has been seen to take over 10 s.
    const auto ready = process.readLine(std::chrono::seconds(30));
    if (ready != "ready") {
        problem = program + " did not start (" + (ready ? *ready : std::string("no answer")) + ")";
        return std::nullopt;
    }
    return process;
}

DesktopAppProcess::DesktopAppProcess(DesktopAppProcess&& other) noexcept
    : pid_(other.pid_), input_(other.input_), output_(other.output_), pending_(std::move(other.pending_)) {
    other.pid_ = -1;
    other.input_ = -1;
    other.output_ = -1;
}

DesktopAppProcess::~DesktopAppProcess() { kill(); }

std::string DesktopAppProcess::command(std::string_view line) {
    std::string text(line);
    text += '\n';
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
        if (n <= 0) return {};
        written += size_t(n);
    }
    return readLine(replyDeadline).value_or("");
}

std::optional<std::string> DesktopAppProcess::readLine(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd descriptor{output_, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, size_t(got));
    }
}

void DesktopAppProcess::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void DesktopAppProcess::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void DesktopAppProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    input_ = output_ = -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace platform
