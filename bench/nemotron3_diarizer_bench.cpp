/*
 * Times the streaming diarizer over a complete hour of synthetic audio, with a model that returns
 * patterned outputs instead of computing them, so that the work around the network dominates. Both
 * benchmarks go through runHour and differ only in the configuration: one graph with short chunks,
 * or a split graph that also needs a projection matrix. The audio is made once and shared; model
 * and diarizer are built anew for each run.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/free_models.h"
#include "engine/diarization-streaming/nemotron3_diarizer.h"
#include "engine/diarization-streaming/testing/nemotron3_probe_models.h"

namespace {

constexpr double kHourSeconds = 3600.0;

// An hour of speech-like noise with pauses: two seconds of sound, one of near silence.
const std::vector<float>& hourOfAudio() {
    static const std::vector<float> audio = [] {
        // 3600 s at 16 kHz is 57.6 million samples. The fixed seed below makes the signal the same
        // in every run.
        std::vector<float> out(static_cast<std::size_t>(kHourSeconds * 16000));
        std::mt19937 generator(7);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // i / 16000 is the second: seconds 0 and 1 are loud, second 2 is quiet, second 3 is
            // loud again. Pauses scale the noise from a deviation of 0.1 down to 0.001.
            const bool pause = (i / 16000) % 3 == 2;
            out[i] = noise(generator) * (pause ? 0.01f : 1.0f);
        }
        return out;
    }();
    return audio;
}

// Predictions that move between four speakers every ten rows, so the speaker cache really
// compresses; the embeddings are a fixed ramp.
void fillActivity(const std::string& name, platform::ml::MultiArray& array) {
    const auto& shape = array.shape();
    if (name == "chunk_pre_encode_embs") {
        for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, static_cast<double>(i % 97) / 97.0);
        return;
    }
    const std::int64_t rows = shape[1], slots = shape[2];
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t s = 0; s < slots; ++s)
            array.setValue({0, r, s}, (r / 10) % 4 == s ? 0.8 : 0.05);
}

void runHour(benchmark::State& state, const coravox::Nemotron3Config& config) {
    auto record = std::make_shared<coravox::testing::Nemotron3ProbeRecord>();
    // Supplies only the input and output shapes; the copy made from it fills its outputs with
    // fillActivity.
    const auto shapeOnly = coravox::testing::makeNemotron3ProbeModel(config, record);
    auto model = benchsupport::freeCopyOf(*shapeOnly, fillActivity);
    std::optional<std::vector<float>> projection;
    // Only the split graph gets a 1024 by 512 matrix; otherwise the optional stays empty.
    if (config.splitGraph) {
        projection.emplace(1024 * 512);
        for (std::size_t i = 0; i < projection->size(); ++i) (*projection)[i] = static_cast<float>(i % 13) * 1e-3f;
    }
    coravox::Nemotron3Models models(config, model, std::vector<float>(coravox::Nemotron3Config::preEncoderDims, 0.1f),
                                    projection, 0.0);
    coravox::Nemotron3Diarizer diarizer(config, std::move(models));
    // Fetched before the loop, so generating the noise is not timed.
    const auto& audio = hourOfAudio();
    for (auto _ : state) {
        auto result = diarizer.processComplete(audio);
        benchmark::DoNotOptimize(result.probabilities.data());
        benchmark::ClobberMemory();
    }
    // Describes the last processComplete call only, so it is read after the loop.
    const auto& profile = diarizer.lastProfile();
    // Seconds of audio per second of run time: an hour handled in 4 s shows as 900.
    state.counters["realTimeFactor"] =
        benchmark::Counter(kHourSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["chunks"] = static_cast<double>(profile.chunkCount);
    state.counters["melSeconds"] = profile.melSeconds;
    state.counters["inputPrepSeconds"] = profile.inputPrepSeconds;
    state.counters["predictSeconds"] = profile.predictSeconds;
    state.counters["readbackSeconds"] = profile.readbackSeconds;
    state.counters["stateUpdateSeconds"] = profile.stateUpdateSeconds;
    state.counters["sliceSeconds"] = profile.chunkSliceSeconds;
}

// The default low-latency deployment: 0.72 s chunks through the monolithic graph.
void BM_Nemotron3ProcessCompleteHourFast(benchmark::State& state) { runHour(state, coravox::Nemotron3Config::fast()); }
// One iteration already covers an hour of audio; the three repetitions show the spread.
BENCHMARK(BM_Nemotron3ProcessCompleteHourFast)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The split graph with 2.56 s chunks: the pre-encode projection runs in our code.
void BM_Nemotron3ProcessCompleteHourSplit(benchmark::State& state) {
    runHour(state, *coravox::Nemotron3Config::preset("fast32-split"));
}
BENCHMARK(BM_Nemotron3ProcessCompleteHourSplit)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
