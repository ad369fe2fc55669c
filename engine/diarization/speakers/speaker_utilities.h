/*
 * Declares the decisions and record changes made when a speech segment is matched to known
 * speakers. A caller typically finds the closest speaker, passes its distance to
 * shouldAssignSpeaker, and then either updates that speaker or creates a new one. Functions that
 * change a record return a result struct with the new values, which the caller has to store
 * itself. Several of these carry shouldRecalculate, a request to rebuild the main embedding that
 * these functions do not carry out.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/diarization/speakers/speaker.h"

namespace coravox {

// Stateless helpers over embeddings and speaker records; they log under
// "SpeakerUtilities" and report refusals by absent results, never by throwing.
namespace SpeakerUtilities {

// Limits for matching and creation. It is an aggregate filled by position, so reordering the
// fields would silently change the preset sets.
struct AssignmentConfig {
    // Exclusive: a distance equal to this is refused.
    float maxDistanceForAssignment;
    // Inclusive, unlike the assignment limit.
    float maxDistanceForUpdate;
    // Needed both to create a speaker and to let a segment update one.
    float minSpeakerDuration;
    // Waived by shouldAssignSpeaker for distances below 0.2.
    float minSegmentDuration;

    static const AssignmentConfig macOS;
    static const AssignmentConfig iOS;
    // The set this build uses: the desktop's.
    static const AssignmentConfig current;
};

struct AssignmentDecision {
    bool shouldAssign;
    bool shouldUpdate;
    // 1 minus the distance, so it turns negative for distances above 1 and is not a probability.
    float confidence;
    std::string reason;
};

// Checked values for a new speaker; from validateSpeakerCreation the embedding arrives at unit
// length.
struct SpeakerCreationParams {
    SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                          std::vector<float> embedding, SpeakerDate createdAt, SpeakerDate updatedAt);
    std::string id;
    std::string name;
    float duration;
    std::vector<float> embedding;
    SpeakerDate createdAt;
    SpeakerDate updatedAt;
};

struct SpeakerCreationFailure {
    std::string reason;
};

// success (params) or failure (reason).
using SpeakerCreationResult = std::variant<SpeakerCreationParams, SpeakerCreationFailure>;

struct SpeakerUpdateResult {
    // Absent when the blend was not possible; the other fields are still valid then.
    std::optional<std::vector<float>> updatedMainEmbedding;
    std::vector<RawEmbedding> updatedRawEmbeddings;
    float updatedDuration;
    bool shouldRecalculate;
};

struct ClosestSpeaker {
    std::optional<Speaker> speaker;
    // Stays infinite when no speaker was found.
    float distance;
};

struct AddRawEmbeddingResult {
    std::vector<RawEmbedding> updated;
    bool shouldRecalculate;
};

struct RemoveRawEmbeddingResult {
    std::vector<RawEmbedding> updated;
    // The entry taken out, or absent when no segment matched.
    std::optional<RawEmbedding> removed;
    bool shouldRecalculate;
};

struct MergeResult {
    std::vector<RawEmbedding> mergedRaw;
    // Sum of both durations, including the time behind entries that were trimmed away.
    float mergedDuration;
    std::optional<std::vector<float>> newMainEmbedding;
};

// The magnitude an embedding must exceed to speak for a voice.
inline constexpr float kMinEmbeddingMagnitude = 0.1f;

// 0 (same direction) to 2 (opposite); +inf for unusable input.
float cosineDistance(const std::vector<float>& a, const std::vector<float>& b);
bool validateEmbedding(const std::vector<float>& embedding, float minMagnitude);
// The distance is expected from cosineDistance; an infinite one is refused as too far.
AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& config);
ClosestSpeaker findClosestSpeaker(const std::vector<float>& embedding, const std::vector<Speaker>& candidates);
SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, const std::vector<float>& embedding,
                                              const AssignmentConfig& config);
std::optional<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                     const std::vector<float>& embedding, const AssignmentConfig& config);
// alpha is the share of the current embedding and is not range-checked.
std::optional<std::vector<float>> updateEmbedding(const std::vector<float>& current, const std::vector<float>& next,
                                                  float alpha);
// Removes at most one entry per call, so a history already over maxCapacity does not shrink to it.
std::optional<AddRawEmbeddingResult> addRawEmbedding(const std::vector<RawEmbedding>& history,
                                                     const platform::Uuid& segmentId,
                                                     const std::vector<float>& embedding, SpeakerDate timestamp,
                                                     std::int64_t maxCapacity);
RemoveRawEmbeddingResult removeRawEmbedding(const std::vector<RawEmbedding>& history, const platform::Uuid& segmentId);
// Absent when the segment is too short or its embedding fails validation, in which case nothing
// should be stored.
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(const std::vector<float>& currentMainEmbedding,
                                                            const std::vector<RawEmbedding>& currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            const std::vector<float>& segmentEmbedding,
                                                            const platform::Uuid& segmentId, float alpha,
                                                            float minSegmentDuration);
MergeResult mergeSpeakers(const std::vector<RawEmbedding>& speaker1Raw, float speaker1Duration,
                          const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration,
                          std::int64_t maxCapacity);
// The first vector sets the length; others that differ are skipped.
std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings);

}  // namespace SpeakerUtilities
}  // namespace coravox
