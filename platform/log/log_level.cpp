/*
 * Maps levels to names and keeps one process-wide threshold in an atomic, which the scope class
 * saves, overwrites and restores.
 */
#include "platform/log/log_level.h"

#include <atomic>

namespace platform {

namespace {

// Relaxed access is enough because no other data is published through this value.
std::atomic<LogLevel> gMinimumLevel{LogLevel::debug};

}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "unknown";
}

LogLevel minimumLogLevel() {
    return gMinimumLevel.load(std::memory_order_relaxed);
}

void setMinimumLogLevel(LogLevel level) {
    gMinimumLevel.store(level, std::memory_order_relaxed);
}

bool isLogLevelEnabled(LogLevel level) {
    // Relies on the enumerators being declared from lowest to highest: at warning, notice is off
    // and error on.
    return level >= minimumLogLevel();
}

ScopedMinimumLogLevel::ScopedMinimumLogLevel(LogLevel level) : previous_(minimumLogLevel()) {
    setMinimumLogLevel(level);
}

ScopedMinimumLogLevel::~ScopedMinimumLogLevel() {
    setMinimumLogLevel(previous_);
}

}  // namespace platform
