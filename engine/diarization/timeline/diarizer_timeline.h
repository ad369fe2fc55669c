#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/diarization/timeline/diarizer_segment.h"
#include "engine/diarization/timeline/diarizer_speaker.h"
#include "engine/diarization/timeline/diarizer_timeline_config.h"

namespace coravox {

// Thrown only for prediction arrays that do not hold whole frames; what() is the English description.
class DiarizerTimelineError : public std::exception {
public:
    enum class Kind { misalignedFinalizedPredictions, misalignedTentativePredictions };

    static DiarizerTimelineError misalignedFinalizedPredictions(std::int64_t count, std::int64_t speakerCount) {
        return {Kind::misalignedFinalizedPredictions, count, speakerCount};
    }
    static DiarizerTimelineError misalignedTentativePredictions(std::int64_t count, std::int64_t speakerCount) {
        return {Kind::misalignedTentativePredictions, count, speakerCount};
    }

    Kind kind() const { return kind_; }
    std::int64_t count() const { return count_; }
    std::int64_t speakerCount() const { return speakerCount_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const DiarizerTimelineError& a, const DiarizerTimelineError& b) {
        return a.kind_ == b.kind_ && a.count_ == b.count_ && a.speakerCount_ == b.speakerCount_;
    }

private:
    DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t speakerCount);

    Kind kind_;
    std::int64_t count_;
    std::int64_t speakerCount_;
    std::string description_;
};

// The outcome of one update: the segments that became final in it, every current tentative segment
// (they replace the previous update's) and the chunk that was applied.
struct DiarizerTimelineUpdate {
    std::vector<DiarizerSegment> finalizedSegments;
    std::vector<DiarizerSegment> tentativeSegments;
    DiarizerChunkResult chunkResult;
};

// Per-frame speaker probabilities turned into speaker segments, shared between threads
// (hold it in a std::shared_ptr). One non-recursive mutex guards everything but the configuration
// and is held for the whole of each operation; while holding it the timeline calls into its
// speakers, each of which takes its own lock, so the order is always timeline first, speaker second.
class DiarizerTimeline {
public:
    using SpeakerMap = std::map<std::int64_t, std::shared_ptr<DiarizerSpeaker>>;

    // The segmentation state of one slot between passes.
    struct SegmentScratch {
        bool speaking = false;
        bool hasSegment = false;
        std::int64_t startFrame = std::numeric_limits<std::int64_t>::min();
        std::int64_t endFrame = std::numeric_limits<std::int64_t>::min();
        float activitySum = 0.0f;
        std::int64_t activeFrameCount = 0;
        std::int64_t unmergedStartFrame = std::numeric_limits<std::int64_t>::min();
        float unmergedActivitySum = 0.0f;
        std::int64_t unmergedActiveFrameCount = 0;

        // The state every slot starts from (the default-constructed value).
        static SegmentScratch fresh() { return {}; }
        friend bool operator==(const SegmentScratch&, const SegmentScratch&) = default;
    };

    struct Snapshot {
        std::map<std::int64_t, DiarizerSpeaker::Snapshot> speakers;
        std::vector<float> finalizedPredictions;
        std::vector<float> tentativePredictions;
        std::int64_t numFinalizedFrames = 0;
        std::vector<SegmentScratch> scratches;
    };

    struct ConfiguredSnapshot {
        DiarizerTimelineConfig config;
        Snapshot snapshot;
    };

    // Which speakers a reset keeps; offered to callers, taken by no operation here.
    enum class KeptOnReset { nothing, namedSpeakers, allSpeakers, speakersWithoutSegments, speakersWithSegments };

    // numSpeakers below 1 throws std::invalid_argument; a negative maxStoredFrames counts as 0.
    explicit DiarizerTimeline(const DiarizerTimelineConfig& config);
    // Rebuilt from whole arrays (keeping no speakers); throws DiarizerTimelineError when misaligned.
    DiarizerTimeline(std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions,
                     const DiarizerTimelineConfig& config, bool isComplete);
    DiarizerTimeline(std::vector<float> allPredictions, const DiarizerTimelineConfig& config, bool isComplete);
    // The snapshot's arrays, cursor and slot states under the given configuration; speakers only when
    // it stores segments. Slot states are fitted to the configuration's slot count (fresh ones added,
    // extra ones dropped).
    DiarizerTimeline(const Snapshot& snapshot, const DiarizerTimelineConfig& withConfig);
    explicit DiarizerTimeline(const ConfiguredSnapshot& configured);

    DiarizerTimeline(const DiarizerTimeline&) = delete;
    DiarizerTimeline& operator=(const DiarizerTimeline&) = delete;

    // Without the lock: fixed at creation.
    const DiarizerTimelineConfig& config() const { return config_; }
    std::int64_t speakerCapacity() const { return config_.numSpeakers; }

    std::vector<float> finalizedPredictions() const;
    std::vector<float> tentativePredictions() const;
    std::int64_t numFinalizedFrames() const;
    std::int64_t numTentativeFrames() const;
    std::int64_t numFrames() const;
    SpeakerMap speakers() const;
    bool hasSegments() const;
    float finalizedDuration() const;
    float tentativeDuration() const;
    float duration() const;

    DiarizerTimelineUpdate addPredictions(std::vector<float> finalized, std::vector<float> tentative);
    DiarizerTimelineUpdate addChunk(const DiarizerChunkResult& chunk);
    void finalize();
    DiarizerTimelineUpdate rebuild(std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions,
                                   bool keepingSpeakers, bool isComplete);

    void reset(bool keepingSpeakers);
    // The predicate runs under the timeline's lock and must not call the timeline; it is asked about
    // every speaker before anything changes, so a predicate that throws leaves the timeline as it was.
    template <typename Predicate>
        requires std::predicate<Predicate&, const DiarizerSpeaker&>
    void reset(Predicate&& keepingSpeakersWhere) {
        resetKeepingSpeakersWhere(std::function<bool(const DiarizerSpeaker&)>(std::ref(keepingSpeakersWhere)));
    }
    Snapshot takeSnapshot() const;
    void rollback(Snapshot snapshot, bool keepingSpeakers);

    // Each returns the speaker now in the slot, or nullptr when nothing was done.
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(std::optional<std::string> named,
                                                   std::optional<std::int64_t> atIndex);
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(std::shared_ptr<DiarizerSpeaker> speaker,
                                                   std::optional<std::int64_t> atIndex,
                                                   bool transferCurrentSegment);
    std::shared_ptr<DiarizerSpeaker> removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment);

    // NaN outside the stored data.
    float probability(std::int64_t speaker, std::int64_t frame) const;
    float tentativeProbability(std::int64_t speaker, std::int64_t frame) const;

private:
    void resetKeepingSpeakersWhere(const std::function<bool(const DiarizerSpeaker&)>& keep);
    // Everything below expects mutex_ to be held: the public operations never call one another.
    DiarizerTimelineUpdate applyChunk(DiarizerChunkResult chunk);
    void finalizeLocked();
    void resetLocked(bool keepingSpeakers);
    void resetPredictionsLocked();
    void extractSegments(const float* predictions, std::size_t count, bool finalizing, bool includeOpenSegments,
                               std::vector<DiarizerSegment>& finalizedSegments,
                               std::vector<DiarizerSegment>& tentativeSegments);
    void reportSegmentLocked(std::int64_t slot, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
                             float sum, std::int64_t count, std::vector<DiarizerSegment>& finalizedSegments,
                             std::vector<DiarizerSegment>& tentativeSegments);
    void trimStoredPredictions();
    void appendStoredLocked(const float* values, std::size_t count);
    void validateAlignment(std::size_t finalizedCount, std::size_t tentativeCount) const;
    std::optional<std::int64_t> chooseSlotLocked(std::optional<std::int64_t> atIndex) const;
    std::size_t storedCountLocked() const { return stored_.size() - storedHead_; }
    const float* storedDataLocked() const { return stored_.data() + storedHead_; }

    const DiarizerTimelineConfig config_;
    const std::size_t speakerCount_;
    // Values kept of the finalized frames: std::nullopt for no bound.
    const std::optional<std::size_t> storedValueLimit_;

    mutable std::mutex mutex_;
    SpeakerMap speakers_;
    // The stored finalized values are stored_[storedHead_ ...]; trimming only moves the head, and the
    // dropped front is compacted away once it outgrows the live part, so each trim costs amortised
    // constant time instead of a shift of the whole store.
    std::vector<float> stored_;
    std::size_t storedHead_ = 0;
    std::vector<float> tentative_;
    std::int64_t finalizedCursorFrame_ = 0;
    std::vector<SegmentScratch> scratches_;
};

}  // namespace coravox
