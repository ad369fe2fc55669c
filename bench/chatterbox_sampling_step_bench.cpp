// One sampling step of each Chatterbox sampler over 16,388 logits: the multilingual step reads both
// guidance rows (2 × 8194) and samples the guided ones; the nano sampler is given the same number
// of logits. Goal: under 100 µs per step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/foundation/core/split_mix64.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_synthesizer.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_synthesizer.h"

namespace {

constexpr std::size_t kChatterboxBenchLogits = 16388;

// Logits shaped like a decoder's: low noise with a few hundred clear candidates.
std::vector<float> chatterboxBenchLogits(std::uint64_t seed) {
    std::vector<float> logits(kChatterboxBenchLogits);
    std::uint64_t state = seed;
    for (float& x : logits) x = static_cast<float>(coravox::splitMix64NextDouble(state) * 8.0 - 4.0);
    for (int i = 0; i < 300; ++i) {
        const auto at = static_cast<std::size_t>(coravox::splitMix64NextDouble(state) * kChatterboxBenchLogits);
        logits[at] += 6.0f;
    }
    return logits;
}

// A repetition history as long as a few seconds of speech.
std::vector<std::int64_t> chatterboxBenchHistory() {
    std::vector<std::int64_t> history = {coravox::ChatterboxConstants::startSpeechToken};
    std::uint64_t state = 7;
    for (int i = 0; i < 200; ++i) {
        history.push_back(static_cast<std::int64_t>(coravox::splitMix64NextDouble(state) * 6561));
    }
    return history;
}

// Guidance over both rows, then the multilingual sampler at the recommended settings.
void BM_ChatterboxGuidedSampleStep(benchmark::State& state) {
    const std::vector<std::vector<float>> variants = {chatterboxBenchLogits(1), chatterboxBenchLogits(2),
                                                      chatterboxBenchLogits(3), chatterboxBenchLogits(4)};
    const std::vector<std::int64_t> history = chatterboxBenchHistory();
    namespace k = coravox::ChatterboxConstants;
    std::uint64_t rng = 42;
    std::size_t step = 0;
    for (auto _ : state) {
        std::vector<float> guided =
            coravox::ChatterboxSynthesizer::guidedLogits(variants[step++ % variants.size()], k::cfgWeight);
        benchmark::DoNotOptimize(coravox::ChatterboxSynthesizer::sampleToken(
            guided, history, k::temperature, k::repetitionPenalty, k::minP, k::topP, rng));
    }
}
BENCHMARK(BM_ChatterboxGuidedSampleStep)->Unit(benchmark::kMicrosecond);

// The multilingual sampler with a top-p cut after min-p.
void BM_ChatterboxGuidedSampleStepTopP(benchmark::State& state) {
    const std::vector<std::vector<float>> variants = {chatterboxBenchLogits(5), chatterboxBenchLogits(6)};
    const std::vector<std::int64_t> history = chatterboxBenchHistory();
    namespace k = coravox::ChatterboxConstants;
    std::uint64_t rng = 42;
    std::size_t step = 0;
    for (auto _ : state) {
        std::vector<float> guided =
            coravox::ChatterboxSynthesizer::guidedLogits(variants[step++ % variants.size()], k::cfgWeight);
        benchmark::DoNotOptimize(coravox::ChatterboxSynthesizer::sampleToken(guided, history, k::temperature,
                                                                             k::repetitionPenalty, k::minP, 0.9f, rng));
    }
}
BENCHMARK(BM_ChatterboxGuidedSampleStepTopP)->Unit(benchmark::kMicrosecond);

// The nano sampler at its recommended settings (temperature, top-k 1000, top-p 0.95, penalty).
void BM_ChatterboxNanoSampleStep(benchmark::State& state) {
    const std::vector<std::vector<float>> variants = {chatterboxBenchLogits(1), chatterboxBenchLogits(2),
                                                      chatterboxBenchLogits(3), chatterboxBenchLogits(4)};
    const std::vector<std::int64_t> history = chatterboxBenchHistory();
    namespace k = coravox::ChatterboxNanoConstants;
    std::uint64_t rng = 42;
    std::size_t step = 0;
    for (auto _ : state) {
        std::vector<float> logits = variants[step++ % variants.size()];
        benchmark::DoNotOptimize(coravox::ChatterboxNanoSynthesizer::sampleToken(
            logits, history, k::temperature, k::topK, k::topP, k::repetitionPenalty, rng));
    }
}
BENCHMARK(BM_ChatterboxNanoSampleStep)->Unit(benchmark::kMicrosecond);

}  // namespace
