// MandarinNumberNormalizer::normalize over one long digit run and over prose with numbers. A
// pattern that opens on a digit run is tried only where a run starts, so the time grows with the
// length of the run, not with its square. Goal: 10,000 digits in at most 100 ms, 40,000 in at
// most 400 ms.
#include <string>

#include <benchmark/benchmark.h>

#include "engine/tts-frontend/mandarin_number_normalizer.h"

namespace {

void BM_MandarinNormalizeDigitRun(benchmark::State& state) {
    std::string text = "共有";
    for (std::int64_t i = 0; i < state.range(0); ++i) text += static_cast<char>('0' + (i * 7 + 3) % 10);
    text += "。";
    for (auto _ : state) {
        std::string result = coravox::MandarinNumberNormalizer::normalize(text);
        benchmark::DoNotOptimize(result);
    }
    state.counters["digits"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MandarinNormalizeDigitRun)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

// 10 KB of sentences with dates, times, money, percentages and plain numbers.
void BM_MandarinNormalizeProse(benchmark::State& state) {
    const std::string sentence =
        "2024年3月5日下午1:30，我们在会议室讨论了1.5公里的路线，预算是¥12.50，增长了3.5%，共有105人参加。";
    std::string text;
    while (text.size() < 10'000) text += sentence;
    for (auto _ : state) {
        std::string result = coravox::MandarinNumberNormalizer::normalize(text);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MandarinNormalizeProse)->Unit(benchmark::kMillisecond);

}  // namespace
