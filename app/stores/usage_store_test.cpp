/*
 * Tests the store in two settings. With ManualQueues the jobs are only collected, so a test can
 * inspect the store between the moment a job is queued and the moment it runs. UsageStoreThreads
 * uses the store's own executor and a real event loop to check the shutdown and the way back to
 * the main thread. Both work in a "Tavrin" folder inside a temporary directory and compare the
 * summary in memory with the JSON on disk.
 */
#include "app/stores/usage_store.h"

#include <deque>
#include <limits>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/files/file_access.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/json/testing/nested_json.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::testing::permissionsOf;

const std::string kLoadFailed(UsageStore::loadFailedMessage);
const std::string kSaveFailed(UsageStore::saveFailedMessage);

// 2025-03-07 12:00 UTC.
const UsageSummary::Date kFriday = std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + 12h;

// Stands for the background queue and the main thread: the test decides when each job runs.
class ManualQueues {
public:
    // The returned functions point back at this object, so it must outlive every store built with
    // them.
    UsageStore::Background background() {
        return [this](UsageStore::Job job) { backgroundJobs_.push_back(std::move(job)); };
    }
    UsageStore::PostToMain main() {
        return [this](UsageStore::Job job) { mainJobs_.push_back(std::move(job)); };
    }
    // Runs the oldest background job and then what it posted to the main thread.
    void step() {
        // A failed ASSERT leaves only step(), not the test that called it.
        ASSERT_FALSE(backgroundJobs_.empty());
        // Moved out and popped before it runs, because a running job can push new jobs onto these
        // queues.
        auto job = std::move(backgroundJobs_.front());
        backgroundJobs_.pop_front();
        job();
        drainMain();
    }
    void drainMain() {
        while (!mainJobs_.empty()) {
            auto job = std::move(mainJobs_.front());
            mainJobs_.pop_front();
            job();
        }
    }
    // Also runs the jobs that results add on the way, such as the save after a read that found
    // pending changes.
    void runAll() {
        while (!backgroundJobs_.empty()) step();
    }
    std::size_t backgroundCount() const { return backgroundJobs_.size(); }

private:
    std::deque<UsageStore::Job> backgroundJobs_;
    std::deque<UsageStore::Job> mainJobs_;
};

class UsageStoreTest : public ::testing::Test {
protected:
    // The constructor queues the first read at once, but it runs only when a test steps the
    // queues, so the store is still loading on return. UTC keeps `kFriday` on 2025-03-07 whatever
    // zone the machine is in. The folder is only named here, not created.
    std::unique_ptr<UsageStore> makeStore() {
        return std::make_unique<UsageStore>(temp.path() / "Tavrin", LocalCalendar::forZone("UTC"), queues.background(),
                                            queues.main());
    }
    // Writes past the store, to set up what a later read will find.
    void writeUsage(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(temp.path() / "Tavrin");
        platform::writeFileAtomically(temp.path() / "Tavrin" / name, content);
    }
    json readUsage(const std::string& name) {
        return json::parse(platform::readFile(temp.path() / "Tavrin" / name));
    }

    testsupport::TempDir temp;
    ManualQueues queues;
};

TEST(UsageStoreFileName, KeepsLettersNumbersAndHyphens) {
    struct Case {
        std::optional<std::string> key;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "usage.json"},
        {"", "usage.json"},
        {"ab/c d", "usage-abcd.json"},
        {"./:!?", "usage-unknown.json"},
        {"3F2A9C1E-77B0-4C1D-9E2A-0B1C2D3E4F50", "usage-3F2A9C1E-77B0-4C1D-9E2A-0B1C2D3E4F50.json"},
        {"účet_č.5", "usage-účetč5.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(UsageStore::fileName(c.key), c.expected) << c.key.value_or("<none>");
}

// Covers the whole path of a change made during a read: held back, applied on top of the file's
// figures, then saved once.
TEST_F(UsageStoreTest, DictationsAndRowsDuringTheReadFollowTheFileInOrder) {
    writeUsage("usage.json", R"({"days":{"2025-03-07":{"words":10,"seconds":5,"sessions":1}}})");
    auto store = makeStore();
    // The store starts out loading and its constructor emits nothing, so the spy sees just the
    // change to false.
    QSignalSpy loading(store.get(), &UsageStore::isLoadingChanged);
    EXPECT_TRUE(store->isLoading());
    store->record(20, 10, kFriday);
    // The row's larger figures win only over what the dictation already made of the day.
    store->mergeCloudRows({{"2025-03-07", 25, 1, 1}, {"2025-03-06", 7, 3, 2}});
    // Pending changes stay invisible until the read returns.
    EXPECT_TRUE(store->summary().days.empty());

    queues.step();  // the read
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(loading.count(), 1);
    // The sums are 10 + 20 words, 5 + 10 seconds and 1 + 1 sessions; the row's 25, 1 and 1 are
    // smaller in every field. Merged before the dictation, the row would have raised the words to
    // 25 and the day would end at 45.
    EXPECT_EQ(store->summary().days.at("2025-03-07"), (UsageDay{30, 15, 2}));
    // No dictation fell on this day, so the row's figures stand as they came.
    EXPECT_EQ(store->summary().days.at("2025-03-06"), (UsageDay{7, 3, 2}));
    ASSERT_EQ(queues.backgroundCount(), 1u);  // one save for all the queued work
    queues.step();
    EXPECT_EQ(readUsage("usage.json"), json(store->summary()));
    EXPECT_EQ(permissionsOf(temp.path() / "Tavrin" / "usage.json"), std::filesystem::perms(0600));
    EXPECT_FALSE(store->error());
}

TEST_F(UsageStoreTest, MissingFileIsAnEmptySummaryAndNothingIsWrittenUntilAChange) {
    auto store = makeStore();
    queues.runAll();
    EXPECT_TRUE(store->summary().days.empty());
    EXPECT_FALSE(store->error());
    // The read had nothing pending to apply, so it queued no save.
    EXPECT_FALSE(platform::fileExists(temp.path() / "Tavrin" / "usage.json"));
    store->record(0, 10, kFriday);  // no words: nothing changes, the save writes the empty summary
    store->mergeCloudRows({});
    queues.runAll();
    store->record(5, 2, kFriday);
    queues.runAll();
    // The earlier call with zero words left no trace in the day.
    EXPECT_EQ(readUsage("usage.json")["days"]["2025-03-07"]["words"], 5);
    // The folder did not exist before; the first save created it, open to its owner only.
    EXPECT_EQ(permissionsOf(temp.path() / "Tavrin"), std::filesystem::perms(0700));
}

TEST_F(UsageStoreTest, AFileNestedTooDeepIsUnreadable) {
    // The text is well formed and `days` is empty, so only the depth of the 70000 nested arrays
    // can make the read fail.
    writeUsage("usage.json", R"({"days":{},"extra":)" + platform::testing::nestedArrays(70000) + "}");
    auto store = makeStore();
    queues.runAll();
    EXPECT_EQ(store->error(), kLoadFailed);
}

// A temporary carries the name of its file between a leading dot and a random-looking ending.
// Reading "usage.json" clears its own and leaves the one of "usage-B.json" until account B is
// read.
TEST_F(UsageStoreTest, ReadingAFileFirstRemovesTheTemporariesACrashLeftOfIt) {
    writeUsage("usage-B.json", R"({"days":{}})");
    for (const char* name : {".usage.json.Ab12Cd", ".usage-B.json.Ab12Cd"}) writeUsage(name, "{");
    auto store = makeStore();
    queues.runAll();
    EXPECT_FALSE(platform::fileExists(temp.path() / "Tavrin" / ".usage.json.Ab12Cd"));
    EXPECT_TRUE(platform::fileExists(temp.path() / "Tavrin" / ".usage-B.json.Ab12Cd"));
    store->useAccount("B");
    queues.runAll();
    EXPECT_FALSE(platform::fileExists(temp.path() / "Tavrin" / ".usage-B.json.Ab12Cd"));
    EXPECT_FALSE(store->error());
}

TEST_F(UsageStoreTest, AnUndecodableFileIsNeverOverwritten) {
    // Valid JSON with a text where a number belongs: parsing succeeds and the decoding into a
    // summary fails.
    const std::string broken = R"({"days":{"2025-03-07":{"words":"many"}}})";
    writeUsage("usage.json", broken);
    auto store = makeStore();
    store->record(3, 1, kFriday);
    queues.runAll();
    EXPECT_EQ(store->error(), kLoadFailed);
    // The dictation queued during the failed read still counts in memory; the next one brings the
    // day to 3 + 4 = 7.
    EXPECT_EQ(store->summary().days.at("2025-03-07").words, 3);
    store->record(4, 1, kFriday);
    store->mergeCloudRows({{"2025-03-01", 1, 1, 1}});
    queues.runAll();
    EXPECT_EQ(store->summary().days.at("2025-03-07").words, 7);
    EXPECT_EQ(store->summary().days.size(), 2u);
    EXPECT_EQ(platform::readFile(temp.path() / "Tavrin" / "usage.json"), broken);
    // No save runs after a failed read, so no successful write can clear the message.
    EXPECT_EQ(store->error(), kLoadFailed);

    // Another account leaves the failed state.
    store->useAccount("B");
    // The switch itself clears the error, before the new account's read has run.
    EXPECT_FALSE(store->error());
    queues.runAll();
    store->record(1, 1, kFriday);
    queues.runAll();
    EXPECT_TRUE(platform::fileExists(temp.path() / "Tavrin" / "usage-B.json"));
}

// A save carries the whole summary, so one success after a failure also brings the missed changes
// to disk.
TEST_F(UsageStoreTest, AFailedWriteShowsTheMessageUntilTheNextSuccess) {
    auto store = makeStore();
    queues.runAll();
    // A file where the folder should be.
    platform::writeFileAtomically(temp.path() / "Tavrin", "in the way");
    store->record(5, 2, kFriday);
    queues.runAll();
    EXPECT_EQ(store->error(), kSaveFailed);
    // A failed write takes nothing back from memory.
    EXPECT_EQ(store->summary().days.at("2025-03-07").words, 5);
    platform::removeFile(temp.path() / "Tavrin");
    store->record(1, 1, kFriday);
    queues.runAll();
    EXPECT_FALSE(store->error());
    // 5 words from the failed save plus 1 from this one.
    EXPECT_EQ(readUsage("usage.json")["days"]["2025-03-07"]["words"], 6);
}

// Three switches leave three reads in the queue, for A, B and A again. Only the third may change
// the summary, although the first one read the same file.
TEST_F(UsageStoreTest, SwitchingAccountsAppliesOnlyTheLastRead) {
    writeUsage("usage-A.json", R"({"days":{"2025-03-01":{"words":100,"seconds":50,"sessions":1}}})");
    writeUsage("usage-B.json", R"({"days":{"2025-03-02":{"words":200,"seconds":50,"sessions":1}}})");
    auto store = makeStore();
    queues.runAll();
    store->useAccount("A");
    store->useAccount("A");  // the same key reads once
    EXPECT_EQ(queues.backgroundCount(), 1u);
    store->record(9, 9, kFriday);  // queued for A, whose file is never read into memory
    store->useAccount("B");
    store->useAccount("A");
    EXPECT_EQ(store->currentKey(), "A");
    // The repeated switch to A added no job, and the dictation waits in memory, so these are the
    // three reads alone.
    EXPECT_EQ(queues.backgroundCount(), 3u);
    queues.step();  // first read of A: overtaken
    EXPECT_TRUE(store->isLoading());
    EXPECT_TRUE(store->summary().days.empty());
    queues.step();  // B: overtaken
    EXPECT_TRUE(store->isLoading());
    queues.step();  // the last read of A
    EXPECT_FALSE(store->isLoading());
    // Only the day from A's file is there: the dictation of 9 words was dropped on the switch to
    // B, and B's day was never applied.
    EXPECT_EQ(store->summary().days.size(), 1u);
    EXPECT_EQ(store->summary().days.at("2025-03-01").words, 100);
    EXPECT_EQ(queues.backgroundCount(), 0u);  // nothing queued reached A's file
    EXPECT_EQ(readUsage("usage-A.json")["days"].size(), 1u);

    // The key and the path change at once; the read this queues is not run here.
    store->useAccount(std::nullopt);
    EXPECT_EQ(store->currentKey(), "local");
    EXPECT_EQ(store->file().filename(), "usage.json");
}

TEST_F(UsageStoreTest, ResultsAfterTheStoreIsGoneAreDropped) {
    auto store = makeStore();
    queues.runAll();
    store->record(5, 2, kFriday);
    // A store on supplied queues does not wait for them, so the save is still queued at this point
    // and works from its own copy of the summary.
    store.reset();
    queues.runAll();  // the save still writes; its result finds no store
    EXPECT_EQ(readUsage("usage.json")["days"]["2025-03-07"]["words"], 5);
}

// The counts stop at the largest int64_t instead of wrapping. Here 9223372036854775800 + 20 would
// pass the limit by 13, and one more session would pass it by 1; the seconds add up normally to 5
// + 10 = 15.
TEST_F(UsageStoreTest, CountsReadFromTheFileStopAtTheirLimit) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    writeUsage("usage.json", R"({"days":{
        "2025-03-07":{"words":9223372036854775800,"seconds":5,"sessions":9223372036854775807},
        "2025-03-06":{"words":9223372036854775807,"seconds":5,"sessions":1}}})");
    auto store = makeStore();
    store->record(20, 10, kFriday);
    queues.runAll();
    EXPECT_EQ(store->summary().days.at("2025-03-07"), (UsageDay{max, 15, max}));
    EXPECT_EQ(readUsage("usage.json")["days"]["2025-03-07"]["words"], max);
    // Each of the two days already holds the limit, so their total must stop there as well.
    EXPECT_EQ(store->summary().totalWords(), max);
    EXPECT_EQ(store->summary().wordsPerMinute(kFriday, LocalCalendar::forZone("UTC")), max);
}

// The store's own queue, its results coming back through a real event loop.
class UsageStoreThreads : public ::testing::Test {
protected:
    // A store whose first read has come back.
    std::unique_ptr<UsageStore> loadedStore() {
        auto store = std::make_unique<UsageStore>(temp.path() / "Tavrin", LocalCalendar::forZone("UTC"));
        // Attaching the spy after the read has started misses nothing: the result is delivered by
        // the event loop, which first turns inside wait().
        QSignalSpy loading(store.get(), &UsageStore::isLoadingChanged);
        EXPECT_TRUE(loading.wait(5000));
        EXPECT_FALSE(store->isLoading());
        return store;
    }

    platform::testing::ScopedDataHome home;
    testsupport::TempDir temp;
    // QCoreApplication keeps a reference to `argc`, so it is declared first and outlives `app`.
    int argc = 0;
    QCoreApplication app{argc, nullptr};
};

TEST_F(UsageStoreThreads, SavesStillQueuedRunBeforeTheStoreGoes) {
    auto store = loadedStore();
    // Each dictation queues a save; the last one holds them all.
    for (int i = 0; i < 20; ++i) store->record(1, 1, kFriday);
    // The event loop does not turn between the dictations and this reset, and the file is read
    // right after it. Only the destructor's wait guarantees that the twentieth save is on disk by
    // then.
    store.reset();
    const json saved = json::parse(platform::readFile(temp.path() / "Tavrin" / "usage.json"));
    EXPECT_EQ(saved["days"]["2025-03-07"]["words"], 20);
}

TEST_F(UsageStoreThreads, TheOwnQueueReportsThroughTheEventLoop) {
    auto store = loadedStore();
    QSignalSpy loading(store.get(), &UsageStore::isLoadingChanged);
    // This save copies the path of "usage.json", so the switch that follows does not redirect it.
    store->record(4, 2, kFriday);
    // The queue is serial: once the next read has come back, the save before it has run.
    store->useAccount("other");
    ASSERT_TRUE(loading.wait(5000));
    EXPECT_FALSE(store->isLoading());
    EXPECT_TRUE(platform::fileExists(temp.path() / "Tavrin" / "usage.json"));
}

}  // namespace
}  // namespace velmar
