/*
 * Times the mel front end on a synthetic signal as long as the model's sample limit. The signal is
 * built once, on first use, and every run reads that same copy. Each iteration computes the mel
 * and then fits it to 3500 frames, so both steps count in the measured time.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/asr-extra/cohere/cohere_asr_config.h"
#include "engine/asr-extra/cohere/cohere_mel_spectrogram.h"

namespace {

constexpr double seconds = coravox::CohereAsrConfig::maxAudioSeconds;

// One encoder window of speech-like audio: a few harmonics under noise.
const std::vector<float>& windowOfAudio() {
    static const std::vector<float> audio = [] {
        std::vector<float> out(static_cast<std::size_t>(coravox::CohereAsrConfig::maxSamples));
        // The fixed seed repeats the same noise in every run of one build, which keeps timings
        // comparable.
        std::mt19937 generator(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / coravox::CohereAsrConfig::sampleRate;
            out[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 180 * t) +
                                        0.15 * std::sin(2 * std::numbers::pi * 720 * t) +
                                        0.05 * std::sin(2 * std::numbers::pi * 2400 * t)) +
                     noise(generator);
        }
        return out;
    }();
    return audio;
}

// The model's front end: 400-sample window, 512-point transform, 128 bands, power spectrum.
void BM_CohereFeaturesOf35Seconds(benchmark::State& state) {
    namespace bands = coravox::CohereAsrConfig::MelSpec;
    // Built before the loop, so the cost of setting it up is not timed.
    const coravox::CohereMelSpectrogram mel(coravox::CohereMelSpectrogram::Config(
        coravox::CohereAsrConfig::sampleRate, 400, bands::hopLength, bands::nMels, bands::fMin, bands::fMax,
        bands::preemphasis, 2.0f, std::ldexp(1.0f, -24), 1e-5f));
    const auto& audio = windowOfAudio();
    for (auto _ : state) {
        auto out = mel.compute(audio);
        // The mel is handed over as an rvalue because out is made anew in each iteration;
        // validFrames is a separate member and can still be read.
        auto fitted = coravox::CohereMelSpectrogram::padOrTruncate(std::move(out.mel), out.validFrames, 3500);
        benchmark::DoNotOptimize(fitted.first.data());
        benchmark::ClobberMemory();
    }
    // kIsRate divides the value by the elapsed time: with 35 s windows, 100 iterations in 2 s read
    // as 1750.
    state.counters["realTimeFactor"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CohereFeaturesOf35Seconds)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
