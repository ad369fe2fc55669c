// Assigning one embedding against a database of 100 known voices of 256 values.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/diarization/speakers/speaker_manager.h"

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
