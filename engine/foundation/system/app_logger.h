#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/log/logger.h"

namespace coravox {

// The engine's logger: one per component, tagged with the component's
// category. One process-wide configuration decides the lowest level written at
// all and whether warnings and worse are also copied to standard error, so a
// host can silence the engine or make it talkative without touching any
// component. Cheap to copy; never fails its caller.
class AppLogger {
public:
    enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

    struct Configuration {
        Level minimumLevel = Level::debug;
        bool mirrorsToConsole = true;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // The subsystem is `defaultSubsystem()` at this moment.
    explicit AppLogger(std::string category);
    AppLogger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void debug(std::string_view message) const { log(Level::debug, message); }
    void info(std::string_view message) const { log(Level::info, message); }
    void notice(std::string_view message) const { log(Level::notice, message); }
    void warning(std::string_view message) const { log(Level::warning, message); }
    void error(std::string_view message) const { log(Level::error, message); }
    void fault(std::string_view message) const { log(Level::fault, message); }

    // Process-wide settings; a change holds at once for every logger.
    static Level minimumLevel();
    static void setMinimumLevel(Level level);
    static bool mirrorsToConsole();
    static void setMirrorsToConsole(bool mirrors);
    static Configuration configuration();

    // "com.quarnel" until changed; read only when a logger is made from a
    // category alone.
    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);

    // The common path of the six level operations.
    void log(Level level, std::string_view message) const;

private:
    void mirrorToConsole(Level level, std::string_view message) const;

    platform::Logger osLogger_;
    std::string subsystem_;
    std::string category_;
};

// For tests: sees the text of every message that a logger of the category (of any, without one)
// writes while the tap lives (the level test passed), unredacted, where the unified log shows
// "<private>". Nothing leaves the process. Taps may nest; each sees every line.
class ScopedAppLogTap {
public:
    struct Line {
        AppLogger::Level level;
        std::string message;
        friend bool operator==(const Line&, const Line&) = default;
    };

    explicit ScopedAppLogTap(std::optional<std::string> category = std::nullopt);
    ~ScopedAppLogTap();
    ScopedAppLogTap(const ScopedAppLogTap&) = delete;
    ScopedAppLogTap& operator=(const ScopedAppLogTap&) = delete;

    std::vector<Line> lines() const;
    // The messages of one level, in order.
    std::vector<std::string> messages(AppLogger::Level level) const;
    void clear();

private:
    friend class AppLogger;
    void record(AppLogger::Level level, std::string_view category, std::string_view message);

    const std::optional<std::string> category_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// A level from its raw value 0 to 5; none otherwise.
std::optional<AppLogger::Level> appLoggerLevelFromRaw(int raw);
int rawValue(AppLogger::Level level);
// "DEBUG", "INFO", "NOTICE", "WARN", "ERROR" or "FAULT".
std::string_view consoleName(AppLogger::Level level);
// The unified-log level a message of this level is written with: a warning is
// written as an error.
platform::LogLevel unifiedLogLevel(AppLogger::Level level);

// Writes the console copies of warnings and worse, one line per message, each
// in one write, on the calling thread.
struct LogConsole {
    // "[HH:mm:ss.SSS] [WARN] [Coravox.ASR] message\n" in local time. The
    // subsystem never appears.
    static std::string formatLine(AppLogger::Level level, std::string_view category, std::string_view message,
                                  std::chrono::system_clock::time_point time);
    // Formats with the console clock's wall time and writes to the console
    // descriptor; a failed write is reported on standard output.
    static void writeImmediately(AppLogger::Level level, std::string_view category, std::string_view message);

    // Where the lines go (standard error unless replaced) and which clock
    // stamps them (the system clock unless replaced; null restores it).
    // Return the previous setting.
    static int setOutputDescriptor(int fd);
    static const platform::Clock* setClock(const platform::Clock* clock);
};

}  // namespace coravox
