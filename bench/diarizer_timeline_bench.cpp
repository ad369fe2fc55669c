// One hour of four-speaker predictions at 0.08 s frames (45,000 frames) fed to a diarizer timeline
// in one-second model steps: 12 and 13 finalized frames in turn plus 6 tentative look-ahead frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/diarization/timeline/diarizer_timeline.h"

namespace {

constexpr std::int64_t kSlots = 4;
constexpr std::int64_t kHourFrames = 45000;
constexpr std::int64_t kLookAhead = 6;

struct Step {
    std::vector<float> finalized;
    std::vector<float> tentative;
};

// A conversation: one main speaker at a time for turns of 2 to 15 s with pauses of 0.2 to 1 s,
// short back-channels of another speaker now and then, and probabilities that ramp over a few
// frames and carry model noise.
std::vector<float> conversation(std::int64_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> turnFrames(25, 190);
    std::uniform_int_distribution<int> pauseFrames(3, 12);
    std::uniform_int_distribution<int> slot(0, kSlots - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 0.06f);

    std::vector<float> target(static_cast<std::size_t>(frames * kSlots), 0.0f);
    std::int64_t f = 0;
    int speaker = 0;
    while (f < frames) {
        const std::int64_t turnEnd = std::min<std::int64_t>(frames, f + turnFrames(rng));
        for (std::int64_t i = f; i < turnEnd; ++i) target[static_cast<std::size_t>(i * kSlots + speaker)] = 1.0f;
        if (unit(rng) < 0.35f && turnEnd - f > 40) {  // a back-channel inside the turn
            const int other = (speaker + 1 + slot(rng) % (kSlots - 1)) % kSlots;
            const std::int64_t at = f + 10 + static_cast<std::int64_t>(unit(rng) * static_cast<float>(turnEnd - f - 30));
            for (std::int64_t i = at; i < std::min(turnEnd, at + 6); ++i)
                target[static_cast<std::size_t>(i * kSlots + other)] = 1.0f;
        }
        f = turnEnd + pauseFrames(rng);
        int next = slot(rng);
        if (next == speaker) next = (next + 1) % kSlots;
        speaker = next;
    }
    // Ramp each slot towards its target like a model's smoothed output, then add noise.
    std::vector<float> out(target.size());
    std::vector<float> level(kSlots, 0.05f);
    for (std::int64_t i = 0; i < frames; ++i) {
        for (std::int64_t s = 0; s < kSlots; ++s) {
            const auto at = static_cast<std::size_t>(i * kSlots + s);
            float& l = level[static_cast<std::size_t>(s)];
            l += 0.5f * ((target[at] > 0.0f ? 0.92f : 0.04f) - l);
            out[at] = std::clamp(l + noise(rng), 0.0f, 1.0f);
        }
    }
    return out;
}

std::vector<Step> hourOfSteps() {
    const std::vector<float> hour = conversation(kHourFrames + kLookAhead, 90210);
    std::normal_distribution<float> revision(0.0f, 0.05f);
    std::mt19937 rng(4711);
    std::vector<Step> steps;
    std::int64_t frame = 0;
    for (int step = 0; frame < kHourFrames; ++step) {
        const std::int64_t count = step % 2 == 0 ? 12 : 13;
        auto begin = hour.begin() + frame * kSlots;
        Step s;
        s.finalized.assign(begin, begin + count * kSlots);
        // The look-ahead is the next frames as the model first sees them, a little off.
        s.tentative.assign(begin + count * kSlots, begin + (count + kLookAhead) * kSlots);
        for (float& v : s.tentative) v = std::clamp(v + revision(rng), 0.0f, 1.0f);
        steps.push_back(std::move(s));
        frame += count;
    }
    return steps;
}

coravox::DiarizerTimelineConfig benchConfig(std::int64_t maxStoredFrames) {
    auto config = coravox::DiarizerTimelineConfig::sortformerDefault();
    config.onsetThreshold = 0.5f;
    config.offsetThreshold = 0.4f;
    config.onsetPadFrames = 1;
    config.offsetPadFrames = 1;
    config.minFramesOn = 2;
    config.minFramesOff = 3;
    if (maxStoredFrames >= 0) config.maxStoredFrames = maxStoredFrames;
    return config;
}

// Argument: the storage bound in frames, -1 for none.
void BM_TimelineHourInOneSecondSteps(benchmark::State& state) {
    static const std::vector<Step> steps = hourOfSteps();
    const auto config = benchConfig(state.range(0));
    std::size_t finalizedSegments = 0;
    for (auto _ : state) {
        coravox::DiarizerTimeline timeline(config);
        finalizedSegments = 0;
        for (const Step& step : steps) {
            auto update = timeline.addPredictions(step.finalized, step.tentative);
            finalizedSegments += update.finalizedSegments.size();
            benchmark::DoNotOptimize(update);
        }
        if (timeline.numFinalizedFrames() != kHourFrames) state.SkipWithError("wrong frame count");
    }
    state.counters["steps"] = static_cast<double>(steps.size());
    state.counters["finalizedSegments"] = static_cast<double>(finalizedSegments);
}
BENCHMARK(BM_TimelineHourInOneSecondSteps)->Arg(-1)->Arg(1250)->Unit(benchmark::kMillisecond);

}  // namespace
