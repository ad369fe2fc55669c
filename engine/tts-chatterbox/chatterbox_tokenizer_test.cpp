/*
 * Checks the tokenizer at three depths: whole texts through encode, single stages such as
 * splitPieces and validate, and the free functions chatterboxSegment and chatterboxMergeSymbols.
 * The class tests write a JSON description to a temporary directory, build a tokenizer from that
 * file and compare ids, tables or the thrown error with values worked out by hand. Many rely on
 * one small shared description whose ids and merge order give the expected numbers, so a change to
 * an entry there shifts results in several tests. The free functions get their token lists and
 * ranks directly, without a file.
 */
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using Ids = std::vector<int64_t>;

// A description of a few dozen entries: letters, a few merged words and the added tokens of a
// real one ("[UNK]", "[SPACE]", language tags), plus tokens for the segmentation rules.
constexpr const char* kFixture = R"json({
  "version": "1.0",
  "model": {
    "type": "BPE",
    "vocab": {
      "[UNK]": 1, "[SPACE]": 2,
      "a": 10, "b": 11, "c": 12, "h": 20, "e": 21, "l": 22, "o": 23, "w": 24, "r": 25, "d": 26,
      "he": 30, "ll": 31, "hell": 32, "hello": 33, "wo": 34, "wor": 35, "ld": 36, "world": 37,
      ",": 40, "!": 41, "x": 50, "y": 51, "z": 52,
      "\u0301": 60, "e\u0301": 61, "日": 70, "本": 71
    }
  },
  "merges": ["h e", ["l", "l"], "he ll", ["hell", "o"], "w o", "wo r", "l d", ["wor", "ld"],
             "e \u0301"],
  "added_tokens": [
    {"id": 1, "content": "[UNK]", "special": true},
    {"id": 2, "content": "[SPACE]"},
    {"id": 3, "content": "[en]"},
    {"id": 4, "content": "[fr]"},
    {"id": 6, "content": "xyz"},
    {"id": 8, "content": "[ab]"},
    {"id": 9, "content": "[ab]c"},
    {"id": 14, "content": "[q]"},
    {"id": 15, "content": "[q]"}
  ]
})json";

// GoogleTest builds a new fixture object for each test, so the directory and the file counter
// below are not shared between tests.
class ChatterboxTokenizerTest : public ::testing::Test {
protected:
    // Goes through a real file because the constructor takes a path. The counter gives every load
    // its own name, so a test can hold several tokenizers without one description overwriting
    // another. The result is a pointer because the tokenizer cannot be copied. Whatever the
    // constructor throws reaches the caller, which the error tests depend on.
    std::unique_ptr<ChatterboxTokenizer> load(const std::string& json) {
        const auto file = dir_.path() / ("tokenizer" + std::to_string(count_++) + ".json");
        testsupport::writeFile(file, json);
        return std::make_unique<ChatterboxTokenizer>(file);
    }
    // For descriptions the constructor must refuse: the tokenizer that load would return is
    // dropped and the caught exception is handed back, so a test can look at its kind and text.
    ChatterboxError loadError(const std::string& json) {
        return testsupport::thrownBy<ChatterboxError>([&] { load(json); });
    }
    std::unique_ptr<ChatterboxTokenizer> fixture() { return load(kFixture); }

    testsupport::TempDir dir_;
    int count_ = 0;
};

// Ranks follow the position in the merges list, so "hello" goes h e l l o, he l l o (rank 0), he
// ll o (rank 1), hell o (rank 2), hello (rank 3), giving id 33. In "llll" rank 1 applies twice and
// leaves ll ll, which has no rank of its own, hence 31 twice.
TEST_F(ChatterboxTokenizerTest, EncodesTextsAsTheTagThenMergedPieces) {
    const auto tokenizer = fixture();
    struct Case {
        std::string text;
        std::string language;
        Ids ids;
    };
    // A space yields id 2, while a tab or line feed yields no id, so those two separate words
    // without leaving a trace. An empty text still gives the language tag, and the language code
    // matches in either case. Both "[q]" entries have the same content, and the one listed first,
    // id 14, is used.
    const Case cases[] = {
        {"", "en", {3}},
        {"", "EN", {3}},
        {"", "fr", {4}},
        {"hello world", "en", {3, 33, 2, 37}},
        {"HeLLo WORLD", "en", {3, 33, 2, 37}},
        {"hello\xC2\xA0world", "en", {3, 33, 2, 37}},  // a no-break space decomposes to a space
        {"hello\tworld", "en", {3, 33, 37}},
        {"hello\nworld", "en", {3, 33, 37}},
        {"hello, world!", "en", {3, 33, 40, 2, 37, 41}},
        {"\xC3\x89", "en", {3, 61}},                     // É → e + combining acute, merged
        {"\xEF\xBD\x88\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F", "en", {3, 33}},  // full-width
        {"llll", "en", {3, 31, 31}},                     // one pair per pass, leftmost first
        {"hq", "en", {3, 20, 1}},                        // q is not in the vocabulary
        {"日本", "en", {3, 70, 71}},
        // Typed in capitals the space token is lower-cased and read as plain text.
        {"[SPACE]", "en", {3, 1, 1, 1, 10, 12, 21, 1}},
        // A token that does not begin with "[" is never cut out.
        {"xyz", "en", {3, 50, 51, 52}},
        // The longer of two tokens sharing a prefix wins where it matches.
        {"[ab]c[ab]", "en", {3, 9, 8}},
        {"[q]", "en", {3, 14}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizer->encode(c.text, c.language), c.ids) << c.text;
}

// Pins the tables as they stand after parsing, before any text is encoded.
TEST_F(ChatterboxTokenizerTest, ReadsTheDescription) {
    const auto tokenizer = fixture();
    EXPECT_EQ(tokenizer->unkId(), 1);
    EXPECT_EQ(tokenizer->vocab().size(), 29u);
    EXPECT_EQ(tokenizer->vocab().count("[en]"), 0u);  // added tokens stay out of the vocabulary
    std::vector<std::pair<std::string, int64_t>> added;
    for (const auto& token : tokenizer->addedTokens()) added.emplace_back(token.content, token.id);
    // Longest content first, and entries of equal length keep their file order: "[UNK]" stays
    // ahead of "[ab]c", and 14 ahead of 15. Segmentation takes the first match in this list, so
    // both the lengths and the stable order affect ids.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"[SPACE]", 2}, {"[UNK]", 1}, {"[ab]c", 9}, {"[en]", 3}, {"[fr]", 4},
        {"[ab]", 8},    {"xyz", 6},   {"[q]", 14},  {"[q]", 15}};
    EXPECT_EQ(added, expected);
    // A rank is the element's zero-based position. The pair ["wor", "ld"] is stored under the same
    // kind of key as a string merge, with one space between the halves.
    EXPECT_EQ(tokenizer->mergeRank().at("he ll"), 2);
    EXPECT_EQ(tokenizer->mergeRank().at("wor ld"), 7);
    // The largest id in the fixture is 71 and the bound is exclusive, so 72 is the smallest size
    // that passes.
    EXPECT_NO_THROW(tokenizer->validate(72));
}

// Elements that are neither a string nor a pair of strings are skipped but still use up a rank:
// after 7 and ["e"] at positions 2 and 3, "f g" gets 4. A repeated merge takes its last position,
// so "a b" ends with 6 instead of 0. The second description has no repeat and shows "a b" at 0.
TEST_F(ChatterboxTokenizerTest, MergesTakeStringsAndPairsAndCountEveryElement) {
    const auto tokenizer = load(R"({"model": {"vocab": {"[UNK]": 0}},
        "merges": ["a b", ["c", "d"], 7, ["e"], "f g", ["c", 5], "a b"]})");
    const std::unordered_map<std::string, int64_t> expected = {{"a b", 6}, {"c d", 1}, {"f g", 4}};
    EXPECT_EQ(tokenizer->mergeRank(), expected);
    EXPECT_EQ(tokenizer->unkId(), 0);

    const auto first = load(R"({"model": {"vocab": {}}, "merges": ["a b", ["c", "d"], 7, ["e"], "f g"]})");
    const std::unordered_map<std::string, int64_t> firstExpected = {{"a b", 0}, {"c d", 1}, {"f g", 4}};
    EXPECT_EQ(first->mergeRank(), firstExpected);
}

// The merges may sit at the root or beside the vocabulary; the root wins when both are there.
TEST_F(ChatterboxTokenizerTest, MergesUnderTheModelGiveTheSameIdsAsAtTheRoot) {
    const nlohmann::json atRoot = nlohmann::json::parse(kFixture);
    nlohmann::json inModel = atRoot;
    // The list has to be copied under the model before the root one is erased, or there would be
    // nothing left to copy.
    inModel["model"]["merges"] = inModel["merges"];
    inModel.erase("merges");
    // Pairs for every element, the other form the merges take.
    nlohmann::json pairs = inModel;
    // Rewrites the strings in place, cutting at the first space, so "he ll" becomes ["he", "ll"].
    // Elements that are already arrays are left alone.
    for (nlohmann::json& merge : pairs["model"]["merges"]) {
        if (!merge.is_string()) continue;
        const std::string text = merge.get<std::string>();
        merge = nlohmann::json::array({text.substr(0, text.find(' ')), text.substr(text.find(' ') + 1)});
    }
    const auto reference = load(atRoot.dump());
    const std::string texts[] = {"hello world", "HeLLo, WORLD!", "\xC3\x89", "llll"};
    for (const nlohmann::json& layout : {inModel, pairs}) {
        // The tap must exist before the load, since the message is logged while the description is
        // read. A new one for each layout lets the check demand exactly one message per load.
        ScopedAppLogTap tap("ChatterboxTokenizer");
        const auto tokenizer = load(layout.dump());
        EXPECT_EQ(tokenizer->mergeRank(), reference->mergeRank());
        for (const std::string& text : texts) EXPECT_EQ(tokenizer->encode(text, "en"), reference->encode(text, "en")) << text;
        EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"tokenizer merges read from model.merges"});
    }
    EXPECT_EQ(reference->encode("hello world", "en"), (Ids{3, 33, 2, 37}));

    // The root list holds a single merge that differs from the nine under the model, so the
    // resulting table shows which list was read and that the two are not combined. The log stays
    // empty because its message belongs to the model.merges case.
    nlohmann::json both = inModel;
    both["merges"] = nlohmann::json::array({"l l"});
    ScopedAppLogTap tap("ChatterboxTokenizer");
    const auto rootWins = load(both.dump());
    EXPECT_EQ(rootWins->mergeRank(), (std::unordered_map<std::string, int64_t>{{"l l", 0}}));
    EXPECT_TRUE(tap.messages(AppLogger::Level::info).empty());
}

// No id of the fixture stands for more than seven scalars ("[SPACE]"); white space the split
// drops is not counted.
TEST_F(ChatterboxTokenizerTest, TheFloorNeverExceedsTheEncodedLength) {
    const auto tokenizer = fixture();
    std::string run;
    while (run.size() < 32000) run += "thequickbrown";
    // The text has no white space or punctuation, so it would be one single piece, the costliest
    // input for merging. 32004 / 7 is exactly 4572, so an extra rounding step would show.
    run.resize(32000);
    struct Case {
        std::string text;
        int64_t floor;
    };
    const Case cases[] = {
        {"", 1},
        {"   ", 4},                 // the tag and three space tokens: exactly the ids
        {"hello world", 3},         // 21 scalars
        {"a\tb\n", 1},            // the tab and the line feed are dropped
        {"\xC3\x89", 1},          // e and the combining acute
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokenizer->minimumTokenCount(c.text, "en"), c.floor) << c.text;
        EXPECT_LE(c.floor, static_cast<int64_t>(tokenizer->encode(c.text, "en").size())) << c.text;
    }
    // 4 + 32000 scalars, found without the merge loop (which would take seconds on one piece).
    EXPECT_EQ(tokenizer->minimumTokenCount(run, "en"), 4572);
}

// Without an "[UNK]" entry, unknown characters fall back to id 1, here for both z and q. Several
// entries may share an id.
TEST_F(ChatterboxTokenizerTest, MissingUnknownTokenMeansIdOne) {
    const auto tokenizer = load(R"({"model": {"vocab": {"a": 0, "b": 0}},
        "added_tokens": [{"content": "[en]", "id": 0}]})");
    EXPECT_EQ(tokenizer->unkId(), 1);
    EXPECT_EQ(tokenizer->encode("azq", "en"), (Ids{0, 0, 1, 1}));
    // Every listed id is 0 and fits a table of one, yet the fallback id 1 can still be emitted.
    // Validation therefore has to check it separately from the entries.
    const auto error = testsupport::thrownBy<ChatterboxError>([&] { tokenizer->validate(1); });
    EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset);
    EXPECT_EQ(error.message(), "tokenizer [UNK] id 1 out of range");
    EXPECT_NO_THROW(tokenizer->validate(2));
}

// Optional parts of an unexpected type count as absent, and loading goes on. A list with no usable
// entry at all is ignored too, but the same non-string content beside a well-formed entry is an
// error, as the malformed cases show.
TEST_F(ChatterboxTokenizerTest, ToleratesAddedTokensAndMergesOfOtherShapes) {
    const std::string shapes[] = {
        R"({"model": {"vocab": {"a": 5}}, "added_tokens": "x", "merges": {"a b": 0}})",
        R"({"model": {"vocab": {"a": 5}}, "added_tokens": [{"content": 5}, 3]})",
        R"({"model": {"vocab": {"a": 5}}})",
    };
    for (const auto& json : shapes) {
        const auto tokenizer = load(json);
        EXPECT_TRUE(tokenizer->addedTokens().empty()) << json;
        EXPECT_TRUE(tokenizer->mergeRank().empty()) << json;
        EXPECT_EQ(tokenizer->encode("a", "en"), (Ids{1, 1, 1, 1, 5})) << json;  // "[", "e", "n", "]" unknown
    }
}

// The vocabulary is required and must be an object under "model"; one at the root is not found.
// Ids must be JSON integers, so 1.5, "2" and null are refused rather than converted, and the
// message names the entry.
TEST_F(ChatterboxTokenizerTest, MalformedDescriptionsFailWithTheirMessages) {
    struct Case {
        std::string json;
        std::string message;
    };
    const Case cases[] = {
        {"[]", "tokenizer json missing model.vocab"},
        {R"({"vocab": {"a": 1}})", "tokenizer json missing model.vocab"},
        {R"({"model": []})", "tokenizer json missing model.vocab"},
        {R"({"model": {"vocab": ["a"]}})", "tokenizer json missing model.vocab"},
        {R"({"model": {"vocab": {"a": 1, "b": "2"}}})", "tokenizer json: non-integer id for vocab entry 'b'"},
        {R"({"model": {"vocab": {"a": 1.5}}})", "tokenizer json: non-integer id for vocab entry 'a'"},
        {R"({"model": {"vocab": {"a": null}}})", "tokenizer json: non-integer id for vocab entry 'a'"},
        {R"({"model": {"vocab": {}}, "added_tokens": [{"content": "[x]"}]})",
         "tokenizer json: malformed added_tokens entry"},
        {R"({"model": {"vocab": {}}, "added_tokens": [{"content": "[x]", "id": 1}, {"content": 5, "id": 2}]})",
         "tokenizer json: malformed added_tokens entry"},
        {R"({"model": {"vocab": {}}, "added_tokens": [{"content": "[x]", "id": "1"}]})",
         "tokenizer json: malformed added_tokens entry"},
    };
    for (const auto& c : cases) {
        const auto error = loadError(c.json);
        EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset) << c.json;
        EXPECT_EQ(error.message(), c.message) << c.json;
        // The message holds the bare cause; the description puts the general prefix in front of
        // it.
        EXPECT_EQ(error.errorDescription(), "Chatterbox asset is malformed: " + c.message);
    }
}

// These failures keep their own types, so a caller that catches just ChatterboxError will not see
// them.
TEST_F(ChatterboxTokenizerTest, FileAndJsonErrorsPassThrough) {
    EXPECT_THROW(load("{\"model\": "), nlohmann::json::parse_error);
    // Balanced brackets are valid JSON, but 300 levels are refused for their depth. The error
    // comes before the shape check, which would otherwise report a missing model.vocab for a root
    // array.
    EXPECT_THROW(load(std::string(300, '[') + std::string(300, ']')), nlohmann::json::out_of_range);
    // Calls the constructor directly because load would create the file first.
    EXPECT_THROW(ChatterboxTokenizer(dir_.path() / "missing.json"), platform::FileError);
}

// The range includes 0 and excludes the size, so 50 fails for a size of 50 and negative ids fail
// as well. The first three cases have one bad id each, which keeps the expected message
// independent of the hash map's iteration order. With size 0 the vocabulary entry is reported
// before the unknown id.
TEST_F(ChatterboxTokenizerTest, ValidationNamesTheFirstIdOutsideTheTable) {
    struct Case {
        std::string json;
        int64_t vocabSize;
        std::string message;
    };
    const Case cases[] = {
        {R"({"model": {"vocab": {"[UNK]": 0, "x": 100}}})", 50, "tokenizer vocab id 100 for 'x' outside 0..<50"},
        {R"({"model": {"vocab": {"[UNK]": 0, "x": -3}}})", 50, "tokenizer vocab id -3 for 'x' outside 0..<50"},
        {R"({"model": {"vocab": {"[UNK]": 0}}, "added_tokens": [{"content": "[en]", "id": 7},
            {"content": "[de]", "id": 50}]})",
         50, "tokenizer added-token id 50 for '[de]' outside 0..<50"},
        {R"({"model": {"vocab": {"[UNK]": 0}}})", 0, "tokenizer vocab id 0 for '[UNK]' outside 0..<0"},
    };
    for (const auto& c : cases) {
        const auto tokenizer = load(c.json);
        const auto error = testsupport::thrownBy<ChatterboxError>([&] { tokenizer->validate(c.vocabSize); });
        EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset) << c.json;
        EXPECT_EQ(error.message(), c.message) << c.json;
    }
}

// White space separates pieces and is dropped, including the plain space. Encode can still give a
// space its id because the space has become an added token before the split. Neighbouring
// punctuation stays together, as in "!?", and a combining mark stays with its letter.
TEST_F(ChatterboxTokenizerTest, SplitsPiecesOverWordAndPunctuationRuns) {
    const auto tokenizer = fixture();
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"ab, cd!?\tef", {"ab", ",", "cd", "!?", "ef"}},
        {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80", "x", "\xF0\x9F\x98\x80"}},  // outside the BMP
        {"\xE6\x97\xA5\xE6\x9C\xAC-e\xCC\x81", {"\xE6\x97\xA5\xE6\x9C\xAC", "-", "e\xCC\x81"}},
        {" \n\t", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizer->splitPieces(c.text), c.pieces) << c.text;
}

TEST(ChatterboxSegmentTest, CutsAtAddedTokensOnGraphemes) {
    // Sorted longest first by hand, since the function tries tokens in the order given. With
    // "[ab]" in front, "[ab]c" would be cut as id 8 followed by the text "c".
    const std::vector<ChatterboxAddedToken> tokens = {{"[ab]c", 9}, {"[ab]", 8}, {"ab", 5}};
    using Kind = ChatterboxSegment::Kind;
    // The defaulted equality compares all three members, so the helpers leave the field that does
    // not apply at its default value.
    const auto text = [](std::string s) { return ChatterboxSegment{Kind::text, 0, std::move(s)}; };
    const auto added = [](int64_t id) { return ChatterboxSegment{Kind::added, id, {}}; };

    EXPECT_EQ(chatterboxSegment("x[ab]y[ab]c", tokens, true),
              (std::vector<ChatterboxSegment>{text("x"), added(8), text("y"), added(9)}));
    // An unfinished token at the bracket matches nothing, and the text stays one segment instead
    // of being split there. With the bracket rule off, "ab" is found twice and the bracket between
    // them becomes text of its own.
    EXPECT_EQ(chatterboxSegment("xab[ab", tokens, true), (std::vector<ChatterboxSegment>{text("xab[ab")}));
    EXPECT_EQ(chatterboxSegment("xab[ab", tokens, false),
              (std::vector<ChatterboxSegment>{text("x"), added(5), text("["), added(5)}));
    // "[" with a combining mark is one character, so the token cannot start there.
    EXPECT_EQ(chatterboxSegment("[\xCC\x81" "ab]", tokens, true),
              (std::vector<ChatterboxSegment>{text("[\xCC\x81" "ab]")}));
    EXPECT_TRUE(chatterboxSegment("", tokens, true).empty());
}

TEST(ChatterboxSegmentTest, AnEmptyAddedTokenNeverMatches) {
    // It would match without moving on, so it is passed over rather than looping.
    const std::vector<ChatterboxAddedToken> tokens = {{"[x]", 4}, {"", 7}};
    using Kind = ChatterboxSegment::Kind;
    // At the first bracket "[x]" does not match, so that bracket joins the following "y" as text.
    // Both modes must agree although one tries the empty token at every character.
    for (bool onlyAtBracket : {true, false})
        EXPECT_EQ(chatterboxSegment("[y[x]", tokens, onlyAtBracket),
                  (std::vector<ChatterboxSegment>{{Kind::text, 0, "[y"}, {Kind::added, 4, {}}}));
}

TEST(ChatterboxMergeTest, LowestRankFirstAndLeftmostAmongEquals) {
    using Symbols = std::vector<std::string>;
    // Merging "b c" first uses up the b, so "a b" can no longer apply; a plain left-to-right pass
    // would give "ab", "c".
    EXPECT_EQ(chatterboxMergeSymbols({"a", "b", "c"}, {{"a b", 1}, {"b c", 0}}), (Symbols{"a", "bc"}));
    EXPECT_EQ(chatterboxMergeSymbols({"a", "b", "c"}, {{"a b", 0}, {"b c", 0}}), (Symbols{"ab", "c"}));
    // A merged symbol takes part in the next pass: a a a becomes aa a, then aaa through the key
    // "aa a".
    EXPECT_EQ(chatterboxMergeSymbols({"a", "a", "a"}, {{"a a", 0}, {"aa a", 1}}), (Symbols{"aaa"}));
    // Fewer than two symbols form no pair, so the input comes back as it was.
    EXPECT_EQ(chatterboxMergeSymbols({"x"}, {{"x x", 0}}), (Symbols{"x"}));
    EXPECT_EQ(chatterboxMergeSymbols({}, {}), (Symbols{}));
}

}  // namespace
}  // namespace coravox
