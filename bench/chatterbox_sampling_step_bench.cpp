// One multilingual Chatterbox sampling step: guidance over the two logit rows (16,388 values),
// then penalty, temperature, softmax, min-p, top-p and the draw.
// Goal: under 100 µs per step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/foundation/core/split_mix64.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_synthesizer.h"

namespace {

// Logits shaped like a decoder's: low noise with a few dozen clear candidates per row.
std::vector<float> chatterboxBenchLogits(std::uint64_t seed) {
    std::vector<float> logits(2 * coravox::ChatterboxConstants::outputVocabSize);
    std::uint64_t state = seed;
    for (float& v : logits) v = static_cast<float>(coravox::splitMix64NextDouble(state) * 6.0 - 3.0);
    for (int i = 0; i < 60; ++i) {
        const auto at = static_cast<std::size_t>(coravox::splitMix64NextDouble(state) * 6561.0);
        logits[at] += 8.0f;
    }
    return logits;
}

// A generation about 300 tokens in.
std::vector<std::int64_t> chatterboxBenchHistory() {
    std::vector<std::int64_t> history = {coravox::ChatterboxConstants::startSpeechToken};
    std::uint64_t state = 9;
    for (int i = 0; i < 300; ++i) {
        history.push_back(static_cast<std::int64_t>(coravox::splitMix64NextDouble(state) * 6561.0));
    }
    return history;
}

void chatterboxBenchStep(benchmark::State& state, float topP) {
    const std::vector<std::vector<float>> variants = {chatterboxBenchLogits(1), chatterboxBenchLogits(2),
                                                      chatterboxBenchLogits(3), chatterboxBenchLogits(4)};
    const std::vector<std::int64_t> history = chatterboxBenchHistory();
    std::uint64_t rng = 42;
    std::size_t step = 0;
    for (auto _ : state) {
        std::vector<float> guided =
            coravox::ChatterboxSynthesizer::guidedLogits(variants[step++ % variants.size()],
                                                         coravox::ChatterboxConstants::cfgWeight);
        const std::int64_t token = coravox::ChatterboxSynthesizer::sampleToken(
            guided, history, coravox::ChatterboxConstants::temperature, coravox::ChatterboxConstants::repetitionPenalty,
            coravox::ChatterboxConstants::minP, topP, rng);
        benchmark::DoNotOptimize(token);
    }
}

// The recommended settings (top-p 1 leaves the ordering out).
void BM_ChatterboxSamplingStep(benchmark::State& state) { chatterboxBenchStep(state, 1.0f); }
BENCHMARK(BM_ChatterboxSamplingStep)->Unit(benchmark::kMicrosecond);

// With a top-p cut, which orders the probabilities that min-p kept.
void BM_ChatterboxSamplingStepTopP(benchmark::State& state) { chatterboxBenchStep(state, 0.9f); }
BENCHMARK(BM_ChatterboxSamplingStepTopP)->Unit(benchmark::kMicrosecond);

}  // namespace
