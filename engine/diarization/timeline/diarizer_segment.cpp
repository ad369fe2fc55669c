/*
 * Builds segments from frame numbers or seconds, derives times and lengths from them, and merges
 * or widens them in place. Both ways of building end in the one constructor, so each new segment
 * draws its own random id. Seconds are recomputed from the frames and the frame duration on each
 * call, so an edit to startFrame or endFrame shows at once.
 */
#include "engine/diarization/timeline/diarizer_segment.h"

#include <algorithm>
#include <limits>

#include "engine/diarization/timeline/diarizer_timeline_config.h"
#include "engine/diarization/timeline/diarizer_timeline_arithmetic.h"

namespace coravox {

namespace {

// A span beyond 64 bits saturates instead of overflowing.
std::int64_t segmentFrameSpan(std::int64_t start, std::int64_t end) {
    // Widening end first makes the subtraction run in Wide; in plain 64 bits a span from minimum
    // to maximum would be undefined.
    return timeline_detail::saturate(timeline_detail::Wide(end) - start);
}

}  // namespace

DiarizerSegment::DiarizerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame,
                                 bool finalized, float frameDurationSeconds, float activity)
    : speakerIndex(speakerIndex),
      startFrame(startFrame),
      endFrame(endFrame),
      isFinalized(finalized),
      activity(activity),
      id_(platform::Uuid::random()),
      frameDurationSeconds_(frameDurationSeconds) {}

DiarizerSegment DiarizerSegment::fromTimes(std::int64_t speakerIndex, float startTime, float endTime, bool finalized,
                                           float frameDurationSeconds, float activity) {
    return DiarizerSegment(speakerIndex, diarizerFramesFromSeconds(startTime, frameDurationSeconds),
                           diarizerFramesFromSeconds(endTime, frameDurationSeconds), finalized, frameDurationSeconds,
                           activity);
}

float DiarizerSegment::startTime() const { return static_cast<float>(startFrame) * frameDurationSeconds_; }
float DiarizerSegment::endTime() const { return static_cast<float>(endFrame) * frameDurationSeconds_; }
std::int64_t DiarizerSegment::length() const { return segmentFrameSpan(startFrame, endFrame); }
float DiarizerSegment::duration() const { return static_cast<float>(length()) * frameDurationSeconds_; }
std::string DiarizerSegment::speakerLabel() const { return "Speaker " + std::to_string(speakerIndex); }

bool DiarizerSegment::overlaps(const DiarizerSegment& other) const {
    // Strict, so [0, 5) and [5, 8) count as overlapping although they share no frame.
    if (other.endFrame < startFrame) return false;
    return endFrame >= other.startFrame;
}

void DiarizerSegment::absorb(const DiarizerSegment& other) {
    // Both lengths are taken before the frames move below, or the gap would gain weight. Lengths 4
    // and 2 with activities 0.8 and 0.2 give (0.4 + 3.2) / 6 = 0.6.
    const auto lengthA = static_cast<float>(length());
    const auto lengthB = static_cast<float>(other.length());
    const float total = lengthA + lengthB;
    if (total > 0.0f) {
        activity = (lengthB * other.activity + lengthA * activity) / total;
    } else {
        // Two empty segments would otherwise divide zero by zero and leave NaN.
        activity = 0.0f;
    }
    startFrame = std::min(startFrame, other.startFrame);
    endFrame = std::max(endFrame, other.endFrame);
}

void DiarizerSegment::extendEnd(std::int64_t toFrame) { endFrame = std::max(endFrame, toFrame); }
void DiarizerSegment::extendStart(std::int64_t toFrame) { startFrame = std::min(startFrame, toFrame); }

}  // namespace coravox
