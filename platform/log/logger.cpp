#include "platform/log/logger.h"

#include <chrono>

#include "platform/log/log_format.h"
#include "platform/log/log_sink.h"

namespace platform {

void Logger::logArgs(LogLevel level, std::string_view format, std::span<const LogArg> args) const noexcept {
    if (!isEnabled(level)) return;
    try {
        LogRecord record{subsystem_, category_, level, formatLogMessage(format, args),
                         std::chrono::system_clock::now()};
        emitLogRecord(record);
    } catch (...) {
        // Out of memory while formatting: the message is dropped, the caller goes on.
    }
}

}  // namespace platform
