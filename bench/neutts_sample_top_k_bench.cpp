// Seeded top-k sampling of NeuTTS-2E tokens over a vocabulary-sized score vector.
// Goal: under 0.5 ms per token at K = 50 over 200,000 scores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/foundation/core/split_mix64.h"
#include "engine/tts-neutts/neutts_synthesizer.h"

namespace {

constexpr std::size_t kNeuTtsBenchVocab = 200000;
constexpr int kNeuTtsBenchTokens = 2000;

// Scores shaped like a language model's: mostly low noise, a few hundred clear candidates.
std::vector<float> neuTtsBenchScores(std::uint64_t seed) {
    std::vector<float> scores(kNeuTtsBenchVocab);
    std::uint64_t state = seed;
    for (float& s : scores) s = static_cast<float>(coravox::splitMix64NextDouble(state) * 8.0 - 4.0);
    for (int i = 0; i < 300; ++i) {
        const auto at = static_cast<std::size_t>(coravox::splitMix64NextDouble(state) * kNeuTtsBenchVocab);
        scores[at] += 6.0f;
    }
    return scores;
}

// 2,000 tokens per iteration, the score vector varying per token as a decode loop's does.
void BM_NeuTtsSampleTopK2000Tokens(benchmark::State& state) {
    const std::vector<std::vector<float>> variants = {neuTtsBenchScores(1), neuTtsBenchScores(2),
                                                      neuTtsBenchScores(3), neuTtsBenchScores(4)};
    std::uint64_t random = 42;
    for (auto _ : state) {
        std::int64_t checksum = 0;
        for (int t = 0; t < kNeuTtsBenchTokens; ++t) {
            const std::optional<std::int64_t> suppressed = t < 50 ? std::optional<std::int64_t>(7) : std::nullopt;
            checksum += coravox::neutts_detail::sampleTopK(variants[static_cast<std::size_t>(t) % variants.size()],
                                                           50, suppressed, 1.0f, random);
        }
        benchmark::DoNotOptimize(checksum);
    }
    // Seconds per sampled token.
    state.counters["per_token"] = benchmark::Counter(
        kNeuTtsBenchTokens, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NeuTtsSampleTopK2000Tokens)->Unit(benchmark::kMillisecond);

}  // namespace
