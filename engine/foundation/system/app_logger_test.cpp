/*
 * These tests follow a message from a logger's level call to the places it can reach: the captured
 * unified log, a pipe in place of standard error, and any live tap. The fixture sets the
 * process-wide settings to known values, points the console at its pipe and at a manual clock, and
 * puts the old settings back afterwards. A test logs, then compares the captured records and the
 * drained console lines with literal expectations. Since the settings belong to the whole process,
 * tests that change them rely on the fixture's teardown.
 */
#include "engine/foundation/system/app_logger.h"

#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/concurrency/manual_clock.h"
#include "platform/log/capture_log_sink.h"

namespace coravox {
namespace {

using Level = AppLogger::Level;

// Local wall time of today's date at the given clock time.
std::chrono::system_clock::time_point localTime(int hour, int minute, int second, int millis) {
    std::tm parts{};
    // tm_year counts from 1900 and tm_mon from 0, so the 2 below is the third month.
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 2;
    parts.tm_mday = 14;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies, so the hour reads
    // back unchanged when the time is formatted as local time.
    parts.tm_isdst = -1;
    // mktime yields whole seconds, so the milliseconds are added afterwards: 14:03:07 plus 250
    // prints as 14:03:07.250.
    return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(millis);
}

// Captures the unified log and the console, and restores the engine's
// process-wide logging settings afterwards.
class AppLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the first setter runs; otherwise teardown would restore the test's values.
        saved_ = AppLogger::configuration();
        savedSubsystem_ = AppLogger::defaultSubsystem();
        AppLogger::setMinimumLevel(Level::debug);
        AppLogger::setMirrorsToConsole(true);
        ASSERT_EQ(pipe(pipe_), 0);
        // The write end stays open in this process, so a blocking read on an empty pipe would
        // never return. Non-blocking, it fails at once and ends the loop in consoleLines().
        fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        previousFd_ = LogConsole::setOutputDescriptor(pipe_[1]);
        previousClock_ = LogConsole::setClock(&clock_);
    }
    void TearDown() override {
        // The descriptor is put back before the pipe closes, and the clock before the fixture and
        // its clock_ are destroyed, so the console is not left with either.
        LogConsole::setOutputDescriptor(previousFd_);
        LogConsole::setClock(previousClock_);
        close(pipe_[0]);
        close(pipe_[1]);
        AppLogger::setMinimumLevel(saved_.minimumLevel);
        AppLogger::setMirrorsToConsole(saved_.mirrorsToConsole);
        AppLogger::setDefaultSubsystem(savedSubsystem_);
    }

    // Drains the pipe, so a call returns just what was logged since the previous one. Console
    // copies are written on the calling thread, so they are already in the pipe when the log call
    // returns.
    std::vector<std::string> consoleLines() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipe_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Keeps the newline in each line: "a\nb\n" gives "a\n" with start 2, then "b\n" with start
        // 4, which equals the size.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start + 1));
        }
        EXPECT_EQ(start, text.size()) << "a partial line";
        return lines;
    }

    static void logAllLevels(const AppLogger& logger) {
        logger.debug("d");
        logger.info("i");
        logger.notice("n");
        logger.warning("w");
        logger.error("e");
        logger.fault("f");
    }

    platform::ScopedLogCapture capture_;
    // No test advances this clock, so console lines written through it carry the stamp
    // 14:03:07.250.
    platform::ManualClock clock_{localTime(14, 3, 7, 250)};

private:
    AppLogger::Configuration saved_;
    std::string savedSubsystem_;
    int pipe_[2] = {-1, -1};
    int previousFd_ = 2;
    const platform::Clock* previousClock_ = nullptr;
};

TEST_F(AppLoggerTest, InitialConfigurationLogsEverythingAndMirrorsWarningsAndWorse) {
    // Checks the struct's own defaults; the logging below runs on the equal values that SetUp set.
    EXPECT_EQ(AppLogger::Configuration{}, (AppLogger::Configuration{Level::debug, true}));
    AppLogger logger("ASR");
    logAllLevels(logger);

    const auto records = capture_.records();
    ASSERT_EQ(records.size(), 6u);
    // Six messages give six records but five distinct levels, because warning and error are both
    // written as error.
    const platform::LogLevel expected[] = {platform::LogLevel::debug, platform::LogLevel::info,
                                           platform::LogLevel::notice, platform::LogLevel::error,
                                           platform::LogLevel::error, platform::LogLevel::fault};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i].level, expected[i]) << i;
        EXPECT_EQ(records[i].subsystem, "com.quarnel");
        EXPECT_EQ(records[i].category, "ASR");
        // The message is a dynamic string not marked public.
        EXPECT_EQ(records[i].message, "<private>");
    }
    EXPECT_EQ(consoleLines(), (std::vector<std::string>{"[14:03:07.250] [WARN] [Coravox.ASR] w\n",
                                                        "[14:03:07.250] [ERROR] [Coravox.ASR] e\n",
                                                        "[14:03:07.250] [FAULT] [Coravox.ASR] f\n"}));
}

TEST_F(AppLoggerTest, MinimumLevelFiltersBothTheLogAndTheConsole) {
    struct Case {
        Level minimum;
        bool mirrors;
        std::vector<platform::LogLevel> logged;
        std::size_t consoleLines;
    };
    // Each case pairs the two settings with the levels expected in the log and the number of
    // console lines. With minimum warning, three messages pass; turning mirroring off takes the
    // console from 3 lines to 0 and leaves the log as it was.
    const std::vector<Case> cases = {
        {Level::fault, true, {platform::LogLevel::fault}, 1},
        {Level::warning, true, {platform::LogLevel::error, platform::LogLevel::error, platform::LogLevel::fault}, 3},
        {Level::warning, false, {platform::LogLevel::error, platform::LogLevel::error, platform::LogLevel::fault}, 0},
        {Level::debug, false,
         {platform::LogLevel::debug, platform::LogLevel::info, platform::LogLevel::notice, platform::LogLevel::error,
          platform::LogLevel::error, platform::LogLevel::fault},
         0},
    };
    // One logger made before the changes: a new setting holds for it at once.
    AppLogger logger("Diarizer");
    for (const Case& c : cases) {
        // Records pile up in the sink across cases, so they are cleared here; the pipe was already
        // emptied by the previous case's consoleLines().
        capture_.sink().clear();
        AppLogger::setMinimumLevel(c.minimum);
        AppLogger::setMirrorsToConsole(c.mirrors);
        logAllLevels(logger);
        std::vector<platform::LogLevel> logged;
        for (const auto& record : capture_.records()) logged.push_back(record.level);
        EXPECT_EQ(logged, c.logged) << rawValue(c.minimum) << " " << c.mirrors;
        EXPECT_EQ(consoleLines().size(), c.consoleLines) << rawValue(c.minimum) << " " << c.mirrors;
    }
}

TEST_F(AppLoggerTest, TapsSeeTheTextsTheUnifiedLogHidesAboveTheMinimumOnly) {
    AppLogger logger("ASR");
    AppLogger other("VAD");
    logger.info("before any tap");
    ScopedAppLogTap outer;
    {
        // Nested inside outer, so one message must reach both; the tap after it accepts a single
        // category and must miss the ASR line.
        ScopedAppLogTap inner;
        ScopedAppLogTap vad("VAD");
        // Raised after the taps exist, so the debug message below stops at the level test and
        // reaches none of them.
        AppLogger::setMinimumLevel(Level::info);
        logger.debug("dropped");
        logger.info("model loaded in 0.84s");
        other.warning("slow");
        const std::vector<ScopedAppLogTap::Line> expected = {{Level::info, "model loaded in 0.84s"},
                                                             {Level::warning, "slow"}};
        EXPECT_EQ(inner.lines(), expected);
        EXPECT_EQ(vad.lines(), (std::vector<ScopedAppLogTap::Line>{{Level::warning, "slow"}}));
        EXPECT_EQ(inner.messages(Level::info), std::vector<std::string>{"model loaded in 0.84s"});
        // Empties this tap alone: outer still holds the info line when it is checked after the
        // block.
        inner.clear();
        EXPECT_TRUE(inner.lines().empty());
    }
    // Both inner taps are gone by now, and outer must keep recording after their removal.
    logger.error("after the inner tap");
    EXPECT_EQ(outer.messages(Level::info), std::vector<std::string>{"model loaded in 0.84s"});
    EXPECT_EQ(outer.messages(Level::error), std::vector<std::string>{"after the inner tap"});
    for (const auto& record : capture_.records()) EXPECT_EQ(record.message, "<private>");
}

TEST_F(AppLoggerTest, UnifiedLogMinimumSkipsTheWriteButNotTheConsole) {
    // This threshold belongs to the platform log, not to AppLogger. The warning passes AppLogger's
    // own test, is written as error and falls below fault, so no record appears while the console
    // copy still does.
    platform::ScopedMinimumLogLevel quiet(platform::LogLevel::fault);
    AppLogger("VAD").warning("w");
    EXPECT_TRUE(capture_.records().empty());
    EXPECT_EQ(consoleLines().size(), 1u);
}

TEST_F(AppLoggerTest, DefaultSubsystemIsReadWhenALoggerIsMade) {
    AppLogger before("A");
    AppLogger::setDefaultSubsystem("com.example.host");
    // The default is copied into a logger at construction, so this one gets the new value while
    // the earlier one keeps the old.
    AppLogger after("B");
    EXPECT_EQ(before.subsystem(), "com.quarnel");
    EXPECT_EQ(after.subsystem(), "com.example.host");
    before.info("x");
    after.info("y");
    const auto records = capture_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.quarnel");
    EXPECT_EQ(records[1].subsystem, "com.example.host");
}

TEST_F(AppLoggerTest, ConsoleTagIgnoresTheSubsystem) {
    AppLogger("com.coravox.tts", "KokoroAneManager").error("no voice");
    EXPECT_EQ(consoleLines(), (std::vector<std::string>{"[14:03:07.250] [ERROR] [Coravox.KokoroAneManager] no voice\n"}));
    EXPECT_EQ(capture_.records().at(0).subsystem, "com.coravox.tts");
}

TEST_F(AppLoggerTest, ConsoleLineFormat) {
    EXPECT_EQ(LogConsole::formatLine(Level::warning, "ASR", "m", localTime(14, 3, 7, 250)),
              "[14:03:07.250] [WARN] [Coravox.ASR] m\n");
    // An empty message still leaves the space after the tag, and 5 milliseconds are padded to
    // three digits.
    EXPECT_EQ(LogConsole::formatLine(Level::fault, "X", "", localTime(0, 0, 0, 5)), "[00:00:00.005] [FAULT] [Coravox.X] \n");
    EXPECT_EQ(LogConsole::formatLine(Level::debug, "Y", "a b", localTime(23, 59, 59, 999)),
              "[23:59:59.999] [DEBUG] [Coravox.Y] a b\n");
}

TEST_F(AppLoggerTest, FailedConsoleWriteIsReportedOnStandardOutput) {
    // A descriptor opened for reading only makes the console's write fail without touching the
    // real standard error.
    const int readOnly = open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    LogConsole::setOutputDescriptor(readOnly);
    // Capture has to start before the log call, since the failure is reported during that call.
    testing::internal::CaptureStdout();
    AppLogger("ASR").fault("lost");
    const std::string out = testing::internal::GetCapturedStdout();
    close(readOnly);
    // With position 0, rfind can match at the very start only, so this is a prefix test; the text
    // after the prefix is left open.
    EXPECT_EQ(out.rfind("Failed to write to stderr: ", 0), 0u) << out;
    // Losing the console copy must not cost the unified-log record.
    EXPECT_EQ(capture_.records().size(), 1u);
}

// Needs no fixture, as these conversions touch no process-wide setting. Raw values 0 to 5 must
// survive the round trip, and their neighbours 6 and -1 must give none.
TEST(AppLoggerLevelTest, RawValuesAndOrder) {
    for (int raw = 0; raw <= 5; ++raw) EXPECT_EQ(rawValue(*appLoggerLevelFromRaw(raw)), raw);
    EXPECT_EQ(appLoggerLevelFromRaw(3), Level::warning);
    EXPECT_FALSE(appLoggerLevelFromRaw(6));
    EXPECT_FALSE(appLoggerLevelFromRaw(-1));
    EXPECT_LT(Level::notice, Level::warning);
    EXPECT_LT(Level::error, Level::fault);
    EXPECT_EQ(consoleName(Level::notice), "NOTICE");
}

}  // namespace
}  // namespace coravox
