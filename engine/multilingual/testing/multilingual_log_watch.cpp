/*
 * Collects what one log category writes, by two routes: records from the capture sink give the
 * levels, and console lines redirected into a pipe give the texts. The constructor changes
 * process-wide logging settings and the destructor puts them back, so watches have to be nested,
 * not interleaved.
 */
#include "engine/multilingual/testing/multilingual_log_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace coravox::multilingualmanagertest {

namespace {

constexpr std::string_view kCategory = "NemotronMultilingualStreaming";

}  // namespace

MultilingualLogWatch::MultilingualLogWatch() : savedConfiguration_(AppLogger::configuration()) {
    if (pipe(pipe_) != 0) throw std::runtime_error("no pipe for the console lines");
    // The write end stays open, so a blocking read on an empty pipe would wait for ever; now it
    // fails at once and ends the drain.
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    AppLogger::setMinimumLevel(AppLogger::Level::debug);
    AppLogger::setMirrorsToConsole(true);
    previousDescriptor_ = LogConsole::setOutputDescriptor(pipe_[1]);
}

MultilingualLogWatch::~MultilingualLogWatch() {
    // Output leaves the pipe before its ends are closed, so no line goes to a closed descriptor.
    LogConsole::setOutputDescriptor(previousDescriptor_);
    AppLogger::setMinimumLevel(savedConfiguration_.minimumLevel);
    AppLogger::setMirrorsToConsole(savedConfiguration_.mirrorsToConsole);
    close(pipe_[0]);
    close(pipe_[1]);
}

std::vector<platform::LogLevel> MultilingualLogWatch::levels() const {
    std::vector<platform::LogLevel> levels;
    for (const platform::LogRecord& record : capture_.records()) {
        if (record.category == kCategory) levels.push_back(record.level);
    }
    return levels;
}

std::vector<MultilingualLogWatch::ConsoleLine> MultilingualLogWatch::takeConsoleLines() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));

    // "[HH:mm:ss.SSS] [LEVEL] [Coravox.<category>] message"
    const std::string tag = "] [Coravox." + std::string(kCategory) + "] ";
    std::vector<ConsoleLine> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        // The first "] [" ends the time stamp. For "[time] [WARN] [Coravox..." the level starts
        // three characters later and runs up to the tag.
        const std::size_t levelStart = line.find("] [");
        const std::size_t tagStart = line.find(tag);
        if (levelStart == std::string::npos || tagStart == std::string::npos) continue;
        lines.push_back(
            ConsoleLine{line.substr(levelStart + 3, tagStart - levelStart - 3), line.substr(tagStart + tag.size())});
    }
    return lines;
}

}  // namespace coravox::multilingualmanagertest
