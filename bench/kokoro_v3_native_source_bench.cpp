// The V3 excitation over the longest utterance the source takes: 4000 F0 frames, 1,200,000
// samples (goal: harmonicSource under 20 ms on one core), and the spectrum of that waveform.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/tts-kokoro/testing/toy_kokoro_v3_models.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_native_source.h"

namespace {

using coravox::KokoroAneV3NativeSource;

// Parameters shaped like the real ones: small weights, a windowed 20-point DFT basis.
KokoroAneV3NativeSource makeSource() {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("native-source-bench-" + std::to_string(getpid()) + ".json");
    coravox::kokorov3test::writeToyNativeSource(file);
    KokoroAneV3NativeSource source(file);
    std::filesystem::remove(file);
    return source;
}

// A speaking voice gliding between 90 and 260 Hz; every `unvoicedEvery`-th stretch of 20 frames
// unvoiced (0 for none).
std::vector<float> speechCurve(int unvoicedEvery) {
    std::vector<float> f0(4000);
    for (std::size_t i = 0; i < f0.size(); ++i) {
        f0[i] = static_cast<float>(175 + 85 * std::sin(i * 0.013) * std::cos(i * 0.0021));
        if (unvoicedEvery > 0 && (i / 20) % unvoicedEvery == 0) f0[i] = 0;
    }
    return f0;
}

void BM_HarmonicSourceVoiced(benchmark::State& state) {
    const KokoroAneV3NativeSource source = makeSource();
    const std::vector<float> f0 = speechCurve(0);
    for (auto _ : state) benchmark::DoNotOptimize(source.harmonicSource(f0));
    state.SetItemsProcessed(state.iterations() * 1200000);
}
BENCHMARK(BM_HarmonicSourceVoiced)->Unit(benchmark::kMillisecond);

void BM_HarmonicSourceWithPauses(benchmark::State& state) {
    const KokoroAneV3NativeSource source = makeSource();
    const std::vector<float> f0 = speechCurve(3);
    for (auto _ : state) benchmark::DoNotOptimize(source.harmonicSource(f0));
    state.SetItemsProcessed(state.iterations() * 1200000);
}
BENCHMARK(BM_HarmonicSourceWithPauses)->Unit(benchmark::kMillisecond);

void BM_SourceSpectrum(benchmark::State& state) {
    const KokoroAneV3NativeSource source = makeSource();
    const std::vector<float> waveform = source.harmonicSource(speechCurve(0));
    for (auto _ : state) benchmark::DoNotOptimize(source.sourceSpectrum(waveform));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(waveform.size()));
}
BENCHMARK(BM_SourceSpectrum)->Unit(benchmark::kMillisecond);

}  // namespace
