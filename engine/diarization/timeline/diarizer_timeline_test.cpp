/*
 * Checks the state DiarizerTimeline carries between calls: the finalized and tentative
 * predictions, the frame cursor, a scratch state per slot, and the speakers with their segments.
 * Tests fill a timeline, mostly with addPredictions, then call finalize, rebuild, rollback, reset
 * or a speaker method and compare what the accessors and takeSnapshot give back. Some expected
 * spans come from a run left open by one update and closed by the next, so the order of calls
 * inside a test matters. Speakers are held by shared pointer, and comparing the pointers tells a
 * kept speaker from a new one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/diarization/timeline/diarizer_timeline.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

DiarizerTimelineConfig timelineSlots(std::int64_t n) { return DiarizerTimelineConfig::defaults(n, 0.08f); }

DiarizerTimelineConfig boundedTimeline(std::int64_t n, std::optional<std::int64_t> maxStoredFrames) {
    auto config = timelineSlots(n);
    config.maxStoredFrames = maxStoredFrames;
    return config;
}

// Value 10 × frame + slot, so every stored value names its own place.
std::vector<float> numberedFrames(std::int64_t firstFrame, std::int64_t frames, std::int64_t speakers) {
    // numberedFrames(10, 4, 2) gives 100, 101, 110, 111 and so on to 131. The numbers are whole
    // and small enough for float to hold exactly, so EXPECT_EQ works on them.
    std::vector<float> out;
    for (std::int64_t f = firstFrame; f < firstFrame + frames; ++f)
        for (std::int64_t s = 0; s < speakers; ++s) out.push_back(static_cast<float>(10 * f + s));
    return out;
}

// Leaves out activity, id and the final flag, so a test that cares about the flag checks it apart.
std::vector<std::pair<std::int64_t, std::int64_t>> segmentSpans(const std::vector<DiarizerSegment>& segments) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& s : segments) out.emplace_back(s.startFrame, s.endFrame);
    return out;
}

using SegmentSpans = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(DiarizerTimeline, CreationRejectsFewerThanOneSlot) {
    for (std::int64_t n : {0, -1, -4}) EXPECT_THROW(DiarizerTimeline{timelineSlots(n)}, std::invalid_argument) << n;
    DiarizerTimeline timeline(timelineSlots(4));
    EXPECT_EQ(timeline.speakerCapacity(), 4);
    EXPECT_EQ(timeline.numFrames(), 0);
    EXPECT_TRUE(timeline.speakers().empty());
    EXPECT_EQ(timeline.takeSnapshot().scratches,
              std::vector<DiarizerTimeline::SegmentScratch>(4, DiarizerTimeline::SegmentScratch::fresh()));
    EXPECT_EQ(DiarizerTimeline::SegmentScratch::fresh().startFrame, std::numeric_limits<std::int64_t>::min());
}

// Twenty values over two slots move the cursor to frame 10. addPredictions takes no start frame,
// so the next chunk must get 10 from the cursor. Its 4 finalized frames advance the cursor to 14,
// while the 2 tentative ones only add to the total of 16.
TEST(DiarizerTimeline, AddPredictionsBuildsTheChunkAtTheCursorAndAdvancesIt) {
    DiarizerTimeline timeline(timelineSlots(2));
    timeline.addPredictions(std::vector<float>(20, 0.0f), {});
    ASSERT_EQ(timeline.numFinalizedFrames(), 10);

    auto update = timeline.addPredictions(numberedFrames(10, 4, 2), numberedFrames(14, 2, 2));
    EXPECT_EQ(update.chunkResult.startFrame(), 10);
    EXPECT_EQ(update.chunkResult.finalizedFrameCount(), 4);
    EXPECT_EQ(update.chunkResult.tentativeFrameCount(), 2);
    EXPECT_EQ(update.chunkResult.finalizedPredictions(), numberedFrames(10, 4, 2));
    EXPECT_EQ(timeline.numFinalizedFrames(), 14);
    EXPECT_EQ(timeline.numTentativeFrames(), 2);
    EXPECT_EQ(timeline.numFrames(), 16);
    EXPECT_FLOAT_EQ(timeline.finalizedDuration(), 14.0f * 0.08f);
    EXPECT_FLOAT_EQ(timeline.tentativeDuration(), 2.0f * 0.08f);
    EXPECT_FLOAT_EQ(timeline.duration(), 16.0f * 0.08f);
    EXPECT_EQ(timeline.tentativePredictions(), numberedFrames(14, 2, 2));
    EXPECT_EQ(timeline.finalizedPredictions().size(), 28u);
}

// Frames 0 to 4 are finalized and three may be stored, so 2 to 4 remain and frame 5 is the
// tentative one. Lookups take absolute frame numbers, so after trimming frame 2 is found at the
// front of the array. A frame or slot out of range gives NaN.
TEST(DiarizerTimeline, ABoundKeepsTheNewestFramesAndLookupsAnswerOnlyForThem) {
    DiarizerTimeline timeline(boundedTimeline(2, 3));
    timeline.addPredictions(numberedFrames(0, 2, 2), {});
    timeline.addPredictions(numberedFrames(2, 3, 2), numberedFrames(5, 1, 2));
    EXPECT_EQ(timeline.finalizedPredictions(), numberedFrames(2, 3, 2));
    EXPECT_TRUE(std::isnan(timeline.probability(0, 1)));
    EXPECT_EQ(timeline.probability(0, 2), 20.0f);
    EXPECT_EQ(timeline.probability(1, 4), 41.0f);
    EXPECT_TRUE(std::isnan(timeline.probability(0, 5)));  // tentative, not stored
    EXPECT_EQ(timeline.tentativeProbability(1, 5), 51.0f);
    EXPECT_TRUE(std::isnan(timeline.tentativeProbability(0, 4)));
    EXPECT_TRUE(std::isnan(timeline.tentativeProbability(0, 6)));
    for (std::int64_t slot : {-1, 2}) {
        EXPECT_TRUE(std::isnan(timeline.probability(slot, 4))) << slot;
        EXPECT_TRUE(std::isnan(timeline.tentativeProbability(slot, 5))) << slot;
    }
    // A frame number at either end of the 64-bit range must give NaN too, so the arithmetic must
    // not wrap round to a stored index.
    for (std::int64_t frame : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_TRUE(std::isnan(timeline.probability(0, frame)));
        EXPECT_TRUE(std::isnan(timeline.tentativeProbability(0, frame)));
    }

    // Many small updates keep exactly the last three frames.
    for (std::int64_t f = 5; f < 60; ++f) timeline.addPredictions(numberedFrames(f, 1, 2), {});
    EXPECT_EQ(timeline.finalizedPredictions(), numberedFrames(57, 3, 2));
    EXPECT_EQ(timeline.probability(1, 57), 571.0f);
    EXPECT_TRUE(std::isnan(timeline.probability(1, 56)));
}

// A negative bound counts as 0.
TEST(DiarizerTimeline, ABoundOfNoFramesStoresNothingYetCountsAndFinalizes) {
    for (std::int64_t bound : {0, -2}) {
        DiarizerTimeline timeline(boundedTimeline(1, bound));
        // The first run closes at frame 2 and is final, as 2 lies below the limit of 4. The second
        // opens at tentative frame 4 and is still open when the block ends at 6.
        timeline.addPredictions({0.9f, 0.9f, 0.1f, 0.1f}, {0.9f, 0.9f});
        EXPECT_TRUE(timeline.finalizedPredictions().empty()) << bound;
        EXPECT_EQ(timeline.numFinalizedFrames(), 4) << bound;
        for (std::int64_t frame = -1; frame < 7; ++frame) EXPECT_TRUE(std::isnan(timeline.probability(0, frame)));

        timeline.finalize();
        EXPECT_TRUE(timeline.finalizedPredictions().empty()) << bound;
        EXPECT_EQ(timeline.numFinalizedFrames(), 6) << bound;
        EXPECT_EQ(timeline.numTentativeFrames(), 0) << bound;
        const auto speaker = timeline.speakers().at(0);
        // The bound applies to stored predictions only; the segments outlive it.
        EXPECT_EQ(segmentSpans(speaker->finalizedSegments()), (SegmentSpans{{0, 2}, {4, 6}})) << bound;
        EXPECT_EQ(speaker->tentativeSegmentCount(), 0) << bound;
    }
}

// The limit is 3 - 5 = -2, so [0, 2) stays pending after the finalizing pass. In the tentative
// pass the run opening at frame 4 joins it, since 2 + 5 reaches 4, and is open at the end of the
// block, giving [0, 5). finalize then moves that segment over without computing it again.
TEST(DiarizerTimeline, FinalizeMovesTentativeFramesAndSegmentsWithoutASegmentationPass) {
    DiarizerTimelineConfig config = timelineSlots(1);
    config.minFramesOff = 5;  // keeps [0, 2) pending
    DiarizerTimeline timeline(config);
    timeline.addPredictions({0.9f, 0.9f, 0.1f}, {0.1f, 0.9f});
    timeline.finalize();
    EXPECT_EQ(timeline.numFinalizedFrames(), 5);
    EXPECT_EQ(timeline.numTentativeFrames(), 0);
    EXPECT_EQ(timeline.finalizedPredictions(), (std::vector<float>{0.9f, 0.9f, 0.1f, 0.1f, 0.9f}));
    const auto speaker = timeline.speakers().at(0);
    EXPECT_EQ(segmentSpans(speaker->finalizedSegments()), (SegmentSpans{{0, 5}}));
    EXPECT_FALSE(speaker->finalizedSegments()[0].isFinalized);  // moved as it was
    // The slot state is the last finalizing pass's: [0, 2) is still pending there.
    const auto scratch = timeline.takeSnapshot().scratches.at(0);
    EXPECT_TRUE(scratch.hasSegment);
    EXPECT_EQ(scratch.endFrame, 2);
}

struct MisalignedCase {
    std::size_t finalized;
    std::size_t tentative;
    DiarizerTimelineError::Kind kind;
    const char* text;
};

// The alignment check has to come before any change to the state: the same timeline takes one
// failing call after another and is compared with its first snapshot only at the end.
TEST(DiarizerTimeline, MisalignedArraysThrowAndLeaveTheTimelineAsItWas) {
    using Kind = DiarizerTimelineError::Kind;
    // The second row has both arrays misaligned and shows that the finalized one is reported
    // first.
    const std::vector<MisalignedCase> cases = {
        {10, 4, Kind::misalignedFinalizedPredictions,
         "The number of finalized predictions (10) isn't a multiple of the speaker count (4)."},
        {10, 5, Kind::misalignedFinalizedPredictions,
         "The number of finalized predictions (10) isn't a multiple of the speaker count (4)."},
        {8, 5, Kind::misalignedTentativePredictions,
         "The number of tentative predictions (5) isn't a multiple of the speaker count (4)."},
    };
    DiarizerTimeline timeline(timelineSlots(4));
    // High values throughout leave an open run in each of the four slots, so there are scratch
    // states, speakers and tentative segments that a failed call could disturb.
    timeline.addPredictions(std::vector<float>(8, 0.9f), std::vector<float>(4, 0.9f));
    const auto before = timeline.takeSnapshot();
    const auto speakersBefore = timeline.speakers();

    for (const auto& c : cases) {
        const std::vector<float> finalized(c.finalized, 0.1f);
        const std::vector<float> tentative(c.tentative, 0.1f);
        const std::vector<std::function<void()>> calls = {
            [&] { timeline.addPredictions(finalized, tentative); },
            [&] {
                timeline.addChunk(DiarizerChunkResult(0, finalized, 2, tentative, 1));
            },
            [&] { timeline.rebuild(finalized, tentative, false, true); },
            [&] { DiarizerTimeline(finalized, tentative, timelineSlots(4), false); },
        };
        for (const auto& call : calls) {
            const auto error = testsupport::thrownBy<DiarizerTimelineError>(call);
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.text);
            EXPECT_EQ(error.count(), static_cast<std::int64_t>(c.kind == Kind::misalignedFinalizedPredictions
                                                                   ? c.finalized
                                                                   : c.tentative));
            EXPECT_EQ(error.speakerCount(), 4);
        }
        // This constructor takes no tentative array, so the row whose finalized count of 8 is
        // aligned would not throw and is left out.
        if (c.tentative == 4) {
            const auto error = testsupport::thrownBy<DiarizerTimelineError>(
                [&] { DiarizerTimeline(finalized, timelineSlots(4), true); });
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
    const auto after = timeline.takeSnapshot();
    EXPECT_EQ(after.finalizedPredictions, before.finalizedPredictions);
    EXPECT_EQ(after.tentativePredictions, before.tentativePredictions);
    EXPECT_EQ(after.numFinalizedFrames, before.numFinalizedFrames);
    EXPECT_EQ(after.scratches, before.scratches);
    ASSERT_EQ(timeline.speakers().size(), speakersBefore.size());
    for (const auto& [slot, speaker] : speakersBefore) {
        // Comparing pointers shows that the speaker objects were not replaced. Their segments are
        // compared with the snapshot, because speakersBefore points at the live objects and would
        // only match itself.
        EXPECT_EQ(timeline.speakers().at(slot), speaker);
        EXPECT_EQ(speaker->tentativeSegments(), before.speakers.at(slot).tentativeSegments());
    }
}

// The thirty earlier frames must leave no trace, so the rebuilt update starts at frame 0. Over the
// four finalized frames [0, 2) becomes final, and the two tentative frames give the open run [4,
// 6).
TEST(DiarizerTimeline, RebuildRecomputesEverythingAndCompletesWhenAsked) {
    const std::vector<float> finalized = {0.9f, 0.9f, 0.1f, 0.1f};
    const std::vector<float> tentative = {0.9f, 0.9f};
    for (bool isComplete : {true, false}) {
        DiarizerTimeline timeline(timelineSlots(1));
        auto ada = timeline.upsertSpeaker(std::string("Ada"), 0);
        timeline.addPredictions(std::vector<float>(30, 0.9f), {});
        auto update = timeline.rebuild(finalized, tentative, true, isComplete);

        EXPECT_EQ(segmentSpans(update.finalizedSegments), (SegmentSpans{{0, 2}})) << isComplete;
        // The update reads the same for either value of isComplete; completion shows only in the
        // timeline's own counts, predictions and speakers.
        ASSERT_EQ(segmentSpans(update.tentativeSegments), (SegmentSpans{{4, 6}})) << isComplete;
        EXPECT_FALSE(update.tentativeSegments[0].isFinalized);
        EXPECT_EQ(update.chunkResult.startFrame(), 0);
        EXPECT_EQ(update.chunkResult.finalizedFrameCount(), 4);
        EXPECT_EQ(update.chunkResult.tentativeFrameCount(), 2);
        EXPECT_EQ(update.chunkResult.tentativePredictions(), tentative);

        EXPECT_EQ(timeline.speakers().at(0), ada);  // kept, emptied, refilled
        EXPECT_EQ(ada->name(), "Ada");
        EXPECT_EQ(segmentSpans(ada->finalizedSegments()), isComplete ? (SegmentSpans{{0, 2}, {4, 6}}) : (SegmentSpans{{0, 2}}));
        EXPECT_EQ(ada->tentativeSegmentCount(), isComplete ? 0 : 1);
        EXPECT_EQ(timeline.numFinalizedFrames(), isComplete ? 6 : 4);
        EXPECT_EQ(timeline.numTentativeFrames(), isComplete ? 0 : 2);
        EXPECT_EQ(timeline.finalizedPredictions().size(), isComplete ? 6u : 4u);
    }

    // Not keeping speakers drops the named one, and the segmentation pass makes a new unnamed
    // speaker for slot 0 when it reports [0, 2).
    DiarizerTimeline dropping(timelineSlots(1));
    auto old = dropping.upsertSpeaker(std::string("Old"), 0);
    dropping.rebuild(finalized, {}, false, false);
    EXPECT_NE(dropping.speakers().at(0), old);
    EXPECT_EQ(dropping.speakers().at(0)->name(), std::nullopt);

    // Construction from arrays fills the segments as a rebuild does. With false as the last
    // argument, the two tentative frames and their segment stay tentative.
    DiarizerTimeline whole(finalized, timelineSlots(1), true);
    EXPECT_EQ(whole.numFinalizedFrames(), 4);
    EXPECT_EQ(segmentSpans(whole.speakers().at(0)->finalizedSegments()), (SegmentSpans{{0, 2}}));
    DiarizerTimeline parts(finalized, tentative, timelineSlots(1), false);
    EXPECT_EQ(parts.numTentativeFrames(), 2);
    EXPECT_EQ(parts.speakers().at(0)->tentativeSegmentCount(), 1);
}

TEST(DiarizerTimeline, RollbackRestoresTheSnapshotWithOrWithoutLaterSpeakers) {
    for (bool keepingSpeakers : {false, true}) {
        DiarizerTimeline timeline(timelineSlots(2));
        // Slot 0 has a run open across the snapshot. The later update closes it and gives slot 1
        // its first segments and speaker, so the rollback meets both a changed run and an added
        // speaker.
        timeline.addPredictions({0.9f, 0.1f, 0.9f, 0.1f}, {0.9f, 0.1f});
        timeline.upsertSpeaker(std::string("First"), 0);
        const auto snapshot = timeline.takeSnapshot();
        const auto first = timeline.speakers().at(0);

        timeline.addPredictions({0.9f, 0.9f, 0.1f, 0.9f, 0.1f, 0.1f}, {0.9f, 0.9f});
        first->rename(std::string("Renamed"));
        const auto later = timeline.speakers().at(1);
        ASSERT_TRUE(later->hasSegments());

        // Rolling back writes into the speaker object already held outside, so first shows the old
        // segments in both cases. Keeping speakers preserves the new name and the speaker added in
        // slot 1 with its segments; otherwise the name goes back and slot 1 is emptied.
        timeline.rollback(snapshot, keepingSpeakers);
        const auto restored = timeline.takeSnapshot();
        EXPECT_EQ(restored.finalizedPredictions, snapshot.finalizedPredictions);
        EXPECT_EQ(restored.tentativePredictions, snapshot.tentativePredictions);
        EXPECT_EQ(restored.numFinalizedFrames, 2);
        EXPECT_EQ(restored.scratches, snapshot.scratches);
        EXPECT_EQ(timeline.speakers().at(0), first);
        EXPECT_EQ(first->name(), keepingSpeakers ? "Renamed" : "First");
        EXPECT_EQ(first->tentativeSegments(), snapshot.speakers.at(0).tentativeSegments());
        EXPECT_EQ(first->finalizedSegments(), snapshot.speakers.at(0).finalizedSegments());
        EXPECT_EQ(timeline.speakers().contains(1), keepingSpeakers);
        if (keepingSpeakers) {
            EXPECT_TRUE(timeline.speakers().at(1)->hasSegments());
        }
    }
}

TEST(DiarizerTimeline, RestoringFromASnapshotTakesItsStateAndSpeakersWhenSegmentsAreStored) {
    DiarizerTimeline source(timelineSlots(2));
    // Slot 0 gets the final [0, 2) and slot 1 an open tentative run from frame 3, so both have a
    // speaker and the snapshot carries finished and unfinished segments.
    source.addPredictions({0.9f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.9f});
    source.upsertSpeaker(std::string("Ada"), 0);
    const auto snapshot = source.takeSnapshot();

    DiarizerTimeline restored(DiarizerTimeline::ConfiguredSnapshot{timelineSlots(2), snapshot});
    EXPECT_EQ(restored.numFinalizedFrames(), 3);
    EXPECT_EQ(restored.tentativePredictions(), snapshot.tentativePredictions);
    EXPECT_EQ(restored.takeSnapshot().scratches, snapshot.scratches);
    ASSERT_EQ(restored.speakers().size(), 2u);
    // The restored speakers are new objects with ids of their own; name and segments are carried
    // over.
    EXPECT_NE(restored.speakers().at(0)->id(), source.speakers().at(0)->id());
    EXPECT_EQ(restored.speakers().at(0)->name(), "Ada");
    EXPECT_EQ(restored.speakers().at(0)->finalizedSegments(), source.speakers().at(0)->finalizedSegments());

    auto unstored = timelineSlots(2);
    unstored.storeSegments = false;
    EXPECT_TRUE(DiarizerTimeline(snapshot, unstored).speakers().empty());

    // Another slot count: states are added fresh or dropped, and updates still work.
    for (std::int64_t n : {1, 3}) {
        DiarizerTimeline other(snapshot, timelineSlots(n));
        const auto scratches = other.takeSnapshot().scratches;
        ASSERT_EQ(scratches.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(scratches[0], snapshot.scratches[0]);
        if (n == 3) {
            EXPECT_EQ(scratches[2], DiarizerTimeline::SegmentScratch::fresh());
        }
        // Two frames at the new slot count, on top of the three in the snapshot, make 5. The
        // lookup's result is not compared; the call only has to return.
        other.addPredictions(std::vector<float>(static_cast<std::size_t>(n) * 2, 0.9f), {});
        other.probability(0, 2);
        EXPECT_EQ(other.numFinalizedFrames(), 5);
    }
}

TEST(DiarizerTimeline, ResetsEmptyThePredictionsAndKeepTheChosenSpeakers) {
    auto filled = [] {
        // Each of the three slots gets a segment [0, 1) and an open tentative run at frame 2, so
        // slots 0 and 2 gain unnamed speakers beside Ada in slot 1.
        auto timeline = std::make_shared<DiarizerTimeline>(timelineSlots(3));
        timeline->upsertSpeaker(std::string("Ada"), 1);
        timeline->addPredictions({0.9f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f}, {0.9f, 0.9f, 0.9f});
        return timeline;
    };
    auto expectEmptied = [](const DiarizerTimeline& timeline) {
        EXPECT_EQ(timeline.numFrames(), 0);
        EXPECT_TRUE(timeline.finalizedPredictions().empty());
        EXPECT_TRUE(timeline.tentativePredictions().empty());
        EXPECT_EQ(timeline.takeSnapshot().scratches,
                  std::vector<DiarizerTimeline::SegmentScratch>(3, DiarizerTimeline::SegmentScratch::fresh()));
        EXPECT_FALSE(timeline.hasSegments());
    };

    auto keeping = filled();
    const auto ada = keeping->speakers().at(1);
    keeping->reset(true);
    expectEmptied(*keeping);
    EXPECT_EQ(keeping->speakers().size(), 3u);
    EXPECT_EQ(ada->name(), "Ada");

    auto dropping = filled();
    dropping->reset(false);
    expectEmptied(*dropping);
    EXPECT_TRUE(dropping->speakers().empty());

    auto named = filled();
    named->reset([](const DiarizerSpeaker& speaker) { return speaker.name().has_value(); });
    expectEmptied(*named);
    ASSERT_EQ(named->speakers().size(), 1u);
    EXPECT_EQ(named->speakers().at(1)->name(), "Ada");

    // A predicate that throws changes nothing.
    auto failing = filled();
    // The throw comes for slot 2 only, when other speakers may already have been answered for, so
    // nothing may be cleared before the predicate has run for them all.
    EXPECT_THROW(failing->reset([](const DiarizerSpeaker& speaker) -> bool {
        if (speaker.index() == 2) throw std::runtime_error("no");
        return true;
    }),
                 std::runtime_error);
    EXPECT_EQ(failing->numFrames(), 3);
    EXPECT_TRUE(failing->hasSegments());
}

// Slot 1 is taken first, so a request without a slot must find 0. With both filled it returns
// null, as does a slot outside the range. An empty name on a taken slot clears the name and keeps
// the speaker object.
TEST(DiarizerTimeline, UpsertingByNameFillsTheLowestFreeSlotAndRenames) {
    DiarizerTimeline timeline(timelineSlots(2));
    auto second = timeline.upsertSpeaker(std::string("B"), 1);
    auto first = timeline.upsertSpeaker(std::string("A"), std::nullopt);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->index(), 0);
    EXPECT_EQ(timeline.upsertSpeaker(std::string("C"), std::nullopt), nullptr);
    for (std::int64_t slot : {-1, 2}) EXPECT_EQ(timeline.upsertSpeaker(std::string("C"), slot), nullptr);
    EXPECT_EQ(timeline.upsertSpeaker(std::nullopt, 1), second);
    EXPECT_EQ(second->name(), std::nullopt);
    EXPECT_EQ(second->description(), "Speaker 1");
    EXPECT_EQ(timeline.speakers().size(), 2u);
}

// With transfer, the newcomer takes the tentative segment and the open run goes on, so closing at
// frame 3 gives [0, 3). Without it the previous speaker keeps its segment and the slot's state
// starts afresh, so the 0.9 at frame 2 opens a new run, [2, 3).
TEST(DiarizerTimeline, InstallingASpeakerTransfersTheOpenRunOrStartsTheSlotAfresh) {
    for (bool transfer : {true, false}) {
        DiarizerTimeline timeline(timelineSlots(1));
        timeline.addPredictions({0.9f, 0.9f}, {});  // an open run, shown as tentative [0, 2)
        const auto previous = timeline.speakers().at(0);
        ASSERT_EQ(previous->tentativeSegmentCount(), 1);

        // The index 7 lies outside the timeline's single slot; installing the speaker sets it to
        // the slot it is given.
        auto newcomer = std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), 7, std::string("New"));
        EXPECT_EQ(timeline.upsertSpeaker(newcomer, std::nullopt, transfer), nullptr);  // slot taken
        EXPECT_EQ(timeline.upsertSpeaker(newcomer, 0, transfer), newcomer);
        EXPECT_EQ(newcomer->index(), 0);
        EXPECT_EQ(timeline.speakers().at(0), newcomer);
        EXPECT_EQ(previous->tentativeSegmentCount(), transfer ? 0 : 1);
        EXPECT_EQ(newcomer->tentativeSegmentCount(), transfer ? 1 : 0);
        EXPECT_EQ(timeline.takeSnapshot().scratches.at(0).speaking, transfer);

        auto update = timeline.addPredictions({0.9f, 0.1f, 0.1f}, {});
        EXPECT_EQ(segmentSpans(update.finalizedSegments), transfer ? (SegmentSpans{{0, 3}}) : (SegmentSpans{{2, 3}})) << transfer;
        EXPECT_EQ(segmentSpans(newcomer->finalizedSegments()), segmentSpans(update.finalizedSegments));
        EXPECT_EQ(previous->finalizedSegmentCount(), 0);
    }
}

// Removal gives back the speaker, or null for a slot that is out of range or empty. The slot's run
// is separate from the speaker: kept, it grows to [0, 3) and goes to a speaker created at the next
// report; cleared, the next 0.9 starts [2, 3).
TEST(DiarizerTimeline, RemovingASpeakerKeepsOrClearsTheSlotsRun) {
    for (bool clear : {true, false}) {
        DiarizerTimeline timeline(timelineSlots(1));
        timeline.addPredictions({0.9f, 0.9f}, {});
        const auto previous = timeline.speakers().at(0);
        EXPECT_EQ(timeline.removeSpeaker(1, clear), nullptr);
        EXPECT_EQ(timeline.removeSpeaker(-1, clear), nullptr);
        EXPECT_EQ(timeline.removeSpeaker(0, clear), previous);
        EXPECT_TRUE(timeline.speakers().empty());
        EXPECT_EQ(timeline.removeSpeaker(0, clear), nullptr);

        auto update = timeline.addPredictions({0.9f, 0.1f, 0.1f}, {});
        EXPECT_EQ(segmentSpans(update.finalizedSegments), clear ? (SegmentSpans{{2, 3}}) : (SegmentSpans{{0, 3}})) << clear;
        const auto created = timeline.speakers().at(0);
        EXPECT_NE(created, previous);
        EXPECT_EQ(created->name(), std::nullopt);
        EXPECT_EQ(created->finalizedSegmentCount(), 1);
    }
}

// A speaker without segments does not count. One tentative frame is enough to change the answer,
// since the tentative pass reports a run that is still open.
TEST(DiarizerTimeline, HasSegmentsTurnsTrueWithTheFirstTentativeSegment) {
    DiarizerTimeline timeline(timelineSlots(2));
    timeline.upsertSpeaker(std::string("A"), 0);
    EXPECT_FALSE(timeline.hasSegments());
    timeline.addPredictions({}, {0.1f, 0.9f});
    EXPECT_TRUE(timeline.hasSegments());
    EXPECT_EQ(timeline.speakers().at(1)->tentativeSegmentCount(), 1);
}

}  // namespace
}  // namespace coravox
