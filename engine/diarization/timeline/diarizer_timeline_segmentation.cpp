// The segmentation pass: per slot a hysteresis over the frame values, runs widened by the pads,
// short runs dropped, runs close to the previous segment joined to it.
#include <utility>

#include "engine/diarization/timeline/diarizer_timeline.h"
#include "engine/diarization/timeline/diarizer_timeline_arithmetic.h"
#include "platform/json/uuid.h"

namespace coravox {

using timeline_detail::saturate;
using timeline_detail::Wide;

// Builds one segment and hands it to the caller's list and, with storeSegments on, also to the
// slot's speaker, which is created without a name when the slot has none. The append comes first
// because the final push_back moves the segment away.
void DiarizerTimeline::reportSegmentLocked(std::int64_t slot, std::int64_t startFrame, std::int64_t endFrame,
                                           bool finalized, float sum, std::int64_t count,
                                           std::vector<DiarizerSegment>& finalizedSegments,
                                           std::vector<DiarizerSegment>& tentativeSegments) {
    // A zero count gives activity 0 instead of a division by zero.
    const float activity = count > 0 ? sum / static_cast<float>(count) : 0.0f;
    DiarizerSegment segment(slot, startFrame, endFrame, finalized, config_.frameDurationSeconds, activity);
    if (config_.storeSegments) {
        auto found = speakers_.find(slot);
        if (found == speakers_.end())
            found = speakers_.emplace(slot, std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), slot)).first;
        found->second->append(segment);
    }
    (finalized ? finalizedSegments : tentativeSegments).push_back(std::move(segment));
}

void DiarizerTimeline::extractSegments(const float* predictions, std::size_t count, bool finalizing,
                                             bool includeOpenSegments,
                                             std::vector<DiarizerSegment>& finalizedSegments,
                                             std::vector<DiarizerSegment>& tentativeSegments) {
    const std::size_t slots = speakerCount_;
    const std::size_t frames = count / slots;
    // With includeOpenSegments an empty block goes on, since pending segments are reported from
    // the saved state. An empty finalizing pass without it stops here and finalizes nothing.
    if (frames == 0 && !includeOpenSegments) return;

    const float onset = config_.onsetThreshold;
    const float offset = config_.offsetThreshold;
    const Wide onsetPad = config_.onsetPadFrames;
    const Wide offsetPad = config_.offsetPadFrames;
    const Wide minFramesOff = config_.minFramesOff;
    // Runs are measured with their pads on, so the pads are added to the minimum too: minFramesOn
    // 2 with pads 1 and 2 asks for a padded span of 5.
    const Wide minimumSpan = Wide(config_.minFramesOn) + onsetPad + offsetPad;
    const Wide base = finalizedCursorFrame_;
    const Wide blockEnd = base + Wide(frames);
    // A later run can open at blockEnd at the earliest, its start pulled back by the onset pad, so
    // a segment ending below this limit is out of its reach. With 10 frames from 0, minFramesOff 3
    // and pads 1 and 2, the limit is 4.
    const Wide finalizationLimit = blockEnd - minFramesOff - onsetPad - offsetPad;
    const Wide openEnd = blockEnd + offsetPad;
    const DiarizerActivityFunction activity = evaluationFunction(config_.activityType);

    for (std::size_t slot = 0; slot < slots; ++slot) {
        const auto speakerIndex = static_cast<std::int64_t>(slot);
        SegmentScratch state = scratches_[slot];
        // Indexed, not a walking pointer: an empty block may come with no array at all.
        for (std::size_t i = 0; i < frames; ++i) {
            const float x = predictions[i * slots + slot];
            const Wide frame = base + Wide(i);
            if (state.speaking) {
                if (x >= offset) {
                    state.unmergedActiveFrameCount += 1;
                    state.unmergedActivitySum += activity(x);
                    continue;
                }
                // Below the offset threshold, or not a number: the run closes before this frame.
                state.speaking = false;
                // Only the run's own padded length counts here, not the length of the segment it
                // joined. Its frames and sum enter the segment's totals only once it passes.
                if (frame + offsetPad >= Wide(state.unmergedStartFrame) + minimumSpan) {
                    state.activeFrameCount += state.unmergedActiveFrameCount;
                    state.activitySum += state.unmergedActivitySum;
                    state.endFrame = saturate(frame + offsetPad);
                    state.hasSegment = true;
                } else {
                    // Too short: dropped, and a pending segment it had joined comes back.
                    state.hasSegment = Wide(state.endFrame) >= Wide(state.startFrame) + minimumSpan;
                }
            } else if (x > onset) {
                const Wide runStart = frame - onsetPad;
                // Joining keeps startFrame, endFrame and the totals, and clears hasSegment while
                // the run is open. If the run turns out too short, endFrame still holds the old
                // end, from which the segment is restored.
                if (state.hasSegment && Wide(state.endFrame) + minFramesOff >= runStart) {
                    state.hasSegment = false;
                } else {
                    if (state.hasSegment) {
                        reportSegmentLocked(speakerIndex, state.startFrame, state.endFrame, finalizing,
                                            state.activitySum, state.activeFrameCount, finalizedSegments,
                                            tentativeSegments);
                        // The next segment's mean must not include the frames just reported.
                        state.activitySum = 0.0f;
                        state.activeFrameCount = 0;
                        state.hasSegment = false;
                    }
                    state.startFrame = saturate(runStart);
                }
                state.unmergedStartFrame = saturate(runStart);
                state.unmergedActivitySum = activity(x);
                state.unmergedActiveFrameCount = 1;
                state.speaking = true;
            }
        }

        if (finalizing) {
            // A segment ending at or past the limit stays in the state, as the next block may
            // still extend it.
            if (state.hasSegment && Wide(state.endFrame) < finalizationLimit) {
                reportSegmentLocked(speakerIndex, state.startFrame, state.endFrame, true, state.activitySum,
                                    state.activeFrameCount, finalizedSegments, tentativeSegments);
                state.activitySum = 0.0f;
                state.activeFrameCount = 0;
                state.hasSegment = false;
            }
            scratches_[slot] = state;
            continue;
        }
        // The tentative pass reports from a copy and leaves the slot's state as it was.
        if (state.hasSegment)
            reportSegmentLocked(speakerIndex, state.startFrame, state.endFrame, false, state.activitySum,
                                state.activeFrameCount, finalizedSegments, tentativeSegments);
        // While a run is open hasSegment is false, so this and the report above never both fire
        // for a slot. The else branch needs a startFrame earlier than the run's own start, so it
        // is reached only after a join, when endFrame is the joined segment's end.
        if (state.speaking && includeOpenSegments && openEnd >= Wide(state.startFrame) + minimumSpan) {
            if (openEnd >= Wide(state.unmergedStartFrame) + minimumSpan) {
                reportSegmentLocked(speakerIndex, state.startFrame, saturate(openEnd), false,
                                    state.activitySum + state.unmergedActivitySum,
                                    state.activeFrameCount + state.unmergedActiveFrameCount, finalizedSegments,
                                    tentativeSegments);
            } else {
                reportSegmentLocked(speakerIndex, state.startFrame, state.endFrame, false, state.activitySum,
                                    state.activeFrameCount, finalizedSegments, tentativeSegments);
            }
        }
    }
}

}  // namespace coravox
