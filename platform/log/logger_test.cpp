/*
 * Drives Logger through the real formatting and sink registry and checks what capturing sinks
 * receive. The sink list and the minimum level belong to the whole process, not to a Logger, so
 * the tests change them through scoped guards or put them back by hand. Records go in through log
 * calls and come back as whole records or as bare messages, in the order they were written. The
 * last two tests cover sinks that throw or log themselves, and many threads logging at once.
 */
#include "platform/log/logger.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/capture_log_sink.h"
#include "platform/log/log_sink.h"

namespace platform {
namespace {

// The plain %s comes out as <private> while the two placeholders marked public show their values,
// so one call covers both treatments.
TEST(Logger, RecordsCarrySubsystemCategoryLevelAndFinishedMessage) {
    ScopedMinimumLogLevel level(LogLevel::debug);
    ScopedLogCapture capture;
    Logger log("com.example.tavrin", "insertion");
    std::string method = "paste";
    log.notice("inserted %{public}ld chars via %{public}s (%s)", 12, method, "private text");
    // With an empty argument list the format is still processed: the doubled percent sign must
    // come out as one.
    log.fault("no arguments, 100%%");

    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.example.tavrin");
    EXPECT_EQ(records[0].category, "insertion");
    EXPECT_EQ(records[0].level, LogLevel::notice);
    EXPECT_EQ(records[0].message, "inserted 12 chars via paste (<private>)");
    EXPECT_EQ(records[1].level, LogLevel::fault);
    EXPECT_EQ(records[1].message, "no arguments, 100%");
}

TEST(Logger, MinimumLevelFiltersEveryLoggerAtOnce) {
    ScopedLogCapture capture;
    Logger early("s", "early");
    // Set between the construction of the two loggers, to show that the level is looked up at the
    // time of the call and not stored in the logger.
    ScopedMinimumLogLevel level(LogLevel::warning);
    Logger late("s", "late");
    for (const Logger* log : {&early, &late}) {
        log->debug("debug");
        log->info("info");
        log->notice("notice");
        log->warning("warning");
        log->error("error");
        log->fault("fault");
    }
    // Three of the six levels pass for each logger, and the loop runs early before late, hence the
    // same three messages twice.
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"warning", "error", "fault", "warning", "error", "fault"}));
    EXPECT_FALSE(late.isEnabled(LogLevel::notice));
    EXPECT_TRUE(late.isEnabled(LogLevel::warning));

    // The loggers that already exist obey the new level at once: error, which passed above, is now
    // dropped.
    setMinimumLogLevel(LogLevel::fault);
    capture.sink().clear();
    early.error("dropped");
    early.fault("kept");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"kept"});
}

TEST(Logger, ScopedMinimumLevelRestoresThePreviousLevel) {
    setMinimumLogLevel(LogLevel::info);
    {
        ScopedMinimumLogLevel outer(LogLevel::error);
        {
            ScopedMinimumLogLevel inner(LogLevel::debug);
            EXPECT_EQ(minimumLogLevel(), LogLevel::debug);
        }
        EXPECT_EQ(minimumLogLevel(), LogLevel::error);
    }
    EXPECT_EQ(minimumLogLevel(), LogLevel::info);
    // The level outlives the test, so it is left at debug, which lets the levels used in this file
    // through.
    setMinimumLogLevel(LogLevel::debug);
}

TEST(Logger, CaptureGuardsNestAndRestoreThePreviousSinks) {
    auto outerSink = std::make_shared<CaptureLogSink>();
    // The current list is kept by value and put back at the end, since setLogSinks replaces the
    // whole list.
    LogSinkList before = logSinks();
    setLogSinks({outerSink});
    Logger log("s", "c");
    {
        ScopedLogCapture first;
        {
            ScopedLogCapture second;
            log.error("to second");
            EXPECT_EQ(second.messages(), std::vector<std::string>{"to second"});
        }
        log.error("to first");
        EXPECT_EQ(first.messages(), std::vector<std::string>{"to first"});
    }
    // Both guards are gone by now, so the record must reach the sink that was set before them.
    log.error("to outer");
    EXPECT_EQ(outerSink->messages(), std::vector<std::string>{"to outer"});
    ASSERT_EQ(logSinks().size(), 1u);
    EXPECT_EQ(logSinks()[0], outerSink);
    setLogSinks(before);
}

class ThrowingSink : public LogSink {
public:
    void write(const LogRecord&) override { throw std::runtime_error("disk full"); }
};

// Calls back into the registry and the logger from inside write, which would
// deadlock if sinks were called under the registry's lock.
class ReentrantSink : public LogSink {
public:
    void write(const LogRecord& record) override {
        sinksSeen = logSinks().size();
        // The record logged here comes back to this same sink; the category test ends the
        // recursion after one level.
        if (record.category != "inner") Logger("s", "inner").info("from a sink");
    }
    std::size_t sinksSeen = 0;
};

TEST(Logger, ASinkThatThrowsOrLogsDoesNotHurtTheCallerOrTheOtherSinks) {
    LogSinkList before = logSinks();
    auto capture = std::make_shared<CaptureLogSink>();
    auto reentrant = std::make_shared<ReentrantSink>();
    // The order matters: the throwing sink comes first, so the other two are reached only if its
    // exception is contained, and the reentrant one precedes the capture.
    setLogSinks({std::make_shared<ThrowingSink>(), reentrant, capture});
    Logger("s", "outer").error("hello");
    setLogSinks(before);

    EXPECT_EQ(reentrant->sinksSeen, 3u);
    // The nested record passes through the whole list while the outer one is still at the second
    // sink, so the capture sees "from a sink" before "hello". It is logged at info, so the minimum
    // level must be info or lower here.
    EXPECT_EQ(capture->messages(), (std::vector<std::string>{"from a sink", "hello"}));
}

TEST(Logger, ConcurrentLoggingKeepsEveryRecordAndEachThreadsOrder) {
    ScopedMinimumLogLevel level(LogLevel::debug);
    ScopedLogCapture capture;
    constexpr int kThreads = 8;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value, because the loop changes t while the threads start.
        threads.emplace_back([t] {
            Logger log("s", "thread" + std::to_string(t));
            for (int i = 0; i < kMessages; ++i) log.info("%d", i);
        });
    }
    // Level changes and sink look-ups race with the writers on purpose.
    std::thread toggler([] {
        for (int i = 0; i < 100; ++i) {
            // Sets the level it already has: the write races with the readers, yet no record is
            // filtered and the total stays exact.
            setMinimumLogLevel(LogLevel::debug);
            (void)logSinks();
        }
    });
    for (auto& thread : threads) thread.join();
    toggler.join();

    std::vector<int> next(kThreads, 0);
    auto records = capture.records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kMessages));
    for (const auto& record : records) {
        // Skips the six letters of "thread", so "thread3" gives 3.
        int t = std::stoi(record.category.substr(6));
        // Records of different threads may mix freely; within one thread the messages must count
        // 0, 1, 2 and so on, which the counter per thread checks.
        EXPECT_EQ(record.message, std::to_string(next[static_cast<std::size_t>(t)]++));
    }
}

}  // namespace
}  // namespace platform
