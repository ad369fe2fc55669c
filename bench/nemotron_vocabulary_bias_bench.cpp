/*
 * Times the two costs of a vocabulary bias: building it from a term list, and consulting it after
 * every emitted token. A made-up vocabulary and term list are spelled from the same syllables, so
 * each term can be written in vocabulary pieces. The decode benchmark turns those spellings into a
 * stream of ids with blanks between them. Fixed seeds keep the input equal from run to run.
 */
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/multilingual/nemotron_vocabulary_bias.h"

namespace {

// Valid piece ids are 0 to 13086; the blank takes the next id.
constexpr std::int64_t kPieces = 13087;  // the multilingual vocabulary's size
constexpr std::int64_t kBlankId = kPieces;

// 22 onsets times 8 vowels make 176 distinct syllables.
const std::vector<std::string>& benchSyllables() {
    static const std::vector<std::string> syllables = [] {
        static const char* const onsets[] = {"b", "k", "d", "f", "g", "h", "j", "l", "m", "n", "p",
                                             "r", "s", "t", "v", "z", "ch", "st", "tr", "pl", "kr", "br"};
        static const char* const vowels[] = {"a", "e", "i", "o", "u", "y", "ou", "ai"};
        std::vector<std::string> all;
        for (const char* onset : onsets) {
            for (const char* vowel : vowels) all.push_back(std::string(onset) + vowel);
        }
        return all;
    }();
    return syllables;
}

// Tags, syllables and syllable pairs with and without the word marker, then filler pieces: a
// vocabulary that spells made-up words in many ways, as a real one spells names.
struct BenchVocabulary {
    // The two maps are inverses of each other: the bias is built from id to piece, while the
    // emissions look ids up by piece.
    std::unordered_map<std::int64_t, std::string> pieces;
    std::unordered_map<std::string, std::int64_t> ids;
};

BenchVocabulary benchVocabulary() {
    BenchVocabulary vocabulary;
    std::int64_t id = 0;
    auto add = [&](const std::string& piece) {
        // A repeated piece uses up no id, so ids stay dense: "ba" and "be" both offer "b", and the
        // second offer is dropped. The size check also cuts off the pair loops below, whose 176 *
        // 176 * 2 = 61,952 candidates exceed the limit.
        if (id >= kPieces || vocabulary.ids.contains(piece)) return;
        vocabulary.pieces[id] = piece;
        vocabulary.ids[piece] = id++;
    };
    for (int l = 0; l < 40; ++l) add("<l" + std::to_string(l) + ">");
    for (const auto& s : benchSyllables()) {
        add(s);
        add("\u2581" + s);
        add(s.substr(0, 1));
        add("\u2581" + s.substr(0, 1));
    }
    for (const auto& a : benchSyllables()) {
        for (const auto& b : benchSyllables()) {
            add(a + b);
            add("\u2581" + a + b);
        }
    }
    while (id < kPieces) add("q" + std::to_string(id));
    return vocabulary;
}

// Words of two to four syllables, one in four of two words; each with its spelling in pieces.
struct BenchTerms {
    std::vector<coravox::CustomVocabularyTerm> terms;
    std::vector<std::vector<std::string>> spellings;
};

// The generator is consumed term by term from a fixed seed, so the list of 20 terms is the
// beginning of the list of 200.
BenchTerms benchTerms(int count) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> length(2, 4);
    std::uniform_int_distribution<std::size_t> syllable(0, benchSyllables().size() - 1);
    BenchTerms out;
    for (int i = 0; i < count; ++i) {
        std::string text;
        std::vector<std::string> spelling;
        for (int word = 0; word < (i % 4 == 0 ? 2 : 1); ++word) {
            if (word) text += " ";
            for (int n = length(random); n > 0; --n) {
                const std::string& s = benchSyllables()[syllable(random)];
                // The space added before a second word makes its first syllable a word start too.
                // "kabe du" is spelled "▁ka", "be", "▁du", all of them single-syllable pieces that
                // the vocabulary holds.
                const bool wordStart = text.empty() || text.back() == ' ';
                spelling.push_back(wordStart ? "\u2581" + s : s);
                text += s;
            }
        }
        out.terms.emplace_back(text);
        out.spellings.push_back(std::move(spelling));
    }
    return out;
}

// Emitted ids: four blanks between pieces; the pieces alternate between spelling a whole term
// (so continuations fire) and a random piece.
std::vector<std::int64_t> benchEmissions(const BenchVocabulary& vocabulary, const BenchTerms& terms) {
    std::mt19937 random(9);
    // Starts at 40 to leave out the tags, which take ids 0 to 39.
    std::uniform_int_distribution<std::int64_t> anyPiece(40, kPieces - 1);
    // Needs at least one term, since the upper bound is the size minus one.
    std::uniform_int_distribution<std::size_t> anyTerm(0, terms.spellings.size() - 1);
    std::vector<std::int64_t> pieces;
    // The length is checked only between rounds. A round adds at most 8 syllables and 1 random
    // piece, so the list ends with 1000 to 1008 pieces, or 5000 to 5040 steps once the blanks are
    // in.
    while (pieces.size() < 1000) {
        for (const std::string& piece : terms.spellings[anyTerm(random)]) pieces.push_back(vocabulary.ids.at(piece));
        pieces.push_back(anyPiece(random));
    }
    std::vector<std::int64_t> steps;
    for (std::int64_t piece : pieces) {
        steps.push_back(piece);
        steps.insert(steps.end(), 4, kBlankId);
    }
    return steps;
}

void BM_VocabularyBiasConstruction(benchmark::State& state) {
    const auto vocabulary = benchVocabulary();
    const auto terms = benchTerms(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The bias is also destroyed inside the loop, so the time covers building and freeing it.
        auto bias = coravox::NemotronVocabularyBias::make(terms.terms, vocabulary.pieces);
        benchmark::DoNotOptimize(bias);
    }
}
BENCHMARK(BM_VocabularyBiasConstruction)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// One decode step: feed the emitted id, then ask for the candidates; reported per step.
void BM_VocabularyBiasDecodeSteps(benchmark::State& state) {
    const auto vocabulary = benchVocabulary();
    const auto terms = benchTerms(static_cast<int>(state.range(0)));
    auto bias = coravox::NemotronVocabularyBias::make(terms.terms, vocabulary.pieces);
    const auto steps = benchEmissions(vocabulary, terms);
    std::size_t total = 0;
    for (auto _ : state) {
        // Puts the matching state back to the start, so each iteration replays the same stream
        // from the same point.
        bias->reset();
        for (std::int64_t id : steps) {
            bias->appendToken(id);
            // Summing the sizes gives each candidates() call a used result; the sum itself is not
            // reported.
            total += bias->candidates().size();
        }
    }
    benchmark::DoNotOptimize(total);
    // An iteration is a pass over the whole stream, so the time column is per pass and the item
    // rate counts single steps.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * steps.size()));
}
BENCHMARK(BM_VocabularyBiasDecodeSteps)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
