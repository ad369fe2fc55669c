/*
 * Checks whole-word term search along three routes: contains on a plain string, contains on a
 * prepared Text, and wholeWords, which lists the positions without a regular expression. The first
 * two run over one table and have to agree. The third is compared with the ranges that the
 * compiled pattern yields, so the pattern is the reference. The mayContain filter is tested for
 * letting through every term that the expression could still find.
 */
#include "core/text/literal_terms.h"

#include <gtest/gtest.h>

#include "core/text/word_borders.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

// The expected strings are exact, so a change to the border expression has to be made here as
// well. Inside the borders (?-i: switches case folding off.
TEST(LiteralTerms, PatternEscapesTheTermBetweenWordBorders) {
    EXPECT_EQ(LiteralTerms::pattern("1+1"), "(?<!(?-i:[\\p{L}\\p{N}_]))1\\+1(?!(?-i:[\\p{L}\\p{N}_]))");
    EXPECT_EQ(LiteralTerms::pattern("Praha"), "(?<!(?-i:[\\p{L}\\p{N}_]))Praha(?!(?-i:[\\p{L}\\p{N}_]))");
}

TEST(LiteralTerms, ContainsAsWholeWordIgnoringCaseButNotDiacritics) {
    struct Case {
        const char* term;
        const char* text;
        bool found;
    };
    // The borders look only at the neighbours of a term, so the term itself may end in
    // punctuation: C++ is found before a full stop. An empty term is found nowhere, not even in an
    // empty text.
    const Case cases[] = {
        {"praha", "V Praze a v PRAHA.", true},
        {"Praha", "Prahou", false},            // a letter follows
        {"Praha", "praha_1", false},           // the underscore is a word character
        {"Praha", "1Praha", false},            // a digit before
        {"Plzen", "Plzeň", false},             // diacritics count
        {"Plzeň", "do PLZNĚ a do PLZEŇ", true},
        {"ŽLUŤOUČKÝ", "kůň je žluťoučký.", true},
        {"1+1", "kolik je 1+1 dnes", true},    // "+" is literal, not a repetition
        {"1+1", "kolik je 11 dnes", false},
        {"a.b", "axb", false},                 // "." is literal too
        {"C++", "píšu v C++.", true},
        {"GitHub", "push na github, pak", true},
        {"git hub", "na GIT HUB dnes", true},
        {"", "cokoli", false},
        {"", "", false},
        {"slovo", "", false},
        {"Straße", "die STRASSE", true},       // full case folding: the cheap test must not reject it
        {"Straße", "in der straße", true},
        {"👍", "super 👍 díky", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiteralTerms::contains(c.term, c.text), c.found) << c.term << " in " << c.text;
        EXPECT_EQ(LiteralTerms::contains(c.term, LiteralTerms::Text(c.text)), c.found) << c.term << " in " << c.text;
    }
}

TEST(LiteralTerms, CheapTestNeverRejectsWhatTheExpressionFinds) {
    // Texts whose case folding differs from lower-casing skip the cheap test.
    const LiteralTerms::Text text("GROSSE STRAẞE und ſ");
    // True only sends the search on to the expression; a false here would lose the match.
    EXPECT_TRUE(text.mayContain("straße"));
    const LiteralTerms::Text czech("Schůzka v PRAZE");
    EXPECT_TRUE(czech.mayContain("praze"));
    EXPECT_TRUE(czech.mayContain("SCHŮZKA"));
    // With u in place of ů the term is another word, and the filter may reject it without a
    // search.
    EXPECT_FALSE(czech.mayContain("schuzka"));
    EXPECT_FALSE(czech.mayContain("brno"));
}

// The search without a pattern finds exactly what the pattern finds, or
// declines and leaves it to the pattern.
TEST(LiteralTerms, WholeWordsAreWhatTheCaseInsensitivePatternFinds) {
    struct Case {
        const char* text;
        const char* term;
        bool answered;  // found without the pattern
    };
    // An answered row may still have no occurrence: in "aaa" each "aa" is touched by a third
    // letter, so the list is empty but present. The rows marked false hold ﬁ, ẞ or İ, and then the
    // search declines even for a plain term such as "ok".
    const Case cases[] = {
        {"Nasaď to na Kubernetis, kubernetis a KUBERNETIS.", "kubernetis", true},
        {"kubernetisy a prekubernetis se nepočítají", "kubernetis", true},
        {"data lab, Data Lab i DATA-LAB", "data lab", true},
        {"ok OK Ok oK okej bok ok_ _ok ok1 1ok", "ok", true},
        {"okok ok", "ok", true},
        {"aaa", "aa", true},
        {"Čeština: ČEŠTINA, čeština a Čeština2", "čeština", true},
        {"plzen Plzeň PLZEN", "plzen", true},
        {"e\u0301 é e", "e", true},
        {"👍ok👍 ok👍", "ok", true},
        {"ﬁ ok", "ok", false},
        {"GROSSE STRAẞE", "straße", false},
        {"İstanbul istanbul", "istanbul", false},
        {"", "ok", true},
    };
    for (const Case& c : cases) {
        for (bool underscore : {true, false}) {
            const std::string text = c.text;
            const LiteralTerms::Text prepared(text);
            const auto found = prepared.wholeWords(c.term, underscore);
            // Checked before the contents, because a declined search has no list to compare.
            ASSERT_EQ(found.has_value(), c.answered) << c.term << " in " << c.text;
            if (!found) continue;
            const std::string pattern =
                underscore ? LiteralTerms::pattern(c.term)
                           : std::string(WordBorders::before) + platform::text::escapedRegexLiteral(c.term) +
                                 std::string(WordBorders::after);
            const auto re = platform::Regex::compile(pattern, platform::RegexOptions::caseInsensitive);
            ASSERT_TRUE(re);
            std::vector<platform::Utf16Range> expected;
            // The pattern runs over the same UTF-16 string, so both sides count the same units:
            // after a leading 👍, which takes two, "ok" begins at 2.
            for (const auto& match : re->matches(std::u16string_view(prepared.utf16()))) expected.push_back(match.range());
            EXPECT_EQ(*found, expected) << c.term << " in " << c.text << (underscore ? " with _" : "");
        }
    }
}

}  // namespace
}  // namespace velmar
