// The host side of one Chatterbox vocoder call at the full buckets: the mel copy, eight phases,
// 4.32 million (standard) or 8.64 million (extended) Box–Muller noise values, the trim and the
// fade, around a vocoder stand-in that only hands back a silent bucket.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_flow_vocoder.h"
#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"

namespace {

using platform::ml::MultiArrayDataType;

std::shared_ptr<testsupport::SyntheticModel> chatterboxBenchVocoder(std::int64_t melFrames) {
    return std::make_shared<testsupport::SyntheticModel>(
        testsupport::describedModel(
            {platform::ml::multiArrayFeature("mel", {1, 80, melFrames}, MultiArrayDataType::float32),
             platform::ml::multiArrayFeature("phase_vec", {1, 9, 1}, MultiArrayDataType::float32),
             platform::ml::multiArrayFeature("noise", {1, 9, melFrames * 480}, MultiArrayDataType::float32)},
            {platform::ml::multiArrayFeature("audio", {melFrames * 480}, MultiArrayDataType::float16)}),
        [melFrames](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                    platform::ml::PredictionContext& output) {
            output.setOutput("audio", output.makeOutput("audio", {melFrames * 480}, MultiArrayDataType::float16));
        });
}

void BM_ChatterboxVocoderStage(benchmark::State& state) {
    const std::int64_t melFrames = state.range(0);
    const auto vocoder = chatterboxBenchVocoder(melFrames);
    const platform::ml::MultiArray mel({1, 80, melFrames}, MultiArrayDataType::float16);
    std::uint64_t rng = 7;
    for (auto _ : state) {
        std::vector<float> samples = coravox::ChatterboxStages::runVocoder(*vocoder, mel, 150, melFrames - 300,
                                                                           melFrames, rng);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_ChatterboxVocoderStage)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
