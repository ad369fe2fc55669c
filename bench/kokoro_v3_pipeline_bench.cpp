// One V3 run at T = 200 frames on the fast path (Albert bucket 64, decoder bucket 200) with free
// models, so what is timed is our own code: tensor building, copies, resizing and the native
// source (goal: under 30 ms). The native source's share is reported as "native_ms".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/tts-kokoro/testing/toy_kokoro_v3_models.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace {

using coravox::KokoroAneV3Pipeline;
using coravox::kokorov3test::ToyKokoroV3Install;
using coravox::kokorov3test::ToyKokoroV3Layout;

void BM_V3RunFastPath200Frames(benchmark::State& state) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    ToyKokoroV3Layout layout;
    layout.free = true;
    ToyKokoroV3Install install(temp.path(), registry, layout);
    // 64 tokens: 8 of 4 frames and 56 of 3, 200 frames in all.
    std::vector<float> durations(64, 3.0f);
    for (int i = 0; i < 8; ++i) durations[i * 8] = 4.0f;
    install.script().durations = durations;
    KokoroAneV3Pipeline pipeline(install.baseDirectory(), install.fastDirectory(), install.decoderDirectory());

    std::vector<std::int32_t> ids(64);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int32_t>(1 + (i * 13) % 177);
    std::vector<float> style(256);
    for (std::size_t i = 0; i < style.size(); ++i) style[i] = 0.01f * static_cast<float>(i % 50) - 0.25f;

    double native = 0;
    for (auto _ : state) {
        KokoroAneV3Pipeline::Output output = pipeline.synthesize(ids, style, 1.0f);
        if (output.acousticFrames != 200 || !output.usedFastVocoder || !output.timings.contains("Decoder_200")) {
            state.SkipWithError("the run did not take the 200-frame fast path");
            break;
        }
        native += output.timings.at("NativeSource");
        benchmark::DoNotOptimize(output.samples.data());
    }
    state.counters["native_ms"] = benchmark::Counter(native, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_V3RunFastPath200Frames)->Unit(benchmark::kMillisecond);

}  // namespace
