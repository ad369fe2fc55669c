/*
 * These tests run the script filter and the French filter over small hand-written top-K lists and
 * a vocabulary of ten pieces. Both filters change the token and its probability through
 * references, so each case starts from fresh local values, makes the call and compares what the
 * locals hold afterwards. Where the token is replaced, the expected probability is worked out by
 * hand as a softmax over the logits. Blank is id 8192 throughout, and id 99 stands for a token
 * that has no piece.
 */
#include "engine/foundation/text/token_language_filter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using TokenLanguageFilter::applyFrenchFilter;
using TokenLanguageFilter::applyScriptFilter;
using TokenLanguageFilter::hasForeignCharacters;

TEST(TokenLanguageFilterTest, ScriptTestAllowsEachScriptsOwnCharacters) {
    struct Case {
        const char* text;
        bool latin, cyrillic, greek;  // foreign to each
    };
    // Digits, the space and ASCII punctuation pass for all three scripts, while the euro sign, the
    // tab and U+0085 are foreign to all three. The combining acute U+0301 is foreign to Cyrillic
    // alone.
    const Case cases[] = {
        {"hello", false, true, true},
        {"привет", true, false, true},
        {"καλημέρα", true, true, false},
        {"0123 ,.!?", false, false, false},
        {"é", false, true, true},
        {"ř", false, true, true},
        {"€", true, true, true},
        {"", false, false, false},
        {"\t", true, true, true},
        {"\u0085", true, true, true},
        {"\u0301", false, true, false},
    };
    // The case's text serves as the trace, so a failure shows which row it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hasForeignCharacters(c.text, Script::latin), c.latin);
        EXPECT_EQ(hasForeignCharacters(c.text, Script::cyrillic), c.cyrillic);
        EXPECT_EQ(hasForeignCharacters(c.text, Script::greek), c.greek);
    }
}

// Piece 13 is nothing but the boundary marker, so no text is left to judge once the marker is
// removed. Piece 16 is neither Latin nor Cyrillic, which makes it foreign under both English and
// Russian.
const TokenVocabulary kVocabulary{
    {10, "\u2581привет"}, {11, "\u2581hello"}, {12, "\u2581мир"}, {13, "\u2581"}, {14, "\u2581world"},
    {506, "\u2581le"},     {547, "\u2581la"},    {8192, "<blank>"},  {15, "\u2581über"}, {16, "\u2581日本"},
};

TEST(TokenLanguageFilterTest, ScriptFilterReplacesAForeignTokenByTheBestCandidateOfTheScript) {
    // The greatest logit belongs to 12, a Cyrillic piece. Under English it must be passed over,
    // and 11 with logit 2 beats 14 with logit 1; under Russian 12 is the only fitting candidate.
    const std::vector<std::int64_t> ids{12, 14, 11};
    const std::vector<float> logits{5.0f, 1.0f, 2.0f};
    struct Case {
        const char* name;
        std::int64_t token;
        std::optional<Language> language;
        const TokenVocabulary* vocabulary;
        // False passes null for both lists, not empty ones.
        bool withTopK;
        std::int64_t expectedToken;
        bool replaced;
    };
    const TokenVocabulary empty;
    const Case cases[] = {
        {"cyrillic under english", 10, Language::english, &kVocabulary, true, 11, true},
        {"latin under english", 14, Language::english, &kVocabulary, true, 14, false},
        {"latin under russian", 11, Language::russian, &kVocabulary, true, 12, true},
        {"only the boundary marker", 13, Language::russian, &kVocabulary, true, 13, false},
        {"token not in the vocabulary", 99, Language::english, &kVocabulary, true, 99, false},
        {"blank", 8192, Language::english, &kVocabulary, true, 8192, false},
        {"no language", 10, std::nullopt, &kVocabulary, true, 10, false},
        {"no vocabulary", 10, Language::english, nullptr, true, 10, false},
        {"empty vocabulary", 10, Language::english, &empty, true, 10, false},
        {"no top-K", 10, Language::english, &kVocabulary, false, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t token = c.token;
        float probability = 0.3f;
        applyScriptFilter(token, probability, c.withTopK ? &ids : nullptr, c.withTopK ? &logits : nullptr, c.language,
                          c.vocabulary, 8192);
        EXPECT_EQ(token, c.expectedToken);
        // A kept token must keep its exact probability, so the comparison has no tolerance. The
        // value given to a replacement is worked out after the loop.
        if (!c.replaced) {
            EXPECT_EQ(probability, 0.3f);
        }
    }
    // The replacement's probability is the softmax over the candidates, within 0…1.
    std::int64_t token = 10;
    float probability = 0.3f;
    applyScriptFilter(token, probability, &ids, &logits, Language::english, &kVocabulary, 8192);
    // The greatest logit, 5, is subtracted before each exponential, which leaves the ratios as
    // they are. The sum is 1 + 0.0183 + 0.0498 = 1.0681, so token 11 gets about 0.0466: the
    // foreign candidate 12 still counts in the denominator.
    const double sum = std::exp(5.0 - 5.0) + std::exp(1.0 - 5.0) + std::exp(2.0 - 5.0);
    EXPECT_NEAR(probability, std::exp(2.0 - 5.0) / sum, 1e-6);
}

TEST(TokenLanguageFilterTest, ScriptFilterKeepsTheTokenWhenNoCandidateFitsTheScript) {
    // No candidate is Latin, so the token stays although its own piece is foreign to English.
    const std::vector<std::int64_t> ids{10, 12, 16};
    const std::vector<float> logits{3.0f, 2.0f, 1.0f};
    std::int64_t token = 16;
    float probability = 0.8f;
    applyScriptFilter(token, probability, &ids, &logits, Language::english, &kVocabulary, 8192);
    EXPECT_EQ(token, 16);
    EXPECT_EQ(probability, 0.8f);
    // An empty id list beside a filled logits list is enough to stop the filter.
    const std::vector<std::int64_t> none;
    applyScriptFilter(token, probability, &none, &logits, Language::english, &kVocabulary, 8192);
    EXPECT_EQ(token, 16);
}

TEST(TokenLanguageFilterTest, FrenchSetHasItsFortyFourIds) {
    const auto& ids = TokenLanguageFilter::frenchReplacementTokenIds();
    EXPECT_EQ(ids.size(), 44u);
    // Id 507 follows directly after a member, so its absence shows that the set is a list of
    // single ids and not a range.
    for (std::int64_t id : {506, 1050, 3592, 7603}) EXPECT_TRUE(ids.contains(id)) << id;
    EXPECT_FALSE(ids.contains(507));
}

TEST(TokenLanguageFilterTest, FrenchFilterReplacesSetTokensByTheBestLatinCandidate) {
    struct Case {
        const char* name;
        std::int64_t token;
        std::vector<std::int64_t> ids;
        std::vector<float> logits;
        std::int64_t expectedToken;
        // A probability cannot be negative, which leaves -1 free as the mark for no change.
        double expectedProbability;  // negative: unchanged
    };
    const double e = std::exp(1.0);
    // In the third row every candidate fails for its own reason: 8192 is the blank, 547 is in the
    // set, 12 is Cyrillic and 99 has no piece. In the fourth, 14 wins with logit 2 after 547 and
    // 12 are ruled out, yet their logits 9 and 8 stay in the sum, so its probability is only about
    // 0.0007. In the sixth, a second logit without an id still counts: e / (e + 1) is about 0.731.
    const Case cases[] = {
        {"outside the set", 14, {11, 14}, {2.0f, 1.0f}, 14, -1},
        {"blank", 8192, {11}, {2.0f}, 8192, -1},
        {"only blank, set members and foreign pieces", 506, {8192, 547, 12, 99}, {4.0f, 3.0f, 2.0f, 1.0f}, 506, -1},
        {"greatest Latin logit wins", 506, {547, 12, 11, 14}, {9.0f, 8.0f, 1.0f, 2.0f}, 14,
         e * e / (std::exp(9.0) + std::exp(8.0) + e + e * e)},
        {"a tie goes to the earlier position", 506, {11, 14}, {1.0f, 1.0f}, 11, 0.5},
        {"softmax over the whole logits list", 506, {14}, {1.0f, 0.0f}, 14, e / (e + 1.0)},
        {"no candidates", 506, {}, {}, 506, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t token = c.token;
        float probability = 0.25f;
        applyFrenchFilter(token, probability, c.ids, c.logits, kVocabulary, 8192);
        EXPECT_EQ(token, c.expectedToken);
        if (c.expectedProbability < 0) {
            EXPECT_EQ(probability, 0.25f);
        } else {
            EXPECT_NEAR(probability, c.expectedProbability, 1e-6);
        }
    }
}

}  // namespace
}  // namespace coravox
