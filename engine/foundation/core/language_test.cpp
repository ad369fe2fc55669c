/*
 * Checks the language table, the three script tests and the token choice limited to one script,
 * using small hand-worked inputs. Codes go through the raw value table in both directions, and one
 * list of short texts runs through the script tests side by side. The token tests go through the
 * helper best with tiny vocabularies, so each expected id and probability follows from the few
 * logits given.
 */
#include "engine/foundation/core/language.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(LanguageTest, RawValuesAndScripts) {
    EXPECT_EQ(fromRaw<Language>("cs"), Language::czech);
    EXPECT_EQ(fromRaw<Language>("el"), Language::greek);
    // Matching is exact and case-sensitive: an upper-case code, two abbreviations that are not in
    // the table and the empty text all give none.
    for (const char* rejected : {"CS", "cz", "gr", ""}) EXPECT_FALSE(fromRaw<Language>(rejected)) << rejected;
    const auto cases = allCases<Language>();
    ASSERT_EQ(cases.size(), 28u);
    EXPECT_EQ(cases.front(), Language::english);
    EXPECT_EQ(cases.back(), Language::greek);
    // The round trip also shows that no two languages share a code, since fromRaw returns the
    // first match.
    for (Language language : cases) EXPECT_EQ(fromRaw<Language>(rawValue(language)), language);
    EXPECT_EQ(script(Language::serbian), Script::cyrillic);
    EXPECT_EQ(script(Language::greek), Script::greek);
    EXPECT_EQ(script(Language::bosnian), Script::latin);
    EXPECT_EQ(script(Language::bulgarian), Script::cyrillic);
}

TEST(LanguageTest, ScriptTests) {
    // A flag is true when the text holds a character outside that script. Digits, spaces and ASCII
    // punctuation fit all three sets, ASCII letters only the Latin one.
    struct Case {
        const char* text;
        bool nonLatin, nonCyrillic, nonGreek;
    };
    const Case cases[] = {
        {"", false, false, false},
        {"hello, 42!", false, true, true},
        {"příliš", false, true, true},
        {"при", true, false, true},
        {"ок 42", true, false, true},
        {"καλά", true, true, false},
        {"\u201Cquoted\u201D", true, true, true},  // typographic quotes are in no set
        {"tab\there", true, true, true},           // control characters neither
        {"42\u0301", false, true, false},           // a combining accent is Latin and Greek
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsNonLatinCharacters(c.text), c.nonLatin) << c.text;
        EXPECT_EQ(containsNonCyrillicCharacters(c.text), c.nonCyrillic) << c.text;
        EXPECT_EQ(containsNonGreekCharacters(c.text), c.nonGreek) << c.text;
    }
}

using Vocabulary = std::unordered_map<std::int64_t, std::string>;

// Takes vectors by value so that a test can write brace lists. The spans made from them end with
// this call, which is fine because the result holds a plain id and a float.
std::optional<std::pair<std::int64_t, float>> best(std::vector<std::int64_t> ids, std::vector<float> logits,
                                                   const Vocabulary& vocabulary, Script script) {
    return bestTokenMatchingScript(ids, logits, vocabulary, script);
}

TEST(BestTokenMatchingScriptTest, PicksTheStrongestTokenOfTheScript) {
    const Vocabulary vocabulary{{1, "▁при"}, {2, "▁pri"}, {3, "ři"}, {4, "▁ok"}, {5, "▁ок"}, {6, "42"}, {7, "▁"}};
    // Id 1 has the greatest logit but is Cyrillic, so id 2 wins. Its probability still counts all
    // three candidates: 54.6 / (148.4 + 54.6 + 20.1) is about 0.245.
    auto latin = best({1, 2, 3}, {5, 4, 3}, vocabulary, Script::latin);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->first, 2);
    EXPECT_NEAR(latin->second, std::exp(4.0) / (std::exp(5.0) + std::exp(4.0) + std::exp(3.0)), 1e-6);
    EXPECT_NEAR(latin->second, 0.245, 1e-3);

    EXPECT_EQ(best({4, 5}, {9, 1}, vocabulary, Script::cyrillic)->first, 5);  // ▁ok has ASCII letters
    EXPECT_EQ(best({4, 6}, {9, 1}, vocabulary, Script::cyrillic)->first, 6);
    for (Script s : {Script::latin, Script::cyrillic, Script::greek}) {
        EXPECT_EQ(best({7}, {0}, vocabulary, s)->first, 7);  // the marker alone is eligible everywhere
    }
    // Ties keep the earlier candidate.
    EXPECT_EQ(best({3, 2}, {1, 1}, vocabulary, Script::latin)->first, 3);
}

TEST(BestTokenMatchingScriptTest, IneligibleAndShortInputs) {
    const Vocabulary vocabulary{{1, "▁a"}, {2, "▁b"}, {3, "▁c"}};
    // Neither id is in the vocabulary, so neither candidate is eligible.
    EXPECT_FALSE(best({8, 9}, {1, 2}, vocabulary, Script::latin));
    EXPECT_FALSE(best({1, 2}, {1, 2}, {}, Script::latin));
    EXPECT_FALSE(best({}, {}, vocabulary, Script::latin));
    EXPECT_FALSE(best({1, 2}, {}, vocabulary, Script::latin));
    EXPECT_FALSE(best({1, 2}, {1, 2}, vocabulary, Script::greek));
    // Only the first min(ids, logits) candidates count, also for the softmax.
    auto shortLogits = best({1, 2, 3}, {0, 0}, vocabulary, Script::latin);
    // Id 3 has no logit and drops out. The two equal logits that remain give each candidate 1/2,
    // and the tie goes to id 1.
    EXPECT_EQ(shortLogits->first, 1);
    EXPECT_FLOAT_EQ(shortLogits->second, 0.5f);
}

TEST(BestTokenMatchingScriptTest, NonFiniteLogits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vocabulary vocabulary{{1, "▁a"}, {2, "▁b"}, {3, "▁при"}};
    struct Case {
        const char* what;
        std::vector<std::int64_t> ids;
        std::vector<float> logits;
        std::int64_t id;
        float probability;
    };
    // In the first row the infinite logit belongs to an ineligible token, yet it still sets the
    // largest logit, so the winner's probability is 0. In the last row exp(-inf) adds 0 to the
    // sum, which leaves exactly 1.
    const Case cases[] = {
        {"largest +inf", {3, 1}, {inf, 2}, 1, 0.0f},
        {"eligible +inf", {1, 2}, {inf, 2}, 1, 0.0f},
        {"NaN first makes the largest NaN", {1, 2}, {nan, 2}, 1, 0.0f},
        {"NaN later spoils the sum", {1, 2}, {3, nan}, 1, 0.0f},
        {"minus infinity counts as nothing", {1, 2}, {0, -inf}, 1, 1.0f},
    };
    for (const Case& c : cases) {
        auto result = best(c.ids, c.logits, vocabulary, Script::latin);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->first, c.id) << c.what;
        EXPECT_EQ(result->second, c.probability) << c.what;
    }
}

}  // namespace
}  // namespace coravox
