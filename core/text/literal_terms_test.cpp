#include "core/text/literal_terms.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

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
    EXPECT_TRUE(text.mayContain("straße"));
    const LiteralTerms::Text czech("Schůzka v PRAZE");
    EXPECT_TRUE(czech.mayContain("praze"));
    EXPECT_TRUE(czech.mayContain("SCHŮZKA"));
    EXPECT_FALSE(czech.mayContain("schuzka"));
    EXPECT_FALSE(czech.mayContain("brno"));
}

}  // namespace
}  // namespace velmar
