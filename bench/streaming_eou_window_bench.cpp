/*
 * Measures the time one window takes in the streaming manager at three chunk sizes, with networks
 * that cost next to nothing. The setup writes a model folder to a temporary directory and
 * registers a free model for each bundle; only then can the manager load them. The buffer is
 * filled to one shift short of a chunk before timing starts, so each iteration adds one shift and
 * processes one window.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/free_models.h"
#include "engine/foundation/system/environment.h"
#include "engine/streaming/eou/streaming_chunk_size.h"
#include "platform/ml/model.h"
#include "engine/streaming/eou/streaming_eou_asr_manager.h"
#include "engine/streaming/eou/testing/eou_scripted_models.h"
#include "platform/audio/testing/test_audio.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace {

using benchsupport::freeCopyOf;
using coravox::StreamingChunkSize;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// One window per iteration: a shift of new audio appended and the due window processed.
void eouWindow(benchmark::State& state, StreamingChunkSize size) {
    // Declared before the manager, so that the directory and the registry outlive it: locals are
    // destroyed in reverse order.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    // The scripted networks give the shapes; their free copies answer the blank on every frame.
    auto folder = coravox::eoutest::makeModelFolder(temp.path() / "eou", coravox::melFrames(size),
                                                    coravox::preCacheSize(size), coravox::validOutputLen(size),
                                                    coravox::eoutest::byFrameAndLabel({}));
    constexpr std::int32_t kBlank = 1026;
    // The names have to match the bundles written below, since a model is registered under its
    // path in the folder.
    const std::pair<const char*, std::shared_ptr<testsupport::SyntheticModel>> models[] = {
        {"streaming_encoder.mlmodelc", freeCopyOf(*folder.encoder->model())},
        {"decoder.mlmodelc", freeCopyOf(*folder.decoder->model())},
        {"joint_decision.mlmodelc", freeCopyOf(*folder.joint->model(), [](const std::string& name, MultiArray& array) {
             // Only the token id is set to the blank here; the callback leaves the joint's other
             // outputs as they are.
             if (name == "token_id") array.setValue(std::size_t{0}, kBlank);
         })},
    };
    for (const auto& [name, model] : models) {
        // The init capture copies the shared pointer, so the factory owns its model beyond this
        // loop. It ignores the configuration and returns the same instance on every load.
        registry.add(folder.folder / name, [model = model](const platform::ml::ModelConfiguration&) { return model; });
    }
    for (const char* name : {"streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc"}) {
        testsupport::SyntheticModelRegistry::writeBundle(folder.folder, name);
    }
    testsupport::writeFile(folder.folder / "vocab.json", coravox::eoutest::vocabularyJson({{5, "\u2581hello"}}));

    coravox::StreamingEouAsrManager manager({}, size, 1280, false, coravox::fixedEnvironment({}));
    manager.loadModels(folder.folder);
    const auto shift = static_cast<std::size_t>(coravox::shiftSamples(size));
    const auto chunk = static_cast<std::size_t>(coravox::chunkSamples(size));
    // Leaves the buffer at chunk - shift samples. The first append in the loop brings it to (chunk
    // - shift) + shift = chunk, a full window, so the first iteration already has work to do.
    manager.appendAudio(coravox::eoutest::monoBuffer(platform::testaudio::noise(chunk - shift, 0.3f, 1)));
    // Made once, outside the loop, so that generating noise is not timed; every iteration appends
    // these same samples.
    const auto buffer = coravox::eoutest::monoBuffer(platform::testaudio::noise(shift, 0.3f, 2));
    for (auto _ : state) {
        manager.appendAudio(buffer);
        manager.processBufferedAudio();
    }
    // A rate, inverted, is seconds per window: 2000 windows in 1 s show as 0.0005.
    state.counters["perWindow"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EouWindow160ms(benchmark::State& state) { eouWindow(state, StreamingChunkSize::ms160); }
void BM_EouWindow320ms(benchmark::State& state) { eouWindow(state, StreamingChunkSize::ms320); }
void BM_EouWindow1280ms(benchmark::State& state) { eouWindow(state, StreamingChunkSize::ms1280); }

// The machine is shared: the fastest repetition is the figure least disturbed by other work.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Each repetition calls the function again with its own folder, models and manager. Only the
// aggregates are printed, with the minimum added to the library's own statistics.
BENCHMARK(BM_EouWindow160ms)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_EouWindow320ms)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_EouWindow1280ms)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest);

}  // namespace
