/*
 * Times the mel extraction for ten seconds of synthetic reference audio. The audio and the
 * extractor are made before the loop, so the figure covers the computation alone.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_signal.h"

namespace {

namespace C = coravox::StyleTTS2Constants;

// Ten seconds of voice-like reference audio at 24 kHz: a few harmonics under
// noise.
const std::vector<float>& tenSecondsOfReference() {
    static const std::vector<float> audio = [] {
        std::vector<float> out(static_cast<std::size_t>(10 * C::sampleRate));
        // The fixed seed gives the same noise in every run.
        std::mt19937 generator(5);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Time comes from the index, not from a running sum, so rounding errors do not build
            // up over the ten seconds.
            const double t = static_cast<double>(i) / static_cast<double>(C::sampleRate);
            const double twoPi = 2.0 * std::numbers::pi;
            // The three sines add up to at most 0.5, and with noise of deviation 0.05 the samples
            // stay well inside -1 to 1.
            out[i] = static_cast<float>(0.3 * std::sin(twoPi * 160 * t) + 0.15 * std::sin(twoPi * 640 * t) +
                                        0.05 * std::sin(twoPi * 2900 * t)) +
                     noise(generator);
        }
        return out;
    }();
    return audio;
}

// The manager's extractor; goal: under 10 ms for the 801 frames.
void BM_StyleTTS2ReferenceMelOfTenSeconds(benchmark::State& state) {
    const coravox::StyleTTS2MelExtractor extractor(C::melNFFT, C::melWinLength, C::melHopLength, C::melNMels,
                                                   C::melFilterSampleRate, C::melLogMean, C::melLogStd,
                                                   C::melLogEpsilon);
    const auto& audio = tenSecondsOfReference();
    for (auto _ : state) {
        auto result = extractor.compute(audio);
        benchmark::DoNotOptimize(result.mel.data());
        // Makes the compiler treat the mel values as read, so that it cannot drop the writes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StyleTTS2ReferenceMelOfTenSeconds)->Unit(benchmark::kMillisecond);

}  // namespace
