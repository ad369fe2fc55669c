#pragma once

#include <string_view>

namespace platform {

// Severity of a log message, lowest first.
enum class LogLevel { debug, info, notice, warning, error, fault };

// "debug", "info", "notice", "warning", "error" or "fault".
std::string_view logLevelName(LogLevel level);

// Process-wide lowest level that is formatted and emitted; debug until changed.
// Safe to read and set from any thread; a new value holds for the next call.
LogLevel minimumLogLevel();
void setMinimumLogLevel(LogLevel level);
bool isLogLevelEnabled(LogLevel level);

// Sets the minimum level for a scope and restores the previous one after it.
class ScopedMinimumLogLevel {
public:
    explicit ScopedMinimumLogLevel(LogLevel level);
    ~ScopedMinimumLogLevel();
    ScopedMinimumLogLevel(const ScopedMinimumLogLevel&) = delete;
    ScopedMinimumLogLevel& operator=(const ScopedMinimumLogLevel&) = delete;

private:
    LogLevel previous_;
};

}  // namespace platform
