/*
 * Turns a log record into one line of text, stamped with local time to the millisecond, and writes
 * it to the file descriptor with the plain write call.
 */
#include "platform/log/stderr_log_sink.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include <unistd.h>

namespace platform {

namespace {

std::string localTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto sinceEpoch = time.time_since_epoch();
    // Rounds down, not towards zero, so the remainder stays within 0 to 999 even before the epoch:
    // -1.25 s gives -2 s and 750 ms.
    auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[40];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buffer + n, sizeof buffer - n, ".%03d", static_cast<int>(millis));
    return buffer;
}

}  // namespace

void StderrLogSink::write(const LogRecord& record) {
    std::string line = localTimestamp(record.time);
    line += ' ';
    line += logLevelName(record.level);
    line += ' ';
    line += record.subsystem;
    line += '[';
    line += record.category;
    line += "] ";
    line += record.message;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    // A write may take only part of the line; the loop goes on with the rest.
    while (left > 0) {
        ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            // An interrupted call is repeated; after another error the rest of the line is dropped
            // silently.
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace platform
