// Assigning one embedding against a database of 100 known voices of 256 values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "engine/diarization/speakers/speaker_manager.h"
#include "engine/diarization/speakers/speaker_utilities.h"

namespace {

std::vector<float> randomVector(std::mt19937& rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::vector<float> v(coravox::SpeakerManager::embeddingSize);
    for (float& x : v) x = n(rng);
    return v;
}

void BM_AssignSpeaker(benchmark::State& state) {
    std::mt19937 rng(77);
    coravox::SpeakerManager db(0.65f, 0.45f, 1.0f, 2.0f);
    for (int i = 0; i < 100; ++i)
        db.upsertSpeaker(coravox::Speaker(std::to_string(i + 1), std::nullopt, randomVector(rng), 5.0f));
    // Random directions in 256 dimensions sit near distance 1: each call lands on a known
    // speaker (threshold 1.5) and takes the duration-only update path, so the database stays at 100.
    std::vector<std::vector<float>> probes;
    for (int i = 0; i < 64; ++i) probes.push_back(randomVector(rng));
    std::size_t i = 0;
    for (auto _ : state) {
        auto s = db.assignSpeaker(probes[i++ % probes.size()], 2.0f, 1.0f, 1.5f);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_AssignSpeaker);

}  // namespace

namespace {

// The share of one assignment spent in the 100 distances alone.
void BM_HundredCosineDistances(benchmark::State& state) {
    std::mt19937 rng(78);
    std::vector<std::vector<float>> stored;
    for (int i = 0; i < 100; ++i) stored.push_back(coravox::l2NormalizeEmbedding(randomVector(rng)));
    const auto probe = coravox::l2NormalizeEmbedding(randomVector(rng));
    for (auto _ : state) {
        float best = 2;
        for (const auto& s : stored) best = std::min(best, coravox::SpeakerUtilities::cosineDistance(probe, s));
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_HundredCosineDistances);

}  // namespace
