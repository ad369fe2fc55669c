/*
 * Checks that the tokeniser splits Czech text into words, numbers and single marks, and that
 * joining the tokens gives the text back without its trailing white space. Fixed examples pin the
 * exact tokens, and generated texts then try many mixtures of pieces and white space. Since each
 * token carries the white space before it, joining needs nothing but the tokens.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/czech_normalizer.h"

namespace velmar {
namespace {

using Kind = Token::Kind;
using Role = Token::Role;

TEST(CzechTokenizer, SplitsIntoWordsNumbersAndSingleMarks) {
    const auto tokens = CzechNormalizer::tokenize(" Přijď v 9:30,\n25korun 123-45/2024 9:3 ½ Ⅻ");
    // The kind comes from the matched text, not from the part of the pattern that matched. Both
    // "½" and "Ⅻ" match as one other character, yet they end up as a number and a word.
    const std::vector<Token> expected{
        {"Přijď", " ", Kind::word, Role::plain},
        {"v", " ", Kind::word, Role::plain},
        {"9:30", " ", Kind::number, Role::plain},
        {",", "", Kind::punct, Role::plain},
        {"25", "\n", Kind::number, Role::plain},
        {"korun", "", Kind::word, Role::plain},
        {"123", " ", Kind::number, Role::plain},
        {"-", "", Kind::punct, Role::plain},
        {"45", "", Kind::number, Role::plain},
        {"/", "", Kind::punct, Role::plain},
        {"2024", "", Kind::number, Role::plain},
        {"9", " ", Kind::number, Role::plain},  // one minute digit is no time
        {":", "", Kind::punct, Role::plain},
        {"3", "", Kind::number, Role::plain},
        {"½", " ", Kind::number, Role::plain},  // a number character, though no digit
        {"Ⅻ", " ", Kind::word, Role::plain},   // a letter number is alphabetic
    };
    EXPECT_EQ(tokens, expected);
}

// Leading white space is kept in the first token, but trailing white space has no token after it
// to hold it. A text of white space alone therefore gives no tokens.
TEST(CzechTokenizer, TrailingWhiteSpaceIsDroppedLeadingKept) {
    struct Case {
        const char* text;
        const char* joined;
        std::size_t count;
    };
    const Case cases[] = {
        {"ahoj ", "ahoj", 1},
        {"  ahoj", "  ahoj", 1},
        {"ahoj\n\n", "ahoj", 1},
        {"a\u00A0b\tc", "a\u00A0b\tc", 3},
        {"   ", "", 0},
        {"", "", 0},
        {"\n", "", 0},
    };
    for (const auto& c : cases) {
        const auto tokens = CzechNormalizer::tokenize(c.text);
        EXPECT_EQ(tokens.size(), c.count) << c.text;
        EXPECT_EQ(CzechNormalizer::joinTokens(tokens), c.joined) << c.text;
    }
}

// Text pieces of every kind the tokenizer meets: Czech words with and
// without diacritics, digits and written times, marks, symbols, decomposed
// letters and emoji sequences, and every sort of white space.
const std::vector<std::string>& pieces() {
    // Some pieces make several tokens: "1:234" splits into "1:23" and "4". That is why the
    // generated test checks the joined text and not a token count.
    static const std::vector<std::string> all{
        "Přijď", "žluťoučký", "kůň", "úpěl", "ďábelské", "ódy", "Ještě", "čtvrt", "na", "osm", "dvacet",
        "pět", "korun", "procent", "ŘÍJNA", "ve", "v", "o", "půl", "třetí", "9:30", "24:00", "25", "2026",
        "777123456", "12500", "0012345", "16", ".", ",", "!", "?", "…", "–", "-", "/", "+", "%", "Kč", "(",
        ")", "\"", "„", "“", "e\u0301", "A\u030A", "👍🏽", "👨‍👩‍👧", "½", "²", "٣", "x²", "@", "#", "_", "č.", "s.r.o.",
        "e-mail", "a:b", "9:", ":30", "10:5", "1:234",
    };
    return all;
}

const std::vector<std::string>& spaces() {
    // The empty entry lets pieces touch, so "25" and "2026" can run together into one number.
    static const std::vector<std::string> all{
        "", " ", " ", "  ", "\n", "\r\n", "\t", "\u00A0", "\u2009", " \n ", "\u202F", "\u3000",
    };
    return all;
}

TEST(CzechTokenizer, JoinGivesGeneratedTextsBack) {
    // A fixed seed and raw engine output keep the generated texts the same
    // everywhere.
    std::mt19937 engine(20261016);
    // Returns a reference into the static lists, which live on after the call.
    auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
        return from[engine() % from.size()];
    };
    for (int sentence = 0; sentence < 500; ++sentence) {
        std::string text = pick(spaces());
        const int count = 1 + static_cast<int>(engine() % 30);
        for (int k = 0; k < count; ++k) {
            text += pick(pieces());
            // No white space follows the last piece, so the text ends exactly where the tokeniser
            // should stop.
            if (k + 1 < count) text += pick(spaces());
        }
        // Kept apart from the text, because the joined tokens must equal the text without it.
        const std::string trailing = pick(spaces());
        const auto tokens = CzechNormalizer::tokenize(text + trailing);
        ASSERT_EQ(CzechNormalizer::joinTokens(tokens), text) << text;
        for (const Token& token : tokens) {
            ASSERT_FALSE(token.text.empty()) << text;
            // Splitting leaves the role plain; a pass such as applyTimes sets another one later.
            ASSERT_EQ(token.role, Role::plain);
        }
    }
}

}  // namespace
}  // namespace velmar
