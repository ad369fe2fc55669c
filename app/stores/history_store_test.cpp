/*
 * Checks HistoryStore through its public calls and the traces they leave: the list in memory, the
 * JSON file in a temporary data folder, the stored defaults, the error text and the number of
 * change callbacks. The fixture starts with nothing stored and persistence off, so a test about
 * the file turns it on first. Time comes from a manual clock, which makes dates and their order
 * exact. A restart is played by building another store on the same defaults and folder, and one
 * test kills a forked process between two writes. Several tests put foreign content or an obstacle
 * at the file's path to see whether a call wrote, failed or left it alone.
 */
#include "app/stores/history_store.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/concurrency/manual_clock.h"
#include "platform/files/file_access.h"
#include "platform/files/testing/file_size_limit.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/json/json_date.h"
#include "platform/json/testing/nested_json.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::Uuid;
using platform::testing::permissionsOf;

const std::string kLoadFailed(HistoryStore::loadFailedMessage);
const std::string kSaveFailed(HistoryStore::saveFailedMessage);

class HistoryStoreTest : public ::testing::Test {
protected:
    // The callback counts local changes as the sync would hear of them. It is not tied to the Qt
    // signals, so loads and merges can alter the list while the count stays the same.
    HistoryStoreTest() {
        store.setOnChange([this] { ++changes; });
    }

    fs::path folder() const { return dataHome.path() / "Tavrin"; }
    fs::path file() const { return folder() / "history.json"; }
    // Parsing throws on content that is not JSON, so each use also requires that the last save
    // left a well-formed file.
    json onDisk() const { return json::parse(platform::readFile(file())); }
    // Goes around the store, so the content may be malformed, and a later save that should not
    // happen shows up as a change of these bytes.
    void writeFile(const std::string& content) const {
        fs::create_directories(folder());
        std::ofstream(file(), std::ios::binary) << content;
    }
    // Adds `count` dictations a minute apart, "1" the oldest.
    void addNumbered(int count) {
        // The clock moves before each add, so no two entries share a date. After a count of 3 the
        // list reads "3", "2", "1", with the dates 180, 120 and 60 seconds after the start.
        for (int i = 1; i <= count; ++i) {
            clock.advance(60s);
            store.add(std::to_string(i), "success", std::nullopt, std::nullopt, std::nullopt);
        }
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const HistoryEntry& entry : store.entries()) out.push_back(entry.text);
        return out;
    }

    // Declaration order matters here: the store's default directory is worked out while the store
    // is constructed, so the temporary data home must already be in place. The defaults and the
    // clock come before the store because it keeps references to both and they must outlive it.
    platform::testing::ScopedDataHome dataHome;
    InMemoryUserDefaults defaults;
    platform::ManualClock clock;
    HistoryStore store{defaults, clock};
    int changes = 0;
};

// The cloud flag alone lets add() keep the entry and report it, but save() returns at once while
// persistence is off, so that case is recorded without being written.
TEST_F(HistoryStoreTest, AddRecordsOnlyWhenPersistingOrKeptForTheCloud) {
    struct Case {
        bool persist;
        bool cloud;
        bool recorded;
        bool written;
    };
    for (const Case c : {Case{false, false, false, false}, Case{false, true, true, false},
                         Case{true, false, true, true}, Case{true, true, true, true}}) {
        // Each case needs its own folder and defaults. With a shared folder the last case would
        // load the entry written by the third and end with two entries instead of one.
        platform::testing::ScopedDataHome home;
        InMemoryUserDefaults localDefaults;
        HistoryStore local(localDefaults, clock);
        int localChanges = 0;
        local.setOnChange([&] { ++localChanges; });
        local.setPersistent(c.persist);
        local.setCloudKeepsEntries(c.cloud);
        local.add("Ahoj", "success", "accessibility", "Slack", "com.tinyspeck.slackmacgap");
        EXPECT_EQ(local.entries().size(), c.recorded ? 1u : 0u) << c.persist << c.cloud;
        EXPECT_EQ(localChanges, c.recorded ? 1 : 0) << c.persist << c.cloud;
        EXPECT_EQ(fs::exists(home.path() / "Tavrin" / "history.json"), c.written) << c.persist << c.cloud;
    }
}

TEST_F(HistoryStoreTest, TheFileFormAndItsModes) {
    store.setPersistent(true);
    // Turning persistence on creates nothing; the folder appears with the first save that has
    // something to write.
    EXPECT_FALSE(fs::exists(folder()));
    store.add("", "success", std::nullopt, std::nullopt, std::nullopt);  // empty: nothing
    EXPECT_EQ(changes, 0);
    store.add("První", "success", "accessibility", "Slack", "com.tinyspeck.slackmacgap");
    clock.advance(1500ms);
    store.add(" druhý\n", "error", std::nullopt, std::nullopt, std::nullopt);  // not trimmed here

    EXPECT_EQ(permissionsOf(folder()), fs::perms(0700));
    EXPECT_EQ(permissionsOf(file()), fs::perms(0600));
    const std::string bytes = platform::readFile(file());
    // The line break inside the second text is escaped in JSON, so a raw one could come only from
    // indented output.
    EXPECT_EQ(bytes.find('\n'), std::string::npos);  // compact
    EXPECT_EQ(bytes.find(": "), std::string::npos);

    const json list = json::parse(bytes);
    ASSERT_EQ(list.size(), 2u);
    const HistoryEntry& newest = store.entries()[0];
    // The whole object is compared, so an unset optional written as null would fail here. The
    // date, 757382401.5, also shows that fractions of a second are kept.
    EXPECT_EQ(list[0], (json{{"id", newest.id.uuidString()},
                             {"createdAt", platform::secondsSinceReferenceDate(clock.wallNow())},
                             {"text", " druhý\n"},
                             {"outcome", "error"},
                             {"synced", false}}));
    EXPECT_EQ(list[1]["method"], "accessibility");
    EXPECT_EQ(list[1]["applicationName"], "Slack");
    EXPECT_EQ(list[1]["applicationBundleID"], "com.tinyspeck.slackmacgap");
    // 2025-01-01T00:00:00Z is 757 382 400 s after 2001-01-01.
    EXPECT_DOUBLE_EQ(list[1]["createdAt"].get<double>(), 757382400.0);
    EXPECT_EQ(list[0]["id"].get<std::string>(), platform::text::uppercased(list[0]["id"].get<std::string>()));
    EXPECT_EQ(changes, 2);

    // Read back by the store of the next launch.
    HistoryStore next(defaults, clock);
    next.setPersistent(true);
    // Equality includes the dates. It holds because add() rounds the clock's time through the
    // stored form before it keeps the entry.
    EXPECT_EQ(next.entries(), store.entries());
    EXPECT_FALSE(next.error());
}

TEST_F(HistoryStoreTest, KeepsTheNewestTwoHundred) {
    store.setPersistent(true);
    // The 201st add puts itself in front and copies 199 of the 200 existing entries, so "1" falls
    // off the end.
    addNumbered(201);
    ASSERT_EQ(store.entries().size(), 200u);
    EXPECT_EQ(store.entries().front().text, "201");
    EXPECT_EQ(store.entries().back().text, "2");
    EXPECT_EQ(onDisk().size(), 200u);
}

TEST_F(HistoryStoreTest, UpdateText) {
    store.setPersistent(true);
    addNumbered(2);
    const Uuid id = store.entries()[1].id;
    // The entry is marked as held by the service first, so that the edit's reset of the flag can
    // be seen.
    store.markSynced({id});
    ASSERT_TRUE(store.entries()[1].synced);
    changes = 0;

    EXPECT_TRUE(store.updateText(id, "  opravený text\n"));
    EXPECT_EQ(store.entries()[1].text, "opravený text");
    EXPECT_FALSE(store.entries()[1].synced);
    EXPECT_EQ(onDisk()[1]["text"], "opravený text");
    EXPECT_EQ(changes, 1);

    // The same text again, a blank text or an unknown identifier change nothing and write nothing.
    writeFile("sentinel");
    EXPECT_FALSE(store.updateText(id, "opravený text "));
    EXPECT_FALSE(store.updateText(id, " \n\t"));
    EXPECT_FALSE(store.updateText(Uuid::random(), "jiný"));
    // The sentinel is still there because all three calls return before save(); a save would have
    // replaced it with the list.
    EXPECT_EQ(platform::readFile(file()), "sentinel");
    EXPECT_EQ(changes, 1);
}

// An identifier the list does not hold is owed as well, since deleteEntry() does not look whether
// it removed anything. Repeating the call adds no second debt.
TEST_F(HistoryStoreTest, DeleteOwesTheDeletionOnce) {
    store.setPersistent(true);
    addNumbered(2);
    const Uuid kept = store.entries()[0].id;
    const Uuid removed = store.entries()[1].id;
    const Uuid unknown = Uuid::random();
    changes = 0;
    store.deleteEntry(removed);
    store.deleteEntry(unknown);
    store.deleteEntry(unknown);
    EXPECT_EQ(texts(), std::vector<std::string>{"2"});
    EXPECT_EQ(store.entries()[0].id, kept);
    EXPECT_EQ(store.pendingDeletes(), (std::vector<Uuid>{removed, unknown}));
    EXPECT_EQ(defaults.value("historyPendingDeletes"),
              json::array({removed.uuidString(), unknown.uuidString()}));
    // Each of the three calls reports a change, the repeated one too, although it alters neither
    // the list nor the debts.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(onDisk().size(), 1u);

    // Only the identifiers passed in are settled. One that was never owed is ignored, and the
    // debts not named stay in their order.
    store.clearPendingDeletes({removed, Uuid::random()});
    EXPECT_EQ(store.pendingDeletes(), std::vector<Uuid>{unknown});
}

TEST_F(HistoryStoreTest, PendingDeletesReadTolerantly) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    struct Case {
        json stored;
        std::vector<Uuid> expected;
    };
    // Damage counts at two levels. A value that is no list, or a list with one element that is no
    // string, yields nothing at all, while a string that is no UUID is skipped alone and its
    // neighbours are kept. Lower case is accepted and gives the same identifier.
    const Case cases[] = {
        {json("not a list"), {}},
        {json::array({a.uuidString(), 5}), {}},
        {json::array({a.uuidString(), "no uuid", b.uuidString()}), {a, b}},
        {json::array({platform::text::lowercased(a.uuidString())}), {a}},
    };
    for (const Case& c : cases) {
        defaults.setValue("historyPendingDeletes", c.stored);
        EXPECT_EQ(store.pendingDeletes(), c.expected) << c.stored.dump();
    }
    // A stored value of the wrong type reads as no request, and the next setClearRequested()
    // replaces it with a real boolean.
    defaults.setValue("historyClearRequested", "yes");
    EXPECT_FALSE(store.clearRequested());
    store.setClearRequested(true);
    EXPECT_TRUE(store.clearRequested());
    EXPECT_EQ(defaults.value("historyClearRequested"), json(true));
}

TEST_F(HistoryStoreTest, ClearEmptiesEverythingAndOwesAClear) {
    store.setPersistent(true);
    addNumbered(3);
    // One deletion is made owed first, so the check below shows that the clear drops it: the
    // request for a clear covers it.
    store.deleteEntry(store.entries()[0].id);
    changes = 0;
    store.clear();
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(store.pendingDeletes().empty());
    EXPECT_TRUE(store.clearRequested());
    EXPECT_EQ(changes, 1);
}

// A clear is owed to the account signed in as it was made, to nobody without one; a clear still
// owed to an account stays its own through a later clear without one; an older flag without an
// account counts for whichever account asks.
TEST_F(HistoryStoreTest, AClearIsOwedOnlyToTheAccountSignedInWhenItWasMade) {
    std::optional<std::string> signedIn;
    // The lambda reads the variable at each clear, so changing it below is enough to play a
    // sign-in or a sign-out.
    store.setClearOwner([&] { return signedIn; });
    struct Step {
        std::optional<std::string> account;  // signed in at the clear
        bool ana, petr, nobody;              // owed to Ana, to Petr, to no account
    };
    // The steps share one store, so each starts from what the one before left. The third keeps the
    // second step's account because a clear without an account does not overwrite a debt that has
    // one. The fourth replaces it, since one account is stored at a time.
    const Step steps[] = {
        {std::nullopt, false, false, true},
        {std::string("ana"), true, false, false},
        {std::nullopt, true, false, false},
        {std::string("petr"), false, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.account.value_or("no account"));
        signedIn = step.account;
        store.clear();
        EXPECT_TRUE(store.clearRequested());
        EXPECT_EQ(store.clearOwedTo("ana"), step.ana);
        EXPECT_EQ(store.clearOwedTo("petr"), step.petr);
        EXPECT_EQ(store.clearOwedToNoAccount(), step.nobody);
    }
    // Withdrawing the request also removes the stored account, so the flag set by hand below
    // stands without one.
    store.setClearRequested(false);
    EXPECT_FALSE(store.clearOwedTo("petr"));
    EXPECT_FALSE(defaults.value("historyClearRequestedAccount"));
    defaults.setValue("historyClearRequested", true);
    EXPECT_TRUE(store.clearOwedTo("ana"));
    EXPECT_TRUE(store.clearOwedTo("petr"));
    // Nobody being owed needs a stored empty account; a missing one does not count as that.
    EXPECT_FALSE(store.clearOwedToNoAccount());
}

// Stands for a process killed right after its `writes`-th value reached the defaults file.
class KilledAfterWrites final : public UserDefaults {
public:
    // The count starts at one: with 1 the first write is the last. Zero or less never kills,
    // because the counter is compared after it has been lowered.
    KilledAfterWrites(UserDefaults& kept, int writes) : kept_(kept), writesLeft_(writes) {}
    std::optional<json> value(std::string_view key) const override { return kept_.value(key); }
    // The value is passed on before the count is checked, so the write that brings the end is
    // itself kept.
    void setValue(std::string_view key, json value) override {
        kept_.setValue(key, std::move(value));
        killIfDue();
    }
    // A removal changes the stored defaults too, so it counts as a write. Reads do not.
    void removeValue(std::string_view key) override {
        kept_.removeValue(key);
        killIfDue();
    }

private:
    void killIfDue() {
        // SIGKILL cannot be caught, so no destructor, handler or buffered output gets a chance to
        // tidy up, as in a real crash.
        if (--writesLeft_ == 0) ::kill(::getpid(), SIGKILL);
    }
    UserDefaults& kept_;
    int writesLeft_;
};

TEST_F(HistoryStoreTest, MakingTheStoreRemovesTheTemporariesACrashLeft) {
    // A crash while writing: the cleared text must not stay on disk.
    fs::create_directories(folder());
    // The fixture's own store was constructed before this leftover exists, so its removal can come
    // only from constructing the second store, without any load.
    const fs::path leftover = folder() / ".history.json.Ab12Cd";
    std::ofstream(leftover) << R"([{"text":"smazaný diktát")";
    HistoryStore next(defaults, clock);
    EXPECT_FALSE(fs::exists(leftover));
}

// A delete or a clear killed between its writes: after the restart the entries it removed stay
// removed, and what it owes the service is owed.
TEST_F(HistoryStoreTest, ADeleteOrAClearKilledBetweenItsWritesStaysDoneAfterTheRestart) {
    // The kill numbers follow the order of the writes in clear() and deleteEntry(). A clear stores
    // its time, its account, the request and the emptied pending list; a delete stores its pending
    // list. All come before the history file is touched. If that order changes, these cases must
    // change with it.
    struct Case {
        std::string name;
        bool clears;
        int writesBeforeTheKill;
    };
    const Case cases[] = {
        {"delete, killed after its pending list", false, 1},
        {"clear, killed after its time", true, 1},
        {"clear, killed after noting its account", true, 2},
        {"clear, killed after its request", true, 3},
        {"clear, killed after its pending list", true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir temp;
        // The defaults live in a file here, because values held in memory would be lost with the
        // killed child.
        const fs::path settings = temp.path() / "defaults.json";
        const fs::path folder = temp.path() / "Tavrin";
        std::vector<Uuid> ids;
        {
            platform::FileDefaults stored(settings);
            HistoryStore before(stored, clock, folder);
            before.setPersistent(true);
            for (const char* text : {"První.", "Tajná věta o zdraví.", "Třetí."}) {
                clock.advance(60s);
                before.add(text, "success", std::nullopt, std::nullopt, std::nullopt);
            }
            // The list is newest first, so ids[1] is the middle text, the one the delete case
            // removes.
            for (const HistoryEntry& entry : before.entries()) ids.push_back(entry.id);
            before.markSynced(ids);
        }
        // An earlier copy set aside. Finishing a clear must remove it as well; a delete has no
        // business with it.
        std::ofstream(folder / "history.json.unreadable") << R"([{"text":"Stará tajná věta."}])";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::FileDefaults stored(settings);
            // Loading in the child writes no defaults, since no clear is stored yet, so the count
            // begins with the delete or the clear itself.
            KilledAfterWrites dying(stored, c.writesBeforeTheKill);
            HistoryStore running(dying, clock, folder);
            running.setPersistent(true);
            if (c.clears) {
                running.clear();
            } else {
                running.deleteEntry(ids[1]);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that was not killed in time would reach its normal exit and fail here, so a
        // wrong write count cannot pass as a success.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // The old content still on disk is what makes the restart meaningful: the load has to
        // filter it by the stored debts.
        ASSERT_TRUE(fs::exists(folder / "history.json")) << "killed before the file was written";

        platform::FileDefaults stored(settings);
        HistoryStore next(stored, clock, folder);
        next.setPersistent(true);
        EXPECT_FALSE(next.error());
        if (c.clears) {
            // The clock stood still between the last dictation and the clear, so the newest entry
            // bears the clear's own instant. It goes because the load drops dates equal to that
            // time as well as earlier ones.
            EXPECT_TRUE(next.entries().empty());
            EXPECT_FALSE(fs::exists(folder / "history.json"));
            EXPECT_FALSE(fs::exists(folder / "history.json.unreadable"));
            EXPECT_TRUE(next.clearRequested());
            EXPECT_FALSE(stored.value("historyClearedAt")) << "no longer needed";
        } else {
            std::vector<Uuid> left;
            for (const HistoryEntry& entry : next.entries()) left.push_back(entry.id);
            EXPECT_EQ(left, (std::vector<Uuid>{ids[0], ids[2]}));
            EXPECT_EQ(next.pendingDeletes(), std::vector<Uuid>{ids[1]});
            // Hiding the entry from the list is not enough: a load that filtered something out
            // saves again, so the text leaves the disk too.
            EXPECT_EQ(platform::readFile(folder / "history.json").find("zdraví"), std::string::npos);
        }
        // And for good: the sync's later bookkeeping cannot bring them back.
        next.clearPendingDeletes(next.pendingDeletes());
        // With both debts settled the next load has nothing to filter by, so equal lists show that
        // the file itself was put right.
        next.setClearRequested(false);
        HistoryStore after(stored, clock, folder);
        after.setPersistent(true);
        EXPECT_EQ(after.entries(), next.entries());
    }
}

// What comes after a clear that finished is kept: its time does not outlive it.
TEST_F(HistoryStoreTest, EntriesAfterAClearSurviveARestartOldOnesFromTheServiceToo) {
    // Counted from the start, the dictations fall at 60 and 120 seconds, the late row is dated 90,
    // the clear comes at 180 and the new dictation at 240.
    store.setPersistent(true);
    addNumbered(2);
    const auto beforeTheClear = clock.wallNow() - 30s;
    clock.advance(60s);
    store.clear();
    // The save inside clear() removes the time as soon as the file is gone. Had it stayed, the
    // restart below would drop the late row, since 90 is before 180.
    EXPECT_FALSE(defaults.value("historyClearedAt"));
    clock.advance(60s);
    store.add("Nový diktát.", "success", std::nullopt, std::nullopt, std::nullopt);
    HistoryRecord late;
    late.id = Uuid::random();
    late.text = "Z jiného počítače, nahráno pozdě.";
    late.outcome = "success";
    late.createdAt = beforeTheClear;
    store.mergeRemote({late});
    HistoryStore next(defaults, clock);
    next.setPersistent(true);
    EXPECT_EQ(next.entries(), store.entries());
    // The new dictation and the late row: the merge accepts a row dated before the clear, and so
    // does the next load.
    EXPECT_EQ(next.entries().size(), 2u);
}

// A clear that cannot remove the file says so; the time it keeps for the next start goes with the
// next write, so a dictation after it stays whatever the clock did meanwhile.
TEST_F(HistoryStoreTest, AClearThatLeavesTheFileSaysSoAndItsTimeGoesWithTheNextWrite) {
    struct Case {
        std::string name;
        std::chrono::seconds clockStep;
    };
    // The first two steps give the new dictation a date at or before the clear's time, which a
    // load would drop if that time were still stored. The third is the ordinary case.
    const Case cases[] = {
        {"the clock set back after the clear", -120s},
        {"a dictation at the clear's instant", 0s},
        {"a dictation a minute later", 60s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::ScopedDataHome home;
        InMemoryUserDefaults localDefaults;
        HistoryStore local(localDefaults, clock);
        local.setPersistent(true);
        local.add("Tajná věta o zdraví.", "success", std::nullopt, std::nullopt, std::nullopt);
        const fs::path history = home.path() / "Tavrin" / "history.json";
        // Something not to be unlinked stands where the file is, for root as well.
        fs::remove(history);
        // A directory with something in it cannot be removed as a file, so the store's removal
        // fails while the path still exists, and save() returns before it drops the clear's time.
        fs::create_directories(history / "in the way");
        local.clear();
        EXPECT_EQ(local.error(), kSaveFailed);
        EXPECT_TRUE(local.entries().empty());
        EXPECT_TRUE(localDefaults.value("historyClearedAt")) << "the file may still hold what was cleared";

        // The obstacle goes, so the save made by the next add can succeed.
        fs::remove_all(history);
        clock.setWallTime(clock.wallNow() + c.clockStep);
        local.add("Po vymazání.", "success", std::nullopt, std::nullopt, std::nullopt);
        EXPECT_FALSE(local.error());
        // The file has just been written from a list without the cleared entries, so the time has
        // nothing left to guard against.
        EXPECT_FALSE(localDefaults.value("historyClearedAt"));
        HistoryStore next(localDefaults, clock);
        next.setPersistent(true);
        EXPECT_EQ(next.entries(), local.entries());
        EXPECT_EQ(next.entries().size(), 1u);
        // Writing the new dictation settles only the local side; the clear itself is still
        // requested.
        EXPECT_TRUE(next.clearRequested());
    }
}

TEST_F(HistoryStoreTest, TurningPersistenceOffForgetsTheListButNotTheSyncDebts) {
    store.setPersistent(true);
    addNumbered(2);
    store.deleteEntry(store.entries()[0].id);
    // Set by hand, to show that switching off keeps a request that exists. Switching off makes
    // none of its own.
    store.setClearRequested(true);
    changes = 0;
    store.setPersistent(false);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(store.pendingDeletes().size(), 1u);
    EXPECT_TRUE(store.clearRequested());
    store.setPersistent(true);
    EXPECT_TRUE(store.entries().empty());
    // Neither switch calls the change callback, because dropping the local list is not an edit for
    // the service to learn of.
    EXPECT_EQ(changes, 0);
}

TEST_F(HistoryStoreTest, LoadingReplacesTheListWholeAndTheNextAddCutsIt) {
    json list = json::array();
    // Five entries more than the limit, already newest first: a load neither sorts nor cuts the
    // list.
    for (int i = 0; i < 205; ++i) {
        list.push_back({{"id", Uuid::random().uuidString()},
                        {"createdAt", 760000000.0 - i},
                        {"text", "z souboru " + std::to_string(i)},
                        {"outcome", "success"}});  // no "synced"
    }
    list[0]["unknownKey"] = {1, 2};
    writeFile(list.dump());

    store.setCloudKeepsEntries(true);
    // Recorded in memory only. The load below replaces it instead of merging, so it does not
    // appear among the 205.
    store.add("v paměti", "success", std::nullopt, std::nullopt, std::nullopt);
    changes = 0;
    store.setPersistent(true);
    ASSERT_EQ(store.entries().size(), 205u);
    EXPECT_EQ(store.entries()[0].text, "z souboru 0");
    // Entries without the flag count as not held by the service.
    EXPECT_EQ(store.unsyncedEntries().size(), 205u);
    EXPECT_FALSE(store.error());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(onDisk().size(), 205u);  // loading writes nothing

    store.add("nový", "success", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(store.entries().size(), 200u);
    EXPECT_EQ(store.entries()[0].text, "nový");
    // One new entry and 199 from the file, numbered 0 to 198. The new one stands first although
    // its date is earlier than those in the file, because add() places it in front without
    // sorting.
    EXPECT_EQ(store.entries()[199].text, "z souboru 198");
}

TEST_F(HistoryStoreTest, AFileThatFailsToLoadKeepsTheListAndIsSetAsideBeforeTheNextSave) {
    store.setCloudKeepsEntries(true);
    store.add("v paměti", "success", std::nullopt, std::nullopt, std::nullopt);
    const std::vector<HistoryEntry> before = store.entries();

    const std::string withoutText =
        R"([{"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10","createdAt":760000000,"outcome":"success"}])";
    // The contents fail at different stages: a missing field, a wrong type, a top level that is no
    // array, text cut short, and nesting too deep to read. The store treats them alike.
    const std::string unreadable[] = {
        withoutText,
        R"([{"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10","createdAt":"dnes","text":"a","outcome":"success"}])",
        R"({"entries":[]})",
        "[{\"id\":",
        // Well formed, but nested deeper than any stored file may be.
        R"([{"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10","createdAt":760000000,"text":"a","outcome":"success",)"
        R"("extra":)" + platform::testing::nestedArrays(70000) + "}]",
    };
    for (const std::string& content : unreadable) {
        writeFile(content);
        store.setPersistent(true);
        EXPECT_EQ(store.error(), kLoadFailed) << content.substr(0, 80);
        // The list is replaced only after the whole file has been read, so a failure halfway
        // leaves what was in memory.
        EXPECT_EQ(store.entries(), before) << content.substr(0, 80);
        EXPECT_EQ(platform::readFile(file()), content);  // untouched until the next save
    }

    // An older copy set aside earlier is kept; this one goes beside it.
    writeFile(withoutText);
    std::ofstream(folder() / "history.json.unreadable") << "older";
    store.setPersistent(true);
    // Attached after the failed load, so it counts just what the following saves do to the error.
    QSignalSpy errorSpy(&store, &HistoryStore::errorChanged);
    store.add("po chybě", "success", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(platform::readFile(folder() / "history.json.unreadable"), "older");
    EXPECT_EQ(platform::readFile(folder() / "history.json.2.unreadable"), withoutText);
    // The new dictation and the one kept in memory through the failed loads; nothing from the
    // unreadable file is mixed in.
    EXPECT_EQ(onDisk().size(), 2u);
    EXPECT_EQ(onDisk()[0]["text"], "po chybě");
    // The user is told once where the file went.
    EXPECT_EQ(store.error(),
              "Historii se nepodařilo načíst. Původní soubor byl odložen jako history.json.2.unreadable.");
    // One change, from the load message straight to the notice of where the file went. The second
    // add then clears the notice, which makes two.
    EXPECT_EQ(errorSpy.count(), 1);

    // Once set aside, later saves leave the copy alone.
    store.add("další", "success", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(platform::readFile(folder() / "history.json.2.unreadable"), withoutText);
    EXPECT_FALSE(store.error());
    EXPECT_EQ(errorSpy.count(), 2);
}

// Clearing the history or switching it off removes every copy of the transcripts: the file, one
// that failed to load, and the copies set aside, earlier ones too.
TEST_F(HistoryStoreTest, ClearingOrSwitchingOffLeavesNoCopySetAside) {
    struct Case {
        std::string name;
        bool setAsideFirst;  // a dictation after the failed load set the file aside
        std::function<void(HistoryStore&)> entryPoint;
    };
    const auto clear = [](HistoryStore& history) { history.clear(); };
    const auto off = [](HistoryStore& history) { history.setPersistent(false); };
    const Case cases[] = {
        {"Vymazat historii while the file is unreadable", false, clear},
        {"Vymazat historii after the file was set aside", true, clear},
        {"history off while the file is unreadable", false, off},
        {"history off after the file was set aside", true, off},
    };
    // Valid JSON, but without a date and an outcome, so the load fails and the text can be reached
    // only through the file or its copy.
    const std::string secret = R"([{"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10","text":"Tajná věta o zdraví."}])";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::ScopedDataHome home;
        InMemoryUserDefaults localDefaults;
        HistoryStore local(localDefaults, clock);
        const fs::path folder = home.path() / "Tavrin";
        fs::create_directories(folder);
        // This takes the first name for copies, so the one made below gets the number 2 and there
        // are two copies to remove.
        std::ofstream(folder / "history.json.unreadable") << "[{\"text\":\"Starší tajná věta.\"}]";
        std::ofstream(folder / "history.json") << secret;
        local.setPersistent(true);
        ASSERT_EQ(local.error(), kLoadFailed);
        if (c.setAsideFirst) {
            local.add("Nová věta.", "success", std::nullopt, std::nullopt, std::nullopt);
            ASSERT_EQ(platform::readFile(folder / "history.json.2.unreadable"), secret);
        }
        c.entryPoint(local);
        EXPECT_TRUE(local.entries().empty());
        // The folder itself stays but must be empty. The message takes the first item left in it;
        // that is evaluated only when the check fails, when there is one to name.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0)
            << "left: " << fs::directory_iterator(folder)->path().filename();
        // The clear drops both the failed load and the untold notice of the copy, so its own save
        // ends without an error.
        EXPECT_FALSE(local.error());
        // Nothing comes back with the next start.
        HistoryStore next(localDefaults, clock);
        next.setPersistent(true);
        EXPECT_TRUE(next.entries().empty());
    }
}

TEST_F(HistoryStoreTest, AFailedSaveKeepsTheChangeInMemoryAndTheOldFileIntact) {
    store.setPersistent(true);
    addNumbered(1);
    const std::string old = platform::readFile(file());
    {
        // The allowance of 20 bytes is far below the 500 characters added, so the write must fail.
        // The limit ends with the block, which lets the later save succeed.
        platform::testing::FileSizeLimit limit(old.size() + 20);
        store.add(std::string(500, 'x'), "success", std::nullopt, std::nullopt, std::nullopt);
    }
    EXPECT_EQ(store.error(), kSaveFailed);
    EXPECT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(platform::readFile(file()), old);
    // One item in the folder: the failed write leaves no temporary beside the old file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

    store.add("3", "success", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(store.error());
    // Each save writes the whole list, so the entry whose own save failed reaches the disk with
    // the next one.
    EXPECT_EQ(onDisk().size(), 3u);
}

TEST_F(HistoryStoreTest, AFolderThatCannotBeCreatedIsASaveFailure) {
    fs::create_directories(dataHome.path());
    // An ordinary file stands where the folder should be. The store must report that and not
    // replace it.
    std::ofstream(folder()) << "a file in the way";
    store.setPersistent(true);
    addNumbered(1);
    EXPECT_EQ(store.error(), kSaveFailed);
    EXPECT_EQ(texts(), std::vector<std::string>{"1"});
    EXPECT_EQ(platform::readFile(folder()), "a file in the way");
    // A failed removal of the file is ignored.
    store.setPersistent(false);
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(HistoryStoreTest, MarkSyncedSavesEvenWhenNothingMatches) {
    store.setPersistent(true);
    addNumbered(2);
    changes = 0;
    // The list replaces this, which proves a write took place although no identifier matched.
    writeFile("sentinel");
    store.markSynced({Uuid::random()});
    EXPECT_EQ(onDisk().size(), 2u);
    EXPECT_EQ(store.unsyncedEntries().size(), 2u);
    store.markSynced({store.entries()[1].id});
    EXPECT_EQ(store.unsyncedEntries().size(), 1u);
    EXPECT_EQ(store.unsyncedEntries()[0].text, "2");
    EXPECT_EQ(onDisk()[1]["synced"], true);
    // Marking is the sync's own bookkeeping. Reporting it as a local change would call the sync in
    // answer to its own work.
    EXPECT_EQ(changes, 0);
}

TEST_F(HistoryStoreTest, MergeRemote) {
    store.setPersistent(true);
    const auto base = clock.wallNow();
    // The dates are 60, 120, 180 and 240 seconds after base, which decides the order expected
    // after the merge.
    addNumbered(4);  // "1" … "4", a minute apart
    const std::vector<HistoryEntry> local = store.entries();  // 4, 3, 2, 1
    const Uuid unsyncedDeletedRemotely = local[0].id;          // "4"
    const Uuid syncedEdited = local[1].id;                     // "3"
    const Uuid unsyncedEdited = local[2].id;                   // "2"
    store.markSynced({syncedEdited});
    const Uuid pending = Uuid::random();
    // No entry has this identifier; the call serves only to put it among the pending deletions.
    store.deleteEntry(pending);
    changes = 0;

    auto record = [](Uuid id, std::string text, std::chrono::system_clock::time_point at) {
        HistoryRecord r;
        r.id = id;
        r.text = std::move(text);
        r.outcome = "success";
        r.method = "clipboard-web";
        r.applicationName = "Safari";
        // The word count and the device have no field in a history entry, so the merge drops them.
        r.wordCount = 9;
        r.deviceID = "another-mac";
        r.createdAt = at;
        return r;
    };
    HistoryRecord deleted = record(unsyncedDeletedRemotely, "4", base);
    // A set deletion date is what makes a row a deletion; its value is not compared with anything.
    // It removes "4" even though the service never had that local entry.
    deleted.deletedAt = base + 1h;
    const Uuid brandNew = Uuid::random();
    store.mergeRemote({
        deleted,
        record(pending, "vrácený", base + 2h),             // deleted here: stays deleted
        record(syncedEdited, "3 ze služby", base),         // synced: takes the service's text
        record(unsyncedEdited, "2 ze služby", base),       // edited here: keeps its own
        record(brandNew, "z jiného Macu", base + 30s),     // new, older than every local one
    });
    // "1" stays although no row mentions it: absence from the rows does not mean deleted. The new
    // row, at 30 seconds, sorts behind "1" at 60.
    EXPECT_EQ(texts(), (std::vector<std::string>{"3 ze služby", "2", "1", "z jiného Macu"}));
    const HistoryEntry& added = store.entries()[3];
    EXPECT_EQ(added, (HistoryEntry{brandNew, base + 30s, "z jiného Macu", "success", "clipboard-web", "Safari",
                                   std::nullopt, true}));
    EXPECT_TRUE(store.entries()[0].synced);
    // The row was dated base. Had the merge taken that date, this entry would have sorted last,
    // not first.
    EXPECT_EQ(store.entries()[0].createdAt, local[1].createdAt);  // only the text changed
    EXPECT_EQ(store.entries()[0].applicationBundleID, local[1].applicationBundleID);
    EXPECT_EQ(onDisk().size(), 4u);
    EXPECT_EQ(changes, 0);
}

TEST_F(HistoryStoreTest, MergeRemoteSortsNewestFirstAndKeepsTwoHundred) {
    store.setPersistent(true);
    addNumbered(150);
    std::vector<HistoryRecord> records;
    for (int i = 0; i < 100; ++i) {
        HistoryRecord r;
        r.id = Uuid::random();
        r.text = "remote " + std::to_string(i);
        r.outcome = "success";
        // The offset of 30 seconds puts each row between two minutes: "remote 0" is 30 seconds
        // after "150", and "remote 1" is 90 seconds before it, between "149" and "148".
        r.createdAt = clock.wallNow() - std::chrono::minutes(2 * i) + 30s;  // interleaved
        records.push_back(r);
    }
    store.mergeRemote(records);
    // Together there are 250 entries, and the 50 oldest go. The sort must come before the cut,
    // because new rows are appended after the local ones and would otherwise be cut whatever their
    // date.
    ASSERT_EQ(store.entries().size(), 200u);
    EXPECT_EQ(store.entries()[0].text, "remote 0");
    EXPECT_EQ(store.entries()[1].text, "150");
    for (std::size_t i = 1; i < store.entries().size(); ++i) {
        EXPECT_GE(store.entries()[i - 1].createdAt, store.entries()[i].createdAt);
    }
}

TEST_F(HistoryStoreTest, ObserversAndTheViewForm) {
    QSignalSpy entriesSpy(&store, &HistoryStore::entriesChanged);
    QSignalSpy errorSpy(&store, &HistoryStore::errorChanged);
    // Lets the entry be recorded with persistence off, so save() returns at once and the error is
    // never touched.
    store.setCloudKeepsEntries(true);
    store.add("Ahoj", "success", "accessibility", std::nullopt, std::nullopt);
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_FALSE(store.updateText(store.entries()[0].id, "Ahoj"));
    // An edit that changes nothing emits nothing, so a view is not rebuilt for it.
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_EQ(errorSpy.count(), 0);

    // Read through the Qt property, as a view does, not through the C++ accessor.
    const QVariantList view = store.property("entries").toList();
    ASSERT_EQ(view.size(), 1);
    const QVariantMap entry = view[0].toMap();
    EXPECT_EQ(entry["text"].toString(), QString("Ahoj"));
    EXPECT_EQ(entry["method"].toString(), QString("accessibility"));
    // An unset optional becomes an invalid variant, which a view can tell from an empty text.
    EXPECT_FALSE(entry["applicationName"].isValid());
    EXPECT_EQ(entry["id"].toString().toStdString(), store.entries()[0].id.uuidString());
    // The same instant as 757382400 in the file, counted from 1970 instead of 2001: the two
    // starting points lie 978307200 seconds apart.
    EXPECT_EQ(entry["createdAt"].toDateTime().toSecsSinceEpoch(), 1735689600);
    EXPECT_EQ(store.property("error").toString(), QString());
}

}  // namespace
}  // namespace velmar
