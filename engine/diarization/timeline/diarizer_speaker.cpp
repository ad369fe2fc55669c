/*
 * Files a speaker's segments as tentative or finalized, moves the former behind the latter on
 * finalize, and can return to an earlier state through a snapshot. The public methods that touch
 * mutable state lock first and then use the members directly or pass the lists to the file-local
 * helpers, which do no locking. A method here must not call another locking one, since the mutex
 * is not recursive. Counts and durations are worked out from the lists on demand, so a list edit
 * has no total to update.
 */
#include "engine/diarization/timeline/diarizer_speaker.h"
#include "engine/diarization/timeline/diarizer_timeline_arithmetic.h"

#include <iterator>
#include <limits>
#include <utility>

namespace coravox {

namespace {

using SpeakerGuard = std::lock_guard<std::mutex>;

// The caller must hold the speaker's lock while its list is read. Each segment contributes by its
// own frame duration, overlapping segments count in full, and an empty list gives 0.
float speakerDurationSum(const std::vector<DiarizerSegment>& segments) {
    float sum = 0.0f;
    for (const auto& segment : segments) sum += segment.duration();
    return sum;
}

// Saturated at the 64-bit bounds, as the lengths themselves are.
std::int64_t speakerSaturatingAdd(std::int64_t a, std::int64_t b) {
    return timeline_detail::saturate(timeline_detail::Wide(a) + b);
}

// Saturation applies after each addition, not once at the end, so the running sum stays within 64
// bits however many segments there are.
std::int64_t speakerFrameSum(const std::vector<DiarizerSegment>& segments) {
    std::int64_t sum = 0;
    for (const auto& segment : segments) sum = speakerSaturatingAdd(sum, segment.length());
    return sum;
}

std::optional<DiarizerSegment> speakerPopBack(std::vector<DiarizerSegment>& segments) {
    if (segments.empty()) return std::nullopt;
    // The segment is moved out before pop_back destroys it. The empty check above is required, as
    // back() and pop_back() on an empty vector are undefined.
    std::optional<DiarizerSegment> last(std::move(segments.back()));
    segments.pop_back();
    return last;
}

}  // namespace

DiarizerSpeaker::Snapshot::Snapshot(std::optional<std::string> name, std::int64_t index,
                                    std::vector<DiarizerSegment> finalized, std::vector<DiarizerSegment> tentative)
    : name_(std::move(name)),
      index_(index),
      finalizedSegments_(std::move(finalized)),
      tentativeSegments_(std::move(tentative)) {}

DiarizerSpeaker::DiarizerSpeaker(platform::Uuid id, std::int64_t index, std::optional<std::string> name)
    : id_(id), name_(std::move(name)), index_(index) {}

// Copies the snapshot's lists, so one snapshot can seed several speakers. The copied segments keep
// their own ids; just the speaker gets a new one. No lock is needed while the object is still
// being built.
DiarizerSpeaker::DiarizerSpeaker(const Snapshot& snapshot)
    : id_(platform::Uuid::random()),
      name_(snapshot.name_),
      index_(snapshot.index_),
      finalizedSegments_(snapshot.finalizedSegments_),
      tentativeSegments_(snapshot.tentativeSegments_) {}

std::optional<std::string> DiarizerSpeaker::name() const {
    SpeakerGuard guard(lock_);
    return name_;
}

void DiarizerSpeaker::setName(std::optional<std::string> name) {
    SpeakerGuard guard(lock_);
    name_ = std::move(name);
}

std::int64_t DiarizerSpeaker::index() const {
    SpeakerGuard guard(lock_);
    return index_;
}

void DiarizerSpeaker::setIndex(std::int64_t index) {
    SpeakerGuard guard(lock_);
    index_ = index;
}

std::vector<DiarizerSegment> DiarizerSpeaker::finalizedSegments() const {
    SpeakerGuard guard(lock_);
    // The copy is made before the guard is released, so the caller gets a consistent list that
    // later edits do not touch.
    return finalizedSegments_;
}

// Replaces the whole list as given: order and isFinalized flags are not checked. A caller that
// reads, edits and writes back holds no lock in between, so the append and pop methods suit
// concurrent edits better.
void DiarizerSpeaker::setFinalizedSegments(std::vector<DiarizerSegment> segments) {
    SpeakerGuard guard(lock_);
    finalizedSegments_ = std::move(segments);
}

std::vector<DiarizerSegment> DiarizerSpeaker::tentativeSegments() const {
    SpeakerGuard guard(lock_);
    return tentativeSegments_;
}

void DiarizerSpeaker::setTentativeSegments(std::vector<DiarizerSegment> segments) {
    SpeakerGuard guard(lock_);
    tentativeSegments_ = std::move(segments);
}

std::string DiarizerSpeaker::description() const {
    SpeakerGuard guard(lock_);
    // A name that is set but empty is returned as it is; the slot label is for an absent name.
    // index_ is read directly because index() would lock again.
    if (name_) return *name_;
    return "Speaker " + std::to_string(index_);
}

bool DiarizerSpeaker::hasSegments() const {
    SpeakerGuard guard(lock_);
    return !finalizedSegments_.empty() || !tentativeSegments_.empty();
}

std::int64_t DiarizerSpeaker::segmentCount() const {
    SpeakerGuard guard(lock_);
    // Both sizes are read under one lock, so a concurrent finalize() cannot make a segment count
    // twice or go missing.
    return static_cast<std::int64_t>(tentativeSegments_.size() + finalizedSegments_.size());
}

std::int64_t DiarizerSpeaker::finalizedSegmentCount() const {
    SpeakerGuard guard(lock_);
    return static_cast<std::int64_t>(finalizedSegments_.size());
}

std::int64_t DiarizerSpeaker::tentativeSegmentCount() const {
    SpeakerGuard guard(lock_);
    return static_cast<std::int64_t>(tentativeSegments_.size());
}

// Last means last in list order, not the greatest frame, as the lists are not sorted here.
std::optional<DiarizerSegment> DiarizerSpeaker::lastSegment() const {
    SpeakerGuard guard(lock_);
    if (!tentativeSegments_.empty()) return tentativeSegments_.back();
    if (!finalizedSegments_.empty()) return finalizedSegments_.back();
    return std::nullopt;
}

float DiarizerSpeaker::speechDuration() const {
    SpeakerGuard guard(lock_);
    return speakerDurationSum(finalizedSegments_) + speakerDurationSum(tentativeSegments_);
}

float DiarizerSpeaker::finalizedSpeechDuration() const {
    SpeakerGuard guard(lock_);
    return speakerDurationSum(finalizedSegments_);
}

float DiarizerSpeaker::tentativeSpeechDuration() const {
    SpeakerGuard guard(lock_);
    return speakerDurationSum(tentativeSegments_);
}

std::int64_t DiarizerSpeaker::numSpeechFrames() const {
    SpeakerGuard guard(lock_);
    // The final addition saturates as well, because two sums that each fit can exceed 64 bits
    // together.
    return speakerSaturatingAdd(speakerFrameSum(finalizedSegments_), speakerFrameSum(tentativeSegments_));
}

std::int64_t DiarizerSpeaker::numFinalizedSpeechFrames() const {
    SpeakerGuard guard(lock_);
    return speakerFrameSum(finalizedSegments_);
}

std::int64_t DiarizerSpeaker::numTentativeSpeechFrames() const {
    SpeakerGuard guard(lock_);
    return speakerFrameSum(tentativeSegments_);
}

// Passing nullopt removes the name, after which description() falls back to the slot.
void DiarizerSpeaker::rename(std::optional<std::string> name) {
    SpeakerGuard guard(lock_);
    name_ = std::move(name);
}

// Segments already held keep their own speakerIndex, so it can differ from the speaker's slot
// afterwards.
void DiarizerSpeaker::reassign(std::int64_t toSlot) {
    SpeakerGuard guard(lock_);
    index_ = toSlot;
}

void DiarizerSpeaker::finalize() {
    SpeakerGuard guard(lock_);
    // Order is kept: finalized A, B and tentative C become A, B, C.
    finalizedSegments_.insert(finalizedSegments_.end(), std::make_move_iterator(tentativeSegments_.begin()),
                              std::make_move_iterator(tentativeSegments_.end()));
    // Moving elements out does not shorten the source vector, so without this the moved-from
    // segments would stay listed as tentative.
    tentativeSegments_.clear();
}

void DiarizerSpeaker::reset() {
    SpeakerGuard guard(lock_);
    finalizedSegments_.clear();
    tentativeSegments_.clear();
}

// The snapshot arrives by value, so its lists are moved in, not copied. Segments added since it
// was taken are dropped, and the speaker's id stays.
void DiarizerSpeaker::rollback(Snapshot snapshot, bool keepingName) {
    SpeakerGuard guard(lock_);
    if (!keepingName) name_ = std::move(snapshot.name_);
    index_ = snapshot.index_;
    finalizedSegments_ = std::move(snapshot.finalizedSegments_);
    tentativeSegments_ = std::move(snapshot.tentativeSegments_);
}

DiarizerSpeaker::Snapshot DiarizerSpeaker::takeSnapshot() const {
    SpeakerGuard guard(lock_);
    // Copying under one lock keeps name, slot and lists from the same moment, which rollback
    // relies on.
    return Snapshot(name_, index_, finalizedSegments_, tentativeSegments_);
}

void DiarizerSpeaker::clearTentative(bool keepingCapacity) {
    SpeakerGuard guard(lock_);
    if (keepingCapacity) {
        tentativeSegments_.clear();
    } else {
        // clear() leaves the capacity in place; swapping with an empty temporary hands the old
        // buffer to that temporary, which frees it at the end of the statement.
        std::vector<DiarizerSegment>().swap(tentativeSegments_);
    }
}

// Goes to the tentative list whatever the segment's flag says; append() is the one that looks at
// it.
void DiarizerSpeaker::appendTentative(DiarizerSegment segment) {
    SpeakerGuard guard(lock_);
    tentativeSegments_.push_back(std::move(segment));
}

void DiarizerSpeaker::appendFinalized(DiarizerSegment segment) {
    SpeakerGuard guard(lock_);
    finalizedSegments_.push_back(std::move(segment));
}

void DiarizerSpeaker::append(DiarizerSegment segment) {
    SpeakerGuard guard(lock_);
    if (segment.isFinalized) {
        finalizedSegments_.push_back(std::move(segment));
    } else {
        tentativeSegments_.push_back(std::move(segment));
    }
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastTentative() {
    SpeakerGuard guard(lock_);
    return speakerPopBack(tentativeSegments_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastFinalized() {
    SpeakerGuard guard(lock_);
    return speakerPopBack(finalizedSegments_);
}

// Does not fall back to the other list: with fromFinalized false and no tentative segments the
// result is empty, even if finalized ones exist.
std::optional<DiarizerSegment> DiarizerSpeaker::popLast(bool fromFinalized) {
    SpeakerGuard guard(lock_);
    return speakerPopBack(fromFinalized ? finalizedSegments_ : tentativeSegments_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLast() {
    SpeakerGuard guard(lock_);
    // The list is chosen and popped under the same lock, so it cannot become empty in between
    // through another thread.
    return speakerPopBack(tentativeSegments_.empty() ? finalizedSegments_ : tentativeSegments_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastMatching(
    const std::function<bool(const DiarizerSegment&)>& predicate) {
    SpeakerGuard guard(lock_);
    // The list is settled before the predicate runs. If the last tentative segment is rejected,
    // the finalized list is not tried.
    auto& list = tentativeSegments_.empty() ? finalizedSegments_ : tentativeSegments_;
    if (list.empty()) return std::nullopt;
    const DiarizerSegment candidate = list.back();
    // A throw unwinds through the guard with nothing changed yet.
    if (!predicate(candidate)) return std::nullopt;
    // The lock has been held since the copy was taken, so the back of the list is still the
    // segment the predicate accepted.
    return speakerPopBack(list);
}

}  // namespace coravox
