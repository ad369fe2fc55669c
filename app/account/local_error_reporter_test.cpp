/*
 * Drives a LocalErrorReporter through three reports while the log is being captured, then checks
 * which events it kept, their fingerprints and what reached the log.
 */
#include "app/account/local_error_reporter.h"

#include <gtest/gtest.h>

#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

TEST(LocalErrorReporterTest, KeepsEnabledEventsWithADerivedFingerprintAndLogsTheMessageOnly) {
    platform::ScopedLogCapture capture;
    LocalErrorReporter reporter;
    bool enabled = true;
    // The callback reads the local by reference, so clearing it later turns reporting off without
    // a second configure().
    reporter.configure(std::nullopt, [&] { return enabled; }, [](std::stop_token) { return std::nullopt; });
    EXPECT_FALSE(reporter.isConfigured());
    reporter.report("dictation_failed", "timeout after 30 s", std::nullopt, {{"app", "Secret Notes"}});
    reporter.report("crash", "boom", std::string("crash:own"));
    enabled = false;
    reporter.report("hotkey_failed", "dropped while disabled");

    ASSERT_EQ(reporter.events().size(), 2u);
    // No fingerprint was passed here, so one is derived from the kind and the message, with 30
    // turned into a single #.
    EXPECT_EQ(reporter.events()[0].fingerprint, "dictation_failed:timeout after # s");
    EXPECT_EQ(reporter.events()[0].context.at("app"), "Secret Notes");
    EXPECT_EQ(reporter.events()[1].fingerprint, "crash:own");
    bool sawMessage = false;
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find("Secret Notes"), std::string::npos) << "the context stays out of the log";
        EXPECT_EQ(record.message.find("dropped while disabled"), std::string::npos);
        if (record.message.find("timeout after 30 s") != std::string::npos) {
            // Without this flag the loop would also pass on an empty log.
            sawMessage = true;
            EXPECT_EQ(record.level, platform::LogLevel::error);
        }
    }
    EXPECT_TRUE(sawMessage);
}

}  // namespace
}  // namespace velmar
