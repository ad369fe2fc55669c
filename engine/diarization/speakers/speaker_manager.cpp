/*
 * Keeps a map of speakers keyed by id text and decides whether an incoming voice embedding belongs
 * to a stored speaker or founds a new one. Assignment normalises the embedding, scans the whole
 * map for the smallest cosine distance, then either updates that speaker or creates one under the
 * next free number. Speakers can also be loaded, merged and removed, with switches that shield the
 * permanent ones. The two id counters follow the numeric ids in the map, so code that inserts
 * under a chosen id has to raise them as well. Lookups hand out copies, so changing a result does
 * not change the map.
 */
#include "engine/diarization/speakers/speaker_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/diarization/speakers/speaker_utilities.h"
#include "engine/foundation/text/number_text.h"
#include "platform/numeric/saturating.h"

namespace coravox {

namespace {

// Compared with a sum of squares, not a length, so it corresponds to a vector magnitude of 0.1.
constexpr float kMinEnergy = 0.01f;

float sumOfSquares(const std::vector<float>& v) {
    float s = 0;
    for (float x : v) s += x * x;
    return s;
}

// Infinity is spelled out here before the general formatter is reached. It is an ordinary value in
// these logs: the first speaker created in an empty database has no neighbour, so its distance to
// the closest one is "inf".
std::string managerFloatText(float v) {
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return floatTextWithPoint(v);
}

// A NaN or silent embedding would found a speaker that matches nothing and cannot be written back.
bool usableEmbedding(const std::vector<float>& embedding, const AppLogger& logger) {
    if (SpeakerUtilities::validateEmbedding(embedding, SpeakerUtilities::kMinEmbeddingMagnitude)) return true;
    logger.error("Invalid embedding: not finite or magnitude at most " +
                 managerFloatText(SpeakerUtilities::kMinEmbeddingMagnitude));
    return false;
}

// The 64 bytes hold any finite float: the largest has 39 digits before the point, which with a
// sign, the point and one decimal makes 42 characters. That is why the result's error code is not
// consulted.
std::string oneDecimalText(float v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v), std::chars_format::fixed, 1);
    return std::string(buffer, r.ptr);
}

}  // namespace

// Accepts an optional sign followed by decimal digits only, so "+7" and "007" both give 7 while
// "7a", "+" and an empty id give nothing. Different texts can therefore share a number, yet they
// remain separate keys in the map.
std::optional<std::int64_t> numericSpeakerId(const std::string& id) {
    std::size_t start = (!id.empty() && (id[0] == '+' || id[0] == '-')) ? 1 : 0;
    // Catches both the empty id and a lone sign, which also makes the id[0] read further down
    // valid.
    if (start == id.size()) return std::nullopt;
    for (std::size_t i = start; i < id.size(); ++i)
        if (id[i] < '0' || id[i] > '9') return std::nullopt;
    std::int64_t value = 0;
    // std::from_chars understands a leading minus but not a plus, so only the plus is stepped
    // over.
    const char* first = id.data() + (id[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, id.data() + id.size(), value);
    // The digits were already checked, so what can still fail is the range: "9223372036854775808"
    // is one above the 64-bit maximum and counts as a non-numeric id.
    if (r.ec != std::errc() || r.ptr != id.data() + id.size()) return std::nullopt;
    return value;
}

SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                               float minEmbeddingUpdateDuration)
    : speakerThreshold(speakerThreshold),
      embeddingThreshold(embeddingThreshold),
      minSpeechDuration(minSpeechDuration),
      minEmbeddingUpdateDuration(minEmbeddingUpdateDuration),
      logger_(AppLogger::defaultSubsystem(), "SpeakerManager") {}

std::optional<Speaker> SpeakerManager::assignSpeaker(const std::vector<float>& embedding, float speechDuration,
                                                     float /*confidence*/, std::optional<float> threshold,
                                                     std::optional<std::string> /*newName*/) {
    if (embedding.size() != embeddingSize) {
        logger_.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return std::nullopt;
    }
    if (!usableEmbedding(embedding, logger_)) return std::nullopt;
    // The unit-length copy is what gets compared and stored, so the loudness or scale of the input
    // does not carry over into the database.
    const std::vector<float> e = l2NormalizeEmbedding(embedding);
    const float limit = threshold.value_or(speakerThreshold);
    const Match nearest = nearestSpeaker(e);
    // The comparison is strict: a distance equal to the limit does not join the speaker.
    // findSpeaker and findMatchingSpeakers do accept equality, so at the exact limit a lookup can
    // report a match that assignment turns down.
    if (nearest.id && nearest.distance < limit) {
        updateExistingSpeaker(*nearest.id, e, speechDuration, nearest.distance);
        // Read again after the update, so the caller's copy includes the change just made.
        return getSpeaker(*nearest.id);
    }
    if (speechDuration >= minSpeechDuration) {
        // The distance is passed on for the log line only and plays no part in the creation.
        const std::optional<std::string> k = createNewSpeaker(e, speechDuration, nearest.distance);
        return k ? getSpeaker(*k) : std::nullopt;
    }
    logger_.debug("Audio segment too short (" + managerFloatText(speechDuration) + "s) to create new speaker");
    return std::nullopt;
}

// A linear scan over all speakers. The strict comparison keeps the first of two equal distances,
// and which one comes first depends on the unordered map. A NaN distance compares false and is
// passed over. With no speakers the id stays empty and the distance infinite, so callers test the
// id before using it.
SpeakerManager::Match SpeakerManager::nearestSpeaker(const std::vector<float>& embedding) const {
    Match best{std::nullopt, std::numeric_limits<float>::infinity()};
    for (const auto& [key, speaker] : speakerDatabase_) {
        const float d = SpeakerUtilities::cosineDistance(embedding, speaker.currentEmbedding);
        if (d < best.distance) best = Match{key, d};
    }
    return best;
}

// Two levels of match meet here: below embeddingThreshold the voice is close enough to refine the
// stored embedding, otherwise the segment only counts as more speech. The distance is taken from
// the caller and not recomputed, so it has to belong to this id and this embedding.
void SpeakerManager::updateExistingSpeaker(const std::string& id, const std::vector<float>& embedding,
                                           float duration, float distance) {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) {
        logger_.error("Speaker " + id + " not found in database");
        return;
    }
    if (distance < embeddingThreshold) {
        // Vectors from assignSpeaker have unit length and pass this test. A direct caller's vector
        // with magnitude 0.1 or less is dropped here, and its duration is not counted either.
        if (sumOfSquares(embedding) > kMinEnergy)
            it->second.updateMainEmbedding(duration, embedding, platform::Uuid::random(), 0.9f);
        return;
    }
    // For a looser match the embedding stays as it is, so that borderline segments do not pull the
    // speaker away from its voice. The new updatedAt still counts as activity for
    // removeSpeakersInactive.
    it->second.duration += duration;
    it->second.updatedAt = std::chrono::system_clock::now();
}

// Checks and normalises the embedding itself because it can be called directly, not just through
// assignSpeaker. The vector becomes both the current embedding and the first raw entry, so a new
// speaker starts with a history of one.
std::optional<std::string> SpeakerManager::createNewSpeaker(const std::vector<float>& embedding, float duration,
                                                            float distanceToClosest, std::optional<std::string> name,
                                                            bool isPermanent) {
    if (!usableEmbedding(embedding, logger_)) return std::nullopt;
    const std::vector<float> n = l2NormalizeEmbedding(embedding);
    // An id can be taken by a speaker loaded or inserted under a number the counter never reached.
    while (speakerDatabase_.count(std::to_string(nextSpeakerId_)) != 0 &&
           nextSpeakerId_ < std::numeric_limits<std::int64_t>::max())
        ++nextSpeakerId_;
    // The counter stops at the top of the range; a speaker there leaves no id to take.
    if (speakerDatabase_.count(std::to_string(nextSpeakerId_)) != 0) {
        logger_.error("No free speaker ID left after " + std::to_string(nextSpeakerId_));
        return std::nullopt;
    }
    // Taken before the counter moves on. If "1" and "2" are stored and the counter is at 1, the
    // loop stops at 3, the speaker becomes "3" with the default name "Speaker 3", and the counter
    // ends at 4.
    const std::int64_t used = nextSpeakerId_;
    const std::string k = std::to_string(used);
    const std::string speakerName = name ? *name : "Speaker " + k;
    if (nextSpeakerId_ < std::numeric_limits<std::int64_t>::max()) ++nextSpeakerId_;
    highestSpeakerId_ = std::max(highestSpeakerId_, used);
    const SpeakerDate now = std::chrono::system_clock::now();
    Speaker speaker(k, speakerName, n, duration, now, now, isPermanent);
    speaker.addRawEmbedding(RawEmbedding(platform::Uuid::random(), n, now));
    speakerDatabase_.insert_or_assign(k, std::move(speaker));
    logger_.info("Created new speaker " + k + " (distance to closest: " + managerFloatText(distanceToClosest) + ")");
    return k;
}

// Unlike assignSpeaker this neither validates nor normalises the embedding and changes nothing. A
// nearest speaker beyond the limit is reported like an empty database, with no id and an infinite
// distance, so the near miss is not visible to the caller.
SpeakerManager::Match SpeakerManager::findSpeaker(const std::vector<float>& embedding,
                                                  std::optional<float> threshold) const {
    const float limit = threshold.value_or(speakerThreshold);
    const Match nearest = nearestSpeaker(embedding);
    if (nearest.id && nearest.distance <= limit) return nearest;
    return Match{std::nullopt, std::numeric_limits<float>::infinity()};
}

std::vector<SpeakerManager::ScoredId> SpeakerManager::findMatchingSpeakers(const std::vector<float>& embedding,
                                                                           std::optional<float> threshold) const {
    const float limit = threshold.value_or(speakerThreshold);
    std::vector<ScoredId> kept;
    for (const auto& [key, speaker] : speakerDatabase_) {
        const float d = SpeakerUtilities::cosineDistance(embedding, speaker.currentEmbedding);
        if (d <= limit) kept.push_back({key, d});
    }
    // Closest first. Equal distances keep the order in which the map was walked, which is not a
    // fixed one.
    std::stable_sort(kept.begin(), kept.end(), [](const ScoredId& a, const ScoredId& b) { return a.distance < b.distance; });
    return kept;
}

std::vector<std::string> SpeakerManager::findSpeakers(const Predicate& predicate) const {
    std::vector<std::string> ids;
    for (const auto& [key, speaker] : speakerDatabase_)
        if (predicate(speaker)) ids.push_back(key);
    return ids;
}

void SpeakerManager::makeSpeakerPermanent(const std::string& id) {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) {
        logger_.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
        return;
    }
    logger_.info("Marking speaker " + id + " as permanent.");
    it->second.isPermanent = true;
}

void SpeakerManager::revokePermanence(const std::string& id) {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) {
        logger_.warning("Failed to revoke permanence from speaker " + id + " (speaker not found).");
        return;
    }
    logger_.info("Revoking permanence from speaker " + id + ".");
    it->second.isPermanent = false;
}

// Clears every flag without a log line, after which the keepIfPermanent and stopIfPermanent
// switches protect nobody until a speaker is marked again.
void SpeakerManager::resetPermanentFlags() {
    for (auto& [key, speaker] : speakerDatabase_) speaker.isPermanent = false;
}

void SpeakerManager::upsertSpeaker(const Speaker& s) {
    upsertSpeaker(s.id, s.name, s.currentEmbedding, s.duration, s.rawEmbeddings, s.updateCount, s.createdAt,
                  s.updatedAt, s.isPermanent);
}

// Stores the given fields as they are, without checking the embedding's size or magnitude. An
// existing speaker is changed in place, and only a new one affects the id counters.
void SpeakerManager::upsertSpeaker(const std::string& id, std::optional<std::string> name,
                                   const std::vector<float>& currentEmbedding, float duration,
                                   const std::vector<RawEmbedding>& rawEmbeddings, std::int64_t updateCount,
                                   std::optional<SpeakerDate> createdAt, std::optional<SpeakerDate> updatedAt,
                                   bool isPermanent) {
    const SpeakerDate now = std::chrono::system_clock::now();
    auto it = speakerDatabase_.find(id);
    if (it != speakerDatabase_.end()) {
        Speaker& e = it->second;
        e.currentEmbedding = currentEmbedding;
        e.duration = duration;
        e.rawEmbeddings = rawEmbeddings;
        e.updateCount = updateCount;
        e.updatedAt = updatedAt.value_or(now);
        // An update only adds here: a missing name keeps the old one, and isPermanent false does
        // not take permanence away, which is left to revokePermanence and resetPermanentFlags. The
        // createdAt argument is not applied to an existing speaker.
        if (name) e.name = *name;
        if (isPermanent) e.isPermanent = true;
        logger_.info("Updated existing speaker: " + id);
        return;
    }
    Speaker speaker(id, name ? *name : id, currentEmbedding, duration, createdAt.value_or(now), updatedAt.value_or(now),
                    isPermanent);
    speaker.rawEmbeddings = rawEmbeddings;
    speaker.updateCount = updateCount;
    speakerDatabase_.insert_or_assign(id, std::move(speaker));
    // Moves the counters past a numeric id chosen by the caller: inserting "12" while the next id
    // is 4 makes it 13. Ids such as "alice" leave them alone, and so do lower numbers because of
    // std::max. At the 64-bit maximum the increment is left out, since it would overflow.
    if (const auto m = numericSpeakerId(id)) {
        highestSpeakerId_ = std::max(highestSpeakerId_, *m);
        if (*m < std::numeric_limits<std::int64_t>::max()) nextSpeakerId_ = std::max(nextSpeakerId_, *m + 1);
    }
    logger_.info("Inserted new speaker: " + id);
}

// Loads a list in order, so when an id occurs twice, the second entry meets the first as an
// existing speaker and the mode decides between them. The flag p does double duty: it keeps
// permanent speakers through the reset, and it protects them from being merged into or
// overwritten.
void SpeakerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers, SpeakerInitializationMode mode,
                                             bool p) {
    if (mode == SpeakerInitializationMode::reset) reset(p);
    std::int64_t m = 0;
    for (const Speaker& s : speakers) {
        if (s.currentEmbedding.size() != embeddingSize) {
            logger_.warning("Skipping speaker " + s.id + " - invalid embedding size: " +
                            std::to_string(s.currentEmbedding.size()));
            continue;
        }
        // In reset mode this can still find a speaker, either a permanent one that survived the
        // reset or an earlier entry of the same list.
        auto it = speakerDatabase_.find(s.id);
        if (it != speakerDatabase_.end()) {
            Speaker& e = it->second;
            if (mode == SpeakerInitializationMode::skip) {
                logger_.warning("Speaker " + s.id + " is already initialized. Skipping new speaker.");
                continue;
            }
            if (mode == SpeakerInitializationMode::merge) {
                if (e.isPermanent && p) {
                    logger_.warning("Failed to merge Speaker " + s.id + " into Speaker " + e.id +
                                    " because the existing speaker is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + s.id + " is already initialized. Merging with old speaker.");
                e.mergeWith(s, s.name);
            } else {
                if (e.isPermanent && p) {
                    logger_.warning("Failed to overwrite Speaker " + s.id + " because it is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + s.id + " is already initialized. Overwriting old speaker.");
                e = s;
            }
        } else {
            speakerDatabase_.insert_or_assign(s.id, s);
        }
        // Reached only by entries that were stored or merged, because skipped ones have already
        // continued. Starting m at 0 means a negative id such as "-3" does not pull the counters
        // below their initial values.
        if (const auto v = numericSpeakerId(s.id)) m = std::max(m, *v);
        logger_.info("Initialized known speaker: " + s.id + " with " + std::to_string(s.rawEmbeddings.size()) +
                     " raw embeddings");
    }
    // The counters are first set from the list alone, which may lower them, and only then raised
    // over the whole map. With "7" already stored and a list holding "3", they go to 3 and 4 here
    // and to 7 and 8 after the call below. Swapping the two steps would lose the 7.
    highestSpeakerId_ = m;
    nextSpeakerId_ = m < std::numeric_limits<std::int64_t>::max() ? m + 1 : m;
    // Speakers kept from before the call may hold higher numbers than this list.
    raiseCounterAboveDatabase();
    logger_.info("Initialized with " + std::to_string(speakerDatabase_.size()) +
                 " known speakers, next ID will be: " + std::to_string(nextSpeakerId_));
}

void SpeakerManager::raiseCounterAboveDatabase() {
    for (const auto& [key, speaker] : speakerDatabase_) {
        const auto v = numericSpeakerId(key);
        if (!v) continue;
        highestSpeakerId_ = std::max(highestSpeakerId_, *v);
        if (*v < std::numeric_limits<std::int64_t>::max()) nextSpeakerId_ = std::max(nextSpeakerId_, *v + 1);
    }
}

// A full reset restarts numbering at 1. Keeping permanent speakers restarts it after their highest
// number instead: if "5" and "anna" remain, the next id is 6, and if nobody remains it is 1 again.
// Numbers of erased speakers can therefore be given out anew.
void SpeakerManager::reset(bool keepIfPermanent) {
    if (!keepIfPermanent) {
        speakerDatabase_.clear();
        nextSpeakerId_ = 1;
        highestSpeakerId_ = 0;
    } else {
        std::int64_t m = 0;
        for (auto it = speakerDatabase_.begin(); it != speakerDatabase_.end();) {
            if (!it->second.isPermanent) {
                // Erasing invalidates the current iterator, so the loop continues from the one
                // that erase returns.
                it = speakerDatabase_.erase(it);
                continue;
            }
            if (const auto v = numericSpeakerId(it->first)) m = std::max(m, *v);
            ++it;
        }
        highestSpeakerId_ = m;
        nextSpeakerId_ = m < std::numeric_limits<std::int64_t>::max() ? m + 1 : m;
    }
    logger_.info("Speaker database reset");
}

std::vector<std::string> SpeakerManager::speakerIds() const {
    std::vector<std::string> ids;
    ids.reserve(speakerDatabase_.size());
    for (const auto& [key, speaker] : speakerDatabase_) ids.push_back(key);
    // Sorted as text, so "10" comes before "2". The sort makes the result independent of the map's
    // order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const {
    std::vector<std::string> ids;
    for (const auto& [key, speaker] : speakerDatabase_)
        if (speaker.isPermanent) ids.push_back(key);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<Speaker> SpeakerManager::getSpeakerList() const {
    std::vector<Speaker> list;
    list.reserve(speakerDatabase_.size());
    for (const auto& [key, speaker] : speakerDatabase_) list.push_back(speaker);
    return list;
}

std::optional<Speaker> SpeakerManager::getSpeaker(const std::string& id) const {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) return std::nullopt;
    return it->second;
}

// Folds a into b and then deletes a. Each refusal is silent, and only the permanence of the source
// is examined: a permanent destination may take in others, as it survives the merge.
void SpeakerManager::mergeSpeaker(const std::string& a, const std::string& b, std::optional<std::string> mergedName,
                                  bool stopIfPermanent) {
    if (a == b) return;
    auto source = speakerDatabase_.find(a);
    auto destination = speakerDatabase_.find(b);
    if (source == speakerDatabase_.end() || destination == speakerDatabase_.end()) return;
    if (stopIfPermanent && source->second.isPermanent) return;
    destination->second.mergeWith(source->second, std::move(mergedName));
    // The merge reads the source by reference, so the erase has to come last.
    speakerDatabase_.erase(source);
}

// Compares each unordered pair once and proposes a direction without merging anything. One speaker
// can appear in several pairs, so applying them in turn may meet an id that is already gone, which
// mergeSpeaker ignores.
std::vector<SpeakerManager::MergeablePair> SpeakerManager::findMergeablePairs(std::optional<float> threshold,
                                                                              bool excludeIfBothPermanent) const {
    const float limit = threshold.value_or(speakerThreshold);
    std::vector<const Speaker*> order;
    for (const auto& [key, speaker] : speakerDatabase_) order.push_back(&speaker);
    std::vector<MergeablePair> pairs;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Speaker& A = *order[i];
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Speaker& B = *order[j];
            if (excludeIfBothPermanent && A.isPermanent && B.isPermanent) {
                logger_.info("findMergeablePairs: Skipping " + A.id + " and " + B.id + " as both are permanent");
                continue;
            }
            const float d = SpeakerUtilities::cosineDistance(A.currentEmbedding, B.currentEmbedding);
            if (d < limit) {
                // A permanent speaker is made the destination where possible. If only A is
                // permanent, or neither is, B folds into A; if B is permanent, A folds into B,
                // even when both are and the exclusion is off.
                if (B.isPermanent) pairs.push_back({A.id, B.id});
                else pairs.push_back({B.id, A.id});
            }
        }
    }
    return pairs;
}

// Removal leaves the counters alone, so the freed number is not handed out by the next creation.
void SpeakerManager::removeSpeaker(const std::string& id, bool keepIfPermanent) {
    auto it = speakerDatabase_.find(id);
    if (keepIfPermanent && it != speakerDatabase_.end() && it->second.isPermanent) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
        return;
    }
    if (it == speakerDatabase_.end()) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker not found)");
        return;
    }
    speakerDatabase_.erase(it);
    logger_.info("Removing speaker: " + id);
}

void SpeakerManager::removeSpeakersInactive(SpeakerDate since, bool keepIfPermanent) {
    // Walking a copy of the list allows erasing from the map inside the loop and keeps s.id
    // readable for the log line afterwards.
    const auto snapshot = getSpeakerList();
    for (const Speaker& s : snapshot) {
        if (!(s.updatedAt < since)) continue;
        if (keepIfPermanent && s.isPermanent) continue;
        speakerDatabase_.erase(s.id);
        logger_.info("Removing speaker " + s.id + " due to inactivity");
    }
}

void SpeakerManager::removeSpeakersInactive(double seconds, bool keepIfPermanent) {
    if (std::isnan(seconds)) {
        logger_.warning("Not removing inactive speakers: the span is not a number");
        return;
    }
    // Spans and cut-offs beyond the clock's range saturate instead of overflowing: +inf keeps
    // everyone, -inf reaches the latest date the clock can hold.
    using Ticks = SpeakerDate::rep;
    constexpr Ticks lowest = std::numeric_limits<Ticks>::min();
    constexpr Ticks highest = std::numeric_limits<Ticks>::max();
    constexpr double ticksPerSecond =
        static_cast<double>(SpeakerDate::period::den) / static_cast<double>(SpeakerDate::period::num);
    // The largest 64-bit value has no exact double, so the bound is 2^63 itself. Anything at or
    // beyond it is replaced before the cast, because converting an out-of-range double to an
    // integer is undefined.
    constexpr double tickLimit = 9223372036854775808.0;  // 2^63
    const double ticks = seconds * ticksPerSecond;
    const Ticks offset = ticks >= tickLimit    ? highest
                         : ticks <= -tickLimit ? lowest
                                               : static_cast<Ticks>(ticks);
    const Ticks now = std::chrono::system_clock::now().time_since_epoch().count();
    // Each test is rearranged so that it cannot overflow itself: a positive offset is added to the
    // lowest value, a negative one to the highest. With -inf the offset is the lowest value,
    // highest + offset is -1, and any present-day clock reading exceeds that, so the cut-off
    // becomes the latest date.
    const Ticks cutoff = offset > 0 && now < lowest + offset    ? lowest
                         : offset < 0 && now > highest + offset ? highest
                                                                : now - offset;
    removeSpeakersInactive(SpeakerDate(SpeakerDate::duration(cutoff)), keepIfPermanent);
}

void SpeakerManager::removeSpeakers(const Predicate& predicate, bool keepIfPermanent) {
    const auto snapshot = getSpeakerList();
    for (const Speaker& s : snapshot) {
        // The predicate runs before the permanence check, so it is also asked about speakers that
        // will be kept. It sees a copy, not the stored speaker.
        if (!predicate(s)) continue;
        if (keepIfPermanent && s.isPermanent) continue;
        speakerDatabase_.erase(s.id);
        logger_.info("Removing speaker " + s.id + " based on predicate");
    }
}

// Moves one history entry between speakers and leaves both current embeddings, durations and
// update counts untouched. If several entries carry the segment id, the first one moves. With a
// equal to b the entry just goes to the end of the same history.
bool SpeakerManager::reassignSegment(const platform::Uuid& g, const std::string& a, const std::string& b) {
    auto from = speakerDatabase_.find(a);
    auto to = speakerDatabase_.find(b);
    if (from == speakerDatabase_.end() || to == speakerDatabase_.end()) {
        logger_.warning("One or both speakers not found: from=" + a + ", to=" + b);
        return false;
    }
    auto& history = from->second.rawEmbeddings;
    auto found = std::find_if(history.begin(), history.end(), [&](const RawEmbedding& r) { return r.segmentId() == g; });
    if (found == history.end()) {
        logger_.warning("Segment " + g.uuidString() + " not found in speaker " + a);
        return false;
    }
    // Copied out first, since erase shifts the later entries over it.
    RawEmbedding moved = *found;
    history.erase(found);
    to->second.rawEmbeddings.push_back(std::move(moved));
    logger_.info("Reassigned segment " + g.uuidString() + " from " + a + " to " + b);
    return true;
}

SpeakerManager::GlobalStats SpeakerManager::getGlobalSpeakerStats() const {
    const auto speakers = getSpeakerList();
    // Returning early avoids dividing by zero below and writes no log line.
    if (speakers.empty()) return {0, 0.0f, 0.0f, 0};
    const auto n = static_cast<std::int64_t>(speakers.size());
    float total = 0;
    std::int64_t u = 0, h = 0;
    for (const Speaker& s : speakers) {
        total += s.duration;
        u = platform::saturatingAdd(u, s.updateCount);
        if (!s.rawEmbeddings.empty()) ++h;
    }
    // The confidence is derived from update counts: ten updates per speaker on average give 1.0.
    // Counts of 5 and 35 sum to 40, which over two speakers and divided by 10 gives 2.0. The log
    // shows that 2.00, while the returned value is capped at 1.0.
    const float a = (static_cast<float>(u) / static_cast<float>(n)) / 10.0f;
    logger_.info("Global stats - Speakers: " + std::to_string(n) + ", Duration: " + oneDecimalText(total) +
                 "s, Avg confidence: " + twoDecimalsText(a) + ", With history: " + std::to_string(h));
    return {n, total, std::min(a, 1.0f), h};
}

}  // namespace coravox
