/*
 * Works out totals, shares and the slowest stage of a run's timings, and converts timings and
 * chunk embeddings to and from JSON. The shares and the slowest stage both walk one table that
 * pairs each stage name with its field, so a stage is named in a single place. Each decoder fills
 * a local value and assigns it last, so a missing or mistyped key throws and leaves the caller's
 * object as it was.
 */
#include "engine/diarization/online/diarization_result.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/text/json_number.h"
#include "platform/json/json_decoding.h"

namespace coravox {

namespace {

using StageField = double PipelineTimings::*;

// The stages in reporting order; the bottleneck walk depends on it.
constexpr std::array<std::pair<const char*, StageField>, 6> kTimingStages{{
    {"Model Compilation", &PipelineTimings::modelCompilationSeconds},
    {"Audio Loading", &PipelineTimings::audioLoadingSeconds},
    {"Segmentation", &PipelineTimings::segmentationSeconds},
    {"Embedding Extraction", &PipelineTimings::embeddingExtractionSeconds},
    {"Speaker Clustering", &PipelineTimings::speakerClusteringSeconds},
    {"Post Processing", &PipelineTimings::postProcessingSeconds},
}};

// Starts from an explicit array so that an empty vector is written as [] and not as null. The
// float conversion keeps short decimals: 0.1f comes out as 0.1, not as the longer number that
// widening it to double would give.
nlohmann::json floatsToJson(const std::vector<float>& values) {
    nlohmann::json array = nlohmann::json::array();
    for (float value : values) array.push_back(floatToJson(value));
    return array;
}

}  // namespace

// Each construction draws a new id, so two segments built from equal arguments are still distinct;
// a copy keeps the id of its source.
TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding,
                                         float startTimeSeconds, float endTimeSeconds, float qualityScore)
    : id(platform::Uuid::random()),
      speakerId(std::move(speakerId)),
      embedding(std::move(embedding)),
      startTimeSeconds(startTimeSeconds),
      endTimeSeconds(endTimeSeconds),
      qualityScore(qualityScore) {}

// Inside the parentheses the names mean the parameters, not the members. The totals are taken once
// and do not follow later changes to the stage fields. For the stages 1, 0, 2, 3, 4, 0 inference
// is 3 + 2 + 4 = 9, leaving out compilation, loading and post processing, and processing is 10.
PipelineTimings::PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds,
                                 double segmentationSeconds, double embeddingExtractionSeconds,
                                 double speakerClusteringSeconds, double postProcessingSeconds)
    : modelCompilationSeconds(modelCompilationSeconds),
      audioLoadingSeconds(audioLoadingSeconds),
      segmentationSeconds(segmentationSeconds),
      embeddingExtractionSeconds(embeddingExtractionSeconds),
      speakerClusteringSeconds(speakerClusteringSeconds),
      postProcessingSeconds(postProcessingSeconds),
      totalInferenceSeconds((embeddingExtractionSeconds + segmentationSeconds) + speakerClusteringSeconds),
      totalProcessingSeconds(modelCompilationSeconds + audioLoadingSeconds + segmentationSeconds +
                             embeddingExtractionSeconds + speakerClusteringSeconds + postProcessingSeconds) {}

std::map<std::string, double> PipelineTimings::stagePercentages() const {
    std::map<std::string, double> percentages;
    // Written as a negation so that a total that is not a number also ends here, along with zero
    // and negative ones, before the division.
    if (!(totalProcessingSeconds > 0)) return percentages;
    // Divides by the stored total, so the shares of decoded timings may not add up to 100. The map
    // orders its keys alphabetically, not by stage.
    for (const auto& [name, field] : kTimingStages) percentages[name] = this->*field / totalProcessingSeconds * 100;
    return percentages;
}

std::string PipelineTimings::bottleneckStage() const {
    const auto* slowest = &kTimingStages.front();
    for (const auto& stage : kTimingStages) {
        // Strictly greater keeps the earlier stage on a tie: 0, 3, 1, 3, 2, 1 gives Audio Loading.
        // When all stages are 0 the first one, Model Compilation, is returned.
        if (this->*stage.second > this->*slowest->second) slowest = &stage;
    }
    return slowest->first;
}

void to_json(nlohmann::json& json, const ChunkEmbedding& chunk) {
    // JSON has no notation for infinity or NaN, and the library would print them as null. The
    // checks run before json is touched, so a refused chunk leaves it unchanged.
    requireFiniteForJson(chunk.startTimeSeconds, "startTimeSeconds");
    requireFiniteForJson(chunk.endTimeSeconds, "endTimeSeconds");
    requireFiniteForJson(chunk.embedding256, "embedding256");
    requireFiniteForJson(chunk.rho128, "rho128");
    json = nlohmann::json::object();
    json["speakerId"] = chunk.speakerId;
    json["chunkIndex"] = chunk.chunkIndex;
    json["speakerIndex"] = chunk.speakerIndex;
    json["startTimeSeconds"] = chunk.startTimeSeconds;
    json["endTimeSeconds"] = chunk.endTimeSeconds;
    json["embedding256"] = floatsToJson(chunk.embedding256);
    // Already doubles, the library's own number type, so they need no conversion like the floats
    // above.
    json["rho128"] = chunk.rho128;
}

void from_json(const nlohmann::json& json, ChunkEmbedding& chunk) {
    ChunkEmbedding decoded;
    decoded.speakerId = requiredString(json, "speakerId");
    // A number with a fraction such as 1.5 is refused, not cut to 1.
    decoded.chunkIndex = requiredInteger(json, "chunkIndex");
    decoded.speakerIndex = requiredInteger(json, "speakerIndex");
    decoded.startTimeSeconds = requiredNumber(json, "startTimeSeconds");
    decoded.endTimeSeconds = requiredNumber(json, "endTimeSeconds");
    // The length is taken as it comes; the numbers in the two key names are not enforced.
    decoded.embedding256 = platform::requiredValue<std::vector<float>>(json, "embedding256");
    decoded.rho128 = platform::requiredValue<std::vector<double>>(json, "rho128");
    chunk = std::move(decoded);
}

void to_json(nlohmann::json& json, const PipelineTimings& timings) {
    json = nlohmann::json::object();
    json["modelCompilationSeconds"] = timings.modelCompilationSeconds;
    json["audioLoadingSeconds"] = timings.audioLoadingSeconds;
    json["segmentationSeconds"] = timings.segmentationSeconds;
    json["embeddingExtractionSeconds"] = timings.embeddingExtractionSeconds;
    json["speakerClusteringSeconds"] = timings.speakerClusteringSeconds;
    json["postProcessingSeconds"] = timings.postProcessingSeconds;
    // The totals are written as stored, not summed again, so decoded timings encode back to the
    // same values.
    json["totalInferenceSeconds"] = timings.totalInferenceSeconds;
    json["totalProcessingSeconds"] = timings.totalProcessingSeconds;
}

void from_json(const nlohmann::json& json, PipelineTimings& timings) {
    // Uses the default constructor because the one with arguments would compute the totals, and
    // those have to come from the JSON.
    PipelineTimings decoded;
    decoded.modelCompilationSeconds = requiredNumber(json, "modelCompilationSeconds");
    decoded.audioLoadingSeconds = requiredNumber(json, "audioLoadingSeconds");
    decoded.segmentationSeconds = requiredNumber(json, "segmentationSeconds");
    decoded.embeddingExtractionSeconds = requiredNumber(json, "embeddingExtractionSeconds");
    decoded.speakerClusteringSeconds = requiredNumber(json, "speakerClusteringSeconds");
    decoded.postProcessingSeconds = requiredNumber(json, "postProcessingSeconds");
    decoded.totalInferenceSeconds = requiredNumber(json, "totalInferenceSeconds");
    decoded.totalProcessingSeconds = requiredNumber(json, "totalProcessingSeconds");
    timings = decoded;
}

}  // namespace coravox
