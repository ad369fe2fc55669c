/*
 * Holds the tree to the answers of a plain scan that measures the query against each term, so
 * neither the tree's shape nor its pruning can hide a missing result. Searches return their
 * results in no defined order, which is why both sides pass through one sort before they are
 * compared. Random words give broad coverage, while small hand-made vocabularies pin down the
 * edges: empty trees, negative and zero radii, repeats, combined characters, characters unknown to
 * the tree, and copies that outlive their source.
 */
#include "engine/vocabulary/terms/bk_tree.h"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/foundation/text/string_utils.h"
#include "platform/text/text.h"

namespace coravox {
namespace bk_tree_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Results in one order, so that tree and scan compare as sets.
std::vector<BKTree::SearchResult> sorted(std::vector<BKTree::SearchResult> results) {
    // Text comes first in the key, then distance, then the original spelling. Weight takes no
    // part, so terms that differ in weight alone may come out in either order.
    std::sort(results.begin(), results.end(), [](const BKTree::SearchResult& a, const BKTree::SearchResult& b) {
        return std::tie(a.normalizedText, a.distance, a.term.text) < std::tie(b.normalizedText, b.distance, b.term.text);
    });
    return results;
}

// What the tree must find: every term measured against the query.
std::vector<BKTree::SearchResult> scan(const std::vector<CustomVocabularyTerm>& terms, std::string_view query,
                                       std::int64_t maxDistance) {
    const std::string lowered = platform::text::lowercased(query);
    std::vector<BKTree::SearchResult> results;
    for (const CustomVocabularyTerm& term : terms) {
        // Measured on the strings themselves, not on the tree's character numbers, so the
        // numbering is checked along with the pruning.
        const std::int64_t distance = StringUtils::levenshteinDistance(lowered, term.textLowercased);
        if (distance <= maxDistance) results.push_back({term, term.textLowercased, distance});
    }
    return sorted(std::move(results));
}

// Keeps the order of its input, so narrowing a sorted scan gives a sorted result without a second
// sort.
std::vector<BKTree::SearchResult> within(const std::vector<BKTree::SearchResult>& all, std::int64_t maxDistance) {
    std::vector<BKTree::SearchResult> near;
    for (const BKTree::SearchResult& result : all) {
        if (result.distance <= maxDistance) near.push_back(result);
    }
    return near;
}

// Short words over a small alphabet (with a capital and accented letters), so that many lie
// within a few edits of each other and repeats occur.
std::string randomWord(std::mt19937& random) {
    // The two accented entries are one character spelled in two ways, composed and as a letter
    // with a combining mark; the tree has to treat them as equal.
    static const std::vector<std::string> letters = {"a", "b", "c", "d", "e", "A", "é", "e\u0301", "ß"};
    // Length 0 is included, so the empty word turns up both as a term and as a query.
    std::uniform_int_distribution<int> length(0, 7);
    std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
    std::string word;
    for (int n = length(random); n > 0; --n) word += letters[letter(random)];
    return word;
}

TEST(BKTreeTest, SearchFindsWhatALinearScanFinds) {
    std::mt19937 random(20261230);
    for (int round = 0; round < 4; ++round) {
        std::vector<CustomVocabularyTerm> terms;
        for (int i = 0; i < 300; ++i) terms.emplace_back(randomWord(random));
        const BKTree tree(terms);
        ASSERT_EQ(tree.count(), 300);
        for (int q = 0; q < 30; ++q) {
            const std::string query = randomWord(random);
            // Words have at most 7 letters, so a radius of 100 takes in all 300 terms. One scan
            // per query then serves each radius tried below.
            const std::vector<BKTree::SearchResult> all = scan(terms, query, 100);
            // Starts at -1 to cover the negative radius, for which both sides must be empty.
            for (std::int64_t maxDistance = -1; maxDistance <= 4; ++maxDistance) {
                EXPECT_EQ(sorted(tree.search(query, maxDistance)), within(all, maxDistance))
                    << "query '" << query << "' within " << maxDistance;
            }
        }
    }
}

TEST(BKTreeTest, FindsTheSameTermsWhateverTheOrderTheyCameIn) {
    std::mt19937 random(7);
    std::vector<CustomVocabularyTerm> terms;
    for (const char* text : {"kubernetes", "Kubernetes", "kubernete", "cubernetes", "postgres", "postgresql",
                             "Zephyrine", "zefirin", "velmar", "Velmar", "helm", "kube"}) {
        terms.emplace_back(text);
    }
    const std::vector<BKTree::SearchResult> expected = scan(terms, "KUBERNETES", 2);
    // The four are both spellings of kubernetes at distance 0, and kubernete and cubernetes at
    // distance 1.
    ASSERT_EQ(expected.size(), 4u);
    for (int shuffle = 0; shuffle < 20; ++shuffle) {
        // The first term becomes the root, so a shuffle changes the whole shape of the tree. The
        // expected list was sorted beforehand and does not depend on the order of the terms.
        std::shuffle(terms.begin(), terms.end(), random);
        EXPECT_EQ(sorted(BKTree(terms).search("KUBERNETES", 2)), expected);
    }
}

TEST(BKTreeTest, EmptyTreeFindsNothing) {
    const BKTree tree({});
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.count(), 0);
    EXPECT_THAT(tree.search("", 0), IsEmpty());
    EXPECT_THAT(tree.search("anything", 100), IsEmpty());
}

TEST(BKTreeTest, ZeroRadiusFindsTheEqualTextsInAnyCaseAndNegativeNothing) {
    const std::vector<CustomVocabularyTerm> terms = {CustomVocabularyTerm("Velmar"), CustomVocabularyTerm("velmar"),
                                                     CustomVocabularyTerm("Velmars"), CustomVocabularyTerm("Helmar")};
    const BKTree tree(terms);
    EXPECT_FALSE(tree.isEmpty());
    for (const char* query : {"velmar", "VELMAR", "vElMaR"}) {
        const std::vector<BKTree::SearchResult> found = sorted(tree.search(query, 0));
        ASSERT_EQ(found.size(), 2u) << query;
        // Both share the lower-cased text and the distance, so the original spelling decides, and
        // a capital sorts before a small letter.
        EXPECT_EQ(found[0].term.text, "Velmar");
        EXPECT_EQ(found[1].term.text, "velmar");
        for (const BKTree::SearchResult& result : found) {
            EXPECT_EQ(result.normalizedText, "velmar");
            EXPECT_EQ(result.distance, 0);
        }
        EXPECT_THAT(tree.search(query, -1), IsEmpty());
    }
    std::vector<std::int64_t> distances;
    for (const BKTree::SearchResult& result : sorted(tree.search("Velmar", 1))) distances.push_back(result.distance);
    EXPECT_THAT(distances, ElementsAre(1, 0, 0, 1));  // helmar, velmar, velmar, velmars
}

TEST(BKTreeTest, CountsRepeatsAndKeepsThem) {
    const BKTree tree({CustomVocabularyTerm("Alpha", 1.0f), CustomVocabularyTerm("Alpha", 2.0f)});
    EXPECT_EQ(tree.count(), 2);
    // The second Alpha hangs under key 0 of the first. With radius 0 the band of children to visit
    // is [0, 0], which still includes that key.
    const std::vector<BKTree::SearchResult> found = tree.search("alpha", 0);
    ASSERT_EQ(found.size(), 2u);
    // Only inequality is asked for, since the order of the two results is not defined.
    EXPECT_NE(found[0].term.weight, found[1].term.weight);
}

TEST(BKTreeTest, DistancesCountCharactersNotBytes) {
    const BKTree tree({CustomVocabularyTerm("Café"), CustomVocabularyTerm("🇨🇿 flag")});
    const std::vector<BKTree::SearchResult> cafe = tree.search("cafe\u0301", 0);  // canonically equal
    ASSERT_EQ(cafe.size(), 1u);
    EXPECT_EQ(cafe[0].term.text, "Café");
    // A flag is a pair of code points, and both differ between these two flags. Counting code
    // points would give 2 edits and counting bytes could give more; only whole characters give 1.
    const std::vector<BKTree::SearchResult> flag = tree.search("🇸🇰 flag", 1);  // one flag for another
    ASSERT_EQ(flag.size(), 1u);
    EXPECT_EQ(flag[0].distance, 1);
}

TEST(BKTreeTest, QueryCharactersNoTermHoldsStillCountAsEdits) {
    const std::vector<CustomVocabularyTerm> terms = {CustomVocabularyTerm("abc"), CustomVocabularyTerm("ab"),
                                                     CustomVocabularyTerm("xyz")};
    const BKTree tree(terms);
    // The tree gives q and é the same number, -1, as no term holds them. For example, aqq becomes
    // the number of a followed by -1, -1, which is 2 edits from abc, just as the scan finds on the
    // real letters.
    for (const char* query : {"qqq", "aqq", "qbq", "qwerty", "abé", "éé"}) {
        EXPECT_EQ(sorted(tree.search(query, 4)), scan(terms, query, 4)) << query;
    }
}

TEST(BKTreeTest, CopiesShareTheirNodesAndSearchAlike) {
    const std::vector<CustomVocabularyTerm> terms = {CustomVocabularyTerm("one"), CustomVocabularyTerm("two")};
    std::optional<BKTree> original(std::in_place, terms);
    const BKTree copy = *original;
    // Destroys the first tree before the copy is searched, so the copy must keep the nodes and the
    // alphabet alive by itself.
    original.reset();
    // Radius 3 reaches two as well, which is stored in a child node, so the child is checked as
    // well as the root.
    EXPECT_EQ(sorted(copy.search("one", 3)), scan(terms, "one", 3));
}

}  // namespace bk_tree_test
}  // namespace coravox
