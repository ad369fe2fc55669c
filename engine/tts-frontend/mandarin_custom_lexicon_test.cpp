/*
 * Checks the user lexicon from text to lookup: parsing, exact error messages, merging, longest
 * match and file loading. Most tests are tables of inputs with the expected entries, message or
 * match, run in one loop. Expected tokens are built with the Token factories rather than parsed,
 * so they do not depend on the code under test. The last test feeds the parser random pieces,
 * including broken UTF-8, and accepts only a lexicon or the lexicon's own error.
 */
#include "engine/tts-frontend/mandarin_custom_lexicon.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_bopomofo_map.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using LexUserLexicon = MandarinCustomLexicon;
using LexToken = MandarinCustomLexicon::Token;
using LexSyllable = MandarinPinyinNormalizer::Syllable;
using testsupport::thrownBy;

// Leaves the last two flags false; parsed tokens must compare equal to this, so the tests also pin
// that the parser sets neither.
LexToken lexSyllable(std::string base, std::int64_t tone) { return LexToken::syllable(LexSyllable{std::move(base), tone, false, false}); }

// Also checks the error kind, so a row that lists only a message still pins both.
std::string lexParseFailure(const std::string& text) {
    const auto error = thrownBy<KokoroAneError>([&] { LexUserLexicon::parse(text); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
    return error.message();
}

TEST(MandarinCustomLexiconTest, ParsesSyllableAndSymbolTokens) {
    struct Case {
        std::string text;
        LexUserLexicon::Entries entries;
    };
    // Fields may be parted by any white space, and the carriage return of a CR LF ending is taken
    // as a separator too. Pinyin is stored in one form, "HANG2" as "hang" and "nü3" as "nv",
    // whereas symbol tokens keep their text without the "@". The last row shows that one word may
    // mix both kinds.
    const std::vector<Case> cases{
        {"银行 yin2 hang2\n", {{"银行", {lexSyllable("yin", 2), lexSyllable("hang", 2)}}}},
        {"银行 @ㄧㄣ2ㄏㄤ2\n", {{"银行", {LexToken::bopomofo("ㄧㄣ2ㄏㄤ2")}}}},
        // Runs of spaces and tabs, any Unicode white space between fields, and CR LF line ends.
        {"\t银行  \t yin2\t\thang2  \r\n", {{"银行", {lexSyllable("yin", 2), lexSyllable("hang", 2)}}}},
        {"银行\u3000yin2\u2003HANG2\r\n\r\n", {{"银行", {lexSyllable("yin", 2), lexSyllable("hang", 2)}}}},
        // An indented "#" starts a comment; a "#" inside a line does not.
        {"  # 银行 yin2\nC# si1 sha1 pu3\n", {{"C#", {lexSyllable("si", 1), lexSyllable("sha", 1), lexSyllable("pu", 3)}}}},
        // Symbols, tone digits and allowed punctuation after "@"; ü spelt as such or as v.
        {"女 nü3\n绿 lv4\n好 @ㄏ要3!?…\n", {{"女", {lexSyllable("nv", 3)}}, {"绿", {lexSyllable("lv", 4)}},
                                            {"好", {LexToken::bopomofo("ㄏ要3!?…")}}}},
        {"行 @中1,ㄦ5 xing2\n", {{"行", {LexToken::bopomofo("中1,ㄦ5"), lexSyllable("xing", 2)}}}},
    };
    for (const auto& c : cases) {
        const LexUserLexicon lexicon = LexUserLexicon::parse(c.text);
        EXPECT_EQ(lexicon.entries(), c.entries) << c.text;
        // Equality includes the longest-key count, so the path through text and the one through
        // ready entries must agree on it as well.
        EXPECT_EQ(lexicon, LexUserLexicon(c.entries)) << c.text;
    }
}

// The line holding only a carriage return survives trimming but yields no fields, so it must count
// as blank and not as a word without tokens.
TEST(MandarinCustomLexiconTest, CommentsAndBlankLinesGiveTheEmptyLexicon) {
    const LexUserLexicon lexicon = LexUserLexicon::parse("# mine\n\n   \n\t# indented\n\r\n");
    EXPECT_TRUE(lexicon.isEmpty());
    EXPECT_EQ(lexicon.maxKeyCharCount(), 0u);
    EXPECT_EQ(lexicon, LexUserLexicon::empty());
    EXPECT_TRUE(LexUserLexicon::parse("").isEmpty());
}

TEST(MandarinCustomLexiconTest, FailuresCarryTheirMessages) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases{
        {"\n# note\n银行\n", "MandarinCustomLexicon: line 3 has no tokens: '银行'"},
        {"  行\t \n", "MandarinCustomLexicon: line 1 has no tokens: '行'"},
        {"银行 yin2 hang2\n\n银行 yin2 xing2\n", "MandarinCustomLexicon: duplicate word '银行' on line 3"},
        {"行 @ㄏa2\n", "MandarinCustomLexicon: '行' bopomofo token contains char 'a' that is not in the v1.1-zh vocab"},
        {"行 @ㄏ6\n", "MandarinCustomLexicon: '行' bopomofo token contains char '6' that is not in the v1.1-zh vocab"},
        {"行 @\n", "MandarinCustomLexicon: '行' has a bare '@' token"},
        {"行 hang6\n", "MandarinCustomLexicon: '行' has invalid pinyin token 'hang6' (expected base+tone-digit, e.g. 'zi4')"},
        {"行 hang\n", "MandarinCustomLexicon: '行' has invalid pinyin token 'hang' (expected base+tone-digit, e.g. 'zi4')"},
        {"行 4\n", "MandarinCustomLexicon: '行' has invalid pinyin token '4' (expected base+tone-digit, e.g. 'zi4')"},
        {"行 xyz2\n", "MandarinCustomLexicon: '行' token 'xyz2' parsed but MandarinBopomofoMap can't encode it"},
    };
    for (const auto& c : cases) EXPECT_EQ(lexParseFailure(c.text), c.message) << c.text;
}

// An empty word, list or token cannot come out of parse, which splits at white space and wants two
// fields, so these checks are reached only by calling the constructor directly.
TEST(MandarinCustomLexiconTest, TokenStringsAreValidatedWordByWord) {
    struct Case {
        LexUserLexicon::TokenStrings entries;
        std::string message;
    };
    // "xing2" before the empty string shows that a valid first token does not end the check of the
    // list.
    const std::vector<Case> cases{
        {{{"", {"a1"}}}, "MandarinCustomLexicon: empty word"},
        {{{"行", {}}}, "MandarinCustomLexicon: '行' has no tokens"},
        {{{"行", {"xing2", ""}}}, "MandarinCustomLexicon: '行' has an empty token"},
    };
    for (const auto& c : cases) {
        const auto error = thrownBy<KokoroAneError>([&] { LexUserLexicon{c.entries}; });
        EXPECT_EQ(error.message(), c.message);
    }
    // Naming TokenStrings selects the constructor that validates and converts, not the one that
    // takes ready tokens.
    const LexUserLexicon lexicon(LexUserLexicon::TokenStrings{{"行长", {"hang2", "@ㄓㄤ3"}}});
    EXPECT_EQ(lexicon.entries().at("行长"), (std::vector<LexToken>{lexSyllable("hang", 2), LexToken::bopomofo("ㄓㄤ3")}));
}

// Joining all the symbols into one token also proves that neighbours do not fuse into a single
// grapheme, which would not be found in the vocabulary.
TEST(MandarinCustomLexiconTest, SymbolTokensAcceptEveryTableSymbolDigitAndAllowedMark) {
    std::string symbols;
    for (const auto& row : MandarinBopomofoMap::initialSymbols()) symbols += row.symbol;
    for (const auto& row : MandarinBopomofoMap::finalSymbols()) symbols += row.symbol;
    symbols += "12345";
    for (const auto& mark : MandarinBopomofoMap::allowedPunctuation()) symbols += mark;
    const LexUserLexicon lexicon(LexUserLexicon::TokenStrings{{"好", {"@" + symbols}}});
    EXPECT_EQ(lexicon.entries().at("好"), std::vector<LexToken>{LexToken::bopomofo(symbols)});
    // ㄪ is a bopomofo letter, but no table row writes it, so belonging to the script is not
    // enough.
    for (const char* outside : {"0", "6", "a", "\xE5\xA5\xBD", "\xEF\xBC\x8C", "\xE3\x80\x82", "ㄪ"}) {
        EXPECT_FALSE(LexUserLexicon::isSymbolVocabularyCharacter(outside)) << outside;
    }
    EXPECT_TRUE(LexUserLexicon::isSymbolVocabularyCharacter("十"));
    EXPECT_TRUE(LexUserLexicon::isSymbolVocabularyCharacter("ㄦ"));
}

TEST(MandarinCustomLexiconTest, LongestKeyIsCountedInCharactersAndKeptThroughMerges) {
    const LexUserLexicon three = LexUserLexicon::parse("行 xing2\n银行家 yin2 hang2 jia1\n");
    EXPECT_EQ(three.maxKeyCharCount(), 3u);
    const LexUserLexicon five = LexUserLexicon::parse("中华人民共 zhong1 hua2 ren2 min2 gong4\n行 hang2\n");
    // The argument wins a shared word: 行 becomes "hang" here and stays "xing" when the merge is
    // turned round. The result has 3 words, not 4, and its longest key has 5 characters.
    const LexUserLexicon merged = three.merged(five);
    EXPECT_EQ(merged.maxKeyCharCount(), 5u);
    EXPECT_EQ(merged.entries().size(), 3u);
    EXPECT_EQ(merged.entries().at("行"), std::vector<LexToken>{lexSyllable("hang", 2)});
    EXPECT_EQ(five.merged(three).entries().at("行"), std::vector<LexToken>{lexSyllable("xing", 2)});
    EXPECT_EQ(LexUserLexicon::empty().merged(LexUserLexicon::empty()).maxKeyCharCount(), 0u);
    // Ready tokens are taken as they are; a multi-scalar character counts once.
    EXPECT_EQ(LexUserLexicon(LexUserLexicon::Entries{{"e\xCC\x81" "a", {}}}).maxKeyCharCount(), 2u);
}

TEST(MandarinCustomLexiconTest, LongestMatchPrefersLongerWordsAndStaysInsideTheText) {
    const LexUserLexicon lexicon = LexUserLexicon::parse("银行 yin2 hang2\n银行家 @ㄧㄣ2ㄏㄤ2ㄐㄧㄚ1\n长 zhang3\n");
    const std::vector<std::string> text{"去", "银", "行", "家", "长"};
    struct Case {
        std::vector<std::string> chars;
        std::size_t start;
        std::optional<LexUserLexicon::Match> match;
    };
    // At index 1 both 银行 and 银行家 fit, and the longer wins. With only two characters left the
    // window shrinks from 3 to 2 and 银行 is found. Index 2 gives nothing because 行 only occurs
    // inside longer words, and a start at or past the end is an ordinary miss.
    const std::vector<Case> cases{
        {text, 1, LexUserLexicon::Match{3, {LexToken::bopomofo("ㄧㄣ2ㄏㄤ2ㄐㄧㄚ1")}}},
        {{"银", "行"}, 0, LexUserLexicon::Match{2, {lexSyllable("yin", 2), lexSyllable("hang", 2)}}},
        {text, 4, LexUserLexicon::Match{1, {lexSyllable("zhang", 3)}}},
        {text, 0, std::nullopt},
        {text, 2, std::nullopt},
        {text, 5, std::nullopt},
        {text, 99, std::nullopt},
        {{}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lexicon.longestMatch(c.chars, c.start), c.match) << ::testing::PrintToString(c.chars) << c.start;
    }
    // An empty lexicon gives no match even at an index where the other one finds a word.
    EXPECT_EQ(LexUserLexicon::empty().longestMatch(text, 1), std::nullopt);
    // Canonically equivalent spellings find the same word.
    const LexUserLexicon accented = LexUserLexicon::parse("e\xCC\x81 e2\n");
    // The key was written as a letter plus a combining accent and stored in NFC, so the composed
    // character finds it.
    EXPECT_EQ(accented.longestMatch({"\xC3\xA9"}, 0), (LexUserLexicon::Match{1, {lexSyllable("e", 2)}}));
}

TEST(MandarinCustomLexiconTest, LoadReadsTheFileAndRejectsBytesThatAreNotUtf8) {
    testsupport::TempDir dir;
    const auto good = dir.path() / "mine.txt";
    testsupport::writeFile(good, "# mine\n长 zhang3\n");
    EXPECT_EQ(LexUserLexicon::load(good).entries().at("长"), std::vector<LexToken>{lexSyllable("zhang", 3)});

    const auto bad = dir.path() / "latin1.txt";
    // The lone byte 0xE9 opens a multi-byte sequence that the following space breaks off, so the
    // file is refused instead of being repaired.
    testsupport::writeFile(bad, "caf\xE9 fei1\n");
    EXPECT_EQ(thrownBy<KokoroAneError>([&] { LexUserLexicon::load(bad); }).message(),
              "MandarinCustomLexicon: file is not valid UTF-8 at " + bad.string());
    // A missing file keeps its own error type and system code, so a caller can tell it from bad
    // content.
    EXPECT_EQ(thrownBy<platform::FileError>([&] { LexUserLexicon::load(dir.path() / "absent.txt"); }).code(),
              std::make_error_code(std::errc::no_such_file_or_directory));
}

// The file comes from the user: any bytes at all end in a lexicon or in the lexicon's own error.
TEST(MandarinCustomLexiconTest, ArbitraryContentNeverBreaksTheReader) {
    // Some pieces are cut-off UTF-8 sequences, which can end up next to anything. The NUL piece is
    // built with a length because a plain literal would end at it and give an empty string.
    const std::vector<std::string> pieces{"@", "#", "\n", "\r", " ", "\t", "\u3000", "行", "ㄏ", "ㄤ", "2", "6",
                                          "a", "ü", "\xC3", "\xE8\xA1", "\xFF", "\x80", std::string(1, '\0'),
                                          "zhang3", "@ㄧㄣ2", "\xF0\x9F\x98", "e\xCC\x81"};
    // The fixed seed gives the same generator sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(85);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), count(0, 24);
    int parsed = 0, rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t i = count(random); i > 0; --i) text += pieces[pick(random)];
        // Only the lexicon's own error type is caught; another exception would leave the test body
        // and fail it.
        try {
            const LexUserLexicon lexicon = LexUserLexicon::parse(text);
            for (const auto& [word, tokens] : lexicon.entries()) {
                EXPECT_FALSE(tokens.empty());
                EXPECT_FALSE(word.empty());
            }
            ++parsed;
        } catch (const KokoroAneError& error) {
            // A search limited to position 0 is a starts-with test on the prefix that the
            // lexicon's messages carry.
            EXPECT_EQ(error.message().rfind("MandarinCustomLexicon: ", 0), 0u) << error.message();
            ++rejected;
        }
    }
    // Both outcomes must occur, or the random texts would exercise just one side of the reader.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace coravox
