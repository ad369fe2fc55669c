/*
 * Filters log lines by a process-wide minimum level and passes them to test taps, the unified log
 * and, from warning upwards, the console. AppLogger::log reads the shared settings once, records
 * the line in each registered ScopedAppLogTap, then writes to the system logger and last to
 * LogConsole. Settings, default subsystem and tap list each have their own mutex, while the
 * console's descriptor and clock are atomics that can be swapped while other threads log.
 */
#include "engine/foundation/system/app_logger.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

#include <algorithm>

namespace coravox {

namespace {

struct SharedConfiguration {
    std::mutex lock;
    AppLogger::Configuration value;
};

// A function-local static is built on first use, and thread-safely, so a logger used during
// another unit's static initialisation still finds it ready.
SharedConfiguration& shared() {
    static SharedConfiguration instance;
    return instance;
}

struct SubsystemStorage {
    std::mutex lock;
    std::string value = "com.quarnel";
};

SubsystemStorage& subsystemStorage() {
    static SubsystemStorage instance;
    return instance;
}

// The live taps; the count lets a line skip the lock when no test listens.
struct TapRegistry {
    // Guards `taps` and is also held while a line is delivered, which keeps a tap alive until its
    // record call returns.
    std::mutex lock;
    std::vector<ScopedAppLogTap*> taps;
    // Mirrors taps.size() and is stored only with the lock held.
    std::atomic<std::size_t> count{0};
};

TapRegistry& tapRegistry() {
    static TapRegistry instance;
    return instance;
}

std::atomic<int> gConsoleFd{STDERR_FILENO};
const platform::SystemClock gSystemClock{};
std::atomic<const platform::Clock*> gConsoleClock{&gSystemClock};

}  // namespace

std::optional<AppLogger::Level> appLoggerLevelFromRaw(int raw) {
    // The check comes before the cast, so a number such as 6 or -1 gives no level instead of an
    // enum value without a name.
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<AppLogger::Level>(raw);
}

int rawValue(AppLogger::Level level) { return static_cast<int>(level); }

std::string_view consoleName(AppLogger::Level level) {
    switch (level) {
    case AppLogger::Level::debug: return "DEBUG";
    case AppLogger::Level::info: return "INFO";
    case AppLogger::Level::notice: return "NOTICE";
    case AppLogger::Level::warning: return "WARN";
    case AppLogger::Level::error: return "ERROR";
    case AppLogger::Level::fault: return "FAULT";
    }
    // Reached only by a value outside the named levels, as the switch covers those.
    return "";
}

platform::LogLevel unifiedLogLevel(AppLogger::Level level) {
    switch (level) {
    case AppLogger::Level::debug: return platform::LogLevel::debug;
    case AppLogger::Level::info: return platform::LogLevel::info;
    case AppLogger::Level::notice: return platform::LogLevel::notice;
    // Warnings share the error level in the unified log; only the console and the taps still tell
    // the two apart.
    case AppLogger::Level::warning:
    case AppLogger::Level::error: return platform::LogLevel::error;
    case AppLogger::Level::fault: return platform::LogLevel::fault;
    }
    return platform::LogLevel::error;
}

// The default subsystem is copied at construction, so a later setDefaultSubsystem does not affect
// loggers that already exist.
AppLogger::AppLogger(std::string category) : AppLogger(defaultSubsystem(), std::move(category)) {}

// Members are initialised in the order the class declares them, not in the order of this list.
// osLogger_ must therefore stay declared before the two strings, which move out of the parameters
// it reads.
AppLogger::AppLogger(std::string subsystem, std::string category)
    : osLogger_(subsystem, category), subsystem_(std::move(subsystem)), category_(std::move(category)) {}

AppLogger::Level AppLogger::minimumLevel() {
    std::lock_guard guard(shared().lock);
    return shared().value.minimumLevel;
}

void AppLogger::setMinimumLevel(Level level) {
    std::lock_guard guard(shared().lock);
    shared().value.minimumLevel = level;
}

bool AppLogger::mirrorsToConsole() {
    std::lock_guard guard(shared().lock);
    return shared().value.mirrorsToConsole;
}

void AppLogger::setMirrorsToConsole(bool mirrors) {
    std::lock_guard guard(shared().lock);
    shared().value.mirrorsToConsole = mirrors;
}

// Copies all settings under a single lock, so the caller gets values that belong together, which
// separate getter calls cannot promise.
AppLogger::Configuration AppLogger::configuration() {
    std::lock_guard guard(shared().lock);
    return shared().value;
}

std::string AppLogger::defaultSubsystem() {
    std::lock_guard guard(subsystemStorage().lock);
    return subsystemStorage().value;
}

void AppLogger::setDefaultSubsystem(std::string subsystem) {
    std::lock_guard guard(subsystemStorage().lock);
    subsystemStorage().value = std::move(subsystem);
}

void AppLogger::log(Level level, std::string_view message) const {
    bool shouldLog = false;
    bool shouldMirror = false;
    {
        // Both decisions come from one locked read, and the lock is released before any output so
        // that slow writes do not block other loggers. With the minimum at debug and mirroring on,
        // an info line is logged but not mirrored, while a warning is both.
        std::lock_guard guard(shared().lock);
        shouldLog = level >= shared().value.minimumLevel;
        shouldMirror = shouldLog && shared().value.mirrorsToConsole && level >= Level::warning;
    }
    if (!shouldLog) return;
    // The acquire load pairs with the release stores in the tap's constructor and destructor.
    if (tapRegistry().count.load(std::memory_order_acquire) > 0) {
        std::lock_guard guard(tapRegistry().lock);
        // Taps run before the isEnabled test, so they also see lines that the unified log drops.
        // The lock order is registry first, then the tap's own mutex; taking them the other way
        // round could deadlock.
        for (ScopedAppLogTap* tap : tapRegistry().taps) tap->record(level, category_, message);
    }
    const platform::LogLevel unified = unifiedLogLevel(level);
    // One "%s" argument at the default privacy, as the unified log takes a
    // dynamic string that is not marked public.
    if (osLogger_.isEnabled(unified)) osLogger_.log(unified, "%s", message);
    if (shouldMirror) mirrorToConsole(level, message);
}

ScopedAppLogTap::ScopedAppLogTap(std::optional<std::string> category) : category_(std::move(category)) {
    std::lock_guard guard(tapRegistry().lock);
    // The registry keeps the bare address, so the tap must stay where it was constructed until its
    // destructor removes it.
    tapRegistry().taps.push_back(this);
    tapRegistry().count.store(tapRegistry().taps.size(), std::memory_order_release);
}

ScopedAppLogTap::~ScopedAppLogTap() {
    // Waiting for this lock lets a delivery in progress finish; once the entry is erased no logger
    // can reach the tap.
    std::lock_guard guard(tapRegistry().lock);
    auto& taps = tapRegistry().taps;
    taps.erase(std::remove(taps.begin(), taps.end(), this), taps.end());
    tapRegistry().count.store(taps.size(), std::memory_order_release);
}

void ScopedAppLogTap::record(AppLogger::Level level, std::string_view category, std::string_view message) {
    // A tap without a category takes every line; otherwise the match must be exact.
    if (category_ && *category_ != category) return;
    std::lock_guard guard(mutex_);
    lines_.push_back({level, std::string(message)});
}

std::vector<ScopedAppLogTap::Line> ScopedAppLogTap::lines() const {
    // Returns a copy, so the caller can go through it while other threads keep recording.
    std::lock_guard guard(mutex_);
    return lines_;
}

std::vector<std::string> ScopedAppLogTap::messages(AppLogger::Level level) const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> texts;
    for (const Line& line : lines_) {
        if (line.level == level) texts.push_back(line.message);
    }
    return texts;
}

void ScopedAppLogTap::clear() {
    std::lock_guard guard(mutex_);
    lines_.clear();
}

void AppLogger::mirrorToConsole(Level level, std::string_view message) const {
    LogConsole::writeImmediately(level, category_, message);
}

std::string LogConsole::formatLine(AppLogger::Level level, std::string_view category, std::string_view message,
                                   std::chrono::system_clock::time_point time) {
    // Rounding down, not towards zero, keeps the milliseconds within 0 to 999 even for times
    // before the epoch.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time - seconds).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    // localtime_r fills a struct of the caller's, where localtime would share one static result
    // between threads.
    localtime_r(&t, &local);
    // A stamp such as 09:05:07.042 takes 12 characters and the terminating null, so 16 bytes are
    // enough.
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    std::string line;
    // The 40 covers the fixed parts: brackets, spaces, prefix and newline, the 12-character stamp
    // and a level name of up to 6 come to 36.
    line.reserve(message.size() + category.size() + 40);
    line += "[";
    line += stamp;
    line += "] [";
    line += consoleName(level);
    line += "] [Coravox.";
    line += category;
    line += "] ";
    line += message;
    line += "\n";
    return line;
}

void LogConsole::writeImmediately(AppLogger::Level level, std::string_view category, std::string_view message) {
    // The line is built whole and passed to write in one call, without a stdio buffer in which it
    // could linger.
    const std::string line = formatLine(level, category, message, gConsoleClock.load()->wallNow());
    const int fd = gConsoleFd.load();
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        const std::string report = std::string("Failed to write to stderr: ") + std::strerror(errno) + "\n";
        // The report goes to stdout because the console descriptor has just failed; the flush
        // pushes it out at once.
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
    }
}

// Returns the previous descriptor so that a caller can put it back; neither one is closed here.
int LogConsole::setOutputDescriptor(int fd) { return gConsoleFd.exchange(fd); }

const platform::Clock* LogConsole::setClock(const platform::Clock* clock) {
    // Null selects the system clock again, so writeImmediately never meets a null pointer. The
    // clock is not owned and must outlive its use here.
    return gConsoleClock.exchange(clock ? clock : &gSystemClock);
}

}  // namespace coravox
