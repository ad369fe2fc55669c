#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/log_level.h"

namespace platform {

// One finished log message.
struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::info;
    std::string message;
    std::chrono::system_clock::time_point time;
};

// Receives every emitted record. Called from any thread, possibly at once from
// several; never while the registry's lock is held.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

using LogSinkList = std::vector<std::shared_ptr<LogSink>>;

// The journal when its socket is reachable, standard error otherwise.
LogSinkList defaultLogSinks();

// The process-wide sinks; the defaults until replaced.
LogSinkList logSinks();
void setLogSinks(LogSinkList sinks);

// Hands a record to every current sink. A sink that throws is skipped.
void emitLogRecord(const LogRecord& record) noexcept;

}  // namespace platform
