/*
 * Drives the store through its public interface against real files in a temporary data home, with
 * defaults held in memory and a clock set by hand. The tests compare the list in memory, the bytes
 * on disk and the error message, because these can part ways: after a failed load or save an edit
 * lives in memory only. To show that nothing was saved, a test looks for a missing file or plants
 * content that a save would replace. Signal spies tell real changes from edits that change
 * nothing.
 */
#include "app/stores/snippet_store.h"

#include <fstream>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/records/testing/test_dates.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/files/file_access.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/json/json_date.h"
#include "platform/json/testing/nested_json.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::Uuid;
using platform::testing::permissionsOf;
using Mode = Snippet::Mode;

const std::string kInvalid(SnippetStore::invalidMessage);
const std::string kLoadFailed(SnippetStore::loadFailedMessage);
const std::string kSaveFailed(SnippetStore::saveFailedMessage);

// Takes a piece of text rather than a char, as one character may be many bytes long.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The mode stays raw text, so a test can pass a name that no mode has, such as "often".
SyncedSnippet row(std::string trigger, std::string expansion, std::string mode, bool enabled) {
    SyncedSnippet snippet;
    snippet.trigger = std::move(trigger);
    snippet.expansion = std::move(expansion);
    snippet.mode = std::move(mode);
    snippet.enabled = enabled;
    return snippet;
}

// The fixture's members outlive the stores that a test body makes, which matters because a store
// keeps references to `defaults` and `clock`.
class SnippetStoreTest : public ::testing::Test {
protected:
    // Has to match the folder that the store's default directory leads to, or the checks on disk
    // would look in the wrong place.
    fs::path folder() const { return dataHome.path() / "Tavrin"; }
    fs::path file() const { return folder() / "snippets.json"; }
    json onDisk() const { return json::parse(platform::readFile(file())); }
    void writeFile(const std::string& content) const {
        fs::create_directories(folder());
        std::ofstream(file(), std::ios::binary) << content;
    }
    std::unique_ptr<SnippetStore> makeStore() {
        // The directory is left to the default argument, which is evaluated at each call and so
        // follows the data home in force at that moment.
        return std::make_unique<SnippetStore>(defaults, clock, LocalCalendar::forZone("Europe/Prague"));
    }
    std::vector<std::string> triggers(const SnippetStore& store) const {
        std::vector<std::string> out;
        for (const Snippet& snippet : store.snippets()) out.push_back(snippet.trigger);
        return out;
    }

    platform::testing::ScopedDataHome dataHome;
    InMemoryUserDefaults defaults;
    platform::ManualClock clock;
};

TEST_F(SnippetStoreTest, UpsertChecksTheLimitsInCharacters) {
    const std::string family = "👨‍👩‍👧‍👦";  // one character of seven code points
    struct Case {
        const char* name;
        std::string trigger;
        std::string expansion;
        bool taken;
        std::string storedTrigger;
        std::string storedExpansion;
    };
    // The stored texts count only where `taken` is true. The 60 emoji are 420 code points, and
    // 4000 times "é" is more than 4000 bytes, so a limit counted in code points or bytes would
    // refuse texts that must pass.
    const std::vector<Case> cases = {
        {"60 characters", std::string(60, 'a'), "x", true, std::string(60, 'a'), "x"},
        {"61 characters", std::string(61, 'a'), "x", false, "", ""},
        {"60 emoji", repeated(family, 60), "rodina", true, repeated(family, 60), "rodina"},
        {"61 emoji", repeated(family, 61), "rodina", false, "", ""},
        {"trimmed trigger", " \n adresa\t\r\n", "Dlouhá 5", true, "adresa", "Dlouhá 5"},
        {"line break inside", "moje\nadresa", "x", false, "", ""},
        {"line separator inside", "moje\u2028adresa", "x", false, "", ""},
        {"blank trigger", " \n ", "x", false, "", ""},
        {"expansion keeps spaces, loses line breaks", "podpis", "\r\n  S pozdravem  \n\n", true, "podpis",
         "  S pozdravem  "},
        {"expansion of line breaks only", "prázdno", "\n\r\n\u2029", false, "", ""},
        {"4000 characters", "dlouhý", repeated("é", 4000), true, "dlouhý", repeated("é", 4000)},
        {"4001 characters", "dlouhý", repeated("é", 4001), false, "", ""},
    };
    for (const Case& c : cases) {
        // A data home for each case, in place of the fixture's, so that no case loads the snippet
        // saved by the one before.
        platform::testing::ScopedDataHome home;
        SnippetStore store(defaults, clock, LocalCalendar::forZone("Europe/Prague"));
        store.upsert(c.trigger, c.expansion, Mode::anywhere, false, false);
        if (c.taken) {
            // An assertion that ends the test, since the next lines index the list.
            ASSERT_EQ(store.snippets().size(), 1u) << c.name;
            EXPECT_EQ(store.snippets()[0].trigger, c.storedTrigger) << c.name;
            EXPECT_EQ(store.snippets()[0].expansion, c.storedExpansion) << c.name;
            EXPECT_FALSE(store.error()) << c.name;
        } else {
            EXPECT_TRUE(store.snippets().empty()) << c.name;
            EXPECT_EQ(store.error(), kInvalid) << c.name;
            // The refusal comes before the save, so not even an empty list is written.
            EXPECT_FALSE(fs::exists(home.path() / "Tavrin" / "snippets.json")) << c.name;
        }
    }
}

TEST_F(SnippetStoreTest, ARefusedEditChangesNothing) {
    auto store = makeStore();
    store->upsert("adresa", "Dlouhá 5", Mode::standalone, true, false);
    // The bytes and the list are both noted, as a refused edit must touch neither.
    const std::string before = platform::readFile(file());
    const std::vector<Snippet> snippets = store->snippets();
    // The empty expansion is what gets refused; mode and tolerance differ from the stored ones
    // too, so a partial update would show.
    store->upsert("adresa", "", Mode::anywhere, false, true);
    EXPECT_EQ(store->snippets(), snippets);
    EXPECT_EQ(platform::readFile(file()), before);
    EXPECT_EQ(store->error(), kInvalid);
    // upsert leaves the error to a successful save.
    store->upsert("adresa", "Krátká 1", Mode::anywhere, false, true);
    EXPECT_FALSE(store->error());
}

TEST_F(SnippetStoreTest, ATriggerThatDiffersOnlyInCaseUpdatesTheExistingSnippet) {
    auto store = makeStore();
    store->upsert("Čau", "Ahoj, jak se máš?", Mode::standalone, true, false);
    // Copied, because an edit replaces the store's list.
    const Uuid id = store->snippets()[0].id;
    // Switched off first, or the difference between editing and adding wouldn't show: the first
    // leaves it off, the second turns it on.
    store->toggleEnabled(id);
    ASSERT_FALSE(store->snippets()[0].enabled);

    // Editing keeps the switch as it was; adding turns it on again. Identifier and trigger stay.
    store->upsert("ČAU", "Nazdar", Mode::anywhere, false, true);
    // The last two arguments are `enabled` and `tolerant`.
    EXPECT_EQ(store->snippets()[0], Snippet(id, "Čau", "Nazdar", Mode::anywhere, false, false));
    store->upsert("čau", "Zdravím", Mode::standalone, true, false);
    EXPECT_EQ(store->snippets()[0], Snippet(id, "Čau", "Zdravím", Mode::standalone, true, true));

    // Accents still count: a new snippet, appended and enabled even while editing another.
    store->upsert("cau", "bez háčku", Mode::standalone, true, true);
    EXPECT_EQ(triggers(*store), (std::vector<std::string>{"Čau", "cau"}));
    EXPECT_TRUE(store->snippets()[1].enabled);
    EXPECT_EQ(store->snippets()[0].expansion, "Zdravím");
}

TEST_F(SnippetStoreTest, TheFileFormModesAndOrder) {
    auto store = makeStore();
    // Making a store writes nothing; the folder appears with the first save.
    EXPECT_FALSE(fs::exists(folder()));
    // Added against alphabetical order, so that a sorted file would fail the check below.
    store->upsert("zeta", "poslední podle abecedy", Mode::anywhere, false, false);
    store->upsert("alfa", "první podle abecedy", Mode::standalone, true, false);
    // Folder and file are open to their owner only.
    EXPECT_EQ(permissionsOf(folder()), fs::perms(0700));
    EXPECT_EQ(permissionsOf(file()), fs::perms(0600));
    const std::string bytes = platform::readFile(file());
    // The JSON is written compactly, on a single line.
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    const json list = json::parse(bytes);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (json{{"id", store->snippets()[0].id.uuidString()},
                             {"trigger", "zeta"},
                             {"expansion", "poslední podle abecedy"},
                             {"mode", "anywhere"},
                             {"enabled", true},
                             {"tolerant", false}}));
    EXPECT_EQ(list[1]["trigger"], "alfa");  // appended, never sorted

    // A second store reads the same file, so equal lists prove the round trip, identifiers
    // included.
    EXPECT_EQ(makeStore()->snippets(), store->snippets());

    // The first deletion moves "alfa" to index 0, so the same call again empties the list.
    store->deleteSnippet(store->snippets()[0].id);
    store->deleteSnippet(store->snippets()[0].id);
    EXPECT_EQ(platform::readFile(file()), "[]");  // an empty list is still written
}

TEST_F(SnippetStoreTest, ToggleAndDeleteOfAnUnknownIdentifier) {
    auto store = makeStore();
    QSignalSpy spy(store.get(), &SnippetStore::snippetsChanged);
    store->toggleEnabled(Uuid::random());
    EXPECT_FALSE(fs::exists(file()));
    // Deleting saves even without a match, which is why the file exists now; the list stayed
    // equal, so no signal was sent.
    store->deleteSnippet(Uuid::random());
    EXPECT_EQ(platform::readFile(file()), "[]");
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(SnippetStoreTest, LoadingToleratesAMissingTolerantKeyOnly) {
    const Uuid id = Uuid::random();
    writeFile(json::array({{{"id", id.uuidString()},
                            {"trigger", "adresa"},
                            {"expansion", "Dlouhá 5"},
                            {"mode", "standalone"},
                            {"enabled", false},
                            {"note", "unknown keys are ignored"}}})
                  .dump());
    auto store = makeStore();
    ASSERT_EQ(store->snippets().size(), 1u);
    // A missing "tolerant" key reads as true, the last argument here.
    EXPECT_EQ(store->snippets()[0], Snippet(id, "adresa", "Dlouhá 5", Mode::standalone, false, true));
    EXPECT_FALSE(store->error());
    EXPECT_FALSE(store->loadFailed());
}

TEST_F(SnippetStoreTest, AFileThatFailsToLoadIsNeverOverwritten) {
    // A complete element, so that a case built on it fails only through what is added or cut off.
    const std::string good =
        R"({"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10","trigger":"a","expansion":"b","mode":"standalone","enabled":true})";
    // In order: an unknown mode in the second of two elements, a missing expansion, a switch given
    // as text, an object where the array belongs, a text that breaks off, and arrays nested 70000
    // deep under an extra key. The first shows that one bad element costs the good one too; the
    // last has to end as an ordinary load failure rather than exhaust the stack.
    const std::string unreadable[] = {
        "[" + good + "," + R"({"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A11","trigger":"c","expansion":"d","mode":"sometimes","enabled":true})" + "]",
        R"([{"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10","trigger":"a","mode":"standalone","enabled":true}])",
        R"([{"id":"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10","trigger":"a","expansion":"b","mode":"standalone","enabled":"yes"}])",
        "{\"snippets\":[]}",
        "[" + good + ",",
        "[" + good.substr(0, good.size() - 1) + R"(,"extra":)" + platform::testing::nestedArrays(70000) + "}]",
    };
    for (const std::string& content : unreadable) {
        SCOPED_TRACE(content.substr(0, 80));
        // Replaces the content of the case before, as all cases share one data home.
        writeFile(content);
        auto store = makeStore();
        EXPECT_TRUE(store->snippets().empty());
        EXPECT_TRUE(store->loadFailed());
        EXPECT_EQ(store->error(), kLoadFailed);

        // Edits still reach the list in memory, but nothing is written and the message stays.
        store->upsert("nová", "zkratka", Mode::standalone, true, false);
        store->toggleEnabled(store->snippets()[0].id);
        store->upsertSynced({row("synced", "row", "anywhere", true)});
        store->removeSynced({"nová"});
        store->deleteSnippet(Uuid::random());
        store->save();
        // "nová" was added, switched off and then removed by its key, so only the synced row is
        // left.
        EXPECT_EQ(triggers(*store), std::vector<std::string>{"synced"});
        EXPECT_EQ(store->error(), kLoadFailed);
        EXPECT_EQ(platform::readFile(file()), content);
    }
}

TEST_F(SnippetStoreTest, StartingRemovesTheTemporariesACrashLeft) {
    writeFile("[]");
    // Named like a temporary of the store's file: a dot, the file name and a random ending.
    const fs::path leftover = folder() / ".snippets.json.Ab12Cd";
    std::ofstream(leftover) << R"([{"trigger":"smazaná")";
    // Making the store is enough to clear the leftover; no save runs here.
    auto store = makeStore();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(store->error());
}

TEST_F(SnippetStoreTest, AFailedSaveKeepsTheChangeInMemory) {
    fs::create_directories(dataHome.path());
    // A plain file where the store's folder belongs: the folder can't be created, so the save
    // fails. Loading only finds no snippets file, which is no error.
    std::ofstream(folder()) << "a file in the way";
    auto store = makeStore();
    store->upsert("adresa", "Dlouhá 5", Mode::standalone, true, false);
    EXPECT_EQ(store->error(), kSaveFailed);
    EXPECT_EQ(store->snippets().size(), 1u);
    // A failed save doesn't set the flag that blocks writing, so later saves still try.
    EXPECT_FALSE(store->loadFailed());

    fs::remove(folder());
    // With the obstacle gone, this edit writes the whole list, including the snippet whose own
    // save failed, and clears the message.
    store->toggleEnabled(store->snippets()[0].id);
    EXPECT_FALSE(store->error());
    EXPECT_EQ(onDisk()[0]["enabled"], false);
}

TEST_F(SnippetStoreTest, UpsertSynced) {
    auto store = makeStore();
    store->upsert("Adresa", "Dlouhá 5", Mode::anywhere, false, false);
    const Uuid id = store->snippets()[0].id;
    store->upsertSynced({});
    // The store doesn't read the file again, so this text stays until a save replaces it.
    writeFile("sentinel");
    store->upsertSynced({});  // nothing to do: no save
    EXPECT_EQ(platform::readFile(file()), "sentinel");

    store->upsertSynced({
        row("ADRESA", "Krátká 1", "often", false),             // unknown mode: standalone
        row("  podpis ", "\nS pozdravem\n", "anywhere", true),  // taken as it comes
    });
    // The row matched by case alone: expansion, mode and switch come from it, while the
    // identifier, the spelling "Adresa" and `tolerant` stay local.
    EXPECT_EQ(store->snippets()[0], Snippet(id, "Adresa", "Krátká 1", Mode::standalone, false, false));
    // A reference into the store's list, good only because no edit follows.
    const Snippet& added = store->snippets()[1];
    EXPECT_EQ(added.trigger, "  podpis ");
    EXPECT_EQ(added.expansion, "\nS pozdravem\n");
    EXPECT_EQ(added.mode, Mode::anywhere);
    EXPECT_TRUE(added.enabled);
    EXPECT_TRUE(added.tolerant);
    EXPECT_EQ(onDisk().size(), 2u);
}

TEST_F(SnippetStoreTest, RemoveSyncedMatchesLowerCasedTriggers) {
    auto store = makeStore();
    store->upsert("Adresa", "1", Mode::standalone, true, false);
    store->upsert("Šéf", "2", Mode::standalone, true, false);
    store->upsert("podpis", "3", Mode::standalone, true, false);
    // Shows below that an empty list of keys doesn't save.
    writeFile("sentinel");
    store->removeSynced({});
    EXPECT_EQ(platform::readFile(file()), "sentinel");

    store->removeSynced({"PODPIS", "adresa"});  // a key with capitals matches nothing
    EXPECT_EQ(triggers(*store), (std::vector<std::string>{"Šéf", "podpis"}));
    // Lower-casing has to reach beyond ASCII, as both "Š" and "é" are outside it.
    store->removeSynced({"šéf"});
    EXPECT_EQ(triggers(*store), std::vector<std::string>{"podpis"});
    EXPECT_EQ(onDisk().size(), 1u);
}

TEST_F(SnippetStoreTest, LastUsedLabelsFollowTheLocalCalendar) {
    auto store = makeStore();
    const Uuid never = Uuid::random();
    const Uuid earlyToday = Uuid::random();
    const Uuid lateYesterday = Uuid::random();
    const Uuid lastWeek = Uuid::random();
    // `markUsed` takes its time from the clock, so the clock is set first.
    auto useAt = [&](const Uuid& id, std::chrono::system_clock::time_point at) {
        clock.setWallTime(at);
        store->markUsed({id});
    };
    // The spring change: 30 March 2025 has 23 hours in Prague.
    useAt(lastWeek, testing::utc(2025, 3, 23, 9, 5));        // 10:05 CET
    useAt(lateYesterday, testing::utc(2025, 3, 29, 22, 45));  // 23:45 CET on the 29th
    // Only half an hour after the use before it, yet on the next calendar day.
    useAt(earlyToday, testing::utc(2025, 3, 29, 23, 15));     // 00:15 CET on the 30th
    // Both recent uses are now less than 22 hours old, so an age in hours couldn't tell "dnes"
    // from "včera"; the calendar day does.
    clock.setWallTime(testing::utc(2025, 3, 30, 20, 30));     // 22:30 CEST on the 30th

    EXPECT_EQ(store->lastUsedLabel(never), "zatím nikdy nepoužito");
    EXPECT_EQ(store->lastUsedLabel(earlyToday), "naposledy dnes v 0:15");
    EXPECT_EQ(store->lastUsedLabel(lateYesterday), "naposledy včera v 23:45");
    // Older than yesterday, so the label gives the date and leaves out the time.
    EXPECT_EQ(store->lastUsedLabel(lastWeek), "naposledy 23. 3.");

    const json stored = *defaults.value("snippet-last-used");
    // Three entries: asking for the label of `never` added none.
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_DOUBLE_EQ(stored[earlyToday.uuidString()].get<double>(),
                     platform::secondsSince1970(testing::utc(2025, 3, 29, 23, 15)));
}

TEST_F(SnippetStoreTest, MarkUsedStartsAfreshFromAnUnreadableValue) {
    auto store = makeStore();
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    // The text under "other" spoils the whole value, so the valid time of `a` doesn't count
    // either.
    defaults.setValue("snippet-last-used", json{{a.uuidString(), 1000.0}, {"other", "text"}});
    EXPECT_EQ(store->lastUsedLabel(a), "zatím nikdy nepoužito");
    store->markUsed({});
    // An empty call returns before reading, so the spoiled value still has both entries.
    EXPECT_EQ(defaults.value("snippet-last-used")->size(), 2u);  // nothing to do
    store->markUsed({b});
    // The entry of `a` is gone as well, since the new object starts empty.
    EXPECT_EQ(*defaults.value("snippet-last-used"),
              (json{{b.uuidString(), platform::secondsSince1970(clock.wallNow())}}));
    EXPECT_FALSE(fs::exists(file()));  // the defaults only
}

TEST_F(SnippetStoreTest, ObserversAndTheViewForm) {
    auto store = makeStore();
    QSignalSpy snippetsSpy(store.get(), &SnippetStore::snippetsChanged);
    QSignalSpy errorSpy(store.get(), &SnippetStore::errorChanged);
    // Emits `snippetsChanged` once. The save then clears an error that isn't set, which emits
    // nothing.
    store->upsert("adresa", "Dlouhá 5", Mode::anywhere, true, false);
    // Refused for its empty trigger: `errorChanged` once, and the list isn't touched.
    store->upsert("", "x", Mode::anywhere, true, false);
    EXPECT_EQ(snippetsSpy.count(), 1);
    EXPECT_EQ(errorSpy.count(), 1);
    // Read by property name, as a view does, which also checks the names and getters declared in
    // the header.
    EXPECT_EQ(store->property("error").toString().toStdString(), kInvalid);
    // `value(0)` gives an empty variant if the list is empty, so the checks below would fail
    // rather than crash.
    const QVariantMap view = store->property("snippets").toList().value(0).toMap();
    EXPECT_EQ(view["trigger"].toString(), QString("adresa"));
    EXPECT_EQ(view["mode"].toString(), QString("anywhere"));
    EXPECT_EQ(view["enabled"].toBool(), true);
}

}  // namespace
}  // namespace velmar
