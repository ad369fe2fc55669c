/*
 * Tests the byte-pair tokenizer in two ways: exact ids from the shared fixture model, and small
 * tokenizer files that each single out one loading or ranking rule. The fixture tests read a
 * folder from the test data. The file tests write a tokenizer.json into a temporary folder, load
 * it back, and then look at the tables, the ids or the error. Expected ids follow from the
 * vocabularies and merge orders in those files, so a change to the fixture file changes the
 * numbers here.
 */
#include "engine/vocabulary/tokenizer/bpe_tokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using BpeTestIds = std::vector<std::int64_t>;

// The hand-written tokenizer file of the CTC model fixture.
const fs::path kBpeFixtureFolder = fs::path(VELMAR_VOCABULARY_TESTDATA) / "ctc" / "testdata" / "parakeet-ctc-110m-coreml";

// Reads the file anew on each call, so a test that compares several texts keeps the returned
// pointer.
std::shared_ptr<const BpeTokenizer> fixtureTokenizer() { return BpeTokenizer::load(kBpeFixtureFolder); }

// A folder holding `json` as its tokenizer file.
class BpeTokenizerFileTest : public ::testing::Test {
protected:
    // The file must be written before load runs. Each call replaces the previous tokenizer.json,
    // which lets a test loop over several contents in one folder.
    std::shared_ptr<const BpeTokenizer> loaded(const std::string& json) {
        testsupport::writeFile(temp.path() / "tokenizer.json", json);
        return BpeTokenizer::load(temp.path());
    }
    // Counterpart of loaded for contents that must be refused: the load's result is dropped and
    // the error it throws comes back by value for inspection.
    BpeTokenizer::Error failure(const std::string& json) {
        testsupport::writeFile(temp.path() / "tokenizer.json", json);
        return testsupport::thrownBy<BpeTokenizer::Error>([&] { BpeTokenizer::load(temp.path()); });
    }
    // A BPE model section with the given vocabulary and merges.
    static std::string model(const std::string& vocab, const std::string& merges, const std::string& rest = "") {
        // The brace after merges closes the model object, so rest lands beside "model" at the root
        // and has to bring its own leading comma. With vocab {} and merges [] the result is
        // {"model": {"type": "BPE", "vocab": {}, "merges": []}}.
        return R"({"model": {"type": "BPE", "vocab": )" + vocab + R"(, "merges": )" + merges + "}" + rest + "}";
    }

    testsupport::TempDir temp;
};

// Ids depend on merge order as well as on the vocabulary. Bare "new" starts as n, e, w; the first
// rule joins e and w, which leaves n (2) and ew (16).
TEST(BpeTokenizer, EncodesTheFixtureByRank) {
    const auto tokenizer = fixtureTokenizer();
    struct Case {
        std::string text;
        bool prependWordBoundary;
        BpeTestIds ids;
    };
    // The boundary flag only affects the front of the text. In "New York" the inner space always
    // becomes U+2581, so the second word is 21 in both forms, while the first word is 17 with the
    // flag and 2, 16 without it. After a tab there is no boundary, so "york" comes out as 5, 20
    // instead of 21. An empty text still yields the lone boundary, id 1, when the flag is set.
    const std::vector<Case> cases{
        {"New York", true, {17, 21}},
        {"New York", false, {2, 16, 21}},
        {"new  york", false, {2, 16, 1, 21}},  // two spaces, two boundaries
        {"new\tyork", false, {2, 16, 0, 5, 20}},  // a tab stays a character of its own
        {"aaa", false, {22, 9}},                // the left pair joins, the third stays
        {"\uFB01le", true, {26}},              // NFKC undoes the ligature
        {"FILE", true, {26}},
        {"\uFF26\uFF49\uFF4C\uFF45", true, {26}},  // full-width letters
        {"Cafe\u0301", true, {30}},             // canonically equivalent rules and entries meet
        {"zz", true, {1, 0, 0}},                // unknown characters take "<unk>"
        {"", true, {1}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenizer->encode(c.text, false, c.prependWordBoundary), c.ids) << c.text;
        // Same expectation with addSpecialTokens set: the flag must not change the ids.
        EXPECT_EQ(tokenizer->encode(c.text, true, c.prependWordBoundary), c.ids) << c.text;
    }
}

TEST(BpeTokenizer, StartsFromTheCharactersOfTheNormalisedText) {
    const std::vector<std::string> newYork{"\u2581", "n", "e", "w", "\u2581", "y", "o", "r", "k"};
    EXPECT_EQ(BpeTokenizer::initialSymbols("New York", true), newYork);
    // A base letter with its combining marks (put in canonical order), and an emoji sequence,
    // stay one character each.
    const std::vector<std::string> clusters{"q\u0323\u0301", "\U0001F469\u200D\U0001F4BB", "\u2581"};
    // The input has the acute accent (combining class 230) before the dot below (class 220), and
    // normalisation swaps them. The trailing space is not trimmed; it becomes a boundary symbol of
    // its own.
    EXPECT_EQ(BpeTokenizer::initialSymbols("Q\u0301\u0323\U0001F469\u200D\U0001F4BB ", false), clusters);
    // Lower-casing has no locale: a dotted capital I keeps its dot as a combining mark.
    EXPECT_EQ(BpeTokenizer::initialSymbols("\u0130", false), std::vector<std::string>{"i\u0307"});
}

// Checks the tables as the accessors expose them, apart from the canonical copies used for lookup.
// Rule 14 therefore still shows its e and combining accent as two code points.
TEST(BpeTokenizer, ReadsTheFixturesTables) {
    const auto tokenizer = fixtureTokenizer();
    EXPECT_EQ(tokenizer->vocab().size(), 31u);
    EXPECT_EQ(tokenizer->vocab().at("\u2581york"), 21);
    // Has to be an ASSERT: the checks below index into the list, and reading element 14 of a
    // shorter one would be undefined.
    ASSERT_EQ(tokenizer->merges().size(), 16u);
    EXPECT_EQ(tokenizer->merges().front(), (BpeTokenizer::Merge{"e", "w"}));
    EXPECT_EQ(tokenizer->merges()[14], (BpeTokenizer::Merge{"f", "e\u0301"}));  // kept as written
    EXPECT_EQ(tokenizer->addedTokens(), (BpeTokenizer::Vocabulary{{"<unk>", 0}, {"<pad>", 31}}));
}

TEST_F(BpeTokenizerFileTest, MergeLinesSplitOnceAtASpace) {
    const auto tokenizer =
        loaded(model(R"({"a": 1})", R"(["a  b", " a b", "ab", "a ", "   ", "c d e", "a b"])"));
    // Seven lines give four rules. Leading spaces are skipped, then the first space separates the
    // sides and the rest stays whole: "a  b" gives "a" and " b", "c d e" gives "c" and "d e".
    // Lines without two non-empty sides ("ab", "a ", "   ") are dropped without an error, so they
    // take no rank.
    const std::vector<BpeTokenizer::Merge> expected{{"a", " b"}, {"a", "b"}, {"c", "d e"}, {"a", "b"}};
    EXPECT_EQ(tokenizer->merges(), expected);
}

TEST_F(BpeTokenizerFileTest, ARuleListedTwiceRanksAtItsFirstPosition) {
    const auto tokenizer =
        loaded(model(R"({"a": 1, "b": 2, "c": 3, "ab": 4, "bc": 5})", R"(["a b", "b c", "a b"])"));
    // The duplicate stays in the list, since positions in it are ranks.
    EXPECT_EQ(tokenizer->merges().size(), 3u);
    // "a b" ranks 0 and beats "b c" at 1, giving ab, c. Had the repeat at position 2 replaced the
    // first rank, "b c" would win and the ids would be 1, 5.
    EXPECT_EQ(tokenizer->encode("abc", false, false), (BpeTestIds{4, 3}));
}

TEST_F(BpeTokenizerFileTest, AddedTokensComeBeforeTheVocabulary) {
    // Entries are judged one by one: the one without an id and the one whose content is a number
    // are skipped, and the two for "aa" remain.
    const auto tokenizer = loaded(model(R"({"a": 1, "aa": 22, "<unk>": 7})", R"(["a a"])",
                                        R"(, "added_tokens": [{"content": "x"}, {"content": "aa", "id": 50},
                                             {"id": 3, "content": 4}, {"content": "aa", "id": 51}])"));
    EXPECT_EQ(tokenizer->addedTokens(), (BpeTokenizer::Vocabulary{{"aa", 51}}));  // the later entry replaces
    // The merged "aa" also has id 22 in the vocabulary; the added token's 51 wins.
    EXPECT_EQ(tokenizer->encode("aa", false, false), (BpeTestIds{51}));
    EXPECT_EQ(tokenizer->encode("q", false, false), (BpeTestIds{7}));  // the vocabulary's "<unk>"
}

TEST_F(BpeTokenizerFileTest, AddedTokensThatAreNotAListOfObjectsAreIgnored) {
    // One element that is not an object discards the entire list, including the valid "aa" entry
    // before it. A lone object and null count as no list at all. Loading succeeds in each case.
    for (const std::string added : {R"([{"content": "aa", "id": 50}, 3])", R"({"content": "aa", "id": 50})", "null"}) {
        const auto tokenizer = loaded(model(R"({"aa": 22})", R"(["a a"])", R"(, "added_tokens": )" + added));
        EXPECT_TRUE(tokenizer->addedTokens().empty()) << added;
        EXPECT_EQ(tokenizer->encode("aa", false, false), (BpeTestIds{22})) << added;
        EXPECT_EQ(tokenizer->encode("b", false, false), (BpeTestIds{0})) << added;  // no "<unk>" anywhere
    }
}

TEST_F(BpeTokenizerFileTest, MalformedFilesFailWithTheFirstFaultFound) {
    using Kind = BpeTokenizer::Error::Kind;
    struct Case {
        std::string json;
        Kind kind;
        std::string description;
    };
    // The cases follow the order of the checks: root, model, type, vocab, merges. A file with
    // several faults reports the earliest, so type "bpe" is refused before the absent vocab is
    // noticed. The type is compared with exact case. A single vocabulary value that is not an
    // integer, such as "2" or 1.5, rejects the whole vocabulary, and merges must be strings, not
    // pairs in arrays.
    const std::vector<Case> cases{
        {"[]", Kind::invalidJSON, "Invalid JSON: Root is not a dictionary"},
        {"{}", Kind::missingField, "Missing required field: model"},
        {R"({"model": []})", Kind::missingField, "Missing required field: model"},
        {R"({"model": {}})", Kind::missingField, "Missing required field: model.type"},
        {R"({"model": {"type": 1}})", Kind::missingField, "Missing required field: model.type"},
        {R"({"model": {"type": "bpe"}})", Kind::unsupportedTokenizerType,
         "Unsupported tokenizer type: bpe. Only 'BPE' is supported."},
        {R"({"model": {"type": "BPE", "merges": []}})", Kind::missingField, "Missing required field: model.vocab"},
        {model(R"({"a": 1, "b": "2"})", "[]"), Kind::missingField, "Missing required field: model.vocab"},
        {model(R"({"a": 1.5})", "[]"), Kind::missingField, "Missing required field: model.vocab"},
        {model(R"({"a": 1})", "{}"), Kind::missingField, "Missing required field: model.merges"},
        {model(R"({"a": 1})", R"([["a", "b"]])"), Kind::missingField, "Missing required field: model.merges"},
        {R"({"model": {"type": "BPE", "vocab": {}}})", Kind::missingField, "Missing required field: model.merges"},
    };
    for (const Case& c : cases) {
        const BpeTokenizer::Error error = failure(c.json);
        EXPECT_EQ(error.kind(), c.kind) << c.json;
        EXPECT_EQ(std::string(error.what()), c.description) << c.json;
        EXPECT_EQ(error.errorDescription(), c.description) << c.json;
    }
}

TEST_F(BpeTokenizerFileTest, AFolderWithoutTheFileNamesTheFile) {
    // The folder itself does not exist here, and that is reported like a missing file, with the
    // full path of the file that was looked for.
    const BpeTokenizer::Error error =
        testsupport::thrownBy<BpeTokenizer::Error>([&] { BpeTokenizer::load(temp.path() / "absent"); });
    EXPECT_EQ(error.kind(), BpeTokenizer::Error::Kind::fileNotFound);
    EXPECT_EQ(error.file(), temp.path() / "absent" / "tokenizer.json");
    EXPECT_EQ(error.errorDescription(), "tokenizer.json not found at " + (temp.path() / "absent" / "tokenizer.json").string());
}

TEST_F(BpeTokenizerFileTest, TextThatIsNotJsonFailsWithTheParsersError) {
    // Truncated text passes on the JSON library's own exception. Kind::invalidJSON is for text
    // that parses but whose root is not an object.
    testsupport::writeFile(temp.path() / "tokenizer.json", "{\"model\": ");
    EXPECT_THROW(BpeTokenizer::load(temp.path()), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace coravox
