/*
 * Pins down how a segment stores, converts, compares, merges and widens its frames, mostly through
 * tables of rows that each build fresh segments. Rows carry their expected values worked out by
 * hand, and SCOPED_TRACE names the failing one. Equality ignores identity, flag and activity, so
 * tests that care about those fields check them separately.
 */
#include "engine/diarization/timeline/diarizer_segment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace coravox {
namespace {

// Slot and activity come last with defaults, so a test spells them out just where they matter. The
// segment is not finalized and uses 0.08 seconds per frame.
DiarizerSegment timelineSegment(std::int64_t start, std::int64_t end, std::int64_t slot = 0, float activity = 0.0f) {
    return DiarizerSegment(slot, start, end, false, 0.08f, activity);
}

TEST(DiarizerSegmentTest, FrameInitialiserStoresValuesWithANewId) {
    const DiarizerSegment a(3, 10, 25, true, 0.08f, 0.7f);
    EXPECT_EQ(a.speakerIndex, 3);
    EXPECT_EQ(a.startFrame, 10);
    EXPECT_EQ(a.endFrame, 25);
    EXPECT_TRUE(a.isFinalized);
    EXPECT_EQ(a.frameDurationSeconds(), 0.08f);
    EXPECT_EQ(a.activity, 0.7f);
    EXPECT_EQ(DiarizerSegment(0, 0, 1, false, 0.08f).activity, 0.0f);
    EXPECT_FALSE(a.id().isNil());

    EXPECT_EQ(a.speakerLabel(), "Speaker 3");
    EXPECT_EQ(timelineSegment(0, 1, 0).speakerLabel(), "Speaker 0");
    // The derived values are products of floats, hence the tolerant comparison: 10 * 0.08 = 0.8,
    // 25 * 0.08 = 2.0 and (25 - 10) * 0.08 = 1.2. The stored values above are compared exactly.
    EXPECT_FLOAT_EQ(a.startTime(), 0.8f);
    EXPECT_FLOAT_EQ(a.endTime(), 2.0f);
    EXPECT_EQ(a.length(), 15);
    EXPECT_FLOAT_EQ(a.duration(), 1.2f);
}

TEST(DiarizerSegmentTest, SecondsInitialiserRoundsHalvesAwayFromZero) {
    struct Row {
        float start, end;
        std::int64_t startFrame, endFrame;
    };
    // At 0.08 seconds per frame, 0.2 is 2.5 frames and becomes 3, 0.04 is 0.5 and becomes 1, and
    // -1.0 is -12.5 and becomes -13. The first row also shows that a start after its end is kept
    // as given, not swapped.
    const std::vector<Row> rows{
        {1.0f, 0.4f, 13, 5},  // 12.5 frames becomes 13
        {0.2f, 0.04f, 3, 1},
        {-1.0f, 0.0f, -13, 0},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0,
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.start) + " " + std::to_string(row.end));
        const auto s = DiarizerSegment::fromTimes(2, row.start, row.end, true, 0.08f, 0.4f);
        EXPECT_EQ(s.startFrame, row.startFrame);
        EXPECT_EQ(s.endFrame, row.endFrame);
        EXPECT_EQ(s.speakerIndex, 2);
        EXPECT_TRUE(s.isFinalized);
        EXPECT_EQ(s.activity, 0.4f);
        EXPECT_EQ(s.frameDurationSeconds(), 0.08f);
    }
}

TEST(DiarizerSegmentTest, EqualityAndOrderLookAtFramesAndSlotOnly) {
    // These two differ in id, flag, frame duration and activity, yet must compare equal.
    const DiarizerSegment a(1, 0, 5, true, 0.08f, 0.9f);
    const DiarizerSegment b(1, 0, 5, false, 0.04f, 0.1f);
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b);
    // Both operators come from <=>, so this checks that the ordering agrees with == on equal
    // segments.
    EXPECT_TRUE(a <= b && a >= b);
    // The next three differ from a in one field at a time: slot, end, then start.
    EXPECT_NE(a, timelineSegment(0, 5, 2));
    EXPECT_NE(a, timelineSegment(0, 6, 1));
    EXPECT_NE(a, timelineSegment(1, 5, 1));

    // Start decides first, then end, then slot. The segment 0-3 therefore leads in spite of its
    // higher slot, and the two 0-5 segments are separated by slot alone.
    std::vector<DiarizerSegment> list{timelineSegment(4, 6, 0), timelineSegment(0, 5, 1), timelineSegment(0, 3, 2),
                                      timelineSegment(0, 5, 0)};
    std::sort(list.begin(), list.end());
    const std::vector<DiarizerSegment> sorted{timelineSegment(0, 3, 2), timelineSegment(0, 5, 0),
                                              timelineSegment(0, 5, 1), timelineSegment(4, 6, 0)};
    // The expected segments have ids of their own, so this match relies on equality leaving ids
    // out.
    EXPECT_EQ(list, sorted);
    EXPECT_TRUE(timelineSegment(0, 5, 1) > timelineSegment(0, 5, 0));
}

TEST(DiarizerSegmentTest, OverlapIsInclusiveAndIgnoresSlots) {
    struct Row {
        std::int64_t aStart, aEnd, bStart, bEnd;
        bool overlaps;
    };
    // Ranges are tried in both orders because the check has one test for each side. A single free
    // frame, as between 0-5 and 6-8, is enough to separate them.
    const std::vector<Row> rows{
        {0, 5, 5, 8, true},  // touching counts
        {5, 8, 0, 5, true},  {0, 5, 6, 8, false}, {6, 8, 0, 5, false},
        {0, 10, 3, 4, true}, {3, 4, 0, 10, true}, {2, 6, 4, 9, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.aStart) + "-" + std::to_string(row.aEnd) + " vs " + std::to_string(row.bStart) +
                     "-" + std::to_string(row.bEnd));
        // Slots 0 and 3 differ in each row, so a slot comparison slipping into overlaps would fail
        // the true rows.
        EXPECT_EQ(timelineSegment(row.aStart, row.aEnd, 0).overlaps(timelineSegment(row.bStart, row.bEnd, 3)),
                  row.overlaps);
    }
}

TEST(DiarizerSegmentTest, AbsorbWeighsActivityByLength) {
    struct Row {
        const char* what;
        DiarizerSegment a, b;
        std::int64_t start, end;
        float activity;
    };
    // In the gap row the weights are 4 and 2, not the 8 frames of the result: (4 * 0.8 + 2 * 0.2)
    // / 6 = 0.6. The contained row divides by 10 + 2 = 12 although the result spans 10 frames, so
    // shared frames count twice.
    const std::vector<Row> rows{
        {"gap becomes part of the segment", timelineSegment(0, 4, 1, 0.8f), timelineSegment(6, 8, 2, 0.2f), 0, 8, 0.6f},
        {"other side", timelineSegment(6, 8, 1, 0.2f), timelineSegment(0, 4, 2, 0.8f), 0, 8, 0.6f},
        {"two empty segments", timelineSegment(3, 3, 1, 0.8f), timelineSegment(5, 5, 1, 0.4f), 3, 5, 0.0f},
        {"empty other keeps the activity", timelineSegment(0, 4, 1, 0.8f), timelineSegment(2, 2, 1, 0.1f), 0, 4, 0.8f},
        {"contained", timelineSegment(0, 10, 1, 0.5f), timelineSegment(2, 4, 1, 1.0f), 0, 10, (2.0f + 5.0f) / 12.0f},
    };
    // Taken by value because absorb changes row.a and the table is const.
    for (Row row : rows) {
        SCOPED_TRACE(row.what);
        const auto id = row.a.id();
        const auto slot = row.a.speakerIndex;
        const auto otherBefore = row.b;
        // The other segment's flag is false, so a flag copied over by absorb would show up below.
        row.a.isFinalized = true;
        row.a.absorb(row.b);
        EXPECT_EQ(row.a.startFrame, row.start);
        EXPECT_EQ(row.a.endFrame, row.end);
        EXPECT_FLOAT_EQ(row.a.activity, row.activity);
        EXPECT_EQ(row.a.id(), id);
        EXPECT_EQ(row.a.speakerIndex, slot);
        EXPECT_TRUE(row.a.isFinalized);
        EXPECT_EQ(row.a.frameDurationSeconds(), 0.08f);
        EXPECT_EQ(row.b, otherBefore);
        // The equality above does not look at activity, so it needs its own check.
        EXPECT_EQ(row.b.activity, otherBefore.activity);
    }
}

TEST(DiarizerSegmentTest, ExtendOnlyGrows) {
    struct Row {
        bool end;
        std::int64_t toFrame, start, endFrame;
    };
    // Each row starts again from 4-10; the first field picks extendEnd or extendStart.
    const std::vector<Row> rows{
        {true, 12, 4, 12},
        {true, 7, 4, 10},  // before the end: unchanged
        {false, 1, 1, 10},
        {false, 6, 4, 10},  // after the start: unchanged
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.toFrame));
        auto s = timelineSegment(4, 10);
        if (row.end) {
            s.extendEnd(row.toFrame);
        } else {
            s.extendStart(row.toFrame);
        }
        EXPECT_EQ(s.startFrame, row.start);
        EXPECT_EQ(s.endFrame, row.endFrame);
    }
}

TEST(DiarizerSegmentTest, SpanPastSixtyFourBitsSaturates) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(timelineSegment(kMin, kMax).length(), kMax);
    EXPECT_EQ(timelineSegment(kMax, kMin).length(), kMin);
    // The true span is maximum - 10 + 20, just 10 past the limit, so a small excess must saturate
    // too. The reversed range above saturates at the minimum instead.
    EXPECT_EQ(timelineSegment(-20, kMax - 10).length(), kMax);
}

}  // namespace
}  // namespace coravox
