/*
 * Exercises the lexicon through real files: each load test writes JSON into a temporary directory,
 * loads it and compares whole collections or the resulting error. Together the tests fix what the
 * loader tolerates (unknown keys, empty symbol arrays, repeated words, absent or null optional
 * keys) and what makes it reject the entire file. The last two tests cover sharing: copies point
 * at the same storage, and the empty lexicon is one object for all threads.
 */
#include "engine/tts-frontend/kokoro_ane_lexicon.h"

#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using testsupport::TempDir;
using testsupport::thrownBy;
using testsupport::writeFile;

TEST(KokoroAneLexiconTest, LoadsAllThreeCollections) {
    TempDir dir;
    const auto file = dir.path() / "fr_lexicon_cache.json";
    // Besides plain entries, this holds three edge cases: "euh" has no symbols, "haricot" is
    // listed twice, and "comment" is a key the loader never looks up.
    writeFile(file, R"({
        "lower": {"bonjour": ["b", "ɔ̃", "ʒ", "ˈu", "ʁ"], "abc": ["a", "b", "c"], "euh": []},
        "caseSensitive": {"Paris": ["p", "a", "ʁ", "ˈi"]},
        "hAspire": ["haricot", "héros", "haricot"],
        "comment": "ignored"
    })");
    const KokoroAneLexicon lexicon = KokoroAneLexicon::load(file);
    // Comparing whole maps also proves that nothing extra was stored. "euh" stays present with an
    // empty string, so a word without symbols differs from an unknown word.
    EXPECT_EQ(lexicon.lower(),
              (KokoroAneLexicon::Map{{"bonjour", "bɔ̃ʒˈuʁ"}, {"abc", "abc"}, {"euh", ""}}));
    EXPECT_EQ(lexicon.caseSensitive(), (KokoroAneLexicon::Map{{"Paris", "paʁˈi"}}));
    EXPECT_EQ(lexicon.hAspireWords(), (KokoroAneLexicon::WordSet{"haricot", "héros"}));
}

TEST(KokoroAneLexiconTest, OptionalCollectionsMayBeAbsentOrNull) {
    TempDir dir;
    // The two bodies must give the same result, since an explicit null is treated like a missing
    // key.
    for (std::string_view body : {R"({"lower": {"a": ["a"]}})",
                                  R"({"lower": {"a": ["a"]}, "caseSensitive": null, "hAspire": null})"}) {
        SCOPED_TRACE(body);
        const auto file = dir.path() / "es_lexicon_cache.json";
        writeFile(file, body);
        const KokoroAneLexicon lexicon = KokoroAneLexicon::load(file);
        EXPECT_EQ(lexicon.lower(), (KokoroAneLexicon::Map{{"a", "a"}}));
        EXPECT_TRUE(lexicon.caseSensitive().empty());
        EXPECT_TRUE(lexicon.hAspireWords().empty());
    }
}

TEST(KokoroAneLexiconTest, KeysAreKeptAsWritten) {
    TempDir dir;
    const auto file = dir.path() / "lex.json";
    // No trimming, case folding or accent folding happens on load, even in the "lower" map. " Été
    // " and "été" therefore remain two entries, and a consumer must look words up in exactly the
    // written form.
    writeFile(file, R"({"lower": {" Été ": ["e", "t", "e"], "été": ["e"]}})");
    const KokoroAneLexicon lexicon = KokoroAneLexicon::load(file);
    EXPECT_EQ(lexicon.lower(), (KokoroAneLexicon::Map{{" Été ", "ete"}, {"été", "e"}}));
}

TEST(KokoroAneLexiconTest, MissingFileNamesTheFileAndTheReadError) {
    TempDir dir;
    const auto file = dir.path() / "fr_lexicon_cache.json";
    const auto error = thrownBy<KokoroAneError>([&] { KokoroAneLexicon::load(file); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
    const std::string prefix = "Failed to load lexicon cache fr_lexicon_cache.json: ";
    // This must be an ASSERT: substr below throws if the message is shorter than the prefix.
    ASSERT_TRUE(error.message().starts_with(prefix)) << error.message();
    // The reason is the read error's own text, naming the file and the system's reason.
    const std::string reason = error.message().substr(prefix.size());
    // The prefix carries only the bare file name, so the full path can come only from the read
    // error itself.
    EXPECT_NE(reason.find(file.string()), std::string::npos) << reason;
    // This is the POSIX text for a missing file, so the check depends on the platform's wording.
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
    EXPECT_EQ(error.errorDescription(), "KokoroAne input processing failed: " + error.message());
}

// One bad entry fails the load even when the others are valid: in "number in array" the symbol "a"
// is accepted first, then 1 throws. The "bad caseSensitive" and "hAspire" rows supply a valid
// empty "lower", so that the failure comes from the optional key.
TEST(KokoroAneLexiconTest, MalformedFilesAreRejectedWhole) {
    const struct {
        std::string_view name;
        std::string_view body;
        // Text the reason must contain; for a bad entry it is the quoted key and word, such as
        // "lower"/"a".
        std::string_view reasonPart;
    } rows[] = {
        {"not JSON", "{\"lower\": ", "parse"},
        {"not an object", R"(["lower"])", "not a JSON object"},
        {"no lower", R"({"caseSensitive": {"A": ["a"]}, "hAspire": ["h"]})", "\"lower\""},
        {"capitalised key", R"({"Lower": {"a": ["a"]}})", "\"lower\""},
        {"null lower", R"({"lower": null})", "\"lower\""},
        {"string for array", R"({"lower": {"a": "a"}})", "\"lower\"/\"a\""},
        {"number in array", R"({"lower": {"a": ["a", 1]}})", "\"lower\"/\"a\""},
        {"lower not object", R"({"lower": ["a"]})", "\"lower\""},
        {"bad caseSensitive", R"({"lower": {}, "caseSensitive": {"A": "a"}})", "\"caseSensitive\"/\"A\""},
        {"hAspire not array", R"({"lower": {}, "hAspire": "h"})", "\"hAspire\""},
        {"hAspire number", R"({"lower": {}, "hAspire": ["h", 2]})", "\"hAspire\""},
    };
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir.path() / "es_lexicon_cache.json";
        writeFile(file, row.body);
        const auto error = thrownBy<KokoroAneError>([&] { KokoroAneLexicon::load(file); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        const std::string prefix = "Failed to load lexicon cache es_lexicon_cache.json: ";
        ASSERT_TRUE(error.message().starts_with(prefix)) << error.message();
        // The search starts after the prefix, so the file name cannot satisfy the match by
        // accident.
        EXPECT_NE(error.message().find(row.reasonPart, prefix.size()), std::string::npos) << error.message();
    }
}

TEST(KokoroAneLexiconTest, EachLoadReadsTheFileAgain) {
    TempDir dir;
    const auto file = dir.path() / "lex.json";
    writeFile(file, R"({"lower": {"a": ["a"]}})");
    const KokoroAneLexicon first = KokoroAneLexicon::load(file);
    writeFile(file, R"({"lower": {"b": ["b"]}})");
    const KokoroAneLexicon second = KokoroAneLexicon::load(file);
    // Checked after the second load to show that rewriting the file leaves an already loaded
    // lexicon unchanged.
    EXPECT_EQ(first.lower(), (KokoroAneLexicon::Map{{"a", "a"}}));
    EXPECT_EQ(second.lower(), (KokoroAneLexicon::Map{{"b", "b"}}));
    // Copies share storage.
    const KokoroAneLexicon copy = second;
    // The accessor returns a reference into the storage, so equal addresses prove sharing, where
    // equal contents would not.
    EXPECT_EQ(&copy.lower(), &second.lower());
}

TEST(KokoroAneLexiconTest, EmptyIsOneSharedValueEvenWhenFirstAskedConcurrently) {
    std::vector<std::future<const KokoroAneLexicon*>> askers;
    for (int i = 0; i < 8; ++i) {
        // The explicit async policy forces separate threads; the default policy may defer the
        // calls until get(), which would run them one after another here.
        askers.push_back(std::async(std::launch::async, [] { return &KokoroAneLexicon::empty(); }));
    }
    const KokoroAneLexicon* first = askers[0].get();
    // Starts at 1 because get() may be called only once per future and the first was consumed
    // above.
    for (std::size_t i = 1; i < askers.size(); ++i) EXPECT_EQ(askers[i].get(), first);
    EXPECT_TRUE(first->lower().empty());
    EXPECT_TRUE(first->caseSensitive().empty());
    EXPECT_TRUE(first->hAspireWords().empty());
}

}  // namespace
}  // namespace coravox
