#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/free_models.h"
#include "engine/asr/unified/testing/unified_scripted_models.h"
#include "engine/asr/unified/unified_asr_manager.h"
#include "engine/asr/unified/unified_model_loading.h"
#include "engine/hub/models/model_names.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace {

using benchsupport::freeCopyOf;
using platform::ml::MultiArray;

constexpr std::int64_t kBlank = 1024;
// Given to both the encoder and the joint options, since the joint takes in what the encoder puts
// out; change the two together.
constexpr std::int64_t kHidden = 1024;
// 57,600,000 samples: one hour at the 16,000 Hz that the config below also names.
constexpr std::int64_t kHourSamples = 3600 * 16000;

// One hour of audio through the offline recogniser, on one core: its windows, log-mel features,
// encoder hand-over and greedy decoding of every frame (all blanks), over networks that cost
// nothing. The figure to read is realTimeFactor: seconds of audio per second of work.
void BM_UnifiedOfflineHour(benchmark::State& state) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const auto folder = coravox::UnifiedModelLoading::modelFolder(temp.path() / "models");
    const auto precision = coravox::UnifiedEncoderPrecision::int8;

    coravox::unifiedtest::ScriptedEncoderOptions encoderOptions;
    encoderOptions.hidden = kHidden;
    coravox::unifiedtest::ScriptedJointOptions jointOptions;
    jointOptions.hidden = kHidden;
    const coravox::unifiedtest::ScriptedUnifiedEncoder encoder(encoderOptions);
    const coravox::unifiedtest::ScriptedUnifiedDecoder decoder;
    const coravox::unifiedtest::ScriptedUnifiedJoint joint(
        coravox::unifiedtest::ScriptedUnifiedJoint::emitting({}, kBlank), jointOptions);
    const auto frames = encoderOptions.frames;
    const std::pair<std::string, std::shared_ptr<testsupport::SyntheticModel>> models[] = {
        {coravox::ModelNames::ParakeetUnified::offlineEncoderFile(precision),
         freeCopyOf(*encoder.model(), [frames](const std::string& name, MultiArray& array) {
             // The reported length is the full frame count of the scripted encoder, so no frame is
             // cut off as padding.
             if (name == "encoder_length") array.setValue(std::size_t{0}, static_cast<double>(frames));
         })},
        {std::string(coravox::ModelNames::ParakeetUnified::decoderFile), freeCopyOf(*decoder.model())},
        {std::string(coravox::ModelNames::ParakeetUnified::jointDecisionFile),
         freeCopyOf(*joint.model(), [](const std::string& name, MultiArray& array) {
             // Blank for each decision, so greedy decoding emits no token. The id has to equal the
             // blank id in the config below, or each frame would count as a token.
             if (name == "token_id") array.setValue(std::size_t{0}, static_cast<double>(kBlank));
             if (name == "token_prob") array.setValue(std::size_t{0}, 0.9);
         })},
    };
    for (const auto& [name, model] : models) {
        // The init-capture copies the shared pointer into the factory, which therefore still owns
        // its model once the loop and the array are gone. The key is the same path that the bundle
        // is written to on the next line.
        registry.add(folder / name, [model = model](const platform::ml::ModelConfiguration&) { return model; });
        testsupport::SyntheticModelRegistry::writeBundle(folder, name);
    }
    // In a raw string the escape reaches the file as written, and the JSON parser turns it into
    // the word-boundary character.
    testsupport::writeFile(folder / "vocab.json", R"({"0": "\u2581hello"})");

    const coravox::UnifiedConfig config{70, 13, 13, 16000, 1280, 128, 2, 640, kBlank, 10};
    coravox::UnifiedAsrManager manager(std::nullopt, config, precision);
    manager.loadModels(folder);

    std::vector<float> audio(static_cast<std::size_t>(kHourSamples));
    // The wrap keeps the float argument precise: indices run to 57.6 million, while a float holds
    // whole numbers exactly only up to 16,777,216. The seam is almost smooth, as 0.05 × 125,664 =
    // 6,283.2 is very nearly 1,000 full turns of the sine.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.2f * std::sin(0.05f * static_cast<float>(i % 125664));
    for (auto _ : state) benchmark::DoNotOptimize(manager.transcribe(audio));
    // A rate counter is divided by the measured time: one iteration that takes 2 s gives 3,600 / 2
    // = 1,800.
    state.counters["realTimeFactor"] =
        benchmark::Counter(3600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The machine is shared: the fastest repetition is the figure least disturbed by other work.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// One iteration is already an hour of audio, so the repeats come from five separate runs, each
// with its own setup.
BENCHMARK(BM_UnifiedOfflineHour)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);

}  // namespace
