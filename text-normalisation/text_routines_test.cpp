/*
 * Exercises the text helpers and the Unicode routines they rest on, mainly at their edges: empty
 * input, separators at the ends, the largest and smallest numbers, and broken UTF-8. Vector
 * results are compared element by element, so order and empty pieces count. Each test builds its
 * own input and shares nothing with the others.
 */
#include "text-normalisation/text_routines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text-normalisation/unicode_text.h"

namespace textproc {
namespace {

using ::testing::ElementsAre;

TEST(TextRoutinesTest, CopiesKeepOnlyWhatEachRoutineKeeps) {
    EXPECT_EQ(strip_commas("1,234,567"), "1234567");
    EXPECT_EQ(strip_commas("12.5"), "12.5");
    EXPECT_EQ(strip_commas(""), "");
    EXPECT_EQ(strip_commas(",,"), "");
    EXPECT_EQ(keep_ascii_digits("7-4"), "74");
    EXPECT_EQ(keep_ascii_digits("\u0663"), "");  // an Arabic-Indic three is no ASCII digit
}

TEST(TextRoutinesTest, DigitWordsSkipOrMarkOtherCharacters) {
    EXPECT_THAT(digit_words("4a2"), ElementsAre("four", "two"));
    EXPECT_THAT(digit_words("abc"), ElementsAre());
    // One entry per scalar, also for a two-byte one.
    EXPECT_THAT(digit_words_or_empty("4a2"), ElementsAre("four", "", "two"));
    // The accented letter takes two bytes but must leave a single empty entry, or later digits
    // would lose their position.
    EXPECT_THAT(digit_words_or_empty("1\u00e92"), ElementsAre("one", "", "two"));
}

TEST(TextRoutinesTest, SplittersCutAtTheirSeparators) {
    // The comma at the end leaves an empty third piece, so a caller can tell a list that ends in a
    // separator from one that doesn't.
    EXPECT_THAT(split_and_trim(" a , b ,", U','), ElementsAre("a", "b", ""));
    EXPECT_THAT(split_oh_as_zero("oh-ohm-Oh-5", U'-'), ElementsAre("zero", "ohm", "Oh", "5"));
    EXPECT_THAT(split_on_either("a-b/c", U'-', U'/'), ElementsAre("a", "b", "c"));
    // The en dash is three bytes long; all of them have to go, or the second piece would begin
    // with stray bytes.
    EXPECT_THAT(split_on_either("x\u2013y", U'\u2013', U'-'), ElementsAre("x", "y"));
    EXPECT_THAT(split_at("a dot b dot ", " dot "), ElementsAre("a", "b", ""));
    EXPECT_THAT(split_at("none", " dot "), ElementsAre("none"));
    // A no-break space cuts words too, and together with the plain space after it counts as one
    // run.
    EXPECT_THAT(split_whitespace("  one\u00a0 two\tthree "), ElementsAre("one", "two", "three"));
    EXPECT_THAT(split_whitespace(" \u3000 "), ElementsAre());
}

TEST(TextRoutinesTest, NumberWordsDropOnlyExactFillers) {
    EXPECT_THAT(number_words("one hundred and five"), ElementsAre("one", "hundred", "five"));
    EXPECT_THAT(number_words("a hundred"), ElementsAre("hundred"));
    EXPECT_THAT(number_words("A hundred And five"), ElementsAre("A", "hundred", "And", "five"));
}

TEST(TextRoutinesTest, NumbersRunTogetherWithTheirSigns) {
    EXPECT_EQ(concat_numbers({20, 5}), "205");
    EXPECT_EQ(concat_numbers({-1, 7}), "-17");
    EXPECT_EQ(concat_numbers({}), "");
    // 2^127 doesn't fit the signed type, so the value is reached by negating 2^126 first and
    // doubling afterwards; the other order would overflow.
    const __int128 most_negative = -(static_cast<__int128>(1) << 126) * 2;
    EXPECT_EQ(int128_to_string(most_negative), "-170141183460469231731687303715884105728");
}

TEST(TextRoutinesTest, RemovingAPatternRemovesEveryRuleWithIt) {
    // The same pattern stands twice with different replacements, so removing just the first match
    // would fail here. The order of the survivors is checked as well.
    std::vector<CustomRule> rules = {{"open ai", "OpenAI"}, {"gpt", "GPT"}, {"open ai", "Open AI"}, {"x", "y"}};
    remove_rules_with_pattern(rules, "open ai");
    EXPECT_THAT(rules, ElementsAre(CustomRule{"gpt", "GPT"}, CustomRule{"x", "y"}));
    remove_rules_with_pattern(rules, "none");
    EXPECT_EQ(rules.size(), 2u);
}

TEST(TextRoutinesTest, SignedParseTakesOneSignAndDigitsWithinRange) {
    // The rows on either side of each limit differ by one: the last value that fits must parse,
    // and the next must be refused rather than wrapped. A sign without digits, a second sign, a
    // comma or a leading space is refused too.
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"42", 42},
        {"+7", 7},
        {"-0", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1,000", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_i64(c.text), c.value) << c.text;
    // This is 2^128 - 1, the largest value, sent through both parser and printer; one more is
    // refused below.
    EXPECT_EQ(uint128_to_string(*parse_u128("340282366920938463463374607431768211455")),
              "340282366920938463463374607431768211455");
    EXPECT_EQ(parse_u128("340282366920938463463374607431768211456"), std::nullopt);
    EXPECT_EQ(parse_u128(""), std::nullopt);
    EXPECT_EQ(parse_u128("+1"), std::nullopt);
    // An empty text has no byte that could fail the test, so code that needs at least one digit
    // has to check for emptiness separately.
    EXPECT_TRUE(all_ascii_digits(""));
    EXPECT_FALSE(all_ascii_digits("12a"));
    EXPECT_TRUE(all_ascii_letters("abcXYZ"));
    EXPECT_FALSE(all_ascii_letters("ab\u00e9"));
}

TEST(UnicodeTextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_start(" \u00a0a b "), "a b ");
    EXPECT_EQ(trim_end(" a b\u2028"), " a b");
    EXPECT_EQ(trim_end("a\u3000\u00a0 \u3000"), "a");
    EXPECT_EQ(trim_end("a \xe3\x80"), "a \xe3\x80");  // a cut sequence is no white space
    // Stray continuation bytes are no white space: the space behind them goes, and the scan stops
    // at them without removing or repairing anything.
    EXPECT_EQ(trim_end("\x80\x80 "), "\x80\x80");
    EXPECT_EQ(trim("\u2003 a b\u202f\n"), "a b");
    EXPECT_EQ(trim("\u200bx"), "\u200bx");  // a zero-width space is no White_Space
    EXPECT_EQ(trim("   "), "");
}

TEST(UnicodeTextTest, IllFormedSequencesReadAsOneReplacementEach) {
    // Valid text must come back unchanged. A sequence cut short ends before the next ordinary
    // character, so the "x" in the fourth row survives next to one replacement. Bytes that can't
    // start or continue a sequence are replaced one at a time.
    const struct {
        const char* bytes;
        bool valid;
        const char* repaired;
    } cases[] = {
        {"a\u20ac\U0001F600", true, "a\u20ac\U0001F600"},
        {"a\xff", false, "a\uFFFD"},
        {"\xe2\x82", false, "\uFFFD"},            // a cut three-byte sequence is one part
        {"\xe2\x82x", false, "\uFFFDx"},
        {"\xc0\xaf", false, "\uFFFD\uFFFD"},      // overlong forms are never started
        {"\xed\xa0\x80", false, "\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xf4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\x80", false, "\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.bytes;
    }
    // The position must advance on bad input as well, or a decoding loop would never end: the lone
    // 0xFF takes it from 1 to 2, and the cut sequence takes both of its bytes at once, from 2 to
    // 4.
    const std::string text = "a\xff\xe2\x82";
    std::size_t pos = 0;
    EXPECT_EQ(next_scalar(text, pos), U'a');
    EXPECT_EQ(next_scalar(text, pos), 0xFFFDu);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(next_scalar(text, pos), 0xFFFDu);
    EXPECT_EQ(pos, text.size());
}

TEST(UnicodeTextTest, CaseMappings) {
    EXPECT_EQ(ascii_lowercase("\u00c9COLE Mix"), "\u00c9cole mix");  // only A-Z change
    EXPECT_EQ(unicode_lowercase("\u0130X"), "i\u0307x");
    EXPECT_EQ(ascii_uppercase("uk.co"), "UK.CO");
}

}  // namespace
}  // namespace textproc
