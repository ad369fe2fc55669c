/*
 * Measures how fast the diarizer gets through one synthetic hour of audio: streamed in small
 * pieces, streamed with a network that answers zeros, and handed over whole. All three runs share
 * one audio vector, built on first use. A pass-through model stands between the diarizer and the
 * toy network and adds the toy's time to a sum shared with the benchmark. The report takes that
 * sum off the wall time, which leaves the diarizer's own speed.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"
#include "platform/ml/feature_provider.h"
#include "tests/support/synthetic_model.h"

namespace {

// The seconds of audio in one iteration; the real-time factors are this length over the time spent
// on it.
constexpr double kHourSeconds = 3600.0;
constexpr std::int64_t kRate = 16000;

// An hour of four voices taking turns of 1 to 4 s, with a pause of silence now and then, so
// the speaker cache fills, overflows and compresses as in a meeting.
const std::vector<float>& hourOfTurns() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The benchmarks make that call before their timed loop, which keeps the building out of the
    // figures.
    static const std::vector<float> audio = [] {
        std::vector<std::vector<float>> voices;
        // Each voice is requested at 4 s, the longest turn drawn below. A turn is copied from the
        // start of its voice without a bounds check, so a shorter voice would be read past its
        // end.
        for (std::int64_t slot = 0; slot < 4; ++slot) voices.push_back(coravox::sortformertest::voice(slot, 4 * kRate));
        const std::vector<float> pause = coravox::sortformertest::silence(kRate);
        const std::size_t total = static_cast<std::size_t>(kHourSeconds) * kRate;
        std::vector<float> out;
        // The loop may start its last turn one sample short of the total and add 4 s, so this
        // reserve covers the largest overshoot without a reallocation.
        out.reserve(total + 4 * kRate);
        // A fixed seed gives the same order of turns in every run, so that results can be
        // compared.
        std::uint32_t seed = 12345;
        while (out.size() < total) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The draws
            // below shift the low bits away because those repeat after short periods in such a
            // generator.
            seed = seed * 1664525u + 1013904223u;
            // Values 0 to 3 pick a voice and 4 a second of silence, so about one draw in five is a
            // pause.
            const std::size_t slot = (seed >> 8) % 5;
            if (slot == 4) {
                out.insert(out.end(), pause.begin(), pause.end());
                continue;
            }
            // The remainder is 0 to 3, so a turn is 1 to 4 whole seconds: a remainder of 2 gives 3
            // * 16000 = 48,000 samples.
            const std::size_t length = static_cast<std::size_t>(kRate) * (1 + (seed >> 16) % 4);
            out.insert(out.end(), voices[slot].begin(), voices[slot].begin() + static_cast<std::ptrdiff_t>(length));
        }
        // Cuts the overshoot of the last turn, which leaves exactly 3600 * 16000 = 57,600,000
        // samples.
        out.resize(total);
        return out;
    }();
    return audio;
}

// The toy behind a pass-through that clocks the toy's own predictions, so its share of the
// run can be told apart from the diarizer's.
struct ClockedToy {
    std::shared_ptr<testsupport::SyntheticModel> model;
    // Shared with the lambda inside the model, so the sum stays reachable from here and valid for
    // as long as either side lives. It grows over all predictions and is not set back between
    // iterations.
    std::shared_ptr<double> toySeconds = std::make_shared<double>(0.0);
};

ClockedToy clockedToy(const coravox::SortformerConfig& config, const coravox::sortformertest::ToySortformerOptions& options) {
    ClockedToy clocked;
    std::shared_ptr<testsupport::SyntheticModel> toy = coravox::sortformertest::makeToySortformerModel(config, options);
    // The pass-through carries the toy's own description, so the diarizer sees the same inputs and
    // outputs as with the toy itself. The lambda holds the toy by shared pointer and keeps it
    // alive after this function returns.
    clocked.model = std::make_shared<testsupport::SyntheticModel>(
        toy->modelDescription(), [toy, seconds = clocked.toySeconds](const platform::ml::FeatureProvider& input,
                                                                     platform::ml::ModelState*,
                                                                     platform::ml::PredictionContext& output) {
            const auto start = std::chrono::steady_clock::now();
            const std::shared_ptr<platform::ml::FeatureProvider> answer = toy->prediction(input);
            // The hand-over below is the pass-through's, counted as the diarizer's.
            *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Goes by the names in the answer, so that every output the toy gives is passed on
            // without a list to maintain here.
            for (const std::string& name : answer->featureNames()) output.setOutput(name, *answer->featureValue(name));
        });
    return clocked;
}

std::unique_ptr<coravox::SortformerDiarizer> benchDiarizer(const ClockedToy& toy,
                                                           const coravox::SortformerConfig& config) {
    // The timeline takes its speaker count and frame duration from the same config as the models;
    // the two have to agree.
    auto diarizer = std::make_unique<coravox::SortformerDiarizer>(
        config, coravox::DiarizerTimelineConfig::defaults(config.numSpeakers, config.frameDurationSeconds()));
    diarizer->initialize(coravox::SortformerModels(config, toy.model, 0.0));
    return diarizer;
}

// Expects wallSeconds summed over all iterations, like the toy's seconds, and is called after the
// loop, when the iteration count is final.
void reportHour(benchmark::State& state, const ClockedToy& toy, double wallSeconds, std::int64_t frames) {
    const double runs = static_cast<double>(state.iterations());
    // A rate counter is divided by the measured time: one iteration of 36 s shows 3600 / 36 = 100.
    state.counters["realTimeFactor"] = benchmark::Counter(kHourSeconds * runs, benchmark::Counter::kIsRate);
    state.counters["toySeconds"] = *toy.toySeconds / runs;
    state.counters["toyShare"] = wallSeconds > 0 ? *toy.toySeconds / wallSeconds : 0.0;
    // The same factor with the toy's time taken off: of 36 s with 6 s in the toy, 30 s are left,
    // which gives 3600 / 30 = 120.
    state.counters["ourRealTimeFactor"] = kHourSeconds * runs / (wallSeconds - *toy.toySeconds);
    state.counters["frames"] = static_cast<double>(frames);
}

// Streams the hour in pieces of 0.5 to 1 s, processing after each, then finalizes.
void streamHour(benchmark::State& state, bool freeToy) {
    const coravox::SortformerConfig config = coravox::SortformerConfig::default_();
    coravox::sortformertest::ToySortformerOptions options;
    options.free = freeToy;
    const ClockedToy toy = clockedToy(config, options);
    auto diarizer = benchDiarizer(toy, config);
    const std::vector<float>& audio = hourOfTurns();
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Without the reset a further iteration would carry on from the hour before it. It lies
        // inside the timed part, as does the finalizing below.
        diarizer->reset();
        // Seeded anew in each iteration, so that all iterations cut the hour into the same pieces.
        std::uint32_t seed = 99;
        for (std::size_t at = 0; at < audio.size();) {
            seed = seed * 1664525u + 1013904223u;
            // The remainder runs from 0 to 8000, so a piece has 8000 to 16,000 samples, both ends
            // included. The minimum shortens the last piece to what is left and keeps the span
            // inside the audio.
            const std::size_t piece = std::min<std::size_t>(8000 + (seed >> 8) % 8001, audio.size() - at);
            auto update = diarizer->process(std::span<const float>(audio.data() + at, piece), std::nullopt);
            benchmark::DoNotOptimize(update);
            at += piece;
        }
        auto last = diarizer->finalizeSession();
        benchmark::DoNotOptimize(last);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    reportHour(state, toy, wallSeconds, diarizer->numFramesProcessed());
}

// The toy's predictions follow its input, so the cache update sees real speakers.
void BM_SortformerStreamHour(benchmark::State& state) { streamHour(state, false); }
// One iteration is a whole hour of audio, so the count is fixed rather than left to the library.
// Real time makes the rate counter use the wall clock, the same basis as the seconds summed by
// hand.
BENCHMARK(BM_SortformerStreamHour)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The toy in its free mode (zeros of the right lengths): every frame is silence to the updater.
void BM_SortformerStreamHourFreeToy(benchmark::State& state) { streamHour(state, true); }
BENCHMARK(BM_SortformerStreamHourFreeToy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same hour as one whole recording.
void BM_SortformerProcessCompleteHour(benchmark::State& state) {
    const coravox::SortformerConfig config = coravox::SortformerConfig::default_();
    const ClockedToy toy = clockedToy(config, {});
    auto diarizer = benchDiarizer(toy, config);
    // The same samples as in the streaming runs, so the factors can be set side by side.
    const std::vector<float>& audio = hourOfTurns();
    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto timeline = diarizer->processComplete(audio, std::nullopt, false, true, nullptr);
        benchmark::DoNotOptimize(timeline);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    reportHour(state, toy, wallSeconds, diarizer->numFramesProcessed());
}
BENCHMARK(BM_SortformerProcessCompleteHour)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
