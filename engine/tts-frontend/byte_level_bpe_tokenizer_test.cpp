/*
 * Checks the tokenizer from its byte alphabet through splitting, merging and id lookup to loading
 * errors. Most tests load a fixture file through neuTtsFixtureTokenizer; those about one rule
 * build a small document with neuTtsMinimalDocument and call fromDocument. Merging is also
 * compared with a plain rescan of every pair, and minimumTokenCount with the length encode really
 * gives. The expected byte ids rest on the fixture giving each single-byte symbol its byte value
 * as id.
 */
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"
#include "platform/files/file_error.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using json = nlohmann::json;
using neuttstest::NeuTtsTokenizerFixture;

// The directory object lives only for this call. That suffices because load reads the whole file
// before returning and the tokenizer keeps no path to it.
std::shared_ptr<const ByteLevelBpeTokenizer> neuTtsFixtureTokenizer(const NeuTtsTokenizerFixture& fixture = {}) {
    testsupport::TempDir dir;
    return ByteLevelBpeTokenizer::load(neuttstest::writeNeuTtsTokenizerJson(dir.path(), fixture));
}

// A minimal document with the given model members merged in.
json neuTtsMinimalDocument(json vocab, json merges) {
    // With no "pre_tokenizer" and no "added_tokens", such a document gets the default split
    // pattern and an empty added-token table.
    return json{{"model", {{"vocab", std::move(vocab)}, {"merges", std::move(merges)}}}};
}

std::vector<std::int64_t> neuTtsByteIds(std::string_view text) {
    std::vector<std::int64_t> ids;
    // The cast keeps bytes from 0x80 up positive; a signed char would turn 0xC3 into a negative
    // id.
    for (const char c : text) ids.push_back(static_cast<unsigned char>(c));
    return ids;
}

// Repeats the first steps of encode, the conversion to UTF-16 and the split, so a test can see the
// pieces before they become symbols.
std::vector<std::string> neuTtsPieces(const ByteLevelBpeTokenizer& tokenizer, std::string_view text) {
    const std::u16string utf16 = platform::toUtf16(text);
    std::vector<std::string> pieces;
    for (const platform::RegexMatch& match : tokenizer.splitRegex().matches(std::u16string_view(utf16))) {
        pieces.push_back(match.groupUtf8(utf16, 0));
    }
    return pieces;
}

TEST(ByteLevelBpeTokenizerTest, ByteAlphabetIsGpt2s) {
    const std::array<std::string, 256> chars = ByteLevelBpeTokenizer::makeByteChars();
    // 256 distinct entries mean that no two bytes share a symbol, so a symbol identifies its byte.
    EXPECT_EQ(std::set<std::string>(chars.begin(), chars.end()).size(), 256u);
    struct Case {
        int byte;
        std::string symbol;
    };
    // The bytes sit on both sides of each range boundary, where an off-by-one would show. Byte 127
    // is the 34th without a printable form, hence U+0121, and 160 comes 33 later at U+0142.
    const std::vector<Case> cases{
        {0, "\u0100"},   {32, "\u0120"},  {33, "!"},       {65, "A"},       {126, "~"}, {127, "\u0121"},
        {160, "\u0142"}, {161, "\u00a1"}, {172, "\u00ac"}, {173, "\u0143"}, {174, "\u00ae"}, {255, "\u00ff"},
    };
    for (const Case& c : cases) EXPECT_EQ(chars[static_cast<std::size_t>(c.byte)], c.symbol) << c.byte;
}

TEST(ByteLevelBpeTokenizerTest, TwoByteCharacterStartsAsTwoSymbols) {
    const auto tokenizer = neuTtsFixtureTokenizer();
    // é is 0xC3 0xA9 in UTF-8. Both bytes lie in ranges that stand for themselves, so the symbols
    // are the characters U+00C3 and U+00A9.
    EXPECT_EQ(tokenizer->byteEncode("\u00e9"), (std::vector<std::string>{"\u00c3", "\u00a9"}));
    EXPECT_EQ(tokenizer->byteEncode(" a"), (std::vector<std::string>{"\u0120", "a"}));
    EXPECT_TRUE(tokenizer->byteEncode("").empty());
}

TEST(ByteLevelBpeTokenizerTest, EncodesTheFixture) {
    const auto tokenizer = neuTtsFixtureTokenizer();
    struct Case {
        std::string text;
        std::vector<std::int64_t> ids;
    };
    // In "hèllo" the two bytes of è merge into a symbol without an id and vanish, while the two
    // l's still merge into 257. The gap does not disturb the rest of the piece.
    const std::vector<Case> cases{
        {"", {}},
        {"hello world", {neuttstest::kNeuTtsHelloId, neuttstest::kNeuTtsSpaceWorldId}},
        {"hello", {neuttstest::kNeuTtsHelloId}},
        // é merges into one vocabulary symbol; è merges into one the vocabulary lacks.
        {"\u00e9", {neuttstest::kNeuTtsEAcuteId}},
        {"\u00e8", {}},
        {"h\u00e8llo", {'h', 257, 'o'}},
        // No merge applies, so every byte stays a symbol of its own.
        {"say 42!", neuTtsByteIds("say 42!")},
        // A special token's text is ordinary text.
        {"<|speech_0|>", neuTtsByteIds("<|speech_0|>")},
        {"<|TEXT_PROMPT_START|>", neuTtsByteIds("<|TEXT_PROMPT_START|>")},
    };
    for (const Case& c : cases) EXPECT_EQ(tokenizer->encode(c.text), c.ids) << c.text;
    // The same text that encode spells out byte by byte has an id of its own when looked up whole,
    // so a caller who wants the special token must go through tokenId.
    EXPECT_EQ(tokenizer->tokenId("<|speech_0|>"), neuttstest::kNeuTtsSpeech0Id);
}

// A run of letters only, which the default pattern keeps as one piece: the costliest shape for
// merging.
std::string byteLevelLetterRun(std::size_t length) {
    std::string run;
    while (run.size() < length) run += "thequickbrown";
    // The loop overshoots by up to 12 letters; for 32000 it stops at 32006 and the surplus is cut
    // here.
    run.resize(length);
    return run;
}

// The fixture's longest merge result in the vocabulary is "Ġworld", six bytes; "Ã ¨" makes a
// symbol outside it, so the bytes of "è" may say nothing and are not counted.
TEST(ByteLevelBpeTokenizerTest, TheFloorNeverExceedsTheEncodedLength) {
    const auto tokenizer = neuTtsFixtureTokenizer();
    struct Case {
        std::string text;
        std::int64_t floor;
    };
    // Rounding up shows in both longer rows: "hello world" has 11 counted bytes, (11 + 5) / 6 = 2,
    // and "hello hello hello" has 17, (17 + 5) / 6 = 3.
    const std::vector<Case> cases{
        {"", 0},
        {"hello world", 2},  // exactly the two ids
        {"è", 0},       // merged into a symbol outside the vocabulary: no id
        {"é", 1},       // "Ã" may be silent, "©" is not
        {"hello hello hello", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenizer->minimumTokenCount(c.text), c.floor) << c.text;
        // Compares the expected floor with the real length, so a wrong number in the table fails
        // here even if minimumTokenCount agrees with it.
        EXPECT_LE(c.floor, static_cast<std::int64_t>(tokenizer->encode(c.text).size())) << c.text;
    }
    // Found without the merge loop, which would take seconds on this one piece.
    EXPECT_EQ(tokenizer->minimumTokenCount(byteLevelLetterRun(32000)), 5334);
    // A byte whose symbol is not in the vocabulary gives nothing, so it is not counted.
    NeuTtsTokenizerFixture withoutQ;
    withoutQ.omittedTokens = {"q"};
    const auto noQ = neuTtsFixtureTokenizer(withoutQ);
    EXPECT_EQ(noQ->minimumTokenCount("qqqqqqqqqqqq"), 0);
    EXPECT_TRUE(noQ->encode("qqqqqqqqqqqq").empty());
    // Without merges every byte is one id, and the floor is the length.
    const auto bytes = ByteLevelBpeTokenizer::fromDocument(neuTtsMinimalDocument(json{{"a", 0}, {"b", 1}}, json::array()));
    // The text has seven bytes, but this vocabulary holds only "a" and "b", so the space gives no
    // id and is not counted. The longest symbol stays at its starting value of 1.
    EXPECT_EQ(bytes->minimumTokenCount("abba ab"), 6);
    EXPECT_EQ(bytes->encode("abba ab").size(), 6u);
}

TEST(ByteLevelBpeTokenizerTest, CompatibilityFormsMeetAfterNfkc) {
    const auto tokenizer = neuTtsFixtureTokenizer();
    const std::string fullWidth = "\uff48\uff45\uff4c\uff4c\uff4f";  // ｈｅｌｌｏ
    EXPECT_EQ(platform::text::normalizedNFKC(fullWidth), "hello");
    // Normalising is the caller's step: after it, the full-width word reaches the same merged
    // symbol as plain "hello".
    EXPECT_EQ(tokenizer->encode(platform::text::normalizedNFKC(fullWidth)),
              (std::vector<std::int64_t>{neuttstest::kNeuTtsHelloId}));
    // The tokenizer itself does not normalise: the full-width letters stay bytes.
    EXPECT_EQ(tokenizer->encode(fullWidth), neuTtsByteIds(fullWidth));
}

TEST(ByteLevelBpeTokenizerTest, DefaultPatternSplitsLikeGpt2) {
    // No split is written into the document, so the tokenizer has to fall back on its built-in
    // pattern.
    const auto tokenizer = neuTtsFixtureTokenizer({.split = neuttstest::NeuTtsSplitPlacement::none});
    EXPECT_EQ(tokenizer->splitRegex().pattern(), ByteLevelBpeTokenizer::defaultSplitPattern);
    EXPECT_EQ(ByteLevelBpeTokenizer::defaultSplitPattern.size(), 110u);
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // In "a  b" the run of spaces must not end right before a visible character, so it gives one
    // space back, and that one leads " b". In "end.  " nothing follows, so both spaces stay
    // together. Digits split singly because the pattern repeats letters but not numbers.
    const std::vector<Case> cases{
        {"Hello's world", {"Hello", "'s", " world"}},
        {"IT'S WE'LL", {"IT", "'S", " WE", "'LL"}},
        {"abc123", {"abc", "1", "2", "3"}},
        {"a  b", {"a", " ", " b"}},
        {"end.  ", {"end", ".", "  "}},
        {"x\n\ny", {"x", "\n\n", "y"}},
        {"Z\u00fcrich na\u00efve", {"Z\u00fcrich", " na\u00efve"}},
        {"<|speech_0|>", {"<|", "speech", "_", "0", "|>"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(neuTtsPieces(*tokenizer, c.text), c.pieces) << c.text;
}

TEST(ByteLevelBpeTokenizerTest, SplitPatternIsFoundAtTopOrNested) {
    using neuttstest::NeuTtsSplitPlacement;
    struct Case {
        NeuTtsSplitPlacement placement;
        std::optional<std::string> pattern;
        std::vector<std::int64_t> ids;
    };
    // "\w+" drops the space, so " world" is no longer one piece.
    const std::vector<std::int64_t> wordIds{neuttstest::kNeuTtsHelloId, 'w', 261, 264};
    // Under the default pattern the space leads its word, so " world" can merge into its single
    // id.
    const std::vector<std::int64_t> defaultIds{neuttstest::kNeuTtsHelloId, neuttstest::kNeuTtsSpaceWorldId};
    const std::vector<Case> cases{
        {NeuTtsSplitPlacement::topLevel, "\\w+", wordIds},
        {NeuTtsSplitPlacement::nestedInSequence, "\\w+", wordIds},
        {NeuTtsSplitPlacement::none, std::nullopt, defaultIds},
    };
    for (const Case& c : cases) {
        // The placement decides whether the pattern is written at all: with none, the "\w+" given
        // here does not reach the document.
        const NeuTtsTokenizerFixture fixture{.split = c.placement, .splitPattern = "\\w+"};
        // First the pattern found in the document, then the ids, which show that loading really
        // splits with it.
        EXPECT_EQ(ByteLevelBpeTokenizer::splitPattern(neuttstest::neuTtsTokenizerDocument(fixture)), c.pattern);
        EXPECT_EQ(neuTtsFixtureTokenizer(fixture)->encode("hello world"), c.ids);
    }
}

TEST(ByteLevelBpeTokenizerTest, UnusableSplitsGiveNoPattern) {
    // A well-formed split, reused in the rows so that only its placement differs.
    const json split = {{"type", "Split"}, {"pattern", {{"Regex", "a+"}}}};
    struct Case {
        std::string name;
        json root;
        std::optional<std::string> pattern;
    };
    // In the nested row the first entry has a number for its pattern and the second is not an
    // object. Both are passed over, "a+" is taken, and "c" is not reached. The last row puts a
    // valid split where a list belongs, and it is not looked into.
    const std::vector<Case> cases{
        {"no pre_tokenizer", json::object(), std::nullopt},
        {"pre_tokenizer not an object", {{"pre_tokenizer", "Split"}}, std::nullopt},
        {"top-level Split", {{"pre_tokenizer", split}}, "a+"},
        {"pattern is a string", {{"pre_tokenizer", {{"type", "Split"}, {"pattern", "a+"}}}}, std::nullopt},
        {"String pattern", {{"pre_tokenizer", {{"type", "Split"}, {"pattern", {{"String", " "}}}}}}, std::nullopt},
        {"other type", {{"pre_tokenizer", {{"type", "Whitespace"}, {"pattern", {{"Regex", "b"}}}}}}, std::nullopt},
        {"first usable nested wins",
         {{"pre_tokenizer",
           {{"type", "Sequence"},
            {"pretokenizers",
             json::array({json{{"type", "Split"}, {"pattern", 3}}, 7, split,
                          json{{"type", "Split"}, {"pattern", {{"Regex", "c"}}}}})}}}},
         "a+"},
        {"pretokenizers not an array", {{"pre_tokenizer", {{"type", "Sequence"}, {"pretokenizers", split}}}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ByteLevelBpeTokenizer::splitPattern(c.root), c.pattern) << c.name;
}

TEST(ByteLevelBpeTokenizerTest, StringAndPairMergesGiveEqualRanks) {
    const auto asStrings = neuTtsFixtureTokenizer({.mergeForm = neuttstest::NeuTtsMergeForm::string});
    const auto asPairs = neuTtsFixtureTokenizer({.mergeForm = neuttstest::NeuTtsMergeForm::pair});
    // Compares whole tables, so a difference in any key or rank between the two file forms would
    // show.
    EXPECT_EQ(asStrings->mergeRank(), asPairs->mergeRank());
    EXPECT_EQ(asStrings->mergeRank().size(), 11u);
    EXPECT_EQ(asStrings->mergeRank().at("h e"), 0);
    // The unusable element at position 7 is skipped but keeps its place.
    EXPECT_EQ(asStrings->mergeRank().at("\u0120w or"), 6);
    // Had the unusable element not kept its place, this merge would have rank 7.
    EXPECT_EQ(asStrings->mergeRank().at("l d"), 8);
    EXPECT_EQ(asPairs->encode("hello world"), asStrings->encode("hello world"));
}

TEST(ByteLevelBpeTokenizerTest, MergeRanksAreFilePositions) {
    // Ten elements leave three keys. "a b" stands at 0 and 6 and keeps 6, the pair of "c" and "d"
    // stands at 5, and "e f" at 9. The lists with one or three members, the pair holding a number
    // and the values of other types give no key.
    const json merges = json::array({"a b", 42, json::array({"b"}), json::array({"c", 1}), json::array({"c", "d", "e"}),
                                     json::array({"c", "d"}), "a b", nullptr, json::object(), "e f"});
    const auto tokenizer = ByteLevelBpeTokenizer::fromDocument(neuTtsMinimalDocument(json::object(), merges));
    const ByteLevelBpeTokenizer::Table expected{{"a b", 6}, {"c d", 5}, {"e f", 9}};
    EXPECT_EQ(tokenizer->mergeRank(), expected);
}

TEST(ByteLevelBpeTokenizerTest, MergingTakesTheLowestRankThenTheLeftmost) {
    // The vocabulary can stay empty because bpe consults only the merge ranks.
    const json merges = json::array({"b c", "a b", "a bc", "x x"});
    const auto tokenizer = ByteLevelBpeTokenizer::fromDocument(neuTtsMinimalDocument(json::object(), merges));
    struct Case {
        std::vector<std::string> symbols;
        std::vector<std::string> merged;
    };
    // For three x's both pairs have the same rank. The left one merges, which uses up the middle x
    // and makes the second pair stale. Four x's end as two "xx", since no merge joins those. "c",
    // "b" stays apart because a merge matches in its own order only.
    const std::vector<Case> cases{
        {{"a", "b", "c"}, {"abc"}},  // "b c" first, though "a b" is further left
        {{"x", "x", "x"}, {"xx", "x"}},
        {{"x", "x", "x", "x"}, {"xx", "xx"}},
        {{"a"}, {"a"}},
        {{}, {}},
        {{"c", "b"}, {"c", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokenizer->bpe(c.symbols), c.merged);
}

// Merges that double a run of "=" up to a 64-byte symbol, as large vocabularies hold for rules
// and separators; ids are the symbol lengths.
json neuTtsDoublingDocument() {
    json vocab = json::object();
    json merges = json::array();
    // Seven vocabulary entries, from 1 to 64 characters, and six merges. The merges are added by
    // rising length, so shorter pairs have lower ranks and merge first.
    for (std::size_t length = 1; length <= 64; length *= 2) {
        vocab[std::string(length, '=')] = static_cast<std::int64_t>(length);
        if (length > 1) merges.push_back(std::string(length / 2, '=') + " " + std::string(length / 2, '='));
    }
    return neuTtsMinimalDocument(vocab, merges);
}

TEST(ByteLevelBpeTokenizerTest, ALongRunMergesIntoTheLongestSymbols) {
    const auto tokenizer = ByteLevelBpeTokenizer::fromDocument(neuTtsDoublingDocument());
    // 48000 / 64 = 750 symbols with nothing left over. The whole run is a single piece, so the
    // length puts a real load on the heap.
    EXPECT_EQ(tokenizer->encode(std::string(48000, '=')), std::vector<std::int64_t>(750, 64));
    // 100 signs become 50 twos, then 25 fours. One four has no partner and stays; the other 24
    // become 12 eights, 6 sixteens and 3 thirty-twos, of which two make the 64.
    EXPECT_EQ(tokenizer->encode(std::string(100, '=')), (std::vector<std::int64_t>{64, 32, 4}));
    EXPECT_EQ(tokenizer->encode(std::string(3, '=')), (std::vector<std::int64_t>{2, 1}));
}

// The merge order by its definition: rescan every pair, merge the lowest rank, leftmost first.
std::vector<std::string> neuTtsMergedByRescanning(const ByteLevelBpeTokenizer& tokenizer,
                                                  std::vector<std::string> symbols) {
    // Each round costs a full scan, so this reference suits only short inputs; the test below
    // gives it at most 39 symbols.
    while (symbols.size() >= 2) {
        std::optional<std::size_t> best;
        std::int64_t bestRank = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto found = tokenizer.mergeRank().find(symbols[i] + " " + symbols[i + 1]);
            // The strict comparison keeps the earlier pair when ranks are equal, which is the
            // leftmost rule.
            if (found != tokenizer.mergeRank().end() && (!best || found->second < bestRank)) {
                best = i;
                bestRank = found->second;
            }
        }
        if (!best) break;
        symbols[*best] += symbols[*best + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(*best + 1));
    }
    return symbols;
}

TEST(ByteLevelBpeTokenizerTest, MergesAsARescanWouldOnOverlappingPairs) {
    // Overlapping and chained merges over three letters, so that ties, stale pairs and merges of
    // merged symbols all occur.
    const json merges = json::array({"a a", "b a", "aa a", "a b", "ba aa", "b b", "aa aa", "ab a", "bb a"});
    const auto tokenizer = ByteLevelBpeTokenizer::fromDocument(neuTtsMinimalDocument(json::object(), merges));
    // A fixed starting value makes the inputs the same on every run, so a failing trial number can
    // be reproduced.
    std::uint32_t state = 12345;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::string> symbols;
        // Lengths run from 0 to 39, which includes the empty and the one-symbol list that bpe
        // returns at once.
        const int length = trial % 40;
        for (int i = 0; i < length; ++i) {
            // Unsigned arithmetic wraps at 32 bits by definition. The letter is taken from the
            // high bits, as the low bits of such a generator repeat after short periods. "c"
            // occurs in no merge, so it acts as a barrier between runs of the other two.
            state = state * 1103515245u + 12345u;
            symbols.emplace_back(1, "abc"[(state >> 16) % 3]);
        }
        EXPECT_EQ(tokenizer->bpe(symbols), neuTtsMergedByRescanning(*tokenizer, symbols)) << trial;
    }
}

TEST(ByteLevelBpeTokenizerTest, OnlyIntegerVocabValuesCount) {
    // 4.0 counts because it is whole, and negative ids are allowed. 2.5, the string, null and true
    // are dropped, and so is the largest unsigned 64-bit value, which does not fit a signed one.
    const json vocab = {{"a", 1}, {"b", 2.5}, {"c", "3"}, {"d", 4.0}, {"e", nullptr}, {"f", true},
                        {"g", 18446744073709551615ull}, {"h", -2}};
    const auto tokenizer = ByteLevelBpeTokenizer::fromDocument(neuTtsMinimalDocument(vocab, json::array()));
    const ByteLevelBpeTokenizer::Table expected{{"a", 1}, {"d", 4}, {"h", -2}};
    EXPECT_EQ(tokenizer->vocab(), expected);
    // A dropped entry behaves as if its text were absent, not as if it had id 0.
    EXPECT_EQ(tokenizer->tokenId("b"), std::nullopt);
}

TEST(ByteLevelBpeTokenizerTest, AddedTokensWinOverTheVocabulary) {
    // "<|x|>" stands in both tables with different ids, which shows the precedence; "<|y|>" is
    // only in the vocabulary and shows the fallback.
    json root = neuTtsMinimalDocument({{"<|x|>", 5}, {"<|y|>", 6}}, json::array());
    // Of the seven entries, one has a fractional id, one a content that is not a string, one no
    // content, and one is a bare string. The last two repeat "<|w|>", and the later id, 12,
    // replaces 2.
    root["added_tokens"] = json::array({json{{"content", "<|x|>"}, {"id", 9}}, json{{"content", "<|z|>"}, {"id", 1.5}},
                                        json{{"content", 3}, {"id", 3}}, json{{"id", 4}}, "loose", json{{"content", "<|w|>"}, {"id", 2}},
                                        json{{"content", "<|w|>"}, {"id", 12}}});
    const auto tokenizer = ByteLevelBpeTokenizer::fromDocument(root);
    const ByteLevelBpeTokenizer::Table expected{{"<|x|>", 9}, {"<|w|>", 12}};
    EXPECT_EQ(tokenizer->addedTokens(), expected);
    EXPECT_EQ(tokenizer->tokenId("<|x|>"), 9);
    EXPECT_EQ(tokenizer->tokenId("<|y|>"), 6);
    EXPECT_EQ(tokenizer->tokenId("<|z|>"), std::nullopt);
    EXPECT_EQ(tokenizer->tokenId("<|X|>"), std::nullopt);

    json otherForm = neuTtsMinimalDocument({{"<|x|>", 5}}, json::array());
    // These braces build an object rather than an array. Added tokens in that form are ignored
    // without an error, so the document still loads.
    otherForm["added_tokens"] = {{"<|x|>", 9}};
    EXPECT_TRUE(ByteLevelBpeTokenizer::fromDocument(otherForm)->addedTokens().empty());
}

TEST(ByteLevelBpeTokenizerTest, SpecialTokensWithAndWithoutAddedTokens) {
    // The ids match in both rounds because the fixture's vocabulary holds the special tokens too,
    // so tokenId finds them there when the added tokens are absent.
    for (const bool added : {true, false}) {
        const auto tokenizer = neuTtsFixtureTokenizer({.addedTokens = added});
        EXPECT_EQ(tokenizer->addedTokens().empty(), !added);
        EXPECT_EQ(tokenizer->tokenId("<|TEXT_PROMPT_START|>"), neuttstest::kNeuTtsTextPromptStartId);
        EXPECT_EQ(tokenizer->tokenId("<|TEXT_PROMPT_END|>"), neuttstest::kNeuTtsTextPromptEndId);
        EXPECT_EQ(tokenizer->tokenId("<|SPEECH_GENERATION_START|>"), neuttstest::kNeuTtsSpeechGenerationStartId);
        EXPECT_EQ(tokenizer->tokenId("<|SPEECH_GENERATION_END|>"), neuttstest::kNeuTtsSpeechGenerationEndId);
        EXPECT_EQ(tokenizer->tokenId("<|HAPPY|>"), neuttstest::neuTtsEmotionMarkerId("happy"));
        EXPECT_EQ(tokenizer->tokenId("<|SURPRISED|>"), neuttstest::kNeuTtsFirstEmotionId + 5);
        EXPECT_EQ(tokenizer->tokenId("<|NEUTRAL|>"), std::nullopt);
        // The fixture has 16 speech tokens, numbered from 0 with consecutive ids, so 15 is the
        // last and 16 has no id.
        EXPECT_EQ(tokenizer->tokenId("<|speech_15|>"), neuttstest::kNeuTtsSpeech0Id + 15);
        EXPECT_EQ(tokenizer->tokenId("<|speech_16|>"), std::nullopt);
    }
    const auto trimmed = neuTtsFixtureTokenizer({.omittedTokens = {"<|speech_0|>", "<|HAPPY|>"}});
    // None here means that the fixture left the text out of both tables; had it stayed in either
    // one, tokenId would have found it.
    EXPECT_EQ(trimmed->tokenId("<|speech_0|>"), std::nullopt);
    EXPECT_EQ(trimmed->tokenId("<|HAPPY|>"), std::nullopt);
    EXPECT_EQ(trimmed->tokenId("<|SAD|>"), neuttstest::neuTtsEmotionMarkerId("sad"));
}

TEST(ByteLevelBpeTokenizerTest, MalformedDocumentsNameWhatIsMissing) {
    struct Case {
        json root;
        std::string detail;
    };
    // Each row breaks one check of partsOf. A model that is not an object counts as a missing
    // vocabulary, and a member of the wrong type counts as missing.
    const std::vector<Case> cases{
        {json::array(), "root is not an object"},
        {"text", "root is not an object"},
        {json::object(), "missing model.vocab"},
        {{{"model", 1}}, "missing model.vocab"},
        {{{"model", {{"merges", json::array()}}}}, "missing model.vocab"},
        {{{"model", {{"vocab", json::array()}, {"merges", json::array()}}}}, "missing model.vocab"},
        {{{"model", {{"vocab", json::object()}}}}, "missing model.merges"},
        {{{"model", {{"vocab", json::object()}, {"merges", json::object()}}}}, "missing model.merges"},
    };
    for (const Case& c : cases) {
        const auto error = testsupport::thrownBy<ByteLevelBpeTokenizer::TokenizerError>(
            [&] { ByteLevelBpeTokenizer::fromDocument(c.root); });
        EXPECT_EQ(error.kind(), ByteLevelBpeTokenizer::TokenizerError::Kind::malformedTokenizerJson);
        EXPECT_EQ(error.detail(), c.detail);
        // The public message is the fixed prefix plus the detail, so callers can show what()
        // directly.
        EXPECT_EQ(std::string(error.what()), "Malformed tokenizer.json: " + c.detail);
    }
}

TEST(ByteLevelBpeTokenizerTest, ReadParseAndRegexErrorsPassOn) {
    testsupport::TempDir dir;
    // Each failure keeps its own type on the way through load, so a caller can tell an unreadable
    // file from broken JSON or a bad pattern.
    EXPECT_THROW(ByteLevelBpeTokenizer::load(dir.path() / "absent.json"), platform::FileError);

    // The text ends with two objects still open, which is a syntax error rather than a missing
    // member.
    testsupport::writeFile(dir.path() / "truncated.json", "{\"model\": {\"vocab\": {}");
    EXPECT_THROW(ByteLevelBpeTokenizer::load(dir.path() / "truncated.json"), nlohmann::json::parse_error);

    // Read with the bounded parser: a document nested past its limit is refused.
    testsupport::writeFile(dir.path() / "deep.json", std::string(300, '[') + std::string(300, ']'));
    EXPECT_THROW(ByteLevelBpeTokenizer::load(dir.path() / "deep.json"), nlohmann::json::out_of_range);

    // The document is valid JSON with all its parts, so loading gets as far as compiling the
    // pattern, whose bracket and group are left open.
    const auto badRegex = neuttstest::writeNeuTtsTokenizerJson(dir.path(), {.splitPattern = "([a-z"});
    const auto error = testsupport::thrownBy<ByteLevelBpeTokenizer::RegexError>([&] { ByteLevelBpeTokenizer::load(badRegex); });
    EXPECT_EQ(error.pattern(), "([a-z");
    // Only checked for being present, so the test does not depend on the regex library's wording.
    EXPECT_FALSE(error.reason().empty());
}

TEST(ByteLevelBpeTokenizerTest, EncodesFromSeveralThreadsAtOnce) {
    const auto tokenizer = neuTtsFixtureTokenizer();
    const std::string text = "hello world, h\u00e9llo <|speech_3|> 42";
    const std::vector<std::int64_t> expected = tokenizer->encode(text);
    // Sized before the threads start: each one writes only its own slot, and the vector does not
    // reallocate under them.
    std::vector<std::vector<std::int64_t>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) results[t] = tokenizer->encode(text);
        });
    }
    // Joining comes before reading, since the results are complete and visible to this thread only
    // after that.
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
    // Guards against a hollow pass in which every result is equal because every one is empty.
    EXPECT_FALSE(expected.empty());
}

TEST(ByteLevelBpeTokenizerTest, LoadsTheFixtureFile) {
    testsupport::TempDir dir;
    const std::filesystem::path file = neuttstest::writeNeuTtsTokenizerJson(dir.path());
    EXPECT_EQ(file, dir.path() / "tokenizer.json");
    EXPECT_EQ(testsupport::readFile(file), neuttstest::neuTtsTokenizerJsonText());
    const auto tokenizer = ByteLevelBpeTokenizer::load(file);
    // 256 bytes, 10 merged symbols, 4 framing, 6 emotion and 16 speech tokens.
    EXPECT_EQ(tokenizer->vocab().size(), 256u + 10u + 4u + 6u + 16u);
    EXPECT_EQ(tokenizer->addedTokens().size(), 4u + 6u + 16u);
    EXPECT_EQ(tokenizer->splitRegex().pattern(), ByteLevelBpeTokenizer::defaultSplitPattern);
}

}  // namespace
}  // namespace coravox
