#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"

namespace coravox::hubtest {

// Collects the engine's console copies of warnings and worse for its lifetime: the unified
// log hides the engine's message texts, the console shows them.
class ScopedConsoleLines {
public:
    ScopedConsoleLines() {
        saved_ = AppLogger::configuration();
        AppLogger::setMinimumLevel(AppLogger::Level::debug);
        AppLogger::setMirrorsToConsole(true);
        if (pipe(pipe_) == 0) {
            fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
            fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
            previousFd_ = LogConsole::setOutputDescriptor(pipe_[1]);
        }
    }
    ~ScopedConsoleLines() {
        LogConsole::setOutputDescriptor(previousFd_);
        close(pipe_[0]);
        close(pipe_[1]);
        AppLogger::setMinimumLevel(saved_.minimumLevel);
        AppLogger::setMirrorsToConsole(saved_.mirrorsToConsole);
    }
    ScopedConsoleLines(const ScopedConsoleLines&) = delete;
    ScopedConsoleLines& operator=(const ScopedConsoleLines&) = delete;

    // The lines written since the last call, each as "[LEVEL] [category] message" without the
    // time stamp and the line break.
    std::vector<std::string> take() {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = pending_.substr(start, end - start);
            const std::size_t stamp = line.find("] ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
        pending_.erase(0, start);
        return lines;
    }

private:
    AppLogger::Configuration saved_;
    int pipe_[2] = {-1, -1};
    int previousFd_ = 2;
    std::string pending_;
};

}  // namespace coravox::hubtest
