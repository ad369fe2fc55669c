#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/log/log_arg.h"
#include "platform/log/log_level.h"

namespace platform {

// A handle on the log for one subsystem (a reverse-domain identifier) and one
// category (a component such as "sync" or "hotkey"). Cheap to copy; safe to use
// from any thread.
//
//     Logger log("com.example.app", "account");
//     log.error("session refresh failed: %{public}s", error.what());
//
// Formats follow formatLogMessage(). Below the process-wide minimum level
// nothing is formatted or emitted. Logging never throws.
class Logger {
public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(LogLevel level) const { return isLogLevelEnabled(level); }

    template <class... Args>
    void log(LogLevel level, std::string_view format, const Args&... args) const {
        if (!isEnabled(level)) return;
        if constexpr (sizeof...(Args) == 0) {
            logArgs(level, format, {});
        } else {
            const LogArg packed[] = {LogArg{args}...};
            logArgs(level, format, packed);
        }
    }

    template <class... Args>
    void debug(std::string_view format, const Args&... args) const {
        log(LogLevel::debug, format, args...);
    }
    template <class... Args>
    void info(std::string_view format, const Args&... args) const {
        log(LogLevel::info, format, args...);
    }
    template <class... Args>
    void notice(std::string_view format, const Args&... args) const {
        log(LogLevel::notice, format, args...);
    }
    template <class... Args>
    void warning(std::string_view format, const Args&... args) const {
        log(LogLevel::warning, format, args...);
    }
    template <class... Args>
    void error(std::string_view format, const Args&... args) const {
        log(LogLevel::error, format, args...);
    }
    template <class... Args>
    void fault(std::string_view format, const Args&... args) const {
        log(LogLevel::fault, format, args...);
    }

    // The non-template path, for callers that gather their arguments themselves.
    void logArgs(LogLevel level, std::string_view format, std::span<const LogArg> args) const noexcept;

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace platform
