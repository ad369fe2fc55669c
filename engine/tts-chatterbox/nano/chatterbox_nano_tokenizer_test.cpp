/*
 * Exercises the tokenizer through small file sets written to a temporary folder, with expected ids
 * worked out by hand. The fixture's load writes all three files and constructs the tokenizer from
 * them, so each case states its whole input in place. The byte table and the split pattern are
 * also compared with the output of a Python script in the testdata folder, so those two tests need
 * python3 on the machine. The remaining tests cover merging, added tokens, rank counting, load
 * errors and the id range check.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_tokenizer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/files/file_error.h"
#include "platform/regex/regex.h"
#include "platform/text/utf16_range.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The three tokenizer files, as the model set holds them.
struct NanoTokenizerFiles {
    // The defaults form the smallest set that loads, so load({}) gives a tokenizer with empty
    // tables, enough for tests of the byte table or the split pattern.
    std::string vocab = "{}";
    std::string merges = "";
    std::string added = "{}";
};

class ChatterboxNanoTokenizerTest : public ::testing::Test {
protected:
    fs::path file(const char* name) const { return dir_.path() / "tokenizer" / name; }

    // Replaces all three files on each call. A tokenizer loaded earlier in the same test stays
    // usable, because the constructor has already read its files into memory.
    std::unique_ptr<ChatterboxNanoTokenizer> load(const NanoTokenizerFiles& files) {
        testsupport::writeFile(file("vocab.json"), files.vocab);
        testsupport::writeFile(file("merges.txt"), files.merges);
        testsupport::writeFile(file("added_tokens.json"), files.added);
        return std::make_unique<ChatterboxNanoTokenizer>(file("vocab.json"), file("merges.txt"),
                                                         file("added_tokens.json"));
    }

    // Checks the error's kind here, so callers only need to compare the message.
    std::string malformedMessage(const NanoTokenizerFiles& files) {
        const auto error = testsupport::thrownBy<ChatterboxError>([&] { load(files); });
        EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset);
        return error.message();
    }

    testsupport::TempDir dir_;
};

// The UTF-8 of one code point below U+10000.
std::string chatterboxNanoUtf8(std::uint32_t c) { return platform::toUtf8(std::u16string(1, char16_t(c))); }

// The 68 are bytes 0x00-0x20 (33), 0x7F-0xA0 (34) and 0xAD (1), numbered in byte order from
// U+0100. The space is the 33rd, so 0x100 + 32 = U+0120; 0x7F follows at U+0121; 0xAD comes last
// at 0x100 + 67 = U+0143.
TEST_F(ChatterboxNanoTokenizerTest, ByteTableMapsPrintableBytesToThemselvesAndTheOther68Upwards) {
    const auto tokenizer = load({});
    const auto& chars = tokenizer->byteChars();
    EXPECT_EQ(chars[0x20], "\u0120");
    EXPECT_EQ(chars[0xAD], "\u0143");
    EXPECT_EQ(chars[0x00], "\u0100");
    EXPECT_EQ(chars[0x7F], "\u0121");
    EXPECT_EQ(chars['A'], "A");
    EXPECT_EQ(chars[0xE9], "\u00e9");
    int remapped = 0;
    // Compares with the UTF-8 of the code point that has the byte's value, not with the raw byte.
    // 0xE9 therefore counts as unchanged, although its symbol "é" takes two bytes.
    for (int b = 0; b < 256; ++b) remapped += chars[static_cast<std::size_t>(b)] != chatterboxNanoUtf8(static_cast<std::uint32_t>(b));
    EXPECT_EQ(remapped, 68);

    // The whole table against Python's.
    const fs::path script = fs::path(__FILE__).parent_path().parent_path() / "testdata" / "gpt2_pretokenize.py";
    const auto output = testsupport::commandOutput("python3 '" + script.string() + "' bytes");
    ASSERT_TRUE(output);
    const json expected = json::parse(*output);
    // An assertion that stops the test, since the loop below indexes 256 entries.
    ASSERT_EQ(expected.size(), 256u);
    for (std::size_t b = 0; b < 256; ++b) {
        EXPECT_EQ(chars[b], chatterboxNanoUtf8(expected[b].get<std::uint32_t>())) << "byte " << b;
    }
}

TEST_F(ChatterboxNanoTokenizerTest, SplitPatternMatchesPythonRegexOnSampleTexts) {
    EXPECT_EQ(ChatterboxNanoTokenizer::splitPattern.size(), 74u);
    const std::vector<std::string> texts = {
        "Hello world",
        "I'm here; they'll go, we've seen it, you'd know & she's 'ready'!",
        "caf\u00e9 123 na\u00efve 4.5kg",
        "tabs\tand\nnew lines   end  ",
        "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3002",
        "x  y   z",
        "emoji \U0001F600 ok?!",
        "digits \u0663\u0664 and \u00bc",
        "no\u00a0break\u3000ideographic\u2028line",
        "  leading and 'S upper 'RE",
        "",
    };
    const fs::path input = dir_.path() / "texts.jsonl";
    // One JSON string per line. dump() escapes the newline inside "tabs\tand\nnew lines", so a
    // text never spreads over two records.
    std::string lines;
    for (const std::string& text : texts) lines += json(text).dump() + "\n";
    testsupport::writeFile(input, lines);
    const fs::path script = fs::path(__FILE__).parent_path().parent_path() / "testdata" / "gpt2_pretokenize.py";
    const auto output = testsupport::commandOutput("python3 '" + script.string() + "' split '" + input.string() + "'");
    ASSERT_TRUE(output) << "python3-regex did not run";
    const json expected = json::parse(*output);

    const auto tokenizer = load({});
    std::size_t compared = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The regex runs over UTF-16, so match positions refer to this string and groupUtf8 needs
        // it to cut the piece back out as UTF-8.
        const std::u16string utf16 = platform::toUtf16(texts[i]);
        std::vector<std::string> pieces;
        for (const platform::RegexMatch& match : tokenizer->splitRegex().matches(std::u16string_view(utf16))) {
            pieces.push_back(match.groupUtf8(utf16, 0));
        }
        // Guards the index when the script returns fewer results than there are texts; the
        // equality after the loop catches surplus ones. The empty text counts too, with an entry
        // of its own.
        ASSERT_LT(compared, expected.size());
        EXPECT_EQ(pieces, expected[compared].get<std::vector<std::string>>()) << texts[i];
        ++compared;
    }
    EXPECT_EQ(compared, expected.size());
}

TEST_F(ChatterboxNanoTokenizerTest, SpaceBecomesU0120BeforeMergesAndVocabulary) {
    const auto tokenizer = load({
        .vocab = R"({"h": 0, "i": 1, "hi": 2, "\u0120": 3, "\u0120hi": 4, "\u0120h": 5})",
        .merges = "h i\n\u0120 hi\n",
        .added = "{}",
    });
    // "hi hi" → "hi", " hi"; the second merges "h i" first, then "Ġ hi".
    EXPECT_EQ(tokenizer->encode("hi hi"), (std::vector<std::int64_t>{2, 4}));
    // With two spaces, \s+(?!\S) gives one back so that it is not followed by a letter. The pieces
    // are "hi", " " and " hi", which encode to 2, 3 and 4.
    EXPECT_EQ(tokenizer->encode("hi  hi"), (std::vector<std::int64_t>{2, 3, 4}));
}

TEST_F(ChatterboxNanoTokenizerTest, NonAsciiCharacterStartsAsItsUtf8ByteSymbols) {
    // "é" is C3 A9 → "Ã" and "©".
    const auto unmerged = load({.vocab = R"({"\u00c3": 7, "\u00a9": 8, "\u00c3\u00a9": 9})", .merges = "", .added = "{}"});
    // Without a merge line the two byte symbols stay apart, although the vocabulary holds an id
    // for the pair: the merge ranks decide what is joined, not the vocabulary.
    EXPECT_EQ(unmerged->encode("\u00e9"), (std::vector<std::int64_t>{7, 8}));
    const auto merged =
        load({.vocab = R"({"\u00c3": 7, "\u00a9": 8, "\u00c3\u00a9": 9})", .merges = "\u00c3 \u00a9", .added = "{}"});
    EXPECT_EQ(merged->encode("\u00e9"), (std::vector<std::int64_t>{9}));
}

TEST_F(ChatterboxNanoTokenizerTest, SymbolsOutsideTheVocabularyAreDropped) {
    // The vocabulary has ids for "a", "b" and "c" but not for the merged results. The expected ids
    // show that a merged symbol without an id is not split back into its parts.
    const auto tokenizer = load({.vocab = R"({"a": 1, "b": 2, "c": 3})", .merges = "a b\n\u0120 c\n", .added = "{}"});
    // "ab" and "Ġc" merge to symbols the vocabulary lacks: nothing at all.
    EXPECT_EQ(tokenizer->encode("ab c"), (std::vector<std::int64_t>{}));
    // " a" keeps "Ġ" (no id) and "a" apart.
    EXPECT_EQ(tokenizer->encode("ab a c"), (std::vector<std::int64_t>{1}));
}

TEST_F(ChatterboxNanoTokenizerTest, AddedTokensAreFoundAnywhereAndTheLongerWins) {
    const auto tokenizer = load({
        .vocab = R"({"a": 1, "b": 2})",
        .merges = "",
        .added = R"({"<x>": 50, "<x>y": 51, "\u00e9t\u00e9": 52})",
    });
    // "y" has no id of its own, so taking "<x>" at the second place would give 50 there and lose
    // the "y" silently; 51 shows that the longer token was tried first.
    EXPECT_EQ(tokenizer->encode("a<x>b<x>yb"), (std::vector<std::int64_t>{1, 50, 2, 51, 2}));
    // "é" is two bytes long, so this also checks that an added token with non-ASCII characters is
    // cut out whole between plain letters.
    EXPECT_EQ(tokenizer->encode("b\u00e9t\u00e9a"), (std::vector<std::int64_t>{2, 52, 1}));
    EXPECT_EQ(tokenizer->segment("a<x>"),
              (std::vector<ChatterboxNanoTokenizer::Segment>{{false, 0, "a"}, {true, 50, ""}}));
    // The JSON object lists "<x>" before "<x>y" by key, so this order comes from the sort in the
    // constructor.
    EXPECT_EQ(tokenizer->addedTokens().front().first, "<x>y");
    EXPECT_EQ(tokenizer->encode(""), (std::vector<std::int64_t>{}));

    // An empty added token would match everywhere without moving on: it never matches.
    const auto withEmpty = load({.vocab = R"({"a": 1})", .merges = "", .added = R"({"": 9, "<x>": 50})"});
    EXPECT_EQ(withEmpty->encode("a<x>a"), (std::vector<std::int64_t>{1, 50, 1}));
}

TEST_F(ChatterboxNanoTokenizerTest, MergesRanksSkipCommentAndEmptyLinesAndKeepLinesWhole) {
    // Ranks run "a b" 0, "b c" 1, "a  c" 2, "a b" again 3, "c d" 4. The header, the blank lines
    // and "#late" use no number, and the last line counts without a newline.
    const auto ranks = ChatterboxNanoTokenizer::mergeRanksOf("#version: 0.2\na b\n\n\nb c\na  c\na b\n#late\nc d");
    EXPECT_EQ(ranks, (ChatterboxNanoTokenizer::Table{{"a b", 3}, {"b c", 1}, {"a  c", 2}, {"c d", 4}}));

    const auto tokenizer = load({
        .vocab = R"({"a": 1, "c": 3, "ab": 4, "ac": 5})",
        .merges = "#version: 0.2\na b\na  c\n",
        .added = "{}",
    });
    // Rank 0 and not 1, because the version header above it is skipped.
    EXPECT_EQ(tokenizer->mergeRank().at("a b"), 0);
    // The two-space line never matches a pair.
    EXPECT_EQ(tokenizer->encode("ac"), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(tokenizer->encode("ab"), (std::vector<std::int64_t>{4}));
}

TEST_F(ChatterboxNanoTokenizerTest, FileContentErrorsNameTheFile) {
    struct Case {
        NanoTokenizerFiles files;
        std::string message;
    };
    // Covers both ways a file is refused, a wrong root and a wrong id, for both JSON files. In the
    // third case "a" is valid, so the message must name the entry that failed and not the first
    // one.
    const std::vector<Case> cases = {
        {{.vocab = "[1, 2]", .merges = "", .added = "{}"}, "vocab.json: not an object"},
        {{.vocab = R"({"a": 1})", .merges = "", .added = R"([{"content": "<x>", "id": 5}])"},
         "added_tokens.json: not an object"},
        {{.vocab = R"({"a": 1, "b": "2"})", .merges = "", .added = "{}"}, "vocab.json: non-integer id for 'b'"},
        {{.vocab = R"({"a": 1.5})", .merges = "", .added = "{}"}, "vocab.json: non-integer id for 'a'"},
        {{.vocab = R"({"a": 1})", .merges = "", .added = R"({"<x>": true})"},
         "added_tokens.json: non-integer id for '<x>'"},
    };
    for (const Case& c : cases) EXPECT_EQ(malformedMessage(c.files), c.message) << c.files.vocab << c.files.added;
}

TEST_F(ChatterboxNanoTokenizerTest, UnreadableFilesAndMalformedJsonPassOnUnchanged) {
    // 2.0 is a whole number in value and loads. The call also puts all three files in place for
    // the removal that follows.
    EXPECT_NO_THROW(load({.vocab = R"({"a": 2.0})", .merges = "", .added = "{}"}));
    fs::remove(file("merges.txt"));
    // Constructs directly, because load would write merges.txt again. vocab.json is still there
    // and is read first, so the error comes from the missing merges file.
    EXPECT_THROW(ChatterboxNanoTokenizer(file("vocab.json"), file("merges.txt"), file("added_tokens.json")),
                 platform::FileError);
    // load restores merges.txt, which leaves the broken JSON as the only fault. The parser's own
    // exception type is expected here, not ChatterboxError.
    EXPECT_THROW(load({.vocab = "{\"a\": ", .merges = "", .added = "{}"}), nlohmann::json::exception);
    EXPECT_THROW(load({.vocab = "{}", .merges = "", .added = "{,}"}), nlohmann::json::exception);
}

TEST_F(ChatterboxNanoTokenizerTest, ValidateChecksVocabularyThenAddedTokens) {
    // The highest id is 4, so 5 is the smallest size that passes.
    const auto tokenizer = load({.vocab = R"({"a": 0, "b": 3})", .merges = "", .added = R"({"<x>": 4})"});
    EXPECT_NO_THROW(tokenizer->validate(5));
    struct Case {
        std::int64_t size;
        std::string message;
    };
    // At size 4 only the added token is out of range. At size 3 both "b" (3) and "<x>" (4) are,
    // and the message must name the vocabulary entry, which is checked first.
    for (const Case& c : std::vector<Case>{{4, "added-token id 4 for '<x>' outside 0..<4"},
                                           {3, "vocab id 3 for 'b' outside 0..<3"}}) {
        const auto error = testsupport::thrownBy<ChatterboxError>([&] { tokenizer->validate(c.size); });
        EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset);
        EXPECT_EQ(error.message(), c.message);
    }
    // A negative id loads without complaint, since loading only asks for a whole number; validate
    // is where it is refused.
    const auto negative = load({.vocab = R"({"a": -1})", .merges = "", .added = "{}"});
    EXPECT_EQ(testsupport::thrownBy<ChatterboxError>([&] { negative->validate(5); }).message(),
              "vocab id -1 for 'a' outside 0..<5");
}

}  // namespace
}  // namespace coravox
