#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/vocabulary/decoding/arpa_language_model.h"
#include "engine/vocabulary/decoding/ctc_beam_search.h"

namespace {

constexpr int kFrames = 1000;
constexpr int kTokens = 1025;  // 1,024 pieces and the blank in the last column, as the CTC models have it
constexpr std::int64_t kBlank = kTokens - 1;
constexpr int kBeamWidth = 10;
constexpr int kCandidates = 10;
constexpr int kBigrams = 20000;

// Every third piece starts a word, so words of one to three pieces arrive all the time.
coravox::TokenVocabulary benchVocabulary() {
    coravox::TokenVocabulary vocabulary;
    for (int id = 0; id < kBlank; ++id) vocabulary[id] = (id % 3 == 0 ? "\u2581p" : "p") + std::to_string(id);
    return vocabulary;
}

// Unigrams for the one- and two-piece words the pieces spell, bigrams between them.
coravox::ARPALanguageModel benchModel() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> logProb(-5.0f, -0.5f);
    std::vector<std::string> words;
    for (int start = 0; start < kBlank; start += 3) {
        words.push_back("p" + std::to_string(start));
        words.push_back("p" + std::to_string(start) + "p" + std::to_string(start + 1));
    }
    coravox::ARPALanguageModel lm;
    for (const auto& word : words) lm.unigrams[word] = {logProb(random), logProb(random) / 4};
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::size_t bigrams = 0;
    while (bigrams < kBigrams) {
        auto& following = lm.bigrams[words[pick(random)]];
        if (following.try_emplace(words[pick(random)], coravox::ARPALanguageModel::Entry{logProb(random), 0.0f}).second) {
            ++bigrams;
        }
    }
    return lm;
}

// Log-softmax frames shaped like a CTC model's: most frames sure of the blank, the others of one
// piece, a few runners-up in each, the rest far below.
std::vector<std::vector<float>> benchFrames() {
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::bernoulli_distribution blankFrame(0.6);
    std::uniform_int_distribution<int> piece(0, kBlank - 1);
    std::vector<std::vector<float>> frames(kFrames, std::vector<float>(kTokens));
    for (auto& frame : frames) {
        for (auto& logit : frame) logit = noise(random);
        frame[static_cast<std::size_t>(blankFrame(random) ? kBlank : piece(random))] += 8.0f;
        for (int i = 0; i < 3; ++i) frame[static_cast<std::size_t>(piece(random))] += 4.0f;
        double sum = 0;
        for (float logit : frame) sum += std::exp(static_cast<double>(logit));
        const auto logSum = static_cast<float>(std::log(sum));
        for (auto& logit : frame) logit -= logSum;
    }
    return frames;
}

void searchFrames(benchmark::State& state, bool withModel) {
    const auto vocabulary = benchVocabulary();
    const auto lm = benchModel();
    const auto frames = benchFrames();
    std::size_t characters = 0;
    for (auto _ : state) {
        const std::string text = coravox::ctcBeamSearch(frames, vocabulary, withModel ? &lm : nullptr, kBeamWidth,
                                                        0.5f, 1.0f, kBlank, kCandidates);
        characters = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    const double searched = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
    state.counters["perFrame"] =
        benchmark::Counter(searched, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["textBytes"] = static_cast<double>(characters);
}

// The goal: under 100 µs per frame with the word model.
void BM_CtcBeamSearchWithBigramModel(benchmark::State& state) { searchFrames(state, true); }
void BM_CtcBeamSearchAcoustic(benchmark::State& state) { searchFrames(state, false); }

BENCHMARK(BM_CtcBeamSearchWithBigramModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtcBeamSearchAcoustic)->Unit(benchmark::kMillisecond);

}  // namespace
