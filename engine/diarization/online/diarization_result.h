#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/json/uuid.h"

namespace coravox {

// One stretch of a single speaker, with the embedding it was matched on.
struct TimedSpeakerSegment {
    TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                        float endTimeSeconds, float qualityScore);

    platform::Uuid id;
    std::string speakerId;
    std::vector<float> embedding;
    float startTimeSeconds;
    float endTimeSeconds;
    float qualityScore;

    float durationSeconds() const { return endTimeSeconds - startTimeSeconds; }
};

// One local speaker's embedding in one chunk of a recording.
struct ChunkEmbedding {
    std::string speakerId;
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    double startTimeSeconds = 0;
    double endTimeSeconds = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;

    friend bool operator==(const ChunkEmbedding&, const ChunkEmbedding&) = default;
};

// Stage timings of one diarization run, in seconds. The totals are computed
// on construction and kept as stored when decoded.
struct PipelineTimings {
    PipelineTimings() = default;
    PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                    double embeddingExtractionSeconds, double speakerClusteringSeconds,
                    double postProcessingSeconds);

    double modelCompilationSeconds = 0;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double speakerClusteringSeconds = 0;
    double postProcessingSeconds = 0;
    double totalInferenceSeconds = 0;
    double totalProcessingSeconds = 0;

    // Each stage's share of the stored processing total; empty when that total is not positive.
    std::map<std::string, double> stagePercentages() const;
    // The slowest stage; on a tie the earlier stage wins.
    std::string bottleneckStage() const;

    friend bool operator==(const PipelineTimings&, const PipelineTimings&) = default;
};

struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    std::vector<std::string> issues;

    friend bool operator==(const AudioValidationResult&, const AudioValidationResult&) = default;
};

// What a diarizer hands back: the segments in the order made, and the parts a
// caller asked for.
struct DiarizationResult {
    DiarizationResult(std::vector<TimedSpeakerSegment> segments = {},
                      std::optional<std::map<std::string, std::vector<float>>> speakerDatabase = std::nullopt,
                      std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings = std::nullopt,
                      std::optional<PipelineTimings> timings = std::nullopt)
        : segments(std::move(segments)),
          speakerDatabase(std::move(speakerDatabase)),
          chunkEmbeddings(std::move(chunkEmbeddings)),
          timings(std::move(timings)) {}

    std::vector<TimedSpeakerSegment> segments;
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    std::optional<PipelineTimings> timings;
};

// Keyed by the field names; every key is written and required when read
// (nlohmann::json exceptions), extra keys are ignored. A chunk embedding with a
// non-finite time or value throws nlohmann::json::out_of_range when written.
void to_json(nlohmann::json& json, const ChunkEmbedding& chunk);
void from_json(const nlohmann::json& json, ChunkEmbedding& chunk);
void to_json(nlohmann::json& json, const PipelineTimings& timings);
void from_json(const nlohmann::json& json, PipelineTimings& timings);

}  // namespace coravox
