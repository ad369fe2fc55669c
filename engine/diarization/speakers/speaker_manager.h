#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/diarization/speakers/speaker.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {

// The set of known voices and the thresholds that decide whether an embedding joins, refines or
// founds one. A plain value: copies evolve independently; the owner serialises access.
class SpeakerManager {
public:
    static constexpr std::size_t embeddingSize = 256;

    struct Match {
        std::optional<std::string> id;
        float distance;
    };
    struct ScoredId {
        std::string id;
        float distance;
    };
    struct MergeablePair {
        std::string speakerToMerge;
        std::string destination;
        friend bool operator==(const MergeablePair&, const MergeablePair&) = default;
    };
    struct GlobalStats {
        std::int64_t totalSpeakers;
        float totalDuration;
        float averageConfidence;
        std::int64_t speakersWithHistory;
    };
    using Predicate = std::function<bool(const Speaker&)>;

    explicit SpeakerManager(float speakerThreshold = 0.65f, float embeddingThreshold = 0.45f,
                            float minSpeechDuration = 1.0f, float minEmbeddingUpdateDuration = 2.0f);

    float speakerThreshold;
    float embeddingThreshold;
    float minSpeechDuration;
    float minEmbeddingUpdateDuration;

    std::int64_t nextSpeakerId() const { return nextSpeakerId_; }
    std::int64_t highestSpeakerId() const { return highestSpeakerId_; }

    // Nothing for an embedding that is not 256 long, not finite or of magnitude 0.1 or less.
    std::optional<Speaker> assignSpeaker(const std::vector<float>& embedding, float speechDuration,
                                         float confidence = 1.0f, std::optional<float> speakerThreshold = std::nullopt,
                                         std::optional<std::string> newName = std::nullopt);
    Match findSpeaker(const std::vector<float>& embedding, std::optional<float> speakerThreshold = std::nullopt) const;
    std::vector<ScoredId> findMatchingSpeakers(const std::vector<float>& embedding,
                                               std::optional<float> speakerThreshold = std::nullopt) const;
    std::vector<std::string> findSpeakers(const Predicate& predicate) const;

    Match nearestSpeaker(const std::vector<float>& embedding) const;
    void updateExistingSpeaker(const std::string& id, const std::vector<float>& embedding, float duration,
                               float distance);
    // The new speaker's id: the counter's first number that no stored speaker holds. None, with an
    // error logged and nothing stored, when the counter has reached the top of the 64-bit range
    // and a speaker holds that number, or when the embedding is not finite or has magnitude 0.1
    // or less.
    std::optional<std::string> createNewSpeaker(const std::vector<float>& embedding, float duration,
                                                float distanceToClosest, std::optional<std::string> name = std::nullopt,
                                                bool isPermanent = false);

    void makeSpeakerPermanent(const std::string& id);
    void revokePermanence(const std::string& id);
    void resetPermanentFlags();

    void upsertSpeaker(const Speaker& speaker);
    void upsertSpeaker(const std::string& id, std::optional<std::string> name,
                       const std::vector<float>& currentEmbedding, float duration,
                       const std::vector<RawEmbedding>& rawEmbeddings, std::int64_t updateCount,
                       std::optional<SpeakerDate> createdAt, std::optional<SpeakerDate> updatedAt, bool isPermanent);
    void initializeKnownSpeakers(const std::vector<Speaker>& speakers,
                                 SpeakerInitializationMode mode = SpeakerInitializationMode::skip,
                                 bool preserveIfPermanent = true);
    void reset(bool keepIfPermanent = false);

    bool hasSpeaker(const std::string& id) const { return speakerDatabase_.count(id) != 0; }
    std::int64_t speakerCount() const { return static_cast<std::int64_t>(speakerDatabase_.size()); }
    std::vector<std::string> speakerIds() const;
    std::vector<std::string> getCurrentSpeakerNames() const { return speakerIds(); }
    std::vector<std::string> permanentSpeakerIds() const;
    std::unordered_map<std::string, Speaker> getAllSpeakers() const { return speakerDatabase_; }
    std::vector<Speaker> getSpeakerList() const;
    std::optional<Speaker> getSpeaker(const std::string& id) const;

    // Maintenance.
    void mergeSpeaker(const std::string& source, const std::string& destination,
                      std::optional<std::string> mergedName = std::nullopt, bool stopIfPermanent = true);
    std::vector<MergeablePair> findMergeablePairs(std::optional<float> speakerThreshold = std::nullopt,
                                                  bool excludeIfBothPermanent = true) const;
    void removeSpeaker(const std::string& id, bool keepIfPermanent = true);
    void removeSpeakersInactive(SpeakerDate since, bool keepIfPermanent = true);
    // Speakers not updated for `seconds`. NaN removes nothing (a warning); spans beyond the
    // clock's range saturate, so +inf removes nothing and -inf everyone it may.
    void removeSpeakersInactive(double seconds, bool keepIfPermanent = true);
    void removeSpeakers(const Predicate& predicate, bool keepIfPermanent);
    void removeSpeakers(const Predicate& predicate) { removeSpeakers(predicate, true); }
    bool reassignSegment(const platform::Uuid& segmentId, const std::string& from, const std::string& to);
    GlobalStats getGlobalSpeakerStats() const;

private:
    // Keeps nextSpeakerId_ above every numeric id stored, so creation never reuses one.
    void raiseCounterAboveDatabase();

    AppLogger logger_;
    std::unordered_map<std::string, Speaker> speakerDatabase_;
    std::int64_t nextSpeakerId_ = 1;
    std::int64_t highestSpeakerId_ = 0;
};

// The value of a decimal integer id ("+7", "-3", "12"), or nothing for any other text.
std::optional<std::int64_t> numericSpeakerId(const std::string& id);

}  // namespace coravox
