// The offline diarizer's clustering of one recording: 1,000 embeddings of 256 values, the
// agglomerative warm start, VBx on 128-value PLDA features for 20 iterations and the enforcement
// of the speaker-count limits, as the pipeline calls them; then each stage alone; then an hour of
// noisy embeddings that the warm start cannot merge (and two), the reconstruction of a quarter
// hour with a cluster per local speaker, and the constrained assignment of one chunk.
// The counter "peakMB" is the most heap memory a case held at once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "bench/peak_memory.h"
#include "engine/diarization-offline/offline_reconstruction.h"
#include "engine/diarization/clustering/ahc_clustering.h"
#include "engine/diarization/clustering/constrained_assignment.h"
#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/diarization/clustering/speaker_count_constraints.h"
#include "engine/diarization/clustering/vbx_clustering.h"
#include "engine/foundation/system/app_logger.h"

namespace {

using Rows = std::vector<std::vector<double>>;

constexpr int kEmbeddings = 1000;
constexpr int kEmbeddingSize = 256;
constexpr int kFeatureSize = 128;
constexpr int kSpeakers = 6;

struct Recording {
    Rows embeddings;
    Rows features;
    std::vector<double> psi;
};

// Voices in turns of 25 embeddings, each embedding its voice's direction plus noise of about a
// third of its length (`noisy`: every one as noisy as a stray); every 40th is a stray one with four
// times the noise, which the warm start at
// 0.6 leaves on its own, so VBx starts from the six voices and a tail of small clusters, as on real
// recordings. The features are a fixed random projection to 128 values, scaled like PLDA output,
// with decaying between-speaker variances.
Recording makeRecording(int embeddings, int speakers, bool noisy) {
    std::mt19937_64 rng(79);
    std::normal_distribution<double> normal(0.0, 1.0);
    Rows voices(speakers, std::vector<double>(kEmbeddingSize));
    for (auto& v : voices)
        for (double& x : v) x = normal(rng);
    Recording out;
    for (int i = 0; i < embeddings; ++i) {
        const auto& voice = voices[(i / 25) % speakers];
        const double noise = noisy || i % 40 == 39 ? 1.4 : 0.35;
        std::vector<double> e(kEmbeddingSize);
        for (int d = 0; d < kEmbeddingSize; ++d) e[d] = voice[d] + noise * normal(rng);
        out.embeddings.push_back(std::move(e));
    }
    Rows projection(kFeatureSize, std::vector<double>(kEmbeddingSize));
    for (auto& row : projection)
        for (double& x : row) x = normal(rng) / std::sqrt(double(kEmbeddingSize));
    for (const auto& e : out.embeddings) {
        std::vector<double> f(kFeatureSize, 0.0);
        for (int j = 0; j < kFeatureSize; ++j)
            for (int d = 0; d < kEmbeddingSize; ++d) f[j] += projection[j][d] * e[d];
        out.features.push_back(std::move(f));
    }
    for (int j = 0; j < kFeatureSize; ++j) out.psi.push_back(40.0 * std::exp(-j / 24.0) + 0.05);
    return out;
}

const Recording& recording() {
    static const Recording r = makeRecording(kEmbeddings, kSpeakers, false);
    return r;
}

// `hours` of windows with two local speakers each, every embedding as noisy as the strays above:
// 5,388 an hour, of eight voices, none close enough for the warm start to merge.
const Recording& noisyHours(std::int64_t hours) {
    static const Recording one = makeRecording(5388, 8, true);
    static const Recording two = makeRecording(2 * 5388, 8, true);
    return hours == 2 ? two : one;
}

coravox::OfflineDiarizerConfig twentyIterations() {
    coravox::OfflineDiarizerConfig config;
    config.vbx.maxIterations = 20;
    config.vbx.convergenceTolerance = 0.0;  // every one of the 20 runs
    return config;
}

coravox::VBxClustering vbx() {
    return coravox::VBxClustering{twentyIterations(), coravox::PLDATransform(nullptr, recording().psi)};
}

std::int64_t distinct(const std::vector<std::int64_t>& labels) {
    return static_cast<std::int64_t>(std::set<std::int64_t>(labels.begin(), labels.end()).size());
}

// The whole clustering as the pipeline runs it. Argument: the exact speaker count asked for, 0 for
// none (a maximum of 10 is then set, which the six voices keep, so the enforcement only checks).
void BM_OfflineClustering(benchmark::State& state) {
    const auto& r = recording();
    const auto ahc = coravox::AHCClustering::offline();
    const auto config = twentyIterations();
    const auto clustering = vbx();
    const std::optional<std::int64_t> numSpeakers =
        state.range(0) > 0 ? std::optional<std::int64_t>(state.range(0)) : std::nullopt;
    const std::optional<std::int64_t> maxSpeakers = numSpeakers ? std::nullopt : std::optional<std::int64_t>(10);
    coravox::VBxOutput out;
    std::int64_t warmStart = 0;
    for (auto _ : state) {
        const auto labels = ahc.cluster(r.embeddings, config.clustering.threshold);
        const auto limits = coravox::SpeakerCountConstraints::resolve(kEmbeddings, numSpeakers, std::nullopt, maxSpeakers);
        out = coravox::SpeakerCountConstraints::enforce(clustering.cluster(r.features, labels), r.embeddings, limits);
        warmStart = distinct(labels);
        benchmark::DoNotOptimize(out);
    }
    state.counters["warmStartClusters"] = double(warmStart);
    state.counters["vbxIterations"] = double(out.elbos.size());
    state.counters["speakers"] = double(out.wasAdjusted ? out.numClusters : out.activeClusterCount());
    state.counters["reclustered"] = out.wasAdjusted ? 1 : 0;
}
BENCHMARK(BM_OfflineClustering)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_AHCWarmStart(benchmark::State& state) {
    const auto& r = recording();
    const auto ahc = coravox::AHCClustering::offline();
    for (auto _ : state) benchmark::DoNotOptimize(ahc.cluster(r.embeddings, 0.6));
}
BENCHMARK(BM_AHCWarmStart)->Unit(benchmark::kMillisecond);

void BM_VBxTwentyIterations(benchmark::State& state) {
    const auto& r = recording();
    const auto labels = coravox::AHCClustering::offline().cluster(r.embeddings, 0.6);
    const auto clustering = vbx();
    for (auto _ : state) benchmark::DoNotOptimize(clustering.cluster(r.features, labels));
    state.counters["clusters"] = double(distinct(labels));
}
BENCHMARK(BM_VBxTwentyIterations)->Unit(benchmark::kMillisecond);

// Re-clustering to four speakers: K-means, 10 restarts of at most 100 iterations.
void BM_EnforceReclustering(benchmark::State& state) {
    const auto& r = recording();
    const auto labels = coravox::AHCClustering::offline().cluster(r.embeddings, 0.6);
    const auto out = vbx().cluster(r.features, labels);
    const auto limits = coravox::SpeakerCountConstraints::resolve(kEmbeddings, 4, std::nullopt, std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(coravox::SpeakerCountConstraints::enforce(out, r.embeddings, limits));
}
BENCHMARK(BM_EnforceReclustering)->Unit(benchmark::kMillisecond);

// The noisy hour (argument: hours, 1 or 2) as the pipeline clusters it, with a maximum of 10
// speakers. Goal: two hours hold at most 2.5 times the peak of one, and at most 500 MB.
void BM_NoisyHourClustering(benchmark::State& state) {
    coravox::AppLogger::setMinimumLevel(coravox::AppLogger::Level::warning);
    const auto& r = noisyHours(state.range(0));
    const auto ahc = coravox::AHCClustering::offline();
    const coravox::OfflineDiarizerConfig config;
    const coravox::VBxClustering clustering{config, coravox::PLDATransform(nullptr, r.psi)};
    const auto limits = coravox::SpeakerCountConstraints::resolve(static_cast<std::int64_t>(r.embeddings.size()),
                                                                  std::nullopt, std::nullopt, 10);
    coravox::VBxOutput out;
    std::int64_t warmStart = 0;
    double peak = 0;
    for (auto _ : state) {
        const benchmemory::PeakScope scope;
        const auto labels = ahc.cluster(r.embeddings, config.clustering.threshold);
        out = coravox::SpeakerCountConstraints::enforce(clustering.cluster(r.features, labels), r.embeddings, limits);
        warmStart = distinct(labels);
        benchmark::DoNotOptimize(out);
        peak = scope.megabytes();
    }
    state.counters["warmStartClusters"] = double(warmStart);
    state.counters["vbxIterations"] = double(out.elbos.size());
    state.counters["speakers"] = double(out.wasAdjusted ? out.numClusters : out.activeClusterCount());
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_NoisyHourClustering)->ArgName("hours")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The same from the warm start, made once beforehand: VBx and the enforcement alone, only VBx
// timed. The CPU time is the whole process's, so it is the time on one core whatever the
// threads. Goal: two hours take at most three times the CPU time of one.
void BM_NoisyHourVBx(benchmark::State& state) {
    coravox::AppLogger::setMinimumLevel(coravox::AppLogger::Level::warning);
    const auto& r = noisyHours(state.range(0));
    const coravox::OfflineDiarizerConfig config;
    const coravox::VBxClustering clustering{config, coravox::PLDATransform(nullptr, r.psi)};
    const auto limits = coravox::SpeakerCountConstraints::resolve(static_cast<std::int64_t>(r.embeddings.size()),
                                                                  std::nullopt, std::nullopt, 10);
    const auto labels = coravox::AHCClustering::offline().cluster(r.embeddings, config.clustering.threshold);
    coravox::VBxOutput out;
    double peak = 0;
    for (auto _ : state) {
        const benchmemory::PeakScope scope;
        auto vbxOutput = clustering.cluster(r.features, labels);
        state.PauseTiming();
        out = coravox::SpeakerCountConstraints::enforce(std::move(vbxOutput), r.embeddings, limits);
        benchmark::DoNotOptimize(out);
        peak = scope.megabytes();
        state.ResumeTiming();
    }
    state.counters["warmStartClusters"] = double(distinct(labels));
    state.counters["speakers"] = double(out.wasAdjusted ? out.numClusters : out.activeClusterCount());
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_NoisyHourVBx)->ArgName("hours")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->Iterations(1);

// The reconstruction of a quarter hour (446 windows 2 s apart) whose two local speakers per
// window each have a cluster of their own, as a VBx run stopped after one iteration leaves them:
// memory follows the votes, not frames × clusters.
void BM_ReconstructionOfAClusterPerSpeaker(benchmark::State& state) {
    coravox::AppLogger::setMinimumLevel(coravox::AppLogger::Level::warning);
    constexpr int kWindows = 446;
    constexpr int kWindowFrames = 589;
    coravox::SegmentationOutput segmentation;
    segmentation.numChunks = kWindows;
    segmentation.numFrames = kWindowFrames;
    segmentation.numSpeakers = 3;
    segmentation.frameDuration = 10.0 / kWindowFrames;
    std::vector<std::vector<std::int64_t>> table;
    for (int c = 0; c < kWindows; ++c) {
        segmentation.chunkOffsets.push_back(2.0 * c);
        std::vector<std::vector<float>> block(kWindowFrames, std::vector<float>(3, 0.0f));
        for (int f = 0; f < kWindowFrames; ++f) {
            block[f][0] = 1.0f;
            block[f][1] = f >= kWindowFrames / 2 ? 0.8f : 0.0f;
        }
        segmentation.speakerWeights.push_back(std::move(block));
        table.push_back({2 * c, 2 * c + 1, -2});
    }
    const std::vector<std::vector<double>> centroids(2 * kWindows, std::vector<double>(kEmbeddingSize, 0.1));
    const coravox::OfflineReconstruction reconstruction(coravox::OfflineDiarizerConfig::defaults());
    double peak = 0;
    std::size_t segments = 0;
    for (auto _ : state) {
        const benchmemory::PeakScope scope;
        segments = reconstruction.reconstruct(segmentation, table, centroids).size();
        peak = scope.megabytes();
    }
    state.counters["clusters"] = double(centroids.size());
    state.counters["segments"] = double(segments);
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_ReconstructionOfAClusterPerSpeaker)->Unit(benchmark::kMillisecond)->Iterations(1);

// One chunk's three local speakers against K clusters of random scores.
void BM_ConstrainedAssignmentChunk(benchmark::State& state) {
    std::mt19937_64 rng(300);
    std::uniform_real_distribution<double> score(-1.0, 1.0);
    const auto clusters = static_cast<std::size_t>(state.range(0));
    std::vector<std::vector<double>> scores(3, std::vector<double>(clusters));
    for (auto& row : scores)
        for (double& s : row) s = score(rng);
    for (auto _ : state) benchmark::DoNotOptimize(coravox::maximumScoreAssignment(scores));
}
BENCHMARK(BM_ConstrainedAssignmentChunk)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
