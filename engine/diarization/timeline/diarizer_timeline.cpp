/*
 * Keeps a stream of per-slot speaker probabilities in two parts, finalized and tentative, and
 * turns both into segments. New frames enter through addPredictions or addChunk and meet in
 * applyChunk, which stores them, runs a finalized pass, moves the frame cursor forward and then
 * runs a tentative pass; rebuild does the same from an empty state. The cursor also counts
 * finalized frames already trimmed from the store, so lookups measure back from the store's end.
 * Public operations leave shared work to helpers that expect the mutex held, because one thread
 * cannot take it twice.
 */
#include "engine/diarization/timeline/diarizer_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "engine/diarization/timeline/diarizer_timeline_arithmetic.h"
#include "platform/json/uuid.h"

namespace coravox {

using timeline_detail::saturate;
using timeline_detail::Wide;

DiarizerTimelineError::DiarizerTimelineError(Kind kind, std::int64_t count, std::int64_t speakerCount)
    : kind_(kind), count_(count), speakerCount_(speakerCount) {
    const char* which = kind == Kind::misalignedFinalizedPredictions ? "finalized" : "tentative";
    description_ = std::string("The number of ") + which + " predictions (" + std::to_string(count) +
                   ") isn't a multiple of the speaker count (" + std::to_string(speakerCount) + ").";
}

namespace {

// Every frame count divides by the slot count and every slot needs a state, so a timeline without
// slots cannot work at all.
std::size_t checkedTimelineSpeakerCount(const DiarizerTimelineConfig& config) {
    if (config.numSpeakers < 1)
        throw std::invalid_argument("A diarizer timeline needs at least one speaker slot, not " +
                                    std::to_string(config.numSpeakers) + ".");
    return static_cast<std::size_t>(config.numSpeakers);
}

// A negative bound keeps nothing, like 0; a bound whose value count does not fit in memory's
// address range can never be reached, so it counts as none.
std::optional<std::size_t> timelineStoredValueLimit(const DiarizerTimelineConfig& config, std::size_t speakerCount) {
    if (!config.maxStoredFrames) return std::nullopt;
    const std::int64_t frames = std::max<std::int64_t>(*config.maxStoredFrames, 0);
    // Dividing first keeps the product below from overflowing; speakerCount is at least 1 by now.
    // A bound of 100 frames with 4 slots gives 400 values.
    if (static_cast<std::uint64_t>(frames) > std::numeric_limits<std::size_t>::max() / speakerCount)
        return std::nullopt;
    return static_cast<std::size_t>(frames) * speakerCount;
}

void fitTimelineScratches(std::vector<DiarizerTimeline::SegmentScratch>& scratches, std::size_t speakerCount) {
    scratches.resize(speakerCount, DiarizerTimeline::SegmentScratch::fresh());
}

std::int64_t timelineFrameCount(std::size_t valueCount, std::size_t speakerCount) {
    return static_cast<std::int64_t>(valueCount / speakerCount);
}

}  // namespace

// Members are initialised in the order the class declares them, so speakerCount_ has to stay
// declared before storedValueLimit_ and scratches_, which use it. Its check also runs before the
// limit divides by it.
DiarizerTimeline::DiarizerTimeline(const DiarizerTimelineConfig& config)
    : config_(config),
      speakerCount_(checkedTimelineSpeakerCount(config)),
      storedValueLimit_(timelineStoredValueLimit(config, speakerCount_)),
      scratches_(speakerCount_, SegmentScratch::fresh()) {}

DiarizerTimeline::DiarizerTimeline(std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions,
                                   const DiarizerTimelineConfig& config, bool isComplete)
    : DiarizerTimeline(config) {
    rebuild(std::move(finalizedPredictions), std::move(tentativePredictions), false, isComplete);
}

DiarizerTimeline::DiarizerTimeline(std::vector<float> allPredictions, const DiarizerTimelineConfig& config,
                                   bool isComplete)
    : DiarizerTimeline(std::move(allPredictions), {}, config, isComplete) {}

DiarizerTimeline::DiarizerTimeline(const Snapshot& snapshot, const DiarizerTimelineConfig& withConfig)
    : DiarizerTimeline(withConfig) {
    // No lock is needed, since no other thread can know the object yet. storedHead_ is still 0,
    // which fits a snapshot, as it holds only the live values.
    stored_ = snapshot.finalizedPredictions;
    tentative_ = snapshot.tentativePredictions;
    finalizedCursorFrame_ = snapshot.numFinalizedFrames;
    scratches_ = snapshot.scratches;
    fitTimelineScratches(scratches_, speakerCount_);
    if (config_.storeSegments) {
        // Each speaker is made anew from its snapshot and gets a new id, while its segments keep
        // theirs.
        for (const auto& [slot, speakerSnapshot] : snapshot.speakers)
            speakers_.emplace(slot, std::make_shared<DiarizerSpeaker>(speakerSnapshot));
    }
}

DiarizerTimeline::DiarizerTimeline(const ConfiguredSnapshot& configured)
    : DiarizerTimeline(configured.snapshot, configured.config) {}

// MARK: getters

std::vector<float> DiarizerTimeline::finalizedPredictions() const {
    std::lock_guard lock(mutex_);
    return {storedDataLocked(), storedDataLocked() + storedCountLocked()};
}

std::vector<float> DiarizerTimeline::tentativePredictions() const {
    std::lock_guard lock(mutex_);
    return tentative_;
}

std::int64_t DiarizerTimeline::numFinalizedFrames() const {
    std::lock_guard lock(mutex_);
    return finalizedCursorFrame_;
}

std::int64_t DiarizerTimeline::numTentativeFrames() const {
    std::lock_guard lock(mutex_);
    return timelineFrameCount(tentative_.size(), speakerCount_);
}

std::int64_t DiarizerTimeline::numFrames() const {
    std::lock_guard lock(mutex_);
    return saturate(Wide(finalizedCursorFrame_) + timelineFrameCount(tentative_.size(), speakerCount_));
}

DiarizerTimeline::SpeakerMap DiarizerTimeline::speakers() const {
    std::lock_guard lock(mutex_);
    // The map is copied but the speakers in it are shared: callers see later changes to a speaker,
    // not later changes to which slot holds whom.
    return speakers_;
}

bool DiarizerTimeline::hasSegments() const {
    std::lock_guard lock(mutex_);
    return std::any_of(speakers_.begin(), speakers_.end(),
                       [](const auto& entry) { return entry.second->hasSegments(); });
}

float DiarizerTimeline::finalizedDuration() const {
    const std::int64_t frames = numFinalizedFrames();
    return static_cast<float>(frames) * config_.frameDurationSeconds;
}

float DiarizerTimeline::tentativeDuration() const {
    const std::int64_t frames = numTentativeFrames();
    return static_cast<float>(frames) * config_.frameDurationSeconds;
}

float DiarizerTimeline::duration() const {
    // One call reads both counts under one lock. Adding the two durations above would lock twice,
    // and an update in between could make frames count twice or not at all.
    const std::int64_t frames = numFrames();
    return static_cast<float>(frames) * config_.frameDurationSeconds;
}

// MARK: updates

DiarizerTimelineUpdate DiarizerTimeline::addPredictions(std::vector<float> finalized, std::vector<float> tentative) {
    std::lock_guard lock(mutex_);
    validateAlignment(finalized.size(), tentative.size());
    const std::int64_t finalizedFrames = timelineFrameCount(finalized.size(), speakerCount_);
    const std::int64_t tentativeFrames = timelineFrameCount(tentative.size(), speakerCount_);
    // The lock is held from reading the cursor to applying the chunk, so no other update can get
    // in between. The frame counts are taken before the arrays are moved away.
    return applyChunk(DiarizerChunkResult(finalizedCursorFrame_, std::move(finalized), finalizedFrames,
                                                std::move(tentative), tentativeFrames));
}

DiarizerTimelineUpdate DiarizerTimeline::addChunk(const DiarizerChunkResult& chunk) {
    std::lock_guard lock(mutex_);
    return applyChunk(chunk);
}

DiarizerTimelineUpdate DiarizerTimeline::applyChunk(DiarizerChunkResult chunk) {
    const std::vector<float>& finalized = chunk.finalizedPredictions();
    const std::vector<float>& tentative = chunk.tentativePredictions();
    // Checked before anything changes, so a misaligned chunk throws and leaves the timeline as it
    // was. addChunk relies on this check alone.
    validateAlignment(finalized.size(), tentative.size());

    // An empty optional compares unequal to 0, so an unbounded timeline does store; only a bound
    // of exactly 0 skips the append and the trim.
    if (storedValueLimit_ != std::size_t{0}) {
        appendStoredLocked(finalized.data(), finalized.size());
        trimStoredPredictions();
    }
    tentative_.assign(tentative.begin(), tentative.end());
    // Old tentative segments must go before the passes below, or they would stay next to the ones
    // found in the new frames.
    for (auto& entry : speakers_) entry.second->clearTentative(true);

    std::vector<DiarizerSegment> finalizedSegments;
    std::vector<DiarizerSegment> tentativeSegments;
    extractSegments(finalized.data(), finalized.size(), true, false, finalizedSegments, tentativeSegments);
    // The cursor moves between the two passes because the tentative rows begin where the finalized
    // ones end. From cursor 100 with 10 finalized frames, the first tentative row is frame 110.
    finalizedCursorFrame_ = saturate(Wide(finalizedCursorFrame_) + chunk.finalizedFrameCount());
    extractSegments(tentative.data(), tentative.size(), false, true, finalizedSegments, tentativeSegments);
    return {std::move(finalizedSegments), std::move(tentativeSegments), std::move(chunk)};
}

void DiarizerTimeline::finalize() {
    std::lock_guard lock(mutex_);
    finalizeLocked();
}

void DiarizerTimeline::finalizeLocked() {
    // The tentative values are appended and counted before the clear, since both steps read
    // tentative_. With 4 slots, 20 values and cursor 100, the cursor becomes 105.
    appendStoredLocked(tentative_.data(), tentative_.size());
    finalizedCursorFrame_ = saturate(Wide(finalizedCursorFrame_) + timelineFrameCount(tentative_.size(), speakerCount_));
    tentative_.clear();
    for (auto& entry : speakers_) entry.second->finalize();
    trimStoredPredictions();
}

DiarizerTimelineUpdate DiarizerTimeline::rebuild(std::vector<float> finalizedPredictions,
                                                 std::vector<float> tentativePredictions, bool keepingSpeakers,
                                                 bool isComplete) {
    std::lock_guard lock(mutex_);
    // A throw here comes before the reset, so the old content survives misaligned input.
    validateAlignment(finalizedPredictions.size(), tentativePredictions.size());
    resetLocked(keepingSpeakers);
    stored_ = finalizedPredictions;
    tentative_ = tentativePredictions;

    std::vector<DiarizerSegment> finalizedSegments;
    std::vector<DiarizerSegment> tentativeSegments;
    extractSegments(finalizedPredictions.data(), finalizedPredictions.size(), true, false, finalizedSegments,
                          tentativeSegments);
    const std::int64_t finalizedFrames = timelineFrameCount(finalizedPredictions.size(), speakerCount_);
    const std::int64_t tentativeFrames = timelineFrameCount(tentativePredictions.size(), speakerCount_);
    finalizedCursorFrame_ = finalizedFrames;
    extractSegments(tentativePredictions.data(), tentativePredictions.size(), false, true, finalizedSegments,
                          tentativeSegments);
    if (isComplete) {
        // This changes the timeline only: the returned update still lists the tentative segments
        // and predictions as tentative, as they were collected before. finalizeLocked also trims,
        // hence the else.
        finalizeLocked();
    } else {
        trimStoredPredictions();
    }
    return {std::move(finalizedSegments), std::move(tentativeSegments),
            DiarizerChunkResult(0, std::move(finalizedPredictions), finalizedFrames, std::move(tentativePredictions),
                                tentativeFrames)};
}

// MARK: resets and snapshots

void DiarizerTimeline::resetPredictionsLocked() {
    stored_.clear();
    // The head has to go back together with the clear, because the live count is size minus head
    // and would wrap around as an unsigned number.
    storedHead_ = 0;
    tentative_.clear();
    finalizedCursorFrame_ = 0;
    scratches_.assign(speakerCount_, SegmentScratch::fresh());
}

void DiarizerTimeline::resetLocked(bool keepingSpeakers) {
    resetPredictionsLocked();
    if (keepingSpeakers) {
        for (auto& entry : speakers_) entry.second->reset();
    } else {
        speakers_.clear();
    }
}

void DiarizerTimeline::reset(bool keepingSpeakers) {
    std::lock_guard lock(mutex_);
    resetLocked(keepingSpeakers);
}

void DiarizerTimeline::resetKeepingSpeakersWhere(const std::function<bool(const DiarizerSpeaker&)>& keep) {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> dropped;
    for (const auto& [slot, speaker] : speakers_)
        if (!keep(*speaker)) dropped.push_back(slot);
    resetPredictionsLocked();
    for (std::int64_t slot : dropped) speakers_.erase(slot);
    for (auto& entry : speakers_) entry.second->reset();
}

DiarizerTimeline::Snapshot DiarizerTimeline::takeSnapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot snapshot;
    for (const auto& [slot, speaker] : speakers_) snapshot.speakers.emplace(slot, speaker->takeSnapshot());
    snapshot.finalizedPredictions.assign(storedDataLocked(), storedDataLocked() + storedCountLocked());
    snapshot.tentativePredictions = tentative_;
    snapshot.numFinalizedFrames = finalizedCursorFrame_;
    snapshot.scratches = scratches_;
    return snapshot;
}

void DiarizerTimeline::rollback(Snapshot snapshot, bool keepingSpeakers) {
    std::lock_guard lock(mutex_);
    stored_ = std::move(snapshot.finalizedPredictions);
    storedHead_ = 0;
    tentative_ = std::move(snapshot.tentativePredictions);
    finalizedCursorFrame_ = snapshot.numFinalizedFrames;
    scratches_ = std::move(snapshot.scratches);
    fitTimelineScratches(scratches_, speakerCount_);
    for (auto& [slot, speakerSnapshot] : snapshot.speakers) {
        auto found = speakers_.find(slot);
        // A speaker that is still in its slot is rolled back in place and keeps its id;
        // keepingSpeakers decides here whether it keeps its current name. A slot that is empty now
        // stays empty.
        if (found != speakers_.end()) found->second->rollback(std::move(speakerSnapshot), keepingSpeakers);
    }
    if (!keepingSpeakers) {
        // The values in snapshot.speakers may have been moved from by now, but the keys are
        // intact, and only they are read.
        std::erase_if(speakers_, [&](const auto& entry) { return !snapshot.speakers.contains(entry.first); });
    }
}

// MARK: speakers

std::optional<std::int64_t> DiarizerTimeline::chooseSlotLocked(std::optional<std::int64_t> atIndex) const {
    if (atIndex) {
        if (*atIndex < 0 || *atIndex >= config_.numSpeakers) return std::nullopt;
        return atIndex;
    }
    // Takes the lowest free slot: with 0 and 2 in use it is 1. With all of them in use there is
    // none.
    for (std::int64_t slot = 0; slot < config_.numSpeakers; ++slot)
        if (!speakers_.contains(slot)) return slot;
    return std::nullopt;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(std::optional<std::string> named,
                                                                 std::optional<std::int64_t> atIndex) {
    std::lock_guard lock(mutex_);
    const auto slot = chooseSlotLocked(atIndex);
    if (!slot) return nullptr;
    if (auto found = speakers_.find(*slot); found != speakers_.end()) {
        found->second->rename(std::move(named));
        return found->second;
    }
    auto speaker = std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), *slot, std::move(named));
    speakers_.emplace(*slot, speaker);
    return speaker;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(std::shared_ptr<DiarizerSpeaker> speaker,
                                                                 std::optional<std::int64_t> atIndex,
                                                                 bool transferCurrentSegment) {
    if (!speaker) return nullptr;
    std::lock_guard lock(mutex_);
    const auto slot = chooseSlotLocked(atIndex);
    if (!slot) return nullptr;
    SegmentScratch& scratch = scratches_[static_cast<std::size_t>(*slot)];
    if (transferCurrentSegment) {
        auto previous = speakers_.find(*slot);
        if (scratch.speaking && previous != speakers_.end()) {
            const std::int64_t runStart = scratch.startFrame;
            // Takes the previous speaker's last segment only if it belongs to the current run.
            // With a run from frame 50, a segment starting at 50 moves, and one starting at 30
            // stays.
            auto moved = previous->second->popLast(
                [runStart](const DiarizerSegment& segment) { return segment.startFrame >= runStart; });
            if (moved) speaker->append(std::move(*moved));
        }
    } else {
        // Forgets the open run, so its frames so far do not end up in the new speaker's first
        // segment.
        scratch = SegmentScratch::fresh();
    }
    speakers_.insert_or_assign(*slot, speaker);
    speaker->reassign(*slot);
    return speaker;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment) {
    std::lock_guard lock(mutex_);
    if (atIndex < 0 || atIndex >= config_.numSpeakers) return nullptr;
    // Happens before the lookup, so the run is forgotten even if the slot has no speaker. When not
    // asked for, an open run goes on for whoever takes the slot next.
    if (clearCurrentSegment) scratches_[static_cast<std::size_t>(atIndex)] = SegmentScratch::fresh();
    auto found = speakers_.find(atIndex);
    if (found == speakers_.end()) return nullptr;
    auto removed = std::move(found->second);
    speakers_.erase(found);
    return removed;
}

// MARK: lookups

namespace {

// The value of `slot` in the row `rowsFromEnd` rows before the array's end (negative: past it), or
// NaN; bounds are checked in wide arithmetic, so no frame number can wrap an index.
float timelineValueAt(const float* values, std::size_t count, std::size_t speakerCount, std::int64_t slot, Wide rowStart) {
    if (slot < 0 || static_cast<std::uint64_t>(slot) >= speakerCount) return std::numeric_limits<float>::quiet_NaN();
    const Wide index = rowStart + slot;
    if (rowStart < 0 || rowStart >= Wide(count) || index >= Wide(count))
        return std::numeric_limits<float>::quiet_NaN();
    return values[static_cast<std::size_t>(index)];
}

}  // namespace

float DiarizerTimeline::probability(std::int64_t speaker, std::int64_t frame) const {
    std::lock_guard lock(mutex_);
    const std::size_t count = storedCountLocked();
    // The store ends at the cursor, so rows are counted back from its end. With cursor 100, 4
    // slots and 40 values it holds frames 90 to 99: frame 95 gives (95 - 100) * 4 + 40 = 20, and
    // frame 89 gives -4 and so NaN.
    const Wide rowStart = (Wide(frame) - finalizedCursorFrame_) * Wide(speakerCount_) + Wide(count);
    return timelineValueAt(storedDataLocked(), count, speakerCount_, speaker, rowStart);
}

float DiarizerTimeline::tentativeProbability(std::int64_t speaker, std::int64_t frame) const {
    std::lock_guard lock(mutex_);
    // Tentative rows start at the cursor itself: with cursor 100 and 4 slots, frame 102 starts at
    // value 8.
    const Wide rowStart = (Wide(frame) - finalizedCursorFrame_) * Wide(speakerCount_);
    return timelineValueAt(tentative_.data(), tentative_.size(), speakerCount_, speaker, rowStart);
}

// MARK: storage

void DiarizerTimeline::validateAlignment(std::size_t finalizedCount, std::size_t tentativeCount) const {
    // Empty arrays pass, as 0 is a multiple of any count. If both are misaligned, the finalized
    // one is reported.
    if (finalizedCount % speakerCount_ != 0)
        throw DiarizerTimelineError::misalignedFinalizedPredictions(static_cast<std::int64_t>(finalizedCount),
                                                                    config_.numSpeakers);
    if (tentativeCount % speakerCount_ != 0)
        throw DiarizerTimelineError::misalignedTentativePredictions(static_cast<std::int64_t>(tentativeCount),
                                                                    config_.numSpeakers);
}

void DiarizerTimeline::appendStoredLocked(const float* values, std::size_t count) {
    // values must not point into stored_, since insert does not allow a range from the same
    // vector.
    stored_.insert(stored_.end(), values, values + count);
}

void DiarizerTimeline::trimStoredPredictions() {
    if (!storedValueLimit_) return;
    const std::size_t live = storedCountLocked();
    // With a bound of 400 and 440 live values the head moves by 40. Bound and live count are whole
    // frames, so the head stays on a row start.
    if (live > *storedValueLimit_) storedHead_ += live - *storedValueLimit_;
    // The live count is read again because the head has moved. Waiting until the dropped part is
    // at least as long as the live part means erase shifts no more values than it removes.
    if (storedHead_ > 0 && storedHead_ >= storedCountLocked()) {
        stored_.erase(stored_.begin(), stored_.begin() + static_cast<std::ptrdiff_t>(storedHead_));
        storedHead_ = 0;
    }
}

}  // namespace coravox
