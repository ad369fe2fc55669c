#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"

namespace {

using coravox::CtcKeywordSpotter;
using coravox::CustomVocabularyContext;
using coravox::CustomVocabularyTerm;
using coravox::LogProbFrames;

constexpr std::size_t kFrames = 1875;     // 150 s at 80 ms a frame
constexpr std::int64_t kBlank = 1024;     // the last of 1025 columns
constexpr std::size_t kTerms = 100;

struct Fixture {
    LogProbFrames frames;
    CustomVocabularyContext vocabulary;
};

// A hundred terms of 2 to 7 tokens, a fifth of them spoken somewhere in frames that a CTC head
// would give: the blank likely, a spoken token likely for one or two frames, the rest noise.
const Fixture& fixture() {
    static const Fixture made = [] {
        std::mt19937 random(1875);
        std::uniform_int_distribution<std::int64_t> token(0, kBlank - 1);
        std::uniform_int_distribution<std::size_t> length(2, 7);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        Fixture out;
        for (std::size_t i = 0; i < kTerms; ++i) {
            std::vector<std::int64_t> ids(length(random));
            for (auto& id : ids) id = token(random);
            out.vocabulary.terms.push_back(CustomVocabularyTerm("Term " + std::to_string(i), std::nullopt, std::nullopt,
                                                                std::nullopt, std::move(ids)));
        }
        LogProbFrames logits(kFrames, std::vector<float>(static_cast<std::size_t>(kBlank) + 1));
        for (auto& row : logits) {
            for (auto& value : row) value = noise(random);
            row[kBlank] = 20.0f;
        }
        std::uniform_int_distribution<std::size_t> place(0, kFrames - 20);
        for (std::size_t i = 0; i < kTerms; i += 5) {
            std::size_t frame = place(random);
            for (const std::int64_t id : *out.vocabulary.terms[i].ctcTokenIds) {
                logits[frame][static_cast<std::size_t>(id)] = 22.0f;
                frame += 2;
            }
        }
        out.frames = CtcKeywordSpotter::applyLogSoftmax(logits, kBlank, 1.0f, 0.0f);
        return out;
    }();
    return made;
}

// The spotter rescue's call: frames it holds, copied into the result for the rescorer.
void BM_SpotHundredTermsIn1875Frames(benchmark::State& state) {
    const Fixture& data = fixture();
    const CtcKeywordSpotter spotter(coravox::CtcModels{}, kBlank);
    std::size_t detections = 0;
    for (auto _ : state) {
        auto result = spotter.spotKeywordsFromLogProbs(data.frames, 0.08, data.vocabulary);
        detections = result.detections.size();
        benchmark::DoNotOptimize(result.detections.data());
        benchmark::ClobberMemory();
    }
    state.counters["detections"] = static_cast<double>(detections);
}
BENCHMARK(BM_SpotHundredTermsIn1875Frames)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// What of that is the copy of the frames alone.
void BM_CopyOf1875Frames(benchmark::State& state) {
    const Fixture& data = fixture();
    for (auto _ : state) {
        LogProbFrames copy = data.frames;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyOf1875Frames)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
