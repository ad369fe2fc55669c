#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/diarization/timeline/diarizer_segment.h"
#include "platform/json/uuid.h"

namespace coravox {

// A speaker on a timeline slot with its finalized and tentative segments,
// shared (std::shared_ptr) between the timeline and its readers. One
// non-recursive mutex is held for the whole of every operation; the lists
// are only handed out as copies, and in-place edits exist only as the locked
// operations below, so no update is lost between a read and a write-back.
class DiarizerSpeaker {
public:
    // Name, slot and both lists at one moment; no identity.
    class Snapshot {
    public:
        const std::optional<std::string>& name() const { return name_; }
        std::int64_t index() const { return index_; }
        const std::vector<DiarizerSegment>& finalizedSegments() const { return finalizedSegments_; }
        const std::vector<DiarizerSegment>& tentativeSegments() const { return tentativeSegments_; }

    private:
        friend class DiarizerSpeaker;
        Snapshot(std::optional<std::string> name, std::int64_t index, std::vector<DiarizerSegment> finalized,
                 std::vector<DiarizerSegment> tentative);

        std::optional<std::string> name_;
        std::int64_t index_ = 0;
        std::vector<DiarizerSegment> finalizedSegments_;
        std::vector<DiarizerSegment> tentativeSegments_;
    };

    DiarizerSpeaker(platform::Uuid id, std::int64_t index, std::optional<std::string> name = std::nullopt);
    // A new random id with the snapshot's name, slot and lists.
    explicit DiarizerSpeaker(const Snapshot& snapshot);

    DiarizerSpeaker(const DiarizerSpeaker&) = delete;
    DiarizerSpeaker& operator=(const DiarizerSpeaker&) = delete;

    const platform::Uuid& id() const { return id_; }

    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    std::int64_t index() const;
    void setIndex(std::int64_t index);

    std::vector<DiarizerSegment> finalizedSegments() const;
    void setFinalizedSegments(std::vector<DiarizerSegment> segments);
    std::vector<DiarizerSegment> tentativeSegments() const;
    void setTentativeSegments(std::vector<DiarizerSegment> segments);

    // The name, or "Speaker " and the slot.
    std::string description() const;
    bool hasSegments() const;
    std::int64_t segmentCount() const;
    std::int64_t finalizedSegmentCount() const;
    std::int64_t tentativeSegmentCount() const;
    // The last tentative segment, else the last finalized one.
    std::optional<DiarizerSegment> lastSegment() const;
    float speechDuration() const;
    float finalizedSpeechDuration() const;
    float tentativeSpeechDuration() const;
    std::int64_t numSpeechFrames() const;
    std::int64_t numFinalizedSpeechFrames() const;
    std::int64_t numTentativeSpeechFrames() const;

    void rename(std::optional<std::string> name);
    void reassign(std::int64_t toSlot);
    // Moves the tentative segments, flags unchanged, behind the finalized ones.
    void finalize();
    // Empties both lists; id, name and slot stay.
    void reset();
    // Restores slot and lists, and the name unless keepingName.
    void rollback(Snapshot snapshot, bool keepingName);
    Snapshot takeSnapshot() const;
    void clearTentative(bool keepingCapacity);
    void appendTentative(DiarizerSegment segment);
    void appendFinalized(DiarizerSegment segment);
    // Filed by the segment's own isFinalized flag.
    void append(DiarizerSegment segment);
    std::optional<DiarizerSegment> popLastTentative();
    std::optional<DiarizerSegment> popLastFinalized();
    std::optional<DiarizerSegment> popLast(bool fromFinalized);
    // The last tentative segment, else the last finalized one.
    std::optional<DiarizerSegment> popLast();
    // Removes the segment popLast() would when the predicate accepts a copy of
    // it. The predicate runs under the lock, so it must not call this speaker;
    // an exception from it leaves everything unchanged and is passed on.
    template <typename Predicate>
        requires std::predicate<Predicate&, const DiarizerSegment&>
    std::optional<DiarizerSegment> popLast(Predicate&& predicate) {
        return popLastMatching(std::function<bool(const DiarizerSegment&)>(std::ref(predicate)));
    }

private:
    std::optional<DiarizerSegment> popLastMatching(const std::function<bool(const DiarizerSegment&)>& predicate);

    mutable std::mutex lock_;
    const platform::Uuid id_;
    std::optional<std::string> name_;
    std::int64_t index_ = 0;
    std::vector<DiarizerSegment> finalizedSegments_;
    std::vector<DiarizerSegment> tentativeSegments_;
};

}  // namespace coravox
