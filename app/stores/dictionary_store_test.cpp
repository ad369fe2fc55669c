/*
 * Drives a real store against a temporary folder and checks its in-memory state as well as the
 * JSON it leaves on disk. A test typically seeds the file or starts without one, builds a store,
 * changes it and then compares entries, error text and file content. Building a second store over
 * the same folder plays the part of a restart. Time comes from a manual clock, so ages and
 * timestamps are exact, and a fixed two-term language pack keeps the expected counts independent
 * of the bundled one.
 */
#include "app/stores/dictionary_store.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/text/fast_polish_engine.h"
#include "core/text/regex_cache.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/files/file_access.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/json/json_date.h"
#include "platform/json/testing/nested_json.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::testing::permissionsOf;
using Source = DictionaryEntry::Source;

// error() returns an optional string, so comparing it with one of these plain strings also fails
// when no error is set at all.
const std::string kLoadFailed(DictionaryStore::loadFailedMessage);
const std::string kSaveFailed(DictionaryStore::saveFailedMessage);
const std::string kInvalid(DictionaryStore::invalidTermMessage);

// Tests rely on there being exactly two terms with Praha first. Praha has no alias list at all
// while Brno has one, so both shapes of the optional field pass through loading.
CzechLanguagePack testPack() {
    CzechLanguagePack pack;
    pack.schemaVersion = 1;
    pack.version = "2025.03";
    pack.terms = {{"Praha", "place", 1.0, std::nullopt}, {"Brno", "place", 0.5, std::vector<std::string>{"brno"}}};
    return pack;
}

// Takes a whole piece rather than a char because the Czech letters used with it need two bytes in
// UTF-8: 80 times "č" is 80 characters but 160 bytes.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The stores keep a reference to the fixture's clock. They are locals of the test bodies, so they
// are gone before the fixture and its clock are destroyed.
class DictionaryStoreTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return temp.path() / "Tavrin"; }
    std::filesystem::path file() const { return folder() / "dictionary.json"; }
    // Builds a new store on the same folder at each call, so a later call reads what an earlier
    // store saved.
    std::unique_ptr<DictionaryStore> makeStore(DictionaryStore::PackLoader loader = testPack) {
        return std::make_unique<DictionaryStore>(clock, folder(), std::move(loader));
    }
    // Writes the text as it stands, without parsing it, so a test can plant malformed content. The
    // folder is created first because no store has run yet to create it.
    void writeFile(const std::string& content) {
        std::filesystem::create_directories(folder());
        platform::writeFileAtomically(file(), content);
    }
    // Parsing throws on malformed JSON, so a damaged save fails the test here instead of passing
    // unnoticed.
    json readFile() const { return json::parse(platform::readFile(file())); }

    testsupport::TempDir temp;
    platform::ManualClock clock;
};

TEST_F(DictionaryStoreTest, FirstStartWritesNothingUntilTheFirstChange) {
    auto store = makeStore();
    EXPECT_TRUE(store->personal().empty());
    EXPECT_FALSE(store->error());
    EXPECT_EQ(store->packVersion(), "2025.03");
    ASSERT_EQ(store->global().size(), 2u);
    EXPECT_EQ(store->global()[0].source, Source::globalCzech);
    // A missing file counts as an empty dictionary, not as a failed load: there is no error, and
    // constructing the store does not create the file.
    EXPECT_FALSE(platform::fileExists(file()));

    store->upsert("Kubernetes", {}, false);
    // The first save creates the folder too, and both are open to their owner alone.
    EXPECT_EQ(permissionsOf(folder()), std::filesystem::perms(0700));
    EXPECT_EQ(permissionsOf(file()), std::filesystem::perms(0600));
    auto written = readFile();
    ASSERT_EQ(written["personal"].size(), 1u);
    const auto& entry = written["personal"][0];
    EXPECT_EQ(entry["canonical"], "Kubernetes");
    EXPECT_EQ(entry["category"], "personal");
    EXPECT_EQ(entry["source"], "manual");
    EXPECT_EQ(entry["id"], store->personal()[0].id.uuidString());
    // The id must be written with upper-case hex digits, so none of the letters a to f may occur
    // in lower case.
    EXPECT_EQ(entry["id"].get<std::string>().find_first_of("abcdef"), std::string::npos);
    // A term that was never dictated has no such key, rather than a null. The empty usage table
    // and the empty ledger are still written out as objects.
    EXPECT_FALSE(entry.contains("lastUsedAt"));
    EXPECT_EQ(written["usage"], json::object());
    EXPECT_EQ(written["correctionEvidence"], json::parse(R"({"evidence":{}})"));

    // The written file reads back as it was.
    auto reread = makeStore();
    EXPECT_FALSE(reread->error());
    ASSERT_EQ(reread->personal().size(), 1u);
    EXPECT_EQ(reread->personal()[0].id, store->personal()[0].id);
}

TEST_F(DictionaryStoreTest, LoadingNormalisesAliasesAndToleratesAMissingLedger) {
    // The single alias string holds three aliases, and its \n reaches the JSON parser as an escape
    // because the literal is raw. The unknown key is ignored, and the absent evidence ledger loads
    // as an empty one.
    writeFile(R"({"personal":[{"id":"3F2A9C1E-77B0-4C1D-9E2A-0B1C2D3E4F50","canonical":"Tavrin",
        "aliases":[" tavrýn, tavrin ;tavren\n"],"category":"personal","source":"learned","frequency":3,
        "correctionCount":2,"confidence":0.8,"priority":0,"enabled":true,"unknown":1}],
        "usage":{"tavrin":{"count":4,"lastUsedAt":700000000.5}}})");
    auto store = makeStore();
    EXPECT_FALSE(store->error());
    ASSERT_EQ(store->personal().size(), 1u);
    // Loading splits and trims but does not drop "tavrin", although it equals the term apart from
    // case. Dropping that is the work of upsert.
    EXPECT_EQ(store->personal()[0].aliases, (std::vector<std::string>{"tavrýn", "tavrin", "tavren"}));
    EXPECT_EQ(store->personal()[0].source, Source::learned);
    EXPECT_EQ(store->correctionEvidence().pendingCount(), 0);
    ASSERT_EQ(store->usage().count("tavrin"), 1u);
    EXPECT_EQ(store->usage().at("tavrin").count, 4);
    // The usage record stands in for the stored frequency.
    auto all = store->allEntries();
    // One personal entry followed by the two pack terms. The order matters to the indexes below.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].frequency, 4);
    EXPECT_EQ(all[0].lastUsedAt, platform::dateFromSecondsSinceReferenceDate(700000000.5));
    EXPECT_EQ(all[1].canonical, "Praha");
    EXPECT_FALSE(all[1].lastUsedAt);
}

TEST_F(DictionaryStoreTest, AnUnreadableFileIsNeverOverwritten) {
    // The %s is a plain marker that withSource replaces in a copy of the text; no printf
    // formatting takes place.
    const std::string entry = R"({"id":"3F2A9C1E-77B0-4C1D-9E2A-0B1C2D3E4F50","canonical":"A","aliases":[],
        "category":"personal","source":"%s","frequency":0,"correctionCount":0,"confidence":1,"priority":0,"enabled":true})";
    auto withSource = [&](const std::string& source) {
        std::string text = entry;
        text.replace(text.find("%s"), 2, source);
        return text;
    };
    // The cases are, in order: an existing but empty file, a missing usage table, a usage record
    // without its date, a fractional count, an unknown source, an incomplete evidence record, and
    // an ignored key nested too deeply. A missing ledger is tolerated, but a malformed one fails
    // the load.
    const std::string cases[] = {
        "",
        R"({"personal":[]})",
        R"({"personal":[],"usage":{"a":{"count":1}}})",
        R"({"personal":[],"usage":{"a":{"count":1.5,"lastUsedAt":0}}})",
        R"({"personal":[)" + withSource("someday") + R"(],"usage":{}})",
        R"({"personal":[],"usage":{},"correctionEvidence":{"evidence":{"k":{"canonical":"a"}}}})",
        R"({"personal":[],"usage":{},"extra":)" + platform::testing::nestedArrays(70000) + "}",
    };
    for (const auto& content : cases) {
        // Only the start of the text goes into the trace, since the nested case runs to tens of
        // thousands of brackets.
        SCOPED_TRACE(content.substr(0, 80));
        writeFile(content);
        auto store = makeStore();
        EXPECT_EQ(store->error(), kLoadFailed);
        EXPECT_TRUE(store->loadFailed());
        EXPECT_TRUE(store->personal().empty());
        // A bad file does not cost the user the language pack: its two terms are loaded even
        // though the personal entries are not.
        EXPECT_EQ(store->global().size(), 2u);
        // Changes still work in memory after a failed load, but they neither reach the disk nor
        // replace the load error. The file must stay byte for byte as it was.
        store->upsert("Nový", {"novy"}, false);
        store->recordUsage("Nový den");
        EXPECT_EQ(store->personal().size(), 1u);
        EXPECT_EQ(store->error(), kLoadFailed);
        EXPECT_EQ(platform::readFile(file()), content);
    }
    // A correct one, for contrast.
    writeFile(R"({"personal":[)" + withSource("imported") + R"(],"usage":{}})");
    // Uses the same entry template as the "someday" case, which shows that the source value alone
    // made that one fail.
    EXPECT_FALSE(makeStore()->error());
}

// The leftover carries the store file's name with a leading dot and a random-looking suffix, in
// the same folder. It holds cut-off JSON, so the clean load also shows that it was not taken for
// the dictionary.
TEST_F(DictionaryStoreTest, StartingRemovesTheTemporariesACrashLeft) {
    writeFile(R"({"personal":[],"usage":{}})");
    const std::filesystem::path leftover = folder() / ".dictionary.json.Ab12Cd";
    platform::writeFileAtomically(leftover, R"({"personal":[{"canonical":"smazaný")");
    auto store = makeStore();
    EXPECT_FALSE(platform::fileExists(leftover));
    EXPECT_FALSE(store->error());
}

// The reverse of an unreadable file: the file is valid but the pack loader throws. That also
// counts as a failed load, so a later upsert must not touch the file.
TEST_F(DictionaryStoreTest, AMissingPackFailsTheWholeLoad) {
    writeFile(R"({"personal":[],"usage":{}})");
    auto store = makeStore([]() -> CzechLanguagePack { throw TavrinError::message("V aplikaci chybí CzechLanguagePack."); });
    EXPECT_EQ(store->error(), kLoadFailed);
    EXPECT_TRUE(store->global().empty());
    EXPECT_EQ(store->packVersion(), "");
    store->upsert("Term", {}, false);
    EXPECT_EQ(platform::readFile(file()), R"({"personal":[],"usage":{}})");
}

// The pattern cache is process-wide, so the check runs in a fresh process of its own.
TEST_F(DictionaryStoreTest, LoadingPreparesThePolishOffTheMainThread) {
    // The threadsafe style starts the test binary anew for the child instead of just forking, so
    // patterns cached by earlier tests are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the step that failed: 2 for a cache that was not empty at the start, 3
    // for nothing compiled or a full cache, 4 for a wrong polished text, 5 for a pattern compiled
    // only during polishing. The wait must come before the size is read, or the background work
    // could still be adding patterns. A full cache would make the final comparison meaningless,
    // since evictions could hide new patterns.
    EXPECT_EXIT(
        {
            if (RegexCache::shared().size() != 0) std::_Exit(2);
            auto store = makeStore();
            store->waitUntilPrepared();
            const std::size_t compiled = RegexCache::shared().size();
            if (compiled == 0 || compiled >= RegexCache::shared().capacity()) std::_Exit(3);  // nothing dropped
            const FastPolishEngine engine({}, {}, true, true, {}, platform::dateFromSecondsSince1970(1760599800),
                                          [] { return std::optional<std::string>(); }, "Europe/Prague");
            if (engine.polish("no tak jsme byli v brno, ehm, dvacet pět lidí", store->allEntries()).text !=
                "no tak jsme byli v Brno, ehm, 25 lidí")
                std::_Exit(4);
            std::_Exit(RegexCache::shared().size() == compiled ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DictionaryStoreTest, UpsertTrimsAndDropsTheCanonicalFromItsAliases) {
    auto store = makeStore();
    QSignalSpy changed(store.get(), &DictionaryStore::personalChanged);
    // "KUBERNETES" is the term itself apart from case and is dropped, while the second string
    // splits at the semicolon into two aliases.
    store->upsert("  Kubernetes \n", {"KUBERNETES", "kubernetis; kuber netes"}, false);
    ASSERT_EQ(store->personal().size(), 1u);
    const auto& entry = store->personal()[0];
    EXPECT_EQ(entry.canonical, "Kubernetes");
    EXPECT_EQ(entry.aliases, (std::vector<std::string>{"kubernetis", "kuber netes"}));  // new: order kept
    EXPECT_EQ(entry.confidence, 1.0);
    EXPECT_TRUE(entry.enabled);
    EXPECT_EQ(changed.count(), 1);
}

// The limits count characters, not bytes: the accepted case has a term of 160 bytes and an alias
// of 240. One alias that is too long refuses the whole call, even with a valid term.
TEST_F(DictionaryStoreTest, UpsertValidatesInCharacters) {
    struct Case {
        std::string term;
        std::vector<std::string> aliases;
        bool valid;
    };
    const Case cases[] = {
        {repeated("č", 80), {repeated("ř", 120)}, true},
        {repeated("č", 81), {}, false},
        {"   ", {}, false},
        {"a<b", {}, false},
        {"a>b", {}, false},
        {"a\nb", {}, false},
        {"a\rb", {}, false},
        {"ok", {repeated("x", 121)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        // A folder of its own per case keeps the expected counts simple: "Existing" alone after a
        // refusal, two entries after a success.
        testsupport::TempDir local;
        DictionaryStore store(clock, local.path(), testPack);
        store.upsert("Existing", {}, false);
        // Taken after the first upsert so that a file exists to compare with. A refused call must
        // leave both the list and these bytes unchanged.
        const auto before = platform::readFile(local.path() / "dictionary.json");
        store.upsert(c.term, c.aliases, false);
        if (c.valid) {
            EXPECT_FALSE(store.error());
            EXPECT_EQ(store.personal().size(), 2u);
        } else {
            EXPECT_EQ(store.error(), kInvalid);
            EXPECT_EQ(store.personal().size(), 1u);
            EXPECT_EQ(platform::readFile(local.path() / "dictionary.json"), before);
        }
    }
}

TEST_F(DictionaryStoreTest, UpsertOfAnExistingTermMergesOrReplaces) {
    auto store = makeStore();
    // Starts from a row whose values all differ from what a manual upsert would give a new entry,
    // so it shows which fields the merge keeps and which it overwrites.
    store->upsertSynced({{"GitHub", {"git hub"}, "learned", 3, 0.5, false}});
    const auto id = store->personal()[0].id;

    // Matching ignores case and keeps the stored spelling and id. Merged aliases come out sorted
    // by byte value, so upper case precedes lower case and a space precedes a letter. Exact
    // duplicates collapse, but "Git hub" and "git hub" both stay.
    store->upsert("github", {"gitab", "git hub", "Git hub"}, false);
    ASSERT_EQ(store->personal().size(), 1u);
    auto entry = store->personal()[0];
    EXPECT_EQ(entry.canonical, "GitHub");
    EXPECT_EQ(entry.id, id);
    EXPECT_EQ(entry.aliases, (std::vector<std::string>{"Git hub", "git hub", "gitab"}));
    // Editing by hand turns the entry into a manual one with full confidence, while the correction
    // count and the disabled state survive.
    EXPECT_EQ(entry.source, Source::manual);
    EXPECT_EQ(entry.confidence, 1.0);
    EXPECT_EQ(entry.correctionCount, 3);
    EXPECT_FALSE(entry.enabled);

    store->upsert("GITHUB", {"zit hab"}, true);
    EXPECT_EQ(store->personal()[0].aliases, (std::vector<std::string>{"zit hab"}));
    // Accents count: this is another term.
    store->upsert("Gíthub", {}, false);
    EXPECT_EQ(store->personal().size(), 2u);
}

// The first text counts "praha" once, through "PRAHA"; the inflected "Praze" is no match. The
// second names it twice but adds one, giving 2. The personal and the pack entry share the key, and
// that does not count double either.
TEST_F(DictionaryStoreTest, UsageCountsDictationsOncePerKey) {
    auto store = makeStore();
    store->upsert("praha", {}, false);  // also in the pack, as "Praha"
    store->upsert("Kafka", {}, false);
    store->recordUsage("Byl jsem v Praze a v PRAHA.");
    // Moves time on so that the stored date can be told apart from that of the first dictation.
    clock.advance(60s);
    const auto second = clock.wallNow();
    store->recordUsage("praha, kafka a praha");
    ASSERT_EQ(store->usage().count("praha"), 1u);
    EXPECT_EQ(store->usage().at("praha").count, 2);
    EXPECT_EQ(store->usage().at("praha").lastUsedAt, second);
    EXPECT_EQ(store->usage().at("kafka").count, 1);
    // A term that was not dictated gets no record, not one with a zero count.
    EXPECT_EQ(store->usage().count("brno"), 0u);
    for (const auto& entry : store->allEntries()) {
        if (DictionaryStore::usageKey(entry.canonical) == "praha") {
            EXPECT_EQ(entry.frequency, 2) << entry.canonical;
        }
    }
    EXPECT_EQ(readFile()["usage"]["praha"]["count"], 2);
    // Dates are stored as a number of seconds since the reference date, not as text.
    EXPECT_EQ(readFile()["usage"]["praha"]["lastUsedAt"].get<double>(), platform::secondsSinceReferenceDate(second));
}

// Deleting a term, here or on another computer, drops how often it was dictated, unless a pack
// term counts under the same key; other terms keep theirs.
TEST_F(DictionaryStoreTest, ADeletedTermTakesItsUsageAlongUnlessThePackSharesIt) {
    struct Case {
        std::string name;
        std::string term;  // deleted
        bool synced;       // deleted on another computer
        bool usageKept;
    };
    const Case cases[] = {
        {"personal term", "Kafka", false, false},
        {"personal term deleted elsewhere", "Kafka", true, false},
        {"personal term the pack holds too", "praha", false, true},
        {"personal term the pack holds too, deleted elsewhere", "praha", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir own;
        auto store = std::make_unique<DictionaryStore>(clock, own.path(), testPack);
        // "Docker" is never deleted; it is the control that shows other terms keep their usage.
        // The single dictation below gives all three terms a count of 1.
        for (const char* term : {"praha", "Kafka", "Docker"}) store->upsert(term, {}, false);
        store->recordUsage("praha, Kafka a Docker");
        const auto key = DictionaryStore::usageKey(c.term);
        if (c.synced) {
            // Removal by sync names the term by its lower-cased key, whereas a local deletion
            // needs the entry's id.
            store->removeSynced({key});
        } else {
            const auto& personal = store->personal();
            const auto entry = std::find_if(personal.begin(), personal.end(),
                                            [&](const DictionaryEntry& e) { return e.canonical == c.term; });
            ASSERT_NE(entry, personal.end());
            store->deleteEntry(entry->id);
        }
        EXPECT_EQ(store->usage().count(key), c.usageKept ? 1u : 0u);
        EXPECT_EQ(store->usage().count("docker"), 1u);
        const json onDisk = json::parse(platform::readFile(own.path() / "dictionary.json"));
        EXPECT_EQ(onDisk["usage"].contains(key), c.usageKept);
        EXPECT_TRUE(onDisk["usage"].contains("docker"));

        // After a restart, the term added again starts from nothing.
        store = std::make_unique<DictionaryStore>(clock, own.path(), testPack);
        store->upsert(c.term, {}, false);
        for (const auto& entry : store->allEntries()) {
            if (DictionaryStore::usageKey(entry.canonical) == key) {
                // For "praha" both the re-added entry and the pack's entry show 1 from the
                // surviving record; "Kafka" is back at 0.
                EXPECT_EQ(entry.frequency, c.usageKept ? 1 : 0) << entry.canonical;
            }
        }
    }
}

// Both counters start at the largest 64-bit signed value, where adding one would be undefined
// behaviour. They must stay there, while the correction itself is still accepted.
TEST_F(DictionaryStoreTest, CountersReadFromTheFileStopAtTheirLimit) {
    writeFile(R"({"personal":[{"id":"3F2A9C1E-77B0-4C1D-9E2A-0B1C2D3E4F50","canonical":"Tavrin","aliases":[],
        "category":"personal","source":"manual","frequency":0,"correctionCount":9223372036854775807,
        "confidence":1,"priority":0,"enabled":true}],
        "usage":{"tavrin":{"count":9223372036854775807,"lastUsedAt":0}}})");
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    auto store = makeStore();
    store->recordUsage("Tavrin píše");
    EXPECT_EQ(store->usage().at("tavrin").count, max);
    EXPECT_TRUE(store->observeCorrection("Tavrin", "tavryn"));
    EXPECT_EQ(store->personal()[0].correctionCount, max);
    EXPECT_EQ(readFile()["usage"]["tavrin"]["count"], max);
}

TEST_F(DictionaryStoreTest, SyncedRowsAndRemovals) {
    auto store = makeStore();
    store->upsert("Docker", {}, false);
    // Empty lists are valid input and change nothing, so the content read next is still that of
    // the single upsert.
    store->upsertSynced({});
    store->removeSynced({});
    const auto before = platform::readFile(file());
    // The first row matches "Docker" ignoring case: the stored spelling stays and the aliases are
    // replaced, sorted and without the duplicate. The unknown source is not an error; the entry
    // stays manual. The second row matches nothing and becomes a new entry with the row's own
    // values.
    store->upsertSynced({{"docker", {"b", "a", "b"}, "teleported", 1, 0.7, true},
                         {"Nomad", {"nomád"}, "imported", 4, 0.9, false}});
    ASSERT_EQ(store->personal().size(), 2u);
    auto docker = store->personal()[0];
    EXPECT_EQ(docker.canonical, "Docker");
    EXPECT_EQ(docker.aliases, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(docker.source, Source::manual);
    EXPECT_EQ(docker.confidence, 0.7);
    // A synced count of 0 does not lower the stored 1, but a known source does replace the old
    // one.
    store->upsertSynced({{"DOCKER", {}, "learned", 0, 0.1, true}});
    docker = store->personal()[0];
    EXPECT_EQ(docker.correctionCount, 1);
    EXPECT_EQ(docker.source, Source::learned);
    const auto& nomad = store->personal()[1];
    EXPECT_EQ(nomad.source, Source::imported);
    EXPECT_EQ(nomad.correctionCount, 4);
    EXPECT_FALSE(nomad.enabled);
    EXPECT_EQ(nomad.category, "personal");
    EXPECT_NE(platform::readFile(file()), before);

    // Keys are compared as given and must already be lower-cased, so "Nomad" removes nothing and
    // "nomad" does.
    store->removeSynced({"Nomad"});
    EXPECT_EQ(store->personal().size(), 2u);
    store->removeSynced({"nomad"});
    ASSERT_EQ(store->personal().size(), 1u);
    EXPECT_EQ(readFile()["personal"].size(), 1u);

    // An id that belongs to no entry is ignored.
    store->deleteEntry(platform::Uuid());
    EXPECT_EQ(store->personal().size(), 1u);
    store->deleteEntry(store->personal()[0].id);
    EXPECT_TRUE(store->personal().empty());
    EXPECT_EQ(store->global().size(), 2u);
}

// An ordinary file sits where the folder should be, so the folder cannot be created and the save
// fails. That is not a load failure, so later saves are still attempted.
TEST_F(DictionaryStoreTest, AFailedSaveKeepsTheChangeAndRetries) {
    std::filesystem::create_directories(temp.path());
    platform::writeFileAtomically(folder(), "a file in the way");
    auto store = makeStore();
    store->upsert("Term", {}, false);
    EXPECT_EQ(store->error(), kSaveFailed);
    EXPECT_EQ(store->personal().size(), 1u);
    platform::removeFile(folder());
    // A save writes the whole state, so the second one also brings "Term" to disk, and its success
    // clears the error.
    store->upsert("Other", {}, false);
    EXPECT_FALSE(store->error());
    EXPECT_EQ(readFile()["personal"].size(), 2u);
}

// Returns a copy, so the result stays valid after a temporary passed in is gone. Both keys must
// exist, which holds for any file the store has saved.
json evidenceIn(const json& file) { return file["correctionEvidence"]["evidence"]; }

TEST_F(DictionaryStoreTest, EvidenceIsLearnedOnTheSecondObservation) {
    auto store = makeStore();
    // The first sighting is stored but not learned, and it is saved at once so that it can count
    // after a restart.
    EXPECT_FALSE(store->observeCorrection("Šimánek", "simanek"));
    EXPECT_TRUE(store->personal().empty());
    auto evidence = evidenceIn(readFile());
    ASSERT_EQ(evidence.size(), 1u);
    // Goes through the first element because the exact form of the ledger's key is not what is
    // being tested.
    EXPECT_EQ(evidence.begin().value()["count"], 1);

    clock.advance(24h);
    // The ledger keys pairs without case or diacritics.
    EXPECT_TRUE(store->observeCorrection("šimánek", "SIMANEK"));
    ASSERT_EQ(store->personal().size(), 1u);
    const auto& learned = store->personal()[0];
    // The spelling of the observation that reached the threshold is learned, not that of the first
    // one.
    EXPECT_EQ(learned.canonical, "šimánek");
    EXPECT_EQ(learned.aliases, (std::vector<std::string>{"SIMANEK"}));
    EXPECT_EQ(learned.source, Source::learned);
    EXPECT_EQ(learned.correctionCount, 1);
    EXPECT_EQ(learned.category, "personal");
    EXPECT_EQ(store->learnedCount(), 1);
    // Learning uses up the evidence for the pair, so nothing is left pending.
    EXPECT_TRUE(evidenceIn(readFile()).empty());
}

TEST_F(DictionaryStoreTest, EvidenceOlderThanNinetyDaysStartsOver) {
    auto store = makeStore();
    EXPECT_FALSE(store->observeCorrection("Vltava", "vltawa"));
    // One second past the limit, the old sighting no longer counts: the next one is recorded as 1
    // instead of reaching 2.
    clock.advance(CorrectionEvidenceLedger::maximumAge + 1s);
    EXPECT_FALSE(store->observeCorrection("Vltava", "vltawa"));
    EXPECT_EQ(evidenceIn(readFile()).begin().value()["count"], 1);
    // Evidence survives a restart.
    auto reread = makeStore();
    EXPECT_TRUE(reread->observeCorrection("Vltava", "vltawa"));
}

TEST_F(DictionaryStoreTest, APersonalTermLearnsAtOnceAndKeepsItsSource) {
    auto store = makeStore();
    store->upsert("Kafka", {"kafta"}, false);
    store->upsertSynced({{"Redis", {}, "imported", 2, 0.4, true}});
    struct Case {
        std::string canonical;
        std::string alias;
        std::size_t index;
        std::vector<std::string> aliases;
        Source source;
        int64_t correctionCount;
    };
    // The cases run in order on one store, so counts build up: Kafka goes from 0 to 3, and Redis
    // starts at its synced 2 and reaches 3.
    const Case cases[] = {
        {"kafka", "kavka", 0, {"kafta", "kavka"}, Source::manual, 1},
        {"Kafka", "kavka", 0, {"kafta", "kavka"}, Source::manual, 2},  // known alias: counted only
        {"Kafka", "Kafka", 0, {"kafta", "kavka"}, Source::manual, 3},  // the term itself: counted only
        {"Redis", "redys", 1, {"redys"}, Source::imported, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canonical + " <- " + c.alias);
        EXPECT_TRUE(store->observeCorrection(c.canonical, c.alias));
        const auto& entry = store->personal()[c.index];
        EXPECT_EQ(entry.aliases, c.aliases);
        EXPECT_EQ(entry.source, c.source);
        EXPECT_EQ(entry.correctionCount, c.correctionCount);
        // Redis was synced with confidence 0.4, so a learned correction raises it to full
        // confidence while its source stays as imported.
        EXPECT_EQ(entry.confidence, 1.0);
    }
    EXPECT_EQ(store->personal().size(), 2u);
    // Corrections of personal terms bypass the ledger, so none of the four left evidence behind.
    EXPECT_TRUE(evidenceIn(readFile()).empty());
    // A pair of equal texts teaches nothing about an unknown term.
    EXPECT_FALSE(store->observeCorrection("Nginx", " Nginx "));
    EXPECT_TRUE(evidenceIn(readFile()).empty());
}

TEST_F(DictionaryStoreTest, OverLongCorrectionsAreRefusedBeforeCountingEvidence) {
    auto store = makeStore();
    store->upsert("Kafka", {}, false);
    const auto longTerm = repeated("č", 81);
    const auto longAlias = repeated("x", 121);
    // Two rounds match the evidence threshold: had the first round been counted, the second would
    // return true. The Kafka call shows that a personal term, which otherwise learns at once,
    // obeys the same alias limit.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(store->observeCorrection(longTerm, "alias"));
        EXPECT_FALSE(store->observeCorrection("Term", longAlias));
        EXPECT_FALSE(store->observeCorrection("Kafka", longAlias));
    }
    EXPECT_EQ(store->personal().size(), 1u);
    EXPECT_TRUE(store->personal()[0].aliases.empty());
    EXPECT_EQ(store->personal()[0].correctionCount, 0);
    EXPECT_EQ(store->correctionEvidence().pendingCount(), 0);
    // Right at the limits it learns.
    EXPECT_FALSE(store->observeCorrection(repeated("č", 80), repeated("x", 120)));
    // The call before it was the first sighting at exactly 80 and 120 characters, so this second
    // one learns.
    EXPECT_TRUE(store->observeCorrection(repeated("č", 80), repeated("x", 120)));
    EXPECT_EQ(store->learnedCount(), 1);
}

TEST_F(DictionaryStoreTest, UnlearnAndForgetLearned) {
    auto store = makeStore();
    store->upsert("Kafka", {"kafta", "kavka"}, false);
    store->observeCorrection("Šimánek", "simanek");
    store->observeCorrection("Šimánek", "simanek");
    // Seen once, so it stays pending evidence that forgetLearned has to clear later.
    store->observeCorrection("Brzobohatý", "brzobohaty");
    store->recordUsage("Kafka");
    ASSERT_EQ(store->learnedCount(), 1);

    const auto before = platform::readFile(file());
    // Unlearning an unknown term changes nothing, and the file stays identical.
    store->unlearn("Neznámý", "x");
    EXPECT_EQ(platform::readFile(file()), before);

    // Aliases are matched ignoring case. Kafka is a manual entry and stays; it just loses this
    // alias.
    store->unlearn("kafka", "KAFTA");
    ASSERT_EQ(store->personal().size(), 2u);
    EXPECT_EQ(store->personal()[0].aliases, (std::vector<std::string>{"kavka"}));
    // This was the learned entry's sole alias, so the entry goes with it.
    store->unlearn("ŠIMÁNEK", "Simanek");
    EXPECT_EQ(store->personal().size(), 1u);
    EXPECT_EQ(store->learnedCount(), 0);

    store->observeCorrection("Novák", "novak");
    store->observeCorrection("Novák", "novak");
    ASSERT_EQ(store->learnedCount(), 1);
    store->forgetLearned();
    EXPECT_EQ(store->learnedCount(), 0);
    ASSERT_EQ(store->personal().size(), 1u);
    EXPECT_EQ(store->personal()[0].canonical, "Kafka");
    EXPECT_EQ(store->correctionEvidence().pendingCount(), 0);
    // The usage record outlives forgetLearned, and so does the manual entry it belongs to.
    EXPECT_EQ(store->usage().at("kafka").count, 1);
    EXPECT_TRUE(evidenceIn(readFile()).empty());
}

}  // namespace
}  // namespace velmar
