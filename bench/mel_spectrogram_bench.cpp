/*
 * Measures computeFlatTransposed on a minute of generated audio and reports speed relative to real
 * time beside the time per run. The audio is built once from a fixed seed and the spectrogram
 * object is made before the loop, so neither is timed and one object serves every iteration.
 */
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/diarization-streaming/sortformer_config.h"

namespace {

// Sets both the length of the audio and the scale of realTimeFactor, so the two stay in step.
constexpr double seconds = 60.0;
constexpr int sampleRate = 16000;

// A minute of speech-like audio: a few harmonics under noise.
const std::vector<float>& minuteOfAudio() {
    static const std::vector<float> audio = [] {
        std::vector<float> out(static_cast<std::size_t>(seconds * sampleRate));
        std::mt19937 generator(11);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            out[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 180 * t) + 0.15 * std::sin(2 * M_PI * 720 * t) +
                                        0.05 * std::sin(2 * M_PI * 2400 * t)) +
                     noise(generator);
        }
        return out;
    }();
    return audio;
}

// The streaming recognisers' configuration: 128 bands, 512-point DFT, 10 ms hop.
void BM_MelSpectrogramOfOneMinute(benchmark::State& state) {
    auto mel = coravox::defaults::makeMelSpectrogram();
    const auto& audio = minuteOfAudio();
    for (auto _ : state) {
        auto result = mel.computeFlatTransposed(audio, 0.0f);
        benchmark::DoNotOptimize(result.mel.data());
        benchmark::ClobberMemory();
    }
    // kIsRate divides the total audio seconds by the elapsed time: at 20 ms per iteration, 60 /
    // 0.02 gives a factor of 3000.
    state.counters["realTimeFactor"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(mel.frameCount(static_cast<std::int64_t>(audio.size()),
                                                                  coravox::AudioMelSpectrogram::PaddingMode::center));
}
// Ten repetitions are summarised as aggregates such as mean and deviation; single runs are not
// listed.
BENCHMARK(BM_MelSpectrogramOfOneMinute)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
