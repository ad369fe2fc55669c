/*
 * Pins down how custom vocabulary terms turn into token boosts, using small hand-written
 * vocabularies in which ▁ (U+2581) marks a word start. A test builds a bias with make, which gives
 * null when no term is usable, and feeds it token ids with appendToken. The bias keeps the
 * lower-cased text of those tokens as its tail, and candidates lists the tokens that begin a term
 * or continue one whose beginning ends the tail. That list is computed on demand and kept until
 * the tail changes, so the order of appendToken, reset, restoreTail and candidates calls matters.
 */
#include "engine/multilingual/nemotron_vocabulary_bias.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace coravox {
namespace {

using BiasCandidate = NemotronVocabularyBias::Candidate;
using BiasVocabulary = std::unordered_map<std::int64_t, std::string>;

CustomVocabularyTerm biasTerm(std::string text, std::optional<float> weight = std::nullopt,
                          std::optional<std::vector<std::string>> aliases = std::nullopt) {
    return CustomVocabularyTerm(std::move(text), weight, std::move(aliases));
}

// Turns a candidate list into a map so that tests can compare it whatever its order. The boosts
// used here (2.0, 4.5, 5.0, 6.0) are exact in binary, so comparing floats with == is sound.
std::map<std::int64_t, float> biasBoosts(const std::vector<BiasCandidate>& candidates) {
    std::map<std::int64_t, float> map;
    for (const BiasCandidate& candidate : candidates) {
        // emplace refuses an id that is already present, so a token listed twice fails the test
        // here. EXPECT is needed because gtest's ASSERT macros only compile in functions returning
        // void.
        EXPECT_TRUE(map.emplace(candidate.tokenId, candidate.boost).second) << "twice: " << candidate.tokenId;
    }
    return map;
}

// Unlike biasBoosts, this hides repeated ids; use it where only membership matters.
std::set<std::int64_t> biasIds(const std::vector<BiasCandidate>& candidates) {
    std::set<std::int64_t> set;
    for (const BiasCandidate& candidate : candidates) set.insert(candidate.tokenId);
    return set;
}

// Pieces around "Kubernetes"; 13 and 16 are a tag and a special token, 9999 stands for the blank.
const BiasVocabulary kBiasKubeVocabulary = {
    {1, "\u2581"},    {2, "\u2581k"},   {3, "\u2581ku"},  {4, "\u2581kub"},  {5, "\u2581kube"},
    {6, "r"},         {7, "rn"},        {8, "rne"},       {9, "rnetes"},     {10, "netes"},
    {11, "k"},        {12, "ku"},       {13, "<en>"},     {14, "\u2581Kube"}, {15, "e"},
    {16, "<unk>"},    {17, "\u2581KU"}, {18, "x"},          {19, "BE"},
};
// No piece in the vocabulary has this id, so feeding it adds no text to the tail.
constexpr std::int64_t kBiasBlank = 9999;

TEST(VocabularyBiasTest, WhichTermsLeaveEntries) {
    // Only SQL has a piece here, yet 東京 and Kubernetes count as entries below: whether a form is
    // kept depends on the form and its weight, not on the vocabulary.
    const BiasVocabulary vocabulary = {{1, "\u2581sql"}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::vector<CustomVocabularyTerm> terms;
        std::size_t entries;  // 0: no bias at all
    };
    // A Latin form needs three characters and a CJK form two, so AI and 東 leave nothing while SQL
    // and 東京 leave one entry. Aliases are judged one by one: of AI, ML, SQL and Kubernetes the
    // last two remain, giving 2. A weight of zero or below drops the term, but NaN does not.
    const Row rows[] = {
        {{biasTerm("AI")}, 0},
        {{biasTerm("SQL")}, 1},
        {{biasTerm("東京")}, 1},
        {{biasTerm("東")}, 0},
        {{biasTerm("A I")}, 0},     // white space does not count
        {{biasTerm("a b c")}, 1},
        {{biasTerm("e\u0301e\u0301")}, 0},  // two characters of four scalars
        {{biasTerm("SQL", 0.0f)}, 0},
        {{biasTerm("SQL", -1.0f)}, 0},
        {{biasTerm("SQL", nan)}, 1},
        {{biasTerm("AI", std::nullopt, std::vector<std::string>{"ML", "SQL", "Kubernetes"})}, 2},
        {{biasTerm("SQL", std::nullopt, std::vector<std::string>{"SQL"})}, 2},  // forms are not deduplicated
        {{biasTerm("AI"), biasTerm("BI", 2.0f), biasTerm("SQL", -3.0f)}, 0},
        {{}, 0},
    };
    for (const Row& row : rows) {
        // front() on an empty vector is undefined, so the row without terms needs a label of its
        // own.
        SCOPED_TRACE(row.terms.empty() ? std::string("no terms") : row.terms.front().text);
        const auto bias = NemotronVocabularyBias::make(row.terms, vocabulary);
        if (row.entries == 0) {
            EXPECT_EQ(bias, nullptr);
        } else {
            // Stops before the null pointer would be dereferenced in the next check.
            ASSERT_NE(bias, nullptr);
            EXPECT_EQ(bias->entryCount(), row.entries);
        }
    }
}

// A weight above 6 is replaced by the default rather than clamped: 7.0 gives 4.5, while 6.0 itself
// is still accepted. Mongo's -1.0 removes the term, so id 12 appears in neither map.
TEST(VocabularyBiasTest, WeightsAboveSixOrNotANumberTakeTheDefaultBoost) {
    const BiasVocabulary vocabulary = {
        {10, "\u2581sql"}, {11, "\u2581redis"}, {12, "\u2581mongo"}, {13, "\u2581kafka"}, {14, "\u2581oracle"}};
    const std::vector<CustomVocabularyTerm> terms = {
        biasTerm("SQL", 7.0f), biasTerm("Redis", 6.0f), biasTerm("Mongo", -1.0f),
        biasTerm("Kafka", std::numeric_limits<float>::quiet_NaN()), biasTerm("Oracle"),
    };
    const auto bias = NemotronVocabularyBias::make(terms, vocabulary);
    ASSERT_NE(bias, nullptr);
    EXPECT_EQ(biasBoosts(bias->candidates()), (std::map<std::int64_t, float>{{10, 4.5f}, {11, 6.0f}, {13, 4.5f}, {14, 4.5f}}));
    // The third argument replaces the default of 4.5, so the terms with no weight, NaN or 7.0 move
    // to 2.0 and Redis keeps its own 6.0.
    const auto other = NemotronVocabularyBias::make(terms, vocabulary, 2.0f);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(biasBoosts(other->candidates()), (std::map<std::int64_t, float>{{10, 2.0f}, {11, 6.0f}, {13, 2.0f}, {14, 2.0f}}));
}

TEST(VocabularyBiasTest, PieceForms) {
    // Each word gets a ▁ in front, and a run of white space counts as one gap, so the two spaces
    // in "Visual  Studio" yield a single marker. The first character decides the style: "Tokyo 東京"
    // keeps its markers although it contains CJK.
    const std::pair<std::string, std::u32string> rows[] = {
        {"Kubernetes", U"\u2581kubernetes"},
        {"Visual  Studio Code", U"\u2581visual\u2581studio\u2581code"},
        {" \tÄrger ", U"\u2581\u00e4rger"},
        {"A\u0308rger", U"\u2581\u00e4rger"},  // composed after lower-casing
        {"東京 タワー", U"東京タワー"},           // CJK first: no markers, white space dropped
        {"Tokyo 東京", U"\u2581tokyo\u2581東京"},
        {"서울", U"서울"},
    };
    for (const auto& [form, pieces] : rows) {
        SCOPED_TRACE(form);
        EXPECT_EQ(NemotronVocabularyBias::pieceForm(form), pieces);
    }
    // The first and last code points of each accepted range: 3040–30FF, 3400–4DBF, 4E00–9FFF,
    // AC00–D7AF and F900–FAFF.
    for (char32_t c : {U'\u3040', U'\u30FF', U'\u3400', U'\u4DBF', U'\u4E00', U'\u9FFF', U'\uAC00', U'\uD7AF',
                       U'\uF900', U'\uFAFF'}) {
        // The cast prints the code point as a number, since C++20 deletes stream insertion of
        // char32_t for narrow streams.
        EXPECT_TRUE(NemotronVocabularyBias::isCJK(c)) << static_cast<std::uint32_t>(c);
    }
    // Code points directly beside those ranges, such as 303F below 3040 and D7B0 above D7AF, catch
    // a bound that is off by one.
    for (char32_t c : {U'\u303F', U'\u3100', U'\u33FF', U'\u4DC0', U'\uA000', U'\uABFF', U'\uD7B0', U'\uFB00', U'a'}) {
        EXPECT_FALSE(NemotronVocabularyBias::isCJK(c)) << static_cast<std::uint32_t>(c);
    }
}

TEST(VocabularyBiasTest, ATermBeginsAnewAndContinuesPieceByPiece) {
    auto bias = NemotronVocabularyBias::make({biasTerm("Kubernetes")}, kBiasKubeVocabulary);
    ASSERT_NE(bias, nullptr);
    // The piece form ▁kubernetes has one marker and ten letters, hence 11.
    EXPECT_EQ(bias->tailCap(), 11u);
    // ▁ku, ▁kub and ▁kube, the last in both cases, and ▁KU; never ▁k nor the bare marker.
    const std::set<std::int64_t> freshStart = {3, 4, 5, 14, 17};
    EXPECT_EQ(biasIds(bias->candidates()), freshStart);
    for (const BiasCandidate& candidate : bias->candidates()) EXPECT_EQ(candidate.boost, 4.5f);

    bias->appendToken(5);  // ▁kube
    EXPECT_EQ(bias->tail(), U"\u2581kube");
    std::set<std::int64_t> continued = freshStart;
    // After ▁kube the term still needs "rnetes", and these four pieces are prefixes of it. "e" and
    // "netes" are not, so 15 and 10 stay out. The fresh-start tokens remain because a term may
    // also begin at the next token.
    continued.insert({6, 7, 8, 9});  // r, rn, rne, rnetes
    EXPECT_EQ(biasIds(bias->candidates()), continued);

    // The same text by other pieces, and in upper case, continues alike.
    for (const std::vector<std::int64_t>& pieces : {std::vector<std::int64_t>{4, 15}, {14}, {17, 19}}) {
        // ▁kub + e, ▁Kube and ▁KU + BE all spell ▁kube once lower-cased. Without the reset the
        // tail would still hold the previous round's text.
        bias->reset();
        for (std::int64_t id : pieces) bias->appendToken(id);
        EXPECT_EQ(bias->tail(), U"\u2581kube");
        EXPECT_EQ(biasIds(bias->candidates()), continued);
    }

    // A match may start anywhere in the tail.
    bias->reset();
    bias->appendToken(18);
    bias->appendToken(6);
    bias->appendToken(5);
    EXPECT_EQ(bias->tail(), U"xr\u2581kube");
    EXPECT_EQ(biasIds(bias->candidates()), continued);

    // Past the term's end, or off its path, only a fresh start remains.
    for (const std::vector<std::int64_t>& pieces : {std::vector<std::int64_t>{5, 9}, {5, 10}, {18}}) {
        // rnetes completes the term, netes gives ▁kubenetes, which is no beginning of it, and x
        // never enters it.
        bias->reset();
        for (std::int64_t id : pieces) bias->appendToken(id);
        EXPECT_EQ(biasIds(bias->candidates()), freshStart);
    }
}

TEST(VocabularyBiasTest, TagsAndBlanksLeaveTheTailAndTheCachedListAlone) {
    auto bias = NemotronVocabularyBias::make({biasTerm("Kubernetes")}, kBiasKubeVocabulary);
    ASSERT_NE(bias, nullptr);
    bias->appendToken(5);
    // appendToken only drops the list; the next candidates call computes it.
    EXPECT_FALSE(bias->hasCachedCandidates());
    // The pointer shows later that the very same list is returned, and the copy shows that its
    // contents were not rewritten in place.
    const std::vector<BiasCandidate>* first = &bias->candidates();
    const std::vector<BiasCandidate> before = *first;
    EXPECT_TRUE(bias->hasCachedCandidates());
    // The blank and -1 have no piece at all, while 13 and 16 have pieces in angle brackets that
    // must not count as spoken text.
    for (std::int64_t id : {kBiasBlank, std::int64_t{13}, std::int64_t{16}, std::int64_t{-1}}) {
        bias->appendToken(id);
        EXPECT_EQ(bias->tail(), U"\u2581kube");
        EXPECT_TRUE(bias->hasCachedCandidates());
        EXPECT_EQ(&bias->candidates(), first);
        EXPECT_EQ(bias->candidates(), before);
    }
    bias->appendToken(6);
    EXPECT_FALSE(bias->hasCachedCandidates());
    EXPECT_EQ(bias->tail(), U"\u2581kuber");

    bias->reset();
    EXPECT_EQ(bias->tail(), U"");
    EXPECT_FALSE(bias->hasCachedCandidates());
    EXPECT_EQ(biasIds(bias->candidates()), (std::set<std::int64_t>{3, 4, 5, 14, 17}));
}

TEST(VocabularyBiasTest, ARestoredTailTakesBackTheTokensFedSinceItWasSaved) {
    auto bias = NemotronVocabularyBias::make({biasTerm("Kubernetes")}, kBiasKubeVocabulary);
    ASSERT_NE(bias, nullptr);
    bias->appendToken(5);  // ▁kube
    const std::vector<BiasCandidate> continued = bias->candidates();
    const std::u32string saved = bias->saveTail();
    EXPECT_EQ(saved, U"\u2581kube");

    bias->appendToken(9);  // rnetes: past the term's end
    // If the extra token had not changed the list, the comparison after the restore would prove
    // nothing.
    ASSERT_NE(bias->candidates(), continued);
    bias->restoreTail(saved);
    EXPECT_EQ(bias->tail(), U"\u2581kube");
    EXPECT_EQ(bias->candidates(), continued);

    // Putting back the tail it already follows keeps the computed list.
    const std::vector<BiasCandidate>* cached = &bias->candidates();
    bias->restoreTail(saved);
    EXPECT_TRUE(bias->hasCachedCandidates());
    EXPECT_EQ(&bias->candidates(), cached);

    // An empty tail is a fresh start; a longer one keeps only the cap's length at its end.
    bias->restoreTail(U"");
    EXPECT_EQ(biasIds(bias->candidates()), (std::set<std::int64_t>{3, 4, 5, 14, 17}));
    // The tail is cut from the front: six x and the five characters of ▁kube make up the cap of
    // 11, and the match at the end survives.
    bias->restoreTail(U"xxxxxxxxxxxxxx\u2581kube");
    EXPECT_EQ(bias->tail(), U"xxxxxx\u2581kube");
    EXPECT_EQ(bias->candidates(), continued);
}

TEST(VocabularyBiasTest, TheTailKeepsOnlyTheLongestFormsLength) {
    auto bias = NemotronVocabularyBias::make({biasTerm("SQL"), biasTerm("Kubernetes")}, kBiasKubeVocabulary);
    ASSERT_NE(bias, nullptr);
    EXPECT_EQ(bias->tailCap(), 11u);
    // Four times rnetes is 24 characters. The last 11 are kept, so the second-last copy loses its
    // r and the tail reads "netesrnetes".
    for (int i = 0; i < 4; ++i) bias->appendToken(9);  // rnetes × 4
    EXPECT_EQ(bias->tail(), U"netesrnetes");
    bias->appendToken(5);
    EXPECT_EQ(bias->tail(), U"rnetes\u2581kube");
    // Cutting older text does not disturb the match, because the cap equals the longest form, here
    // Kubernetes and not SQL.
    EXPECT_EQ(biasIds(bias->candidates()).count(9), 1u);  // the continuation still found at the end
}

TEST(VocabularyBiasTest, SharedTokensKeepTheLargerBoost) {
    // The weaker term comes first, so the expected 5.0 shows that the larger boost wins and not
    // the first one found.
    auto bias = NemotronVocabularyBias::make({biasTerm("Kubernetes", 2.0f), biasTerm("Kubectl", 5.0f)}, kBiasKubeVocabulary);
    ASSERT_NE(bias, nullptr);
    EXPECT_EQ(biasBoosts(bias->candidates()),
              (std::map<std::int64_t, float>{{3, 5.0f}, {4, 5.0f}, {5, 5.0f}, {14, 5.0f}, {17, 5.0f}}));
    bias->appendToken(5);
    // r… continues only Kubernetes; a fresh ▁kube still carries Kubectl's boost.
    EXPECT_EQ(biasBoosts(bias->candidates()), (std::map<std::int64_t, float>{{3, 5.0f}, {4, 5.0f}, {5, 5.0f}, {14, 5.0f},
                                                                        {17, 5.0f}, {6, 2.0f}, {7, 2.0f}, {8, 2.0f},
                                                                        {9, 2.0f}}));
}

TEST(VocabularyBiasTest, WordStartsInsideATermAndCJKTerms) {
    const BiasVocabulary vocabulary = {{1, "\u2581"},       {2, "\u2581visual"}, {3, "\u2581s"}, {4, "\u2581studio"},
                                   {5, "\u2581v"},      {6, "東"},           {7, "東京"},    {8, "タワー"},
                                   {9, "タ"},           {10, "<ja>"}};
    auto bias = NemotronVocabularyBias::make({biasTerm("Visual Studio"), biasTerm("東京タワー")}, vocabulary);
    ASSERT_NE(bias, nullptr);
    // A CJK term may begin with a single character; a marked one needs two letters.
    EXPECT_EQ(biasIds(bias->candidates()), (std::set<std::int64_t>{2, 6, 7}));
    bias->appendToken(2);
    // Inside a term, a marker and one letter is enough; the bare marker never is.
    EXPECT_EQ(biasIds(bias->candidates()), (std::set<std::int64_t>{2, 6, 7, 3, 4}));
    // The tail is now ▁visual東京. Its end matches the CJK term, so タワー and タ are listed, while ▁s
    // and ▁studio go because ▁visual no longer ends the tail.
    bias->appendToken(7);
    EXPECT_EQ(biasIds(bias->candidates()), (std::set<std::int64_t>{2, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace coravox
