// The Silero voice-activity detector over one hour of 16 kHz audio (14,063 chunks of 4096
// samples) with a network that costs nothing, so that the detector's own work per chunk is what
// is measured: filling the pooled inputs, finding the outputs, copying the next state. Then the
// offline segmentation of those 14,063 results. Goals: the chunks under 2 s, the segmentation
// under 5 ms.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/streaming/vad/testing/silero_synthetic_model.h"
#include "engine/streaming/vad/vad_manager.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr std::size_t kHourSamples = 3600 * 16000;

// Speech of varied length with short and long pauses, over a cycle of 97 chunks (about 25 s):
// segments end at long silences and are split where they run past the longest speech.
float speechPattern(std::size_t chunk) {
    const std::size_t k = chunk % 97;
    if (k < 30) return 0.95f;
    if (k < 32) return 0.5f;  // a pause, not quiet enough to split at
    if (k < 62) return 0.92f;
    if (k < 63) return 0.2f;  // a short, quiet pause
    if (k < 83) return 0.97f;
    return 0.05f;             // a silence that ends the segment
}

// The Silero description with outputs made once: the probability follows the pattern by call,
// the states are fixed. The only cost of a prediction is handing the arrays over.
std::shared_ptr<testsupport::SyntheticModel> freeSileroModel() {
    const platform::ml::ModelDescription description =
        coravox::silerotest::SyntheticSileroModel::description({});
    std::vector<MultiArray> probabilities;
    for (std::size_t k = 0; k < 97; ++k) {
        MultiArray probability({1, 1}, MultiArrayDataType::float32);
        probability.setValue(std::size_t{0}, speechPattern(k));
        probabilities.push_back(probability);
    }
    MultiArray hidden({1, 160}, MultiArrayDataType::float32);
    MultiArray cell({1, 160}, MultiArrayDataType::float32);
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    return std::make_shared<testsupport::SyntheticModel>(
        description, [=](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                         platform::ml::PredictionContext& output) {
            const std::size_t call = calls->fetch_add(1, std::memory_order_relaxed);
            output.setOutput("vad_output", probabilities[call % probabilities.size()]);
            output.setOutput("new_hidden_state", hidden);
            output.setOutput("new_cell_state", cell);
        });
}

std::vector<float> hourOfAudio() {
    std::vector<float> samples(kHourSamples);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(0.05f * static_cast<float>(i % 4096));
    return samples;
}

void BM_SileroHourOfChunks(benchmark::State& state) {
    coravox::VadManager manager(coravox::VadConfig::defaults(), freeSileroModel());
    const std::vector<float> samples = hourOfAudio();
    std::size_t chunks = 0;
    for (auto _ : state) {
        std::vector<coravox::VadResult> results = manager.process(samples);
        chunks = results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_SileroHourOfChunks)->Unit(benchmark::kMillisecond);

void BM_SileroHourSegmentation(benchmark::State& state) {
    coravox::VadManager manager(coravox::VadConfig::defaults(), freeSileroModel());
    const std::vector<coravox::VadResult> results = manager.process(hourOfAudio());
    std::size_t segments = 0;
    for (auto _ : state) {
        std::vector<coravox::VadSegment> found =
            manager.segmentSpeech(results, static_cast<std::int64_t>(kHourSamples));
        segments = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["chunks"] = static_cast<double>(results.size());
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_SileroHourSegmentation)->Unit(benchmark::kMillisecond);

}  // namespace
