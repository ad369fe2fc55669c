/*
 * Times mel extraction over ten seconds of synthetic audio. The signal is built on first use, kept
 * in a static and handed out by reference, so generating it stays outside the timed loop. Each
 * iteration constructs its own extractor before calling extract, so set-up cost is part of the
 * result.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_mel_extractor.h"

namespace {

// Ten seconds of voice-like prompt audio at 24 kHz: a few harmonics under noise.
const std::vector<float>& luxTtsTenSecondsOfPrompt() {
    static const std::vector<float> audio = [] {
        const auto rate = static_cast<std::size_t>(coravox::LuxTtsConstants::melSampleRate);
        std::vector<float> out(10 * rate);
        // The fixed seed repeats the same noise from run to run, which keeps timings comparable.
        std::mt19937 generator(9);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(rate);
            const double twoPi = 2.0 * std::numbers::pi;
            // The tone amplitudes add up to at most 0.5, so with noise of deviation 0.05 samples
            // stay well inside ±1.
            out[i] = static_cast<float>(0.3 * std::sin(twoPi * 140 * t) + 0.15 * std::sin(twoPi * 560 * t) +
                                        0.05 * std::sin(twoPi * 3300 * t)) +
                     noise(generator);
        }
        return out;
    }();
    return audio;
}

// The synthesizer makes one extractor per prompt; goal: under 10 ms for the 938 frames.
void BM_LuxTtsMelOfTenSeconds(benchmark::State& state) {
    const auto& audio = luxTtsTenSecondsOfPrompt();
    for (auto _ : state) {
        coravox::LuxTtsMelExtractor extractor;
        auto rows = extractor.extract(audio);
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LuxTtsMelOfTenSeconds)->Unit(benchmark::kMillisecond);

}  // namespace
