// The offline diarizer over one hour of 16 kHz audio with networks that cost nothing, so that
// what is measured is the engine's own work: window filling and powerset decoding, masks, FBANK
// normalisation and batching, the hand-over between the two workers, clustering and
// reconstruction. Every window holds two local speakers (the first and second half of its
// frames), who keep their voices through the hour: 1,800 windows, 3,600 embeddings, two speakers.
// Run pinned to two cores (taskset -c 3,4), one per worker; the counter "xRealTime" is seconds of
// audio per second of wall time, "peakMB" the most heap memory the hour held at once (the audio
// itself, made beforehand, not counted) and "peakResidentMB" the process's resident peak (the
// audio included).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/peak_memory.h"
#include "engine/diarization-offline/offline_diarizer_manager.h"
#include "engine/diarization-offline/offline_diarizer_models.h"
#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr double kHourSeconds = 3600.0;
constexpr std::int64_t kRate = 16000;
constexpr std::int64_t kWindow = 160000;
constexpr std::int64_t kFrames = 589;
constexpr std::int64_t kClasses = 7;
constexpr std::int64_t kBins = 80;
constexpr std::int64_t kFbankFrames = 998;
constexpr std::int64_t kEmbedding = 256;
constexpr std::int64_t kRho = 128;
constexpr std::int64_t kMaxRows = 32;

platform::ml::ModelDescription describedAs(std::vector<platform::ml::FeatureDescription> inputs,
                                           platform::ml::FeatureDescription output) {
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe({std::move(output)});
    return description;
}

// One ready array per batch size, made on first use and handed back on every later call.
class ReadyOutputs {
public:
    using Fill = std::function<void(MultiArray&, std::int64_t rows)>;
    ReadyOutputs(platform::ml::MultiArray::Shape rowShape, Fill fill) : rowShape_(std::move(rowShape)), fill_(std::move(fill)) {}

    MultiArray forRows(std::int64_t rows) {
        const std::lock_guard lock(mutex_);
        auto found = ready_.find(rows);
        if (found == ready_.end()) {
            platform::ml::MultiArray::Shape shape = rowShape_;
            shape.insert(shape.begin(), rows);
            MultiArray array(shape, MultiArrayDataType::float32);
            fill_(array, rows);
            found = ready_.emplace(rows, std::move(array)).first;
        }
        return found->second;
    }

private:
    platform::ml::MultiArray::Shape rowShape_;
    Fill fill_;
    std::mutex mutex_;
    std::map<std::int64_t, MultiArray> ready_;
};

// Local speaker 0 alone in the first half of every window's frames, speaker 1 in the second.
std::shared_ptr<platform::ml::Model> freeSegmentation() {
    auto outputs = std::make_shared<ReadyOutputs>(platform::ml::MultiArray::Shape{kFrames, kClasses},
                                                  [](MultiArray& array, std::int64_t rows) {
                                                      float* out = array.dataAs<float>();
                                                      for (std::int64_t r = 0; r < rows; ++r) {
                                                          for (std::int64_t f = 0; f < kFrames; ++f) {
                                                              const std::int64_t best = f < kFrames / 2 ? 1 : 2;
                                                              for (std::int64_t c = 0; c < kClasses; ++c) {
                                                                  out[(r * kFrames + f) * kClasses + c] = c == best ? 0.0f : -10.0f;
                                                              }
                                                          }
                                                      }
                                                  });
    return std::make_shared<testsupport::SyntheticModel>(
        describedAs({platform::ml::flexibleMultiArrayFeature("audio", {{1, kMaxRows}, {1, 1}, {kWindow, kWindow}},
                                                             MultiArrayDataType::float32)},
                    platform::ml::flexibleMultiArrayFeature(
                        "segments", {{1, kMaxRows}, {kFrames, kFrames}, {kClasses, kClasses}}, MultiArrayDataType::float32)),
        [outputs](const platform::ml::FeatureProvider& input, platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            const std::int64_t rows = input.multiArrayValue("audio")->shape().front();
            out.setOutput("segments", outputs->forRows(rows));
        });
}

std::shared_ptr<platform::ml::Model> freeFbank() {
    auto features = std::make_shared<MultiArray>(MultiArray::Shape{1, 1, kBins, kFbankFrames}, MultiArrayDataType::float32);
    std::fill_n(features->dataAs<float>(), kBins * kFbankFrames, 0.0f);
    return std::make_shared<testsupport::SyntheticModel>(
        describedAs({platform::ml::multiArrayFeature("audio", {1, 1, kWindow}, MultiArrayDataType::float32)},
                    platform::ml::multiArrayFeature("fbank_features", {1, 1, kBins, kFbankFrames}, MultiArrayDataType::float32)),
        [features](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            out.setOutput("fbank_features", *features);
        });
}

// Two voices taking turns call by call: the windows' speakers come in pairs, so each local
// speaker keeps one voice.
std::shared_ptr<platform::ml::Model> freeEmbedding() {
    auto voices = std::make_shared<std::vector<MultiArray>>();
    for (int v = 0; v < 2; ++v) {
        MultiArray row({1, kEmbedding}, MultiArrayDataType::float32);
        float* out = row.dataAs<float>();
        for (std::int64_t i = 0; i < kEmbedding; ++i) out[i] = (i % 2 == v) ? 1.0f : 0.01f * static_cast<float>(i % 7);
        voices->push_back(std::move(row));
    }
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    return std::make_shared<testsupport::SyntheticModel>(
        describedAs({platform::ml::multiArrayFeature("fbank_features", {1, 1, kBins, kFbankFrames}, MultiArrayDataType::float32),
                     platform::ml::multiArrayFeature("weights", {1, kFrames}, MultiArrayDataType::float32)},
                    platform::ml::multiArrayFeature("embedding", {1, kEmbedding}, MultiArrayDataType::float32)),
        [voices, calls](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            out.setOutput("embedding", (*voices)[calls->fetch_add(1) % 2]);
        });
}

// Row r of every batch in the voice of r's parity (batches of an even size keep the pairs).
std::shared_ptr<platform::ml::Model> freeRho() {
    auto outputs = std::make_shared<ReadyOutputs>(platform::ml::MultiArray::Shape{kRho}, [](MultiArray& array, std::int64_t rows) {
        float* out = array.dataAs<float>();
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t j = 0; j < kRho; ++j) out[r * kRho + j] = (j % 2 == r % 2) ? 1.0f : 0.0f;
        }
    });
    return std::make_shared<testsupport::SyntheticModel>(
        describedAs({platform::ml::flexibleMultiArrayFeature("embeddings", {{1, kMaxRows}, {kEmbedding, kEmbedding}},
                                                             MultiArrayDataType::float32)},
                    platform::ml::flexibleMultiArrayFeature("rho", {{1, kMaxRows}, {kRho, kRho}}, MultiArrayDataType::float32)),
        [outputs](const platform::ml::FeatureProvider& input, platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            out.setOutput("rho", outputs->forRows(input.multiArrayValue("embeddings")->shape().front()));
        });
}

coravox::OfflineDiarizerModels freeModels() {
    coravox::OfflineDiarizerModels models;
    models.segmentationModel = freeSegmentation();
    models.fbankModel = freeFbank();
    models.embeddingModel = freeEmbedding();
    models.pldaRhoModel = freeRho();
    models.pldaPsi = std::vector<double>(kRho, 1.0);
    return models;
}

// One hour of a quiet tone, never exactly zero, so no frame counts as padding but the last windows.
const std::shared_ptr<const coravox::ArrayAudioSampleSource>& hour() {
    static const auto source = [] {
        std::vector<float> samples(static_cast<std::size_t>(kHourSeconds * kRate));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.1f + 0.05f * static_cast<float>(std::sin(0.05 * static_cast<double>(i % 4096)));
        }
        return std::make_shared<const coravox::ArrayAudioSampleSource>(std::move(samples));
    }();
    return source;
}

void quietLogs() { coravox::AppLogger::setMinimumLevel(coravox::AppLogger::Level::warning); }

void BM_OfflineDiarizerOneHour(benchmark::State& state) {
    quietLogs();
    coravox::OfflineDiarizerManager manager(coravox::OfflineDiarizerConfig::defaults());
    manager.initialize(freeModels());
    std::size_t segments = 0;
    std::size_t speakers = 0;
    double peak = 0;
    double resident = 0;
    const auto& audio = hour();
    for (auto _ : state) {
        const benchmemory::PeakScope scope;
        const coravox::DiarizationResult result = manager.process(audio, 0.0);
        segments = result.segments.size();
        speakers = result.speakerDatabase ? result.speakerDatabase->size() : 0;
        benchmark::DoNotOptimize(segments);
        peak = scope.megabytes();
        resident = scope.residentMegabytes();
    }
    state.counters["peakMB"] = peak;
    state.counters["peakResidentMB"] = resident;
    state.counters["xRealTime"] = benchmark::Counter(kHourSeconds * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["speakers"] = static_cast<double>(speakers);
}
BENCHMARK(BM_OfflineDiarizerOneHour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The two phases apart: the two workers, then the clustering of what they made.
void BM_OfflineDiarizerOneHourPrepare(benchmark::State& state) {
    quietLogs();
    coravox::OfflineDiarizerManager manager(coravox::OfflineDiarizerConfig::defaults());
    manager.initialize(freeModels());
    for (auto _ : state) {
        coravox::PreparedDiarization prepared = manager.prepare(hour(), 0.0);
        benchmark::DoNotOptimize(prepared.timedEmbeddings.data());
        state.counters["embeddings"] = static_cast<double>(prepared.embeddingCount());
    }
    state.counters["xRealTime"] = benchmark::Counter(kHourSeconds * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineDiarizerOneHourPrepare)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_OfflineDiarizerOneHourCluster(benchmark::State& state) {
    quietLogs();
    coravox::OfflineDiarizerManager manager(coravox::OfflineDiarizerConfig::defaults());
    manager.initialize(freeModels());
    const coravox::PreparedDiarization prepared = manager.prepare(hour(), 0.0);
    for (auto _ : state) {
        const coravox::DiarizationResult result = manager.cluster(prepared);
        benchmark::DoNotOptimize(result.segments.data());
    }
}
BENCHMARK(BM_OfflineDiarizerOneHourCluster)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
