/*
 * Exercises the store through its public methods, with a manual clock for timestamps and a log
 * capture to see what was written. The tests cover the enabled flag, a record that cannot be
 * encoded, trimming at both limits, the percentile arithmetic and the two ways of clearing. Both
 * lists are read back newest first, so front() is the last entry accepted and back() the oldest
 * one kept.
 */
#include "app/stores/latency_store.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/concurrency/manual_clock.h"
#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

using nlohmann::json;

// Builds a record with just the two fields that percentile() reads; passing nullopt gives a
// success without a total.
LatencyRecord successWithTotal(std::optional<double> total, std::string outcome = "success") {
    LatencyRecord record;
    record.outcome = std::move(outcome);
    record.total_release_to_insert_ms = total;
    return record;
}

class LatencyStoreTest : public ::testing::Test {
protected:
    // Declared before the store, which keeps a reference to it: members are destroyed in reverse
    // order, so the clock outlives the store.
    platform::ManualClock clock;
    LatencyStore store{clock};
};

TEST_F(LatencyStoreTest, RecordKeepsAndLogsOnlyWhenEnabled) {
    platform::ScopedLogCapture capture;
    LatencyRecord record = successWithTotal(120.5);
    record.provider = "soniox";

    store.record(record, false);
    EXPECT_TRUE(store.records().empty());
    EXPECT_TRUE(capture.records().empty());

    store.record(record, true);
    ASSERT_EQ(store.records().size(), 1u);
    EXPECT_EQ(store.records().front(), record);
    auto logged = capture.records();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, "latency");
    EXPECT_EQ(logged[0].subsystem, "cz.tavrin.dictation.poc");
    // The line is compared as parsed JSON, so key order and spacing don't matter, and text that is
    // not JSON makes parse throw and fails the test.
    auto line = json::parse(logged[0].message);
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line, record.toJson(LatencyRecord::DateForm::secondsSinceReferenceDate));
    EXPECT_EQ(LatencyRecord::fromJson(line, LatencyRecord::DateForm::secondsSinceReferenceDate).id, record.id);
    EXPECT_EQ(logged[0].message.find('\n'), std::string::npos);
}

TEST_F(LatencyStoreTest, UnencodableRecordIsKeptButNotLogged) {
    platform::ScopedLogCapture capture;
    LatencyRecord record;
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so dump() throws after the record has
    // been stored.
    record.input_device = "\xff\xfe broken";
    store.record(record, true);
    EXPECT_EQ(store.records().size(), 1u);
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(LatencyStoreTest, ListsKeepTheNewest) {
    QSignalSpy recordsChanged(&store, &LatencyStore::recordsChanged);
    // One more than the limit of 100: the first record accepted is pushed out, which leaves
    // accepted[1] at the back.
    std::vector<LatencyRecord> accepted(101);
    for (const auto& record : accepted) store.record(record, true);
    ASSERT_EQ(store.records().size(), 100u);
    EXPECT_EQ(store.records().front().id, accepted.back().id);
    EXPECT_EQ(store.records().back().id, accepted[1].id);
    // The trimming insertion announces twice.
    EXPECT_EQ(recordsChanged.count(), 102);

    for (int i = 0; i < 21; ++i) {
        // Advancing before each sample gives every one its own time, and the newest carries the
        // time the clock still shows after the loop.
        clock.advance(std::chrono::seconds(1));
        // The last i is 20, which is even, so the newest sample has correctorUsed set; of the 21
        // samples, "raw 0" is the one dropped.
        store.recordSample("raw " + std::to_string(i), "fast", "final", "deepgram", i % 2 == 0, false, true);
    }
    store.recordSample("ignored", "", "", "", false, false, false);
    ASSERT_EQ(store.transcriptSamples().size(), 20u);
    const auto& newest = store.transcriptSamples().front();
    EXPECT_EQ(newest.rawSTT, "raw 20");
    EXPECT_EQ(newest.createdAt, clock.wallNow());
    EXPECT_TRUE(newest.correctorUsed);
    EXPECT_EQ(newest.provider, "deepgram");
    EXPECT_EQ(store.transcriptSamples().back().rawSTT, "raw 1");
    EXPECT_NE(store.transcriptSamples()[0].id, store.transcriptSamples()[1].id);
}

TEST_F(LatencyStoreTest, PercentileIsNearestRankOverSuccessfulTotals) {
    struct Case {
        std::vector<double> totals;
        double p;
        std::optional<double> expected;
    };
    // The last two cases reach the same answer by different routes: 0.95 of 20 is 19, while 0.95
    // of 19 is 18.05 and rounds up to 19. The list starting with 400 is out of order, so it passes
    // only if the totals are sorted first.
    const Case cases[] = {
        {{}, 0.5, std::nullopt},
        {{100, 200, 300, 400}, 0.5, 200},
        {{100, 200, 300, 400}, 0.95, 400},
        {{400, 100, 300, 200}, 0.0, 100},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0.95, 19},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0.95, 19},
    };
    for (const auto& c : cases) {
        // A fresh store for each case keeps totals from one case out of the next.
        LatencyStore local(clock);
        for (double total : c.totals) local.record(successWithTotal(total), true);
        // Neither of these counts.
        local.record(successWithTotal(50, "cancelled"), true);
        local.record(successWithTotal(std::nullopt), true);
        EXPECT_EQ(local.percentile(c.p), c.expected) << c.totals.size() << " totals, p " << c.p;
    }
}

TEST_F(LatencyStoreTest, ClearSamplesKeepsRecordsAndClearEmptiesBoth) {
    store.record(LatencyRecord(), true);
    store.recordSample("a", "b", "c", "d", false, true, true);
    store.clearSamples();
    EXPECT_EQ(store.records().size(), 1u);
    EXPECT_TRUE(store.transcriptSamples().empty());
    // The sample list is empty again by now, so it needs a new entry for clear() to have something
    // to remove.
    store.recordSample("a", "b", "c", "d", false, true, true);
    store.clear();
    EXPECT_TRUE(store.records().empty());
    EXPECT_TRUE(store.transcriptSamples().empty());
}

}  // namespace
}  // namespace velmar
