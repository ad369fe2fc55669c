/*
 * Compares voice embeddings and computes the next state of speaker records from them, without
 * keeping state beyond one shared logger. Callers pass in embeddings, histories and durations and
 * get new values back; the inputs are taken by const reference and stay unchanged. Incoming
 * embeddings go through validateEmbedding and are then scaled to unit length before they enter a
 * new speaker, a raw history or a blend. updateSpeakerWithSegment builds on addRawEmbedding and
 * updateEmbedding, while mergeSpeakers builds on averageEmbeddings. An unusable pair of vectors
 * gives an infinite distance, which falls through the later comparisons as no match.
 */
#include "engine/diarization/speakers/speaker_utilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/foundation/system/app_logger.h"

namespace coravox::SpeakerUtilities {

// The values are positional: assignment limit, update limit, minimum speaker duration, minimum
// segment duration. The two platform sets differ in the assignment limit alone, so a 2-second
// segment at distance 0.6 is assigned under macOS and refused under iOS.
const AssignmentConfig AssignmentConfig::macOS{0.65f, 0.45f, 4.0f, 1.0f};
const AssignmentConfig AssignmentConfig::iOS{0.55f, 0.45f, 4.0f, 1.0f};
// Repeats the macOS numbers instead of referring to them, so a change to one set has to be made in
// the other too; a test compares them field by field.
const AssignmentConfig AssignmentConfig::current{0.65f, 0.45f, 4.0f, 1.0f};

namespace {

// The logger is built on first use and then shared by the whole file, which keeps it independent
// of the order in which globals are initialised.
const AppLogger& utilitiesLogger() {
    static const AppLogger logger("SpeakerUtilities");
    return logger;
}

// Shortest text that reads back as the same float, with a decimal point for whole numbers.
std::string shortestFloatText(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // to_chars writes 4.0f as "4", which becomes "4.0" here. "3.9" and exponent forms already read
    // as floating point, and NaN or infinity must not gain a suffix.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Same shortest form but without the added ".0"; a NaN magnitude is written out as text, so it
// stays visible in the warning.
std::string magnitudeText(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                                             std::vector<float> embedding, SpeakerDate createdAt,
                                             SpeakerDate updatedAt)
    : id(std::move(id)), duration(duration), embedding(std::move(embedding)), createdAt(createdAt),
      updatedAt(updatedAt) {
    // Reads this->id because the id parameter has already been moved from. A supplied name is kept
    // as it is; only an absent one becomes, for example, "Speaker 3".
    this->name = name ? *name : "Speaker " + this->id;
}

// Gathers the dot product and both squared lengths in one pass, then turns them into 1 minus the
// cosine.
float cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    // The loops index b by a's size, so a length mismatch has to stop here before b is read past
    // its end.
    if (a.size() != b.size() || a.empty()) {
        utilitiesLogger().error("Invalid embeddings: a.count=" + std::to_string(a.size()) +
                                ", b.count=" + std::to_string(b.size()));
        return std::numeric_limits<float>::infinity();
    }
    // Eight running sums per quantity, as a vector unit keeps them: one sum would chain every
    // addition to the one before it, and a database search runs this a hundred times per segment.
    constexpr std::size_t kLanes = 8;
    float dotLanes[kLanes] = {}, aLanes[kLanes] = {}, bLanes[kLanes] = {};
    // Largest multiple of eight that fits: 256 elements are all handled in blocks, while 10
    // elements give 8 here and leave two for the tail loop.
    const std::size_t whole = a.size() - a.size() % kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            dotLanes[lane] += a[i + lane] * b[i + lane];
            aLanes[lane] += a[i + lane] * a[i + lane];
            bLanes[lane] += b[i + lane] * b[i + lane];
        }
    }
    // The tail has at most seven elements, so i - whole stays a valid lane index.
    for (std::size_t i = whole; i < a.size(); ++i) {
        dotLanes[i - whole] += a[i] * b[i];
        aLanes[i - whole] += a[i] * a[i];
        bLanes[i - whole] += b[i] * b[i];
    }
    float dot = 0, sa = 0, sb = 0;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        dot += dotLanes[lane];
        sa += aLanes[lane];
        sb += bLanes[lane];
    }
    // Written as a negation so that a NaN sum, which fails every comparison, is refused along with
    // zero.
    if (!(sa > 0 && sb > 0)) {
        utilitiesLogger().warning("Zero magnitude embedding detected");
        return std::numeric_limits<float>::infinity();
    }
    // Stored embeddings are unit length already, so the norms can be skipped.
    const bool bothUnit = std::fabs(sa - 1) <= 0.001f && std::fabs(sb - 1) <= 0.001f;
    // For {3, 4} and {4, 3} this is 24 / (5 * 5) = 0.96, a distance of 0.04. The tolerance applies
    // to squared lengths, so taking the shortcut shifts the similarity by about 0.001 at most.
    float similarity = bothUnit ? dot : dot / (std::sqrt(sa) * std::sqrt(sb));
    // Rounding can carry the quotient slightly past 1 or -1; clamping keeps the distance within 0
    // to 2.
    similarity = std::clamp(similarity, -1.0f, 1.0f);
    return 1 - similarity;
}

// Accepts an embedding only if its length is strictly above minMagnitude and every element is
// finite. Each refusal logs its own line, so callers that log as well produce two.
bool validateEmbedding(const std::vector<float>& embedding, float minMagnitude) {
    if (embedding.empty()) {
        utilitiesLogger().error("Empty embedding");
        return false;
    }
    float sum = 0;
    for (float x : embedding) sum += x * x;
    const float magnitude = std::sqrt(sum);
    // A NaN element makes the magnitude NaN, which fails this test and is reported as low
    // magnitude. An infinite element passes it and is caught by the scan below.
    if (magnitude > minMagnitude) {
        if (std::any_of(embedding.begin(), embedding.end(), [](float x) { return !std::isfinite(x); })) {
            utilitiesLogger().error("Embedding contains NaN or Inf");
            return false;
        }
        return true;
    }
    utilitiesLogger().warning("Low magnitude embedding: " + magnitudeText(magnitude));
    return false;
}

// Decides separately whether a segment belongs to a speaker and whether it may also change that
// speaker's stored embedding.
AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& config) {
    const float confidence = 1 - distance;
    // Below 0.2 the minimum segment duration is not consulted: a 0.5-second segment at distance
    // 0.1 is assigned, but is too short to update the speaker.
    if (distance < 0.2f) {
        return {true, duration >= config.minSpeakerDuration, confidence, "Very high confidence match"};
    }
    if (distance < config.maxDistanceForAssignment && duration >= config.minSegmentDuration) {
        // Updating asks for more than assigning. Under the macOS set, 5 seconds at 0.5 assigns
        // without updating, and 4 seconds at exactly 0.45 does both.
        const bool update = duration >= config.minSpeakerDuration && distance <= config.maxDistanceForUpdate;
        return {true, update, confidence, "Sufficient confidence and duration"};
    }
    // Distance is named first when both conditions fail. A NaN distance fails this comparison too
    // and gets the duration text.
    return {false, false, confidence,
            distance >= config.maxDistanceForAssignment ? "Distance too far" : "Duration too short"};
}

ClosestSpeaker findClosestSpeaker(const std::vector<float>& embedding, const std::vector<Speaker>& candidates) {
    ClosestSpeaker result{std::nullopt, std::numeric_limits<float>::infinity()};
    // Tracks the best candidate by pointer so that only the final winner is copied.
    const Speaker* closest = nullptr;
    for (const auto& candidate : candidates) {
        const float d = cosineDistance(embedding, candidate.currentEmbedding);
        // Strictly less, starting from infinity: the earlier of two equal candidates stays, and
        // one at infinite distance can never be chosen.
        if (d < result.distance) {
            result.distance = d;
            closest = &candidate;
        }
    }
    if (closest) result.speaker = *closest;
    return result;
}

SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, const std::vector<float>& embedding,
                                              const AssignmentConfig& config) {
    // The negated comparison also refuses a NaN duration.
    if (!(duration >= config.minSpeakerDuration)) {
        return SpeakerCreationFailure{"Duration " + shortestFloatText(duration) + " < minimum " +
                                      shortestFloatText(config.minSpeakerDuration)};
    }
    if (!validateEmbedding(embedding, kMinEmbeddingMagnitude)) {
        return SpeakerCreationFailure{"Invalid embedding: failed quality checks"};
    }
    const SpeakerDate createdAt = std::chrono::system_clock::now();
    const SpeakerDate updatedAt = std::chrono::system_clock::now();
    // The embedding is stored at unit length, so {3, 4} becomes {0.6, 0.8}.
    return SpeakerCreationParams(id, name, duration, l2NormalizeEmbedding(embedding), createdAt, updatedAt);
}

std::optional<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                     const std::vector<float>& embedding, const AssignmentConfig& config) {
    auto result = validateSpeakerCreation(id, name, duration, embedding, config);
    if (auto* failure = std::get_if<SpeakerCreationFailure>(&result)) {
        utilitiesLogger().error("Failed to create speaker: " + failure->reason);
        return std::nullopt;
    }
    const auto& params = std::get<SpeakerCreationParams>(result);
    // Speaker takes the embedding before the duration, the reverse of SpeakerCreationParams.
    return Speaker(params.id, params.name, params.embedding, params.duration, params.createdAt, params.updatedAt,
                   false);
}

// Moves the current embedding towards the next one; alpha is the weight of the current one, so 1
// keeps its direction and 0 replaces it.
std::optional<std::vector<float>> updateEmbedding(const std::vector<float>& current, const std::vector<float>& next,
                                                  float alpha) {
    // The length checks come first, so a mismatch logs one error, while a weak next embedding also
    // logs the line from validateEmbedding.
    if (current.empty() || current.size() != next.size() || !validateEmbedding(next, kMinEmbeddingMagnitude)) {
        utilitiesLogger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    // Both sides are scaled first so that alpha weighs directions, whatever the lengths: {4, 0}
    // counts the same as {1, 0}.
    const auto c = l2NormalizeEmbedding(current);
    const auto n = l2NormalizeEmbedding(next);
    std::vector<float> r(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) r[i] = alpha * c[i] + (1 - alpha) * n[i];
    // A blend of two unit vectors is usually shorter than one: {1, 0} and {0, 1} at 0.5 give {0.5,
    // 0.5}, rescaled to about {0.707, 0.707}.
    return l2NormalizeEmbedding(r);
}

std::optional<AddRawEmbeddingResult> addRawEmbedding(const std::vector<RawEmbedding>& history,
                                                     const platform::Uuid& segmentId,
                                                     const std::vector<float>& embedding, SpeakerDate timestamp,
                                                     std::int64_t maxCapacity) {
    if (!validateEmbedding(embedding, kMinEmbeddingMagnitude)) {
        utilitiesLogger().warning("Invalid embedding for segment " + segmentId.uuidString());
        return std::nullopt;
    }
    RawEmbedding entry(segmentId, l2NormalizeEmbedding(embedding), timestamp);
    std::vector<RawEmbedding> updated = history;
    // Drops the front entry, and just one, before appending. The size is cast to signed because a
    // negative capacity would turn into a huge number in an unsigned comparison.
    if (!updated.empty() && static_cast<std::int64_t>(updated.size()) >= maxCapacity) updated.erase(updated.begin());
    updated.push_back(std::move(entry));
    // Set once the history holds three entries including the new one. It must be read before
    // updated is moved into the result.
    const bool recalc = updated.size() >= 3;
    return AddRawEmbeddingResult{std::move(updated), recalc};
}

RemoveRawEmbeddingResult removeRawEmbedding(const std::vector<RawEmbedding>& history, const platform::Uuid& segmentId) {
    auto it = std::find_if(history.begin(), history.end(),
                           [&](const RawEmbedding& r) { return r.segmentId() == segmentId; });
    // An unknown segment returns the history as it was and asks for no recalculation.
    if (it == history.end()) return {history, std::nullopt, false};
    std::vector<RawEmbedding> updated;
    updated.reserve(history.size() - 1);
    updated.insert(updated.end(), history.begin(), it);
    updated.insert(updated.end(), it + 1, history.end());
    const bool recalc = !updated.empty();
    // The iterator points into the caller's history, so it stays valid after updated is moved.
    return {std::move(updated), *it, recalc};
}

// Applies one segment to a speaker's embedding, history and duration, leaving the caller to store
// the result and act on shouldRecalculate.
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(const std::vector<float>& currentMainEmbedding,
                                                            const std::vector<RawEmbedding>& currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            const std::vector<float>& segmentEmbedding,
                                                            const platform::Uuid& segmentId, float alpha,
                                                            float minSegmentDuration) {
    // Too short or NaN durations end here without a log line.
    if (!(segmentDuration >= minSegmentDuration)) return std::nullopt;
    // Must run on the original vector: once scaled to unit length, a weak embedding would pass the
    // magnitude check inside addRawEmbedding.
    if (!validateEmbedding(segmentEmbedding, kMinEmbeddingMagnitude)) return std::nullopt;
    const auto n = l2NormalizeEmbedding(segmentEmbedding);
    const SpeakerDate now = std::chrono::system_clock::now();
    auto added = addRawEmbedding(currentRawEmbeddings, segmentId, n, now, static_cast<std::int64_t>(kRawEmbeddingCapacity));
    if (!added) return std::nullopt;
    // Absent when the main embedding is empty or has another length; the history and duration are
    // returned all the same.
    auto newMain = updateEmbedding(currentMainEmbedding, n, alpha);
    return SpeakerUpdateResult{std::move(newMain), std::move(added->updated), currentDuration + segmentDuration,
                               added->shouldRecalculate};
}

MergeResult mergeSpeakers(const std::vector<RawEmbedding>& speaker1Raw, float speaker1Duration,
                          const std::vector<RawEmbedding>& speaker2Raw, float speaker2Duration,
                          std::int64_t maxCapacity) {
    std::vector<RawEmbedding> combined = speaker1Raw;
    combined.insert(combined.end(), speaker2Raw.begin(), speaker2Raw.end());
    // A negative capacity keeps nothing.
    const auto capacity = static_cast<std::size_t>(std::max<std::int64_t>(0, maxCapacity));
    // Sorting happens only when something must go. A trimmed result is newest first, while an
    // untrimmed one keeps speaker 1's entries followed by speaker 2's.
    if (combined.size() > capacity) {
        // Stability decides which of several entries with equal timestamps survive: the ones
        // earlier in the combined list.
        std::stable_sort(combined.begin(), combined.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp() > b.timestamp(); });
        combined.erase(combined.begin() + static_cast<std::ptrdiff_t>(capacity), combined.end());
    }
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(combined.size());
    for (const auto& raw : combined) embeddings.push_back(raw.embedding());
    // Averages only the entries that were kept, and is absent when none were.
    auto newMain = averageEmbeddings(embeddings);
    return {std::move(combined), speaker1Duration + speaker2Duration, std::move(newMain)};
}

// Unit-length mean of the vectors that share the first one's length; an empty list or an empty
// first vector gives no result.
std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings) {
    if (embeddings.empty() || embeddings.front().empty()) return std::nullopt;
    const std::size_t d = embeddings.front().size();
    std::vector<float> sum(d, 0.0f);
    std::size_t k = 0;
    for (const auto& e : embeddings) {
        if (e.size() != d) continue;
        for (std::size_t i = 0; i < d; ++i) sum[i] += e[i];
        ++k;
    }
    // k is at least 1 because the first vector always matches its own length.
    for (float& x : sum) x /= static_cast<float>(k);
    return l2NormalizeEmbedding(sum);
}

}  // namespace coravox::SpeakerUtilities
