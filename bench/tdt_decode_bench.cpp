#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/asr/decoding/tdt_decoder_v3.h"
#include "engine/asr/decoding/testing/scripted_tdt_models.h"
#include "engine/foundation/core/asr_constants.h"
#include "tests/support/synthetic_model.h"

namespace {

using coravox::asrtest::ScriptedDecoder;
using coravox::asrtest::ScriptedDecoderOptions;
using coravox::asrtest::ScriptedJoint;
using coravox::asrtest::ScriptedJointOptions;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr std::int64_t kBlank = 8192;
constexpr std::int64_t kHidden = 1024;
constexpr std::int64_t kFrames = 188;  // one 15 s window

// Networks whose inference costs nothing: the decoder leaves its backed state as it is and hands
// out one constant output, the joint writes constant answers into its backings. What remains is
// the decoding loop and the model layer around it.
std::shared_ptr<testsupport::SyntheticModel> freeDecoder() {
    auto output = std::make_shared<MultiArray>(MultiArray::Shape{1, 640, 1}, MultiArrayDataType::float32);
    return std::make_shared<testsupport::SyntheticModel>(
        ScriptedDecoder::description(ScriptedDecoderOptions{}),
        [output](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            out.setOutput("decoder", *output);
            out.makeOutput("h_out", {2, 1, 640}, MultiArrayDataType::float32);
            out.makeOutput("c_out", {2, 1, 640}, MultiArrayDataType::float32);
        });
}

// Every `period`-th evaluation answers token 100, the others a blank; both move one frame on.
std::shared_ptr<testsupport::SyntheticModel> freeJoint(int period) {
    ScriptedJointOptions options;
    options.hiddenSize = kHidden;
    auto calls = std::make_shared<std::atomic<std::int64_t>>(0);
    return std::make_shared<testsupport::SyntheticModel>(
        ScriptedJoint::description(options),
        [calls, period](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                        platform::ml::PredictionContext& out) {
            const bool isToken = period > 0 && (calls->fetch_add(1) % period) == period - 1;
            out.makeOutput("token_id", {1, 1, 1}, MultiArrayDataType::int32).dataAs<std::int32_t>()[0] =
                isToken ? 100 : static_cast<std::int32_t>(kBlank);
            out.makeOutput("token_prob", {1, 1, 1}, MultiArrayDataType::float32).dataAs<float>()[0] = 0.9f;
            out.makeOutput("duration", {1, 1, 1}, MultiArrayDataType::int32).dataAs<std::int32_t>()[0] = 1;
        });
}

void decodeWindows(benchmark::State& state, int tokenPeriod) {
    const auto decoder = freeDecoder();
    const auto joint = freeJoint(tokenPeriod);
    const MultiArray encoderOutput = coravox::asrtest::makeMarkedEncoderOutput(kHidden, kFrames);
    coravox::TdtDecoderState decoderState(2);
    std::int64_t tokens = 0;
    for (auto _ : state) {
        decoderState.reset();
        coravox::TdtDecoderV3 decoderV3(coravox::ASRConfig::defaultConfig());
        const auto hypothesis = decoderV3.decode(encoderOutput, kFrames, kFrames, *decoder, *joint, decoderState, 0,
                                                 false, 0);
        tokens += static_cast<std::int64_t>(hypothesis.ySequence.size());
        benchmark::DoNotOptimize(hypothesis.score);
    }
    const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
    state.counters["perFrame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["tokensPerWindow"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
}

// Every second frame takes a token (a decoder run each), the others are blanks.
void BM_TdtDecodeAlternating(benchmark::State& state) { decodeWindows(state, 2); }
// Silence: one long blank skip.
void BM_TdtDecodeBlanks(benchmark::State& state) { decodeWindows(state, 0); }

// The parts of a frame the loop cannot shed, for comparison: the copy of one frame into the
// encoder step through the view's time-major blocks (frames in turn, so the blocks' making is in
// it), every frame of one window so copied (reported per frame), and one prediction of the free
// joint network through the model layer.
void BM_EncoderFrameCopy(benchmark::State& state) {
    const MultiArray encoderOutput = coravox::asrtest::makeMarkedEncoderOutput(kHidden, kFrames);
    coravox::EncoderFrameView view(encoderOutput, kFrames, kHidden);
    view.packTimeMajor();
    MultiArray encoderStep({1, kHidden, 1}, MultiArrayDataType::float32);
    std::int64_t frame = 0;
    for (auto _ : state) {
        view.copyFrame(frame, encoderStep.dataAs<float>(), encoderStep.strides()[1]);
        frame = (frame + 1) % kFrames;
        benchmark::ClobberMemory();
    }
}

void BM_WindowFrameCopies(benchmark::State& state) {
    const MultiArray encoderOutput = coravox::asrtest::makeMarkedEncoderOutput(kHidden, kFrames);
    MultiArray encoderStep({1, kHidden, 1}, MultiArrayDataType::float32);
    for (auto _ : state) {
        coravox::EncoderFrameView view(encoderOutput, kFrames, kHidden);
        view.packTimeMajor();
        for (std::int64_t frame = 0; frame < kFrames; ++frame) {
            view.copyFrame(frame, encoderStep.dataAs<float>(), encoderStep.strides()[1]);
            benchmark::ClobberMemory();
        }
    }
    state.counters["perFrame"] = benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FreeJointPrediction(benchmark::State& state) {
    const auto joint = freeJoint(0);
    const MultiArray encoderStep({1, kHidden, 1}, MultiArrayDataType::float32);
    const MultiArray decoderStep({1, 640, 1}, MultiArrayDataType::float32);
    const coravox::ReusableJointInputProvider input(encoderStep, decoderStep);
    platform::ml::PredictionOptions options;
    options.outputBackings.emplace("token_id", MultiArray({1, 1, 1}, MultiArrayDataType::int32));
    options.outputBackings.emplace("token_prob", MultiArray({1, 1, 1}, MultiArrayDataType::float32));
    options.outputBackings.emplace("duration", MultiArray({1, 1, 1}, MultiArrayDataType::int32));
    for (auto _ : state) benchmark::DoNotOptimize(joint->prediction(input, options));
}

BENCHMARK(BM_EncoderFrameCopy);
BENCHMARK(BM_WindowFrameCopies);
BENCHMARK(BM_FreeJointPrediction);
// The machine is shared: the fastest repetition is the figure least disturbed by other work.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_TdtDecodeAlternating)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_TdtDecodeBlanks)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);

}  // namespace
