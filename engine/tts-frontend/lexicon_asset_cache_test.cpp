/*
 * Checks a lexicon cache through its public surface: a test writes a JSON file into a temporary
 * folder, calls ensureLoaded and compares lexicons() with the words it expects. Log lines tapped
 * during a load tell how many loads succeeded, which the maps alone can't show. An empty
 * case-sensitive map is the lever for many of these tests: it keeps the cache willing to load
 * again, so a later call reaches the missing, empty or broken file under test. The last test
 * covers the JSON form of the payload alone, without a cache.
 */
#include "engine/tts-frontend/lexicon_asset_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/tts_types.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using WordMap = LexiconAssetCache::WordMap;
using Tokens = std::unordered_set<std::string>;

const std::string kMissing = "Missing lexicon cache (expected us_lexicon_cache.json)";
const std::string kNoEntries = "us_lexicon_cache.json had no entries within the allowed token set";
// Only a prefix: the text of the cause follows it, so tests match the start of the message and not
// the whole.
const std::string kFailed = "Failed to load lexicon cache: ";

// The JSON library turns a braced list of string-first pairs into an object and other lists into
// arrays, so {{"be", {"b", "i"}}} is written as {"be":["b","i"]}.
void writeLexicon(const fs::path& folder, const nlohmann::json& content) {
    testsupport::writeFile(folder / "us_lexicon_cache.json", content.dump());
}

// One info line is expected for each load that succeeds, so the size of this list doubles as a
// load counter.
std::vector<std::string> loadedLines(const ScopedAppLogTap& tap) {
    return tap.messages(AppLogger::Level::info);
}

TTSError loadError(LexiconAssetCache& cache, const fs::path& folder, const Tokens& tokens) {
    return testsupport::thrownBy<TTSError>([&] { cache.ensureLoaded(folder, tokens); });
}

TEST(LexiconAssetCacheTest, StartsEmpty) {
    LexiconAssetCache cache;
    EXPECT_TRUE(cache.lexicons().word.empty());
    EXPECT_TRUE(cache.lexicons().caseSensitive.empty());
}

TEST(LexiconAssetCacheTest, KeepsOnlyAllowedTokensInOrderWithRepeats) {
    testsupport::TempDir folder;
    // The extra "version" member must be ignored and not make decoding fail.
    writeLexicon(folder.path(), {{"lower", {{"hello", {"h", "ə", "l", "oʊ"}}, {"lull", {"l", "ʌ", "l"}}, {"xyz", {"q"}}}},
                                 {"caseSensitive", {{"NASA", {"n", "æ", "s", "ə"}}}},
                                 {"version", 3}});
    ScopedAppLogTap tap("LexiconAssetCache");
    LexiconAssetCache cache;
    // The set leaves out ə, ʌ, æ and q. So "hello" loses its second token, "lull" keeps both of
    // its l tokens, and "xyz" stays as a word with an empty list.
    cache.ensureLoaded(folder.path(), {"h", "l", "oʊ", "n", "s"});

    const auto lexicons = cache.lexicons();
    EXPECT_EQ(lexicons.word, (WordMap{{"hello", {"h", "l", "oʊ"}}, {"lull", {"l", "l"}}, {"xyz", {}}}));
    EXPECT_EQ(lexicons.caseSensitive, (WordMap{{"NASA", {"n", "s"}}}));
    // The count takes in "xyz" although it has no tokens left, and leaves out the case-sensitive
    // "NASA": 3, not 2 or 4.
    EXPECT_EQ(loadedLines(tap), std::vector<std::string>{"Loaded lexicon cache: 3 entries"});
}

TEST(LexiconAssetCacheTest, WithNoAllowedTokensEveryWordStaysWithNothing) {
    testsupport::TempDir folder;
    writeLexicon(folder.path(), {{"lower", {{"a", {"ə"}}, {"be", {"b", "i"}}}}, {"caseSensitive", {{"I", {"a", "ɪ"}}}}});
    LexiconAssetCache cache;
    // An empty set means that no token is allowed; it doesn't switch the filter off.
    cache.ensureLoaded(folder.path(), {});
    EXPECT_EQ(cache.lexicons().word, (WordMap{{"a", {}}, {"be", {}}}));
    EXPECT_EQ(cache.lexicons().caseSensitive, (WordMap{{"I", {}}}));
}

TEST(LexiconAssetCacheTest, ASecondCallAfterAFullLoadDoesNothing) {
    testsupport::TempDir folder;
    writeLexicon(folder.path(), {{"lower", {{"cat", {"k", "æ", "t"}}}}, {"caseSensitive", {{"Cat", {"k"}}}}});
    LexiconAssetCache cache;
    cache.ensureLoaded(folder.path(), {"k", "æ", "t"});

    // Tapped only after the first load, so that its line isn't in the list and an empty list
    // proves that no further load ran.
    ScopedAppLogTap tap("LexiconAssetCache");
    // File and token set both change, so a reload would show up as "dog" in place of "cat".
    writeLexicon(folder.path(), {{"lower", {{"dog", {"d"}}}}, {"caseSensitive", {{"Dog", {"d"}}}}});
    cache.ensureLoaded(folder.path(), {"d"});
    // Nothing exists at this path. The call would throw if it looked for the file, so returning
    // quietly shows that the loaded state is checked first.
    cache.ensureLoaded(folder.path() / "elsewhere", {"d"});

    EXPECT_EQ(cache.lexicons().word, (WordMap{{"cat", {"k", "æ", "t"}}}));
    EXPECT_EQ(cache.lexicons().caseSensitive, (WordMap{{"Cat", {"k"}}}));
    EXPECT_TRUE(loadedLines(tap).empty());
}

TEST(LexiconAssetCacheTest, AnEmptyCaseSensitiveMapMakesEveryCallLoadAgain) {
    testsupport::TempDir folder;
    writeLexicon(folder.path(), {{"lower", {{"cat", {"k"}}}}, {"caseSensitive", nlohmann::json::object()}});
    ScopedAppLogTap tap("LexiconAssetCache");
    LexiconAssetCache cache;
    cache.ensureLoaded(folder.path(), {"k", "d"});
    EXPECT_EQ(cache.lexicons().word, (WordMap{{"cat", {"k"}}}));

    // The second file has no "cat", so the comparison below also shows that a reload replaces the
    // maps and doesn't merge into them.
    writeLexicon(folder.path(), {{"lower", {{"dog", {"d"}}, {"cow", {"k"}}}}, {"caseSensitive", {{"Dog", {"d"}}}}});
    cache.ensureLoaded(folder.path(), {"k", "d"});
    EXPECT_EQ(cache.lexicons().word, (WordMap{{"dog", {"d"}}, {"cow", {"k"}}}));
    EXPECT_EQ(cache.lexicons().caseSensitive, (WordMap{{"Dog", {"d"}}}));
    EXPECT_EQ(loadedLines(tap),
              (std::vector<std::string>{"Loaded lexicon cache: 1 entries", "Loaded lexicon cache: 2 entries"}));
}

TEST(LexiconAssetCacheTest, AMissingFileLeavesTheCacheAsItWas) {
    testsupport::TempDir folder;
    LexiconAssetCache cache;
    TTSError error = loadError(cache, folder.path(), {"k"});
    EXPECT_EQ(error.kind(), TTSError::Kind::processingFailed);
    EXPECT_EQ(error.message(), kMissing);
    // The description puts the kind's own wording before the message, while message() stays bare.
    EXPECT_EQ(error.errorDescription(), "Processing failed: " + kMissing);

    // Loaded, but with an empty case-sensitive map, so the next call looks for the file again.
    writeLexicon(folder.path(), {{"lower", {{"cat", {"k"}}}}, {"caseSensitive", nlohmann::json::object()}});
    cache.ensureLoaded(folder.path(), {"k"});
    fs::remove(folder.path() / "us_lexicon_cache.json");
    EXPECT_EQ(loadError(cache, folder.path(), {"k"}).message(), kMissing);
    // The check for the file comes before any change to the maps, so the words of the earlier load
    // survive the error.
    EXPECT_EQ(cache.lexicons().word, (WordMap{{"cat", {"k"}}}));
}

TEST(LexiconAssetCacheTest, AnEmptyLowerObjectFailsAndKeepsWhatWasLoaded) {
    testsupport::TempDir folder;
    writeLexicon(folder.path(), {{"lower", {{"cat", {"k"}}}}, {"caseSensitive", nlohmann::json::object()}});
    LexiconAssetCache cache;
    cache.ensureLoaded(folder.path(), {"k"});

    ScopedAppLogTap tap("LexiconAssetCache");
    // "caseSensitive" has an entry here on purpose: if the failing load stored either map, "Dog"
    // would appear in the cache.
    writeLexicon(folder.path(), {{"lower", nlohmann::json::object()}, {"caseSensitive", {{"Dog", {"d"}}}}});
    EXPECT_EQ(loadError(cache, folder.path(), {"k", "d"}).message(), kNoEntries);
    EXPECT_EQ(cache.lexicons().word, (WordMap{{"cat", {"k"}}}));
    EXPECT_TRUE(cache.lexicons().caseSensitive.empty());
    EXPECT_TRUE(tap.lines().empty());

    // A fresh cache fails the same way and stays empty.
    LexiconAssetCache fresh;
    EXPECT_EQ(loadError(fresh, folder.path(), {"k"}).message(), kNoEntries);
    EXPECT_TRUE(fresh.lexicons().word.empty());
}

// Unlike a missing file or an empty "lower", a failure while reading or decoding drops the words
// loaded before. Each case starts from a loaded cache, since a fresh one would be empty either
// way.
TEST(LexiconAssetCacheTest, AFileItCannotReadOrDecodeEmptiesTheCache) {
    struct Case {
        std::string name;
        std::string content;
    };
    // The cases cover a missing member, text cut off midway, wrong types at three depths (the
    // document, a member, a single token) and a file of zero bytes, which counts as a decoding
    // failure and not as a missing file.
    const std::vector<Case> cases{
        {"only lower", R"({"lower": {"cat": ["k"]}})"},
        {"only caseSensitive", R"({"caseSensitive": {"Cat": ["k"]}})"},
        {"malformed", R"({"lower": {"cat": ["k"]}, "caseSensitive": )"},
        {"lower is a list", R"({"lower": [["k"]], "caseSensitive": {}})"},
        {"token is a number", R"({"lower": {"cat": [1]}, "caseSensitive": {}})"},
        {"caseSensitive is null", R"({"lower": {"cat": ["k"]}, "caseSensitive": null})"},
        {"not an object", R"([1, 2])"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        // Loaded first with an empty case-sensitive map, so that the failing load runs.
        writeLexicon(folder.path(), {{"lower", {{"cat", {"k"}}}}, {"caseSensitive", nlohmann::json::object()}});
        LexiconAssetCache cache;
        cache.ensureLoaded(folder.path(), {"k"});
        ASSERT_FALSE(cache.lexicons().word.empty());

        testsupport::writeFile(folder.path() / "us_lexicon_cache.json", c.content);
        const TTSError error = loadError(cache, folder.path(), {"k"});
        EXPECT_EQ(error.kind(), TTSError::Kind::processingFailed);
        // rfind with position 0 tries only the start of the text, so a result of 0 means that the
        // message begins with the prefix.
        EXPECT_EQ(error.message().rfind(kFailed, 0), 0u) << error.message();
        // A longer message proves that some cause follows; its wording is left open because it
        // comes from elsewhere.
        EXPECT_GT(error.message().size(), kFailed.size());
        EXPECT_TRUE(cache.lexicons().word.empty());
        EXPECT_TRUE(cache.lexicons().caseSensitive.empty());
    }
}

TEST(LexiconAssetCacheTest, AFolderInPlaceOfTheFileFailsToLoad) {
    testsupport::TempDir folder;
    // Something does exist at the path, so the error has to be the one for a failed load and not
    // the one for a missing file.
    fs::create_directory(folder.path() / "us_lexicon_cache.json");
    LexiconAssetCache cache;
    const TTSError error = loadError(cache, folder.path(), {"k"});
    EXPECT_EQ(error.message().rfind(kFailed, 0), 0u) << error.message();
}

TEST(LexiconAssetCacheTest, LogsTheNumberOfWordsOfALargeLexicon) {
    testsupport::TempDir folder;
    // Written as text: building the document through the JSON library in unoptimised test code
    // would take seconds.
    std::string text = R"({"caseSensitive": {"Word": ["w"]}, "lower": {)";
    for (int i = 0; i < 120000; ++i) {
        // The comma goes before every entry but the first, as JSON allows none after the last.
        if (i > 0) text += ',';
        text += "\"word" + std::to_string(i) + R"(": ["w", "ɜ", "d"])";
    }
    text += "}}";
    testsupport::writeFile(folder.path() / "us_lexicon_cache.json", text);

    ScopedAppLogTap tap("LexiconAssetCache");
    LexiconAssetCache cache;
    cache.ensureLoaded(folder.path(), {"w", "d"});
    // The number is logged as plain digits without grouping, and "Word" from the case-sensitive
    // map isn't counted.
    EXPECT_EQ(loadedLines(tap), std::vector<std::string>{"Loaded lexicon cache: 120000 entries"});
    const auto lexicons = cache.lexicons();
    EXPECT_EQ(lexicons.word.size(), 120000u);
    EXPECT_EQ(lexicons.word.at("word119999"), (std::vector<std::string>{"w", "d"}));
}

TEST(LexiconAssetCacheTest, ConcurrentCallersLoadOnce) {
    testsupport::TempDir folder;
    nlohmann::json lower = nlohmann::json::object();
    for (int i = 0; i < 5000; ++i) lower["w" + std::to_string(i)] = {"a", "b"};
    // The case-sensitive map needs an entry: were it empty, each of the six calls would load again
    // and log its own line.
    writeLexicon(folder.path(), {{"lower", lower}, {"caseSensitive", {{"W", {"a"}}}}});

    ScopedAppLogTap tap("LexiconAssetCache");
    LexiconAssetCache cache;
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&] {
            cache.ensureLoaded(folder.path(), {"a"});
            // Checked right after the thread's own call, so a caller that had to wait must also
            // find the full map once ensureLoaded returns.
            EXPECT_EQ(cache.lexicons().word.size(), 5000u);
        });
    }
    // The threads hold references to the cache and the folder, so they must end before these
    // locals go; destroying an unjoined std::thread would also end the process.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(loadedLines(tap), std::vector<std::string>{"Loaded lexicon cache: 5000 entries"});
}

TEST(CachePayloadTest, EncodesLowerFirstAndDecodesBack) {
    // One word per map keeps the text below predictable, because the iteration order of an
    // unordered_map isn't fixed.
    const CachePayload payload{{{"cat", {"k", "æ", "t"}}}, {{"Cat", {"k"}}}};
    // ordered_json keeps members in the order they were added. The plain json type sorts its keys
    // and would put "caseSensitive" first.
    const nlohmann::ordered_json encoded = payload;
    EXPECT_EQ(encoded.dump(), R"({"lower":{"cat":["k","æ","t"]},"caseSensitive":{"Cat":["k"]}})");
    EXPECT_EQ(nlohmann::json::parse(encoded.dump()).get<CachePayload>(), payload);
}

}  // namespace
}  // namespace coravox
