/*
 * Feeds short hand-made frame sequences through DiarizerTimeline and checks which segments come
 * out, where they start and end, and whether they are final. Values go in through addPredictions
 * or addChunk, so an update runs the finalizing pass over the finalized values and then the
 * tentative pass over the rest. Segments are read from the returned update, and the state carried
 * between updates from takeSnapshot. Calls on one timeline depend on each other: the cursor and
 * pending run left by one update are where the next begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/diarization/timeline/diarizer_timeline.h"

namespace coravox {
namespace {

constexpr float kSegmentationNaN = std::numeric_limits<float>::quiet_NaN();

// Fields not set here keep the defaults for one slot and 0.08-second frames.
DiarizerTimelineConfig oneSlot(float onset, float offset, std::int64_t onsetPad, std::int64_t offsetPad,
                               std::int64_t minOn, std::int64_t minOff) {
    DiarizerTimelineConfig config = DiarizerTimelineConfig::defaults(1, 0.08f);
    config.onsetThreshold = onset;
    config.offsetThreshold = offset;
    config.onsetPadFrames = onsetPad;
    config.offsetPadFrames = offsetPad;
    config.minFramesOn = minOn;
    config.minFramesOff = minOff;
    return config;
}

struct Reported {
    std::int64_t start;
    std::int64_t end;
    bool finalized;
    float activity;
};

// The update's finalized segments, then its tentative ones.
std::vector<Reported> reportedBy(const DiarizerTimelineUpdate& update) {
    std::vector<Reported> out;
    for (const auto* list : {&update.finalizedSegments, &update.tentativeSegments})
        for (const auto& s : *list) out.push_back({s.startFrame, s.endFrame, s.isFinalized, s.activity});
    return out;
}

// The size check must stop the helper before the loop indexes expected. ASSERT_EQ returns only
// from this function, so the calling test goes on.
void expectReported(const std::vector<Reported>& actual, const std::vector<Reported>& expected,
                    const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].start, expected[i].start) << label << " #" << i;
        EXPECT_EQ(actual[i].end, expected[i].end) << label << " #" << i;
        EXPECT_EQ(actual[i].finalized, expected[i].finalized) << label << " #" << i;
        EXPECT_FLOAT_EQ(actual[i].activity, expected[i].activity) << label << " #" << i;
    }
}

// These values give a shortest padded span of 2 + 1 + 2 = 5 and a finalization limit 3 + 1 + 2 = 6
// frames before the end of the block.
const DiarizerTimelineConfig kWorkedExample = oneSlot(0.5f, 0.4f, 1, 2, 2, 3);

// Frame 1 opens the run and 0.45 at frame 3 still holds it. It closes at frame 4, giving [1 - 1, 4
// + 2) = [0, 6). The 0.9 at frame 6 joins, but closes at 7 with a padded span of [5, 9), 4 frames
// against 5, so it is dropped and [0, 6) comes back.
TEST(TimelineSegmentation, WorkedExample) {
    DiarizerTimeline timeline(kWorkedExample);
    const float activity = (0.6f + 0.7f + 0.45f) / 3.0f;

    // Pending [0, 6) after the finalizing pass; the tentative pass over the empty block at base 10
    // reports it as tentative.
    auto first = timeline.addPredictions({0.1f, 0.6f, 0.7f, 0.45f, 0.3f, 0.2f, 0.9f, 0.1f, 0.1f, 0.1f}, {});
    expectReported(reportedBy(first), {{0, 6, false, activity}}, "first");
    const auto scratch = timeline.takeSnapshot().scratches.at(0);
    // The limit after ten frames is 10 - 6 = 4, so the segment ending at 6 waits in the state.
    EXPECT_FALSE(scratch.speaking);
    EXPECT_TRUE(scratch.hasSegment);
    EXPECT_EQ(scratch.startFrame, 0);
    EXPECT_EQ(scratch.endFrame, 6);
    EXPECT_FLOAT_EQ(scratch.activitySum, 0.6f + 0.7f + 0.45f);
    EXPECT_EQ(scratch.activeFrameCount, 3);

    // Five more quiet frames: the limit is 15 - 6 = 9 and [0, 6) becomes final.
    auto second = timeline.addPredictions({0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {});
    expectReported(reportedBy(second), {{0, 6, true, activity}}, "second");
    EXPECT_EQ(timeline.takeSnapshot().scratches.at(0).hasSegment, false);

    const auto speaker = timeline.speakers().at(0);
    ASSERT_EQ(speaker->finalizedSegmentCount(), 1);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0);
    EXPECT_EQ(speaker->finalizedSegments()[0].endFrame, 6);
    EXPECT_EQ(speaker->index(), 0);
    EXPECT_EQ(speaker->name(), std::nullopt);
}

struct PassCase {
    const char* name;
    DiarizerTimelineConfig config;
    std::vector<float> finalized;
    std::vector<Reported> expected;
};

// Each case gets its own timeline and passes no tentative values. The quiet frames that end many
// cases are needed: a segment becomes final only when its end lies strictly below the limit, and
// is listed as tentative otherwise.
TEST(TimelineSegmentation, OneUpdateOverOneSlot) {
    // Expected values come from the same conversion function the pass uses. The 0.3 holds the run
    // because it is compared unconverted with the offset threshold 0.2.
    const float logit9 = evaluationFunction(DiarizerActivityType::logits)(0.9f);
    const float logit3 = evaluationFunction(DiarizerActivityType::logits)(0.3f);
    DiarizerTimelineConfig logits = oneSlot(0.5f, 0.2f, 0, 0, 0, 0);
    logits.activityType = DiarizerActivityType::logits;

    // In the joining case the first segment ends at 2 and the next run opens at 4, which 2 + 2
    // just reaches; a run opening at 5 is out of reach. In the case with gap frames, [0, 4) is
    // joined by the run at frame 5, which extends it to 7.
    const std::vector<PassCase> cases = {
        {"a value at the onset threshold opens nothing", oneSlot(0.5f, 0.4f, 0, 0, 0, 0), {0.5f, 0.5f, 0.1f}, {}},
        {"a value at the offset threshold keeps the run", oneSlot(0.5f, 0.4f, 0, 0, 0, 0), {0.6f, 0.4f, 0.1f},
         {{0, 2, true, 0.5f}}},
        {"NaN closes an open run", oneSlot(0.5f, 0.4f, 0, 0, 0, 0), {0.6f, kSegmentationNaN, 0.1f}, {{0, 1, true, 0.6f}}},
        {"NaN never opens a run", oneSlot(0.5f, 0.4f, 0, 0, 0, 0), {kSegmentationNaN, kSegmentationNaN, 0.1f}, {}},
        {"a run of exactly minFramesOn is kept", oneSlot(0.5f, 0.4f, 0, 0, 2, 0),
         {0.1f, 0.6f, 0.8f, 0.1f, 0.1f, 0.1f}, {{1, 3, true, 0.7f}}},
        {"a run one frame shorter is dropped", oneSlot(0.5f, 0.4f, 0, 0, 2, 0), {0.1f, 0.6f, 0.1f, 0.1f}, {}},
        {"a run exactly minFramesOff after the segment joins it", oneSlot(0.5f, 0.4f, 0, 0, 0, 2),
         {0.6f, 0.6f, 0.1f, 0.1f, 0.8f, 0.8f, 0.1f, 0.1f, 0.1f, 0.1f}, {{0, 6, true, 0.7f}}},
        {"one frame later the segment is reported and a new one starts", oneSlot(0.5f, 0.4f, 0, 0, 0, 2),
         {0.6f, 0.6f, 0.1f, 0.1f, 0.1f, 0.8f, 0.8f, 0.1f, 0.1f, 0.1f, 0.1f},
         {{0, 2, true, 0.6f}, {5, 7, true, 0.8f}}},
        {"a run from frame 0 starts before it by the onset pad", oneSlot(0.5f, 0.4f, 2, 0, 0, 0),
         {0.6f, 0.1f, 0.1f, 0.1f, 0.1f}, {{-2, 1, true, 0.6f}}},
        {"closing, padded and gap frames never count towards activity", oneSlot(0.5f, 0.4f, 1, 1, 0, 5),
         {0.1f, 0.8f, 0.6f, 0.2f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
         {{0, 7, true, (0.8f + 0.6f + 0.9f) / 3.0f}}},
        {"the finalizing pass leaves an open run open; the tentative pass shows it",
         oneSlot(0.5f, 0.4f, 0, 0, 0, 0), {0.6f, 0.6f, 0.6f}, {{0, 3, false, 0.6f}}},
        {"an open run with minFramesOn frames reaches past the block by the offset pad",
         oneSlot(0.5f, 0.4f, 0, 2, 2, 0), {0.6f, 0.6f, 0.6f}, {{0, 5, false, 0.6f}}},
        {"an open run still too short shows only the segment it joined", oneSlot(0.5f, 0.4f, 0, 0, 2, 3),
         {0.6f, 0.6f, 0.1f, 0.9f}, {{0, 2, false, 0.6f}}},
        {"an open run too short that joined nothing shows nothing", oneSlot(0.5f, 0.4f, 0, 0, 3, 0),
         {0.1f, 0.9f, 0.9f}, {}},
        {"logits feed the activity, raw values the thresholds", logits, {0.9f, 0.3f, 0.1f},
         {{0, 2, true, (logit9 + logit3) / 2.0f}}},
    };
    for (const auto& c : cases) {
        DiarizerTimeline timeline(c.config);
        expectReported(reportedBy(timeline.addPredictions(c.finalized, {})), c.expected, c.name);
    }
}

// Twelve values over three slots make four frames, and slot s of frame f sits at 3 * f + s. The
// list is ordered by slot, so slot 0's segment from frame 1 precedes slot 2's from frame 0.
TEST(TimelineSegmentation, SlotsAreReportedInOrderFromAStrideOfTheFrameMajorArray) {
    DiarizerTimelineConfig config = DiarizerTimelineConfig::defaults(3, 0.08f);
    DiarizerTimeline timeline(config);
    // Slot 2 speaks in frames 0-1, slot 0 in frames 1-2, slot 1 never.
    auto update = timeline.addPredictions({0.1f, 0.1f, 0.9f, 0.8f, 0.1f, 0.7f, 0.6f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {});
    ASSERT_EQ(update.finalizedSegments.size(), 2u);
    // The expected segment is built without an activity and equality does not cover it, so the
    // mean is checked apart.
    EXPECT_EQ(update.finalizedSegments[0], DiarizerSegment(0, 1, 3, true, 0.08f));
    EXPECT_FLOAT_EQ(update.finalizedSegments[0].activity, 0.7f);
    EXPECT_EQ(update.finalizedSegments[1], DiarizerSegment(2, 0, 2, true, 0.08f));
    EXPECT_FLOAT_EQ(update.finalizedSegments[1].activity, 0.8f);
    EXPECT_EQ(update.finalizedSegments[1].speakerLabel(), "Speaker 2");
    const auto speakers = timeline.speakers();
    EXPECT_EQ(speakers.size(), 2u);
    EXPECT_FALSE(speakers.contains(1));
    EXPECT_EQ(speakers.at(2)->index(), 2);
}

TEST(TimelineSegmentation, TheTentativePassRepeatsAndLeavesTheSlotStateAlone) {
    DiarizerTimeline timeline(kWorkedExample);
    timeline.addPredictions({0.1f, 0.6f, 0.7f, 0.45f, 0.3f}, {});
    const auto before = timeline.takeSnapshot().scratches;
    const std::vector<float> tentative = {0.2f, 0.9f, 0.9f, 0.9f, 0.1f};
    // With no finalized values the cursor stays at 5, so both calls run over the same frames from
    // the same state.
    auto first = timeline.addPredictions({}, tentative);
    auto second = timeline.addPredictions({}, tentative);
    ASSERT_EQ(first.tentativeSegments.size(), 1u);
    ASSERT_EQ(first.tentativeSegments, second.tentativeSegments);
    // Equality ignores the id: each pass builds its own segment with a new one.
    EXPECT_NE(first.tentativeSegments[0].id(), second.tentativeSegments[0].id());
    // Pending [0, 6) joined by the tentative run opening at frame 6 and closing at 9: [0, 11).
    EXPECT_EQ(first.tentativeSegments[0], DiarizerSegment(0, 0, 11, false, 0.08f));
    EXPECT_EQ(timeline.takeSnapshot().scratches, before);
    // The speaker holds only the second update's tentative segment.
    const auto speaker = timeline.speakers().at(0);
    ASSERT_EQ(speaker->tentativeSegmentCount(), 1);
    EXPECT_EQ(speaker->tentativeSegments()[0].id(), second.tentativeSegments[0].id());
}

// A cursor at 110 would put the limit at 104, far past the segment's end at 6. One quiet value at
// frame 110 is then enough to run the check, with the limit at 111 - 6 = 105.
TEST(TimelineSegmentation, AnEmptyFinalizingPassChangesNothingAndTheCursorMovesByTheChunkCount) {
    DiarizerTimeline timeline(kWorkedExample);
    timeline.addPredictions({0.1f, 0.6f, 0.7f, 0.45f, 0.3f, 0.2f, 0.9f, 0.1f, 0.1f, 0.1f}, {});
    const auto before = timeline.takeSnapshot().scratches;
    // No finalized values but a count of 100 (and a start frame that moves nothing): the pending
    // segment now lies far before any limit, yet an empty finalizing pass does not look.
    auto update = timeline.addChunk(DiarizerChunkResult(999, {}, 100, {}, 0));
    EXPECT_TRUE(update.finalizedSegments.empty());
    ASSERT_EQ(update.tentativeSegments.size(), 1u);
    EXPECT_EQ(update.tentativeSegments[0], DiarizerSegment(0, 0, 6, false, 0.08f));
    EXPECT_EQ(update.chunkResult.startFrame(), 999);
    EXPECT_EQ(timeline.numFinalizedFrames(), 110);
    EXPECT_EQ(timeline.takeSnapshot().scratches, before);
    // The first finalized frame afterwards runs the check.
    EXPECT_EQ(timeline.addPredictions({0.1f}, {}).finalizedSegments.size(), 1u);
}

// Thirteen frames put the limit at 7, so [0, 6) is final, and the open tentative run from frame 13
// gives [12, 18). Both reach the update, while the speaker added by hand stays without segments.
TEST(TimelineSegmentation, WithoutStoredSegmentsNoSpeakerIsMadeOrChanged) {
    DiarizerTimelineConfig config = kWorkedExample;
    config.storeSegments = false;
    DiarizerTimeline timeline(config);
    auto named = timeline.upsertSpeaker(std::string("Ada"), 0);
    auto update = timeline.addPredictions({0.1f, 0.6f, 0.7f, 0.45f, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
                                          {0.9f, 0.9f, 0.9f});
    EXPECT_EQ(update.finalizedSegments.size(), 1u);
    EXPECT_EQ(update.tentativeSegments.size(), 1u);
    EXPECT_EQ(timeline.speakers().size(), 1u);
    EXPECT_FALSE(named->hasSegments());
    EXPECT_FALSE(timeline.hasSegments());
}

// Frame numbers at the ends of the 64-bit range, and pads as wide as it, clamp instead of wrapping.
TEST(TimelineSegmentation, ExtremeFramesAndPadsSaturate) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

    // The empty chunk moves the cursor to kMax - 1 by its count alone. The run opens there and is
    // still open in the tentative pass, where the block's end plus the pad lies beyond kMax and is
    // clamped.
    DiarizerTimeline late(oneSlot(0.5f, 0.4f, 0, 10, 0, kMax));
    late.addChunk(DiarizerChunkResult(0, {}, kMax - 1, {}, 0));
    auto update = late.addPredictions({0.9f, 0.9f}, {0.9f});
    EXPECT_EQ(late.numFinalizedFrames(), kMax);
    EXPECT_EQ(late.numFrames(), kMax);
    ASSERT_EQ(update.tentativeSegments.size(), 1u);
    EXPECT_EQ(update.tentativeSegments[0].startFrame, kMax - 1);
    EXPECT_EQ(update.tentativeSegments[0].endFrame, kMax);

    // With all four lengths at kMax the shortest span is 3 * kMax, so no run lasts long enough.
    // The snapshot shows the second finalized run, opened at frame 2, while endFrame was never
    // written.
    DiarizerTimeline wide(oneSlot(0.5f, 0.4f, kMax, kMax, kMax, kMax));
    auto none = wide.addPredictions({0.9f, 0.1f, 0.9f, 0.9f, 0.1f}, {0.9f});
    EXPECT_TRUE(none.finalizedSegments.empty());
    EXPECT_TRUE(none.tentativeSegments.empty());
    EXPECT_EQ(wide.takeSnapshot().scratches.at(0).unmergedStartFrame, 2 - kMax);
    EXPECT_EQ(wide.takeSnapshot().scratches.at(0).endFrame, kMin);

    // The shortest span is kMax here, and the run from -kMax to 1 covers kMax + 1, so it is kept.
    // The limit of 2 - kMax leaves it pending, hence tentative.
    DiarizerTimeline early(oneSlot(0.5f, 0.4f, kMax, 0, 0, 0));
    auto pending = early.addPredictions({0.9f, 0.1f}, {});
    ASSERT_EQ(pending.tentativeSegments.size(), 1u);
    EXPECT_EQ(pending.tentativeSegments[0].startFrame, -kMax);
    EXPECT_EQ(pending.tentativeSegments[0].endFrame, 1);

    // A count of kMin places the cursor at the lowest frame, where the onset pad would start the
    // run one frame below the range.
    DiarizerTimeline negative(oneSlot(0.5f, 0.4f, 1, 0, 0, 0));
    negative.addChunk(DiarizerChunkResult(0, {}, kMin, {}, 0));
    auto clamped = negative.addPredictions({0.9f, 0.1f}, {});
    ASSERT_EQ(clamped.tentativeSegments.size(), 1u);
    EXPECT_EQ(clamped.tentativeSegments[0].startFrame, kMin);
    EXPECT_EQ(clamped.tentativeSegments[0].endFrame, kMin + 1);
}

}  // namespace
}  // namespace coravox
