/*
 * Drives the draft store against a scratch data folder and a hand-moved clock, so delays are exact
 * and no test sleeps. Tests save drafts, advance the scheduler and compare the JSON on disk, or
 * put a file there themselves and let a new store take it. They cover the write interval,
 * clearing, destruction, unreadable contents and failing writes.
 */
#include "core/records/dictation_draft_store.h"

#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records/testing/test_dates.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/files/file_access.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/json/testing/nested_json.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::testing::permissionsOf;

// Drafts from here differ in their text alone, so a comparison of two shows which save reached the
// disk.
DictationDraft draft(std::string text) {
    return {std::move(text), testing::utc(2025, 3, 7, 8, 15, 30), "Slack", "com.tinyspeck.slackmacgap"};
}

// The scheduler is built on the clock and therefore declared after it. Advancing the scheduler
// moves both the due timers and the time the store measures its interval with.
class DictationDraftStoreTest : public ::testing::Test {
protected:
    fs::path folder() const { return dataHome.path() / "Tavrin"; }
    // The interval is one second. Each call builds an independent store on the same folder, so a
    // second one stands for the next launch.
    std::unique_ptr<DictationDraftStore> makeStore() {
        return std::make_unique<DictationDraftStore>(folder(), 1.0, clock, scheduler);
    }
    // Empty when there is no file, which lets `EXPECT_FALSE(onDisk())` check for absence. A file
    // with broken JSON makes the parse throw and fails the test.
    std::optional<json> onDisk() const {
        if (!platform::fileExists(folder() / "draft.json")) return std::nullopt;
        return json::parse(platform::readFile(folder() / "draft.json"));
    }

    platform::testing::ScopedDataHome dataHome;
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
};

TEST_F(DictationDraftStoreTest, TheFirstSaveWritesAtOnceWithPrivateModes) {
    auto store = makeStore();
    EXPECT_EQ(store->file(), folder() / "draft.json");
    EXPECT_FALSE(fs::exists(folder()));  // creating the store touches nothing
    store->save(draft("Dobrý den"));
    EXPECT_EQ(onDisk(), json::parse(R"({"text":"Dobrý den","startedAt":"2025-03-07T08:15:30Z",
        "applicationName":"Slack","applicationBundleID":"com.tinyspeck.slackmacgap"})"));
    EXPECT_EQ(permissionsOf(folder()), fs::perms(0700));
    EXPECT_EQ(permissionsOf(folder() / "draft.json"), fs::perms(0600));
    // Compact: one line, no indentation.
    EXPECT_EQ(platform::readFile(folder() / "draft.json").find('\n'), std::string::npos);
}

TEST_F(DictationDraftStoreTest, SavesWithinTheIntervalBecomeOneDelayedWriteOfTheNewestDraft) {
    auto store = makeStore();
    store->save(draft("1"));
    scheduler.advance(200ms);
    // 0.2 s after the first write, so the timer is set for the remaining 0.8 s.
    store->save(draft("2"));
    EXPECT_EQ(onDisk()->at("text"), "1");
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // Stops at 999 ms after the first write, one millisecond before the timer is due.
    scheduler.advance(799ms);
    EXPECT_EQ(onDisk()->at("text"), "1");
    scheduler.advance(1ms);  // one second after the first write
    EXPECT_EQ(onDisk()->at("text"), "2");

    // Ten saves in the next interval: exactly one more write, holding the tenth.
    for (int i = 1; i <= 10; ++i) {
        // The saves fall 50 to 500 ms after the previous write. The first sets a timer for the
        // remaining 950 ms; the other nine replace the pending draft and leave that timer alone.
        scheduler.advance(50ms);
        store->save(draft("draft " + std::to_string(i)));
        EXPECT_LE(scheduler.pendingCount(), 1u);
    }
    EXPECT_EQ(onDisk()->at("text"), "2");
    // 500 ms of saves plus these 500 ms complete the interval.
    scheduler.advance(500ms);
    EXPECT_EQ(onDisk()->at("text"), "draft 10");
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // Nothing pending: the delayed write does not come back by itself.
    fs::remove(folder() / "draft.json");
    // With the file removed by hand, a stray write would show up as a new file.
    scheduler.advance(5s);
    EXPECT_FALSE(onDisk());
}

TEST_F(DictationDraftStoreTest, ASaveAfterAQuietIntervalWritesAtOnce) {
    auto store = makeStore();
    store->save(draft("a"));
    scheduler.advance(1500ms);
    // 1.5 s have passed, so the remaining time is −0.5 s and the save needs no timer.
    store->save(draft("b"));
    EXPECT_EQ(onDisk()->at("text"), "b");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(DictationDraftStoreTest, ClearCancelsTheDelayedWriteAndRemovesTheFile) {
    auto store = makeStore();
    store->save(draft("a"));
    // Leaves both a file holding "a" and a timer for "b", so that `clear` has each of them to deal
    // with.
    store->save(draft("b"));
    store->clear();
    EXPECT_FALSE(onDisk());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(2s);
    EXPECT_FALSE(onDisk());
    store->clear();  // no file: no error
}

TEST_F(DictationDraftStoreTest, ClearDoesNotRestartTheInterval) {
    auto store = makeStore();
    store->save(draft("a"));
    scheduler.advance(300ms);
    // The time of the last write survives `clear`, so the save below still waits 0.7 s. Otherwise
    // clearing between saves would allow more than one write per interval.
    store->clear();
    store->save(draft("c"));  // 0.3 s after the last write
    EXPECT_FALSE(onDisk());
    scheduler.advance(700ms);
    EXPECT_EQ(onDisk()->at("text"), "c");
}

TEST_F(DictationDraftStoreTest, AStoreThatIsGoneNeverWrites) {
    auto store = makeStore();
    store->save(draft("a"));
    store->save(draft("b"));
    // Destruction cancels the timer; "b" is lost and the file still holds "a".
    store.reset();
    scheduler.advance(2s);
    EXPECT_EQ(onDisk()->at("text"), "a");
}

TEST_F(DictationDraftStoreTest, TakeReturnsTheDraftOnceAndRemovesTheFile) {
    auto store = makeStore();
    EXPECT_FALSE(store->take());

    DictationDraft blank = draft(" \n\t ");
    blank.applicationName.reset();
    blank.applicationBundleID.reset();
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_FALSE(draft(" x ").isEmpty());
    // The store does not look at `isEmpty`: a blank draft is written and read back like any other,
    // and its absent application members leave no keys.
    store->save(blank);
    EXPECT_EQ(onDisk(), json::parse(R"({"text":" \n\t ","startedAt":"2025-03-07T08:15:30Z"})"));

    // Read back by a store of the next launch.
    auto next = makeStore();
    // `store` is still alive here but has nothing pending, so the file alone carries the draft
    // across.
    EXPECT_EQ(next->take(), blank);
    EXPECT_FALSE(fs::exists(folder() / "draft.json"));
    EXPECT_FALSE(next->take());
}

TEST_F(DictationDraftStoreTest, AFractionOfASecondIsNotKept) {
    auto store = makeStore();
    DictationDraft withFraction = draft("text");
    withFraction.startedAt += 750ms;
    store->save(withFraction);
    // The start 08:15:30.750 is written as 08:15:30, so the draft read back equals one made
    // without the fraction.
    EXPECT_EQ(makeStore()->take(), draft("text"));
}

TEST_F(DictationDraftStoreTest, AnUnreadableDraftIsDroppedAndDeleted) {
    const std::string contents[] = {
        "{\"text\":\"a\",\"startedAt\":\"2025-03-07T08:15:30.123Z\"}",  // fractions
        "{\"text\":\"a\"}",                                           // no start
        "{\"text\":5,\"startedAt\":\"2025-03-07T08:15:30Z\"}",          // wrong type
        "{\"text\":\"a\",\"startedAt\":\"2025-03-07T08:15:30Z\",\"applicationName\":1}",
        "{\"text\":\"a\",",                                            // cut short
        R"({"text":"a","startedAt":"2025-03-07T08:15:30Z","extra":)" + platform::testing::nestedArrays(70000) + "}",
    };
    // Each content must fail to give a draft without an exception leaving `take`, and the file
    // must go as well, so that the next launch does not meet it again. The last case hides deeply
    // nested arrays in a member that would otherwise be ignored.
    for (const std::string& content : contents) {
        // Cut to 80 characters, as the nested case would flood a failure message.
        SCOPED_TRACE(content.substr(0, 80));
        fs::create_directories(folder());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before `take` reads it.
        std::ofstream(folder() / "draft.json") << content;
        EXPECT_FALSE(makeStore()->take());
        EXPECT_FALSE(fs::exists(folder() / "draft.json"));
    }
    // Unknown members and an offset are read.
    std::ofstream(folder() / "draft.json") << R"({"text":"a","startedAt":"2025-03-07T09:15:30+01:00","extra":[1]})";
    // 09:15:30 at +01:00 is the same moment as 08:15:30 UTC.
    const auto taken = makeStore()->take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->startedAt, testing::utc(2025, 3, 7, 8, 15, 30));
}

TEST_F(DictationDraftStoreTest, MakingTheStoreRemovesTheTemporariesACrashLeft) {
    fs::create_directories(folder());
    const fs::path leftover = folder() / ".draft.json.Ab12Cd";
    std::ofstream(leftover) << R"({"text":"rozdiktovaný)";
    // Construction alone must clean up; no save or take follows.
    auto store = makeStore();
    EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(DictationDraftStoreTest, AFailedWriteIsSilentAndWaitsForTheNextSave) {
    // A file where the folder should be: every write fails.
    std::ofstream(dataHome.path() / "Tavrin") << "in the way";
    auto store = makeStore();
    store->save(draft("a"));
    // The failed first attempt still counts as the last write, so this save sets a timer instead
    // of trying again at once. "a" was already given up, which leaves "b" as the pending draft.
    store->save(draft("b"));
    fs::remove(dataHome.path() / "Tavrin");
    scheduler.advance(1s);  // the delayed write now succeeds with the newest draft
    EXPECT_EQ(onDisk()->at("text"), "b");
}

}  // namespace
}  // namespace velmar
