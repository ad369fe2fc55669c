#pragma once

#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "platform/log/capture_log_sink.h"

namespace coravox::multilingualmanagertest {

// What the multilingual manager's logger writes while the watch lives. The unified log keeps
// dynamic texts private, so its records show the level of every line; the console copies of
// warnings and errors carry their texts. Restores the process-wide logging settings afterwards.
class MultilingualLogWatch {
public:
    struct ConsoleLine {
        std::string level;  // "WARN", "ERROR"
        std::string message;

        friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
    };

    MultilingualLogWatch();
    ~MultilingualLogWatch();
    MultilingualLogWatch(const MultilingualLogWatch&) = delete;
    MultilingualLogWatch& operator=(const MultilingualLogWatch&) = delete;

    // Levels of the "NemotronMultilingualStreaming" records so far, in order.
    std::vector<platform::LogLevel> levels() const;
    // The console lines of that category written since the last call.
    std::vector<ConsoleLine> takeConsoleLines();

private:
    platform::ScopedLogCapture capture_;
    AppLogger::Configuration savedConfiguration_;
    int pipe_[2] = {-1, -1};
    int previousDescriptor_ = -1;
};

}  // namespace coravox::multilingualmanagertest
