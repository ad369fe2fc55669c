// A vocabulary lookup at radius 2 over 5,000 terms: the BK-tree against measuring the word
// with every term, both in this run. The scan comes in three forms: as the rescorer's scan does
// it (each term's text split anew for every distance), over texts split beforehand, and over
// characters numbered as the tree numbers them, which leaves only the tree's pruning between
// the two.
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/made_up_words.h"

#include "engine/foundation/text/string_utils.h"
#include "engine/vocabulary/terms/bk_tree.h"
#include "platform/text/text.h"

namespace {

using coravox::BKTree;
using coravox::CustomVocabularyTerm;

constexpr std::size_t kTerms = 5000;
// The limit is inclusive: a term at distance 2 still counts as a match. queries() makes at most
// this many edits to a term, so raising the edits there without raising this would change what the
// lookups find.
constexpr std::int64_t kRadius = 2;
// Also the divisor of foundPerQuery, so queries() has to return exactly this many words.
constexpr int kQueries = 64;

// Made-up words, about a fifth of them two-word phrases, capitalised as names and product words are.
std::vector<CustomVocabularyTerm> vocabulary() {
    // The fixed seed gives every benchmark in a run the same terms, though each builds its own
    // list. The order of the draws matters as well: one draw more or less changes all the terms
    // after it.
    std::mt19937 random(5000);
    std::bernoulli_distribution phrase(0.2);
    std::vector<CustomVocabularyTerm> terms;
    terms.reserve(kTerms);
    // Repeated texts are not filtered out; the loop counts entries, not distinct words.
    while (terms.size() < kTerms) {
        std::string text = platform::text::capitalizedFirst(madeUpWord(random));
        if (phrase(random)) text += " " + platform::text::capitalizedFirst(madeUpWord(random));
        terms.emplace_back(std::move(text));
    }
    return terms;
}

// Recognised words: half of them a term misheard by one or two edits, half unrelated words.
// Every iteration looks up all of them, so that the three programs measure the same work.
std::vector<std::string> queries(const std::vector<CustomVocabularyTerm>& terms) {
    std::mt19937 random(42);
    // Needs at least one term, since size() - 1 would wrap round on an empty list.
    std::uniform_int_distribution<std::size_t> pick(0, terms.size() - 1);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::vector<std::string> words;
    for (int n = 0; n < kQueries; ++n) {
        if (n % 2 == 1) {
            words.push_back(madeUpWord(random));
            continue;
        }
        // Starts from the lowercased text because that is what the scans measure against; a
        // capital would otherwise add to the distance.
        std::string word = terms[pick(random)].textLowercased;
        // Even n alternate between one and two edits: n = 0 gives 1 + 0 / 2 = 1, n = 2 gives 1 + 2
        // / 2 = 2. Of 64 words, 32 are unrelated, 16 get one edit and 16 get two. The empty check
        // keeps word.size() - 1 below from wrapping.
        for (int edits = 1 + n % 4 / 2; edits > 0 && !word.empty(); --edits) {
            std::uniform_int_distribution<std::size_t> at(0, word.size() - 1);
            // A replacement keeps the length. It may draw the letter already there or hit the same
            // place twice, so the edit count is an upper bound on the distance.
            word[at(random)] = static_cast<char>(letter(random));
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The tree is built before the timed loop, so its cost is left out here; BM_BKTreeBuild measures
// it.
void BM_BKTreeSearch(benchmark::State& state) {
    const std::vector<CustomVocabularyTerm> terms = vocabulary();
    const std::vector<std::string> words = queries(terms);
    const BKTree tree(terms);
    std::size_t found = 0;
    for (auto _ : state) {
        for (const std::string& word : words) {
            const auto results = tree.search(word, kRadius);
            found += results.size();
            benchmark::DoNotOptimize(results.data());
        }
    }
    // kAvgIterations divides by the iteration count, leaving the mean matches per word: 384 found
    // over 3 iterations is 384 / 64 / 3 = 2. Terms and words are the same in all the lookups, so a
    // differing value means that they disagree on the matches.
    state.counters["foundPerQuery"] = benchmark::Counter(static_cast<double>(found) / kQueries, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BKTreeSearch)->Unit(benchmark::kMillisecond);

// One iteration measures 64 × 5,000 = 320,000 distances, with no term skipped.
void BM_LinearScan(benchmark::State& state) {
    const std::vector<CustomVocabularyTerm> terms = vocabulary();
    const std::vector<std::string> words = queries(terms);
    std::size_t found = 0;
    for (auto _ : state) {
        for (const std::string& word : words) {
            const std::string query = platform::text::lowercased(word);
            std::vector<BKTree::SearchResult> results;
            for (const CustomVocabularyTerm& term : terms) {
                const std::int64_t distance = coravox::StringUtils::levenshteinDistance(query, term.textLowercased);
                // Matches go into the tree's own result type, so the scan also pays for building
                // its results.
                if (distance <= kRadius) results.push_back({term, term.textLowercased, distance});
            }
            found += results.size();
            benchmark::DoNotOptimize(results.data());
        }
    }
    state.counters["foundPerQuery"] = benchmark::Counter(static_cast<double>(found) / kQueries, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LinearScan)->Unit(benchmark::kMillisecond);

void BM_LinearScanPresplit(benchmark::State& state) {
    const std::vector<CustomVocabularyTerm> terms = vocabulary();
    const std::vector<std::string> words = queries(terms);
    // Runs parallel to terms: characters[t] must belong to terms[t], as the loop below pairs them
    // by index.
    std::vector<std::vector<std::string>> characters;
    for (const CustomVocabularyTerm& term : terms) {
        characters.push_back(coravox::StringUtils::canonicalCharacters(term.textLowercased));
    }
    std::size_t found = 0;
    for (auto _ : state) {
        for (const std::string& word : words) {
            // The query is split inside the timed loop, once per word, as a real lookup would meet
            // it unsplit.
            const auto query = coravox::StringUtils::canonicalCharacters(platform::text::lowercased(word));
            std::vector<BKTree::SearchResult> results;
            for (std::size_t t = 0; t < terms.size(); ++t) {
                const std::int64_t distance = coravox::StringUtils::levenshteinDistance(query, characters[t]);
                if (distance <= kRadius) results.push_back({terms[t], terms[t].textLowercased, distance});
            }
            found += results.size();
            benchmark::DoNotOptimize(results.data());
        }
    }
    state.counters["foundPerQuery"] = benchmark::Counter(static_cast<double>(found) / kQueries, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LinearScanPresplit)->Unit(benchmark::kMillisecond);

void BM_LinearScanNumbered(benchmark::State& state) {
    const std::vector<CustomVocabularyTerm> terms = vocabulary();
    const std::vector<std::string> words = queries(terms);
    std::unordered_map<std::string, std::int32_t> alphabet;
    // Turns a text into one code per character. With grow set, a new character gets the next free
    // code; without it the alphabet stays as it is, so lookups cannot enlarge it between
    // iterations.
    auto numbered = [&alphabet](std::string_view text, bool grow) {
        std::vector<std::int32_t> codes;
        for (std::string& character : coravox::StringUtils::canonicalCharacters(text)) {
            const auto found = alphabet.find(character);
            if (found != alphabet.end()) {
                codes.push_back(found->second);
            } else if (grow) {
                // size() is read before the insertion, so codes run from 0: a first term "abca"
                // becomes 0, 1, 2, 0.
                codes.push_back(alphabet.emplace(std::move(character), static_cast<std::int32_t>(alphabet.size())).first->second);
            } else {
                // Term codes start at 0, so -1 equals none of them and an unknown character counts
                // as a mismatch everywhere. Different unknown characters may share it, because
                // queries are compared with terms and not with each other.
                codes.push_back(-1);
            }
        }
        return codes;
    };
    std::vector<std::vector<std::int32_t>> characters;
    // All terms must be numbered before the first query, or characters they do contain would come
    // out as -1.
    for (const CustomVocabularyTerm& term : terms) characters.push_back(numbered(term.textLowercased, true));
    std::size_t found = 0;
    for (auto _ : state) {
        for (const std::string& word : words) {
            const std::vector<std::int32_t> query = numbered(platform::text::lowercased(word), false);
            std::vector<BKTree::SearchResult> results;
            for (std::size_t t = 0; t < terms.size(); ++t) {
                const std::int64_t distance = coravox::StringUtils::levenshteinDistance(query, characters[t]);
                if (distance <= kRadius) results.push_back({terms[t], terms[t].textLowercased, distance});
            }
            found += results.size();
            benchmark::DoNotOptimize(results.data());
        }
    }
    state.counters["foundPerQuery"] =
        benchmark::Counter(static_cast<double>(found) / kQueries, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LinearScanNumbered)->Unit(benchmark::kMillisecond);

void BM_BKTreeBuild(benchmark::State& state) {
    const std::vector<CustomVocabularyTerm> terms = vocabulary();
    for (auto _ : state) {
        // The tree dies at the end of each iteration, so the time includes its destruction as well
        // as its construction.
        BKTree tree(terms);
        benchmark::DoNotOptimize(&tree);
    }
}
BENCHMARK(BM_BKTreeBuild)->Unit(benchmark::kMillisecond);

}  // namespace
