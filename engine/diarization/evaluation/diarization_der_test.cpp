/*
 * Checks DiarizationDER::compute in three ways: hand-worked cases with exact seconds, arguments it
 * must refuse, and random diarizations compared with a slow scorer that visits each frame. Time is
 * cut into frames of one step, and a segment holds a frame when it covers the frame's midpoint.
 * Hypothesis labels are then paired one to one with reference labels so that shared frames are
 * most numerous, and the errors are counted under that pairing. The pairing counts shared frames
 * everywhere, while the errors count only frames outside the collar. A last test covers equality
 * and hashing of the segment type.
 */
#include "engine/diarization/evaluation/diarization_der.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using Segments = std::vector<DERSpeakerSegment>;
using Mapping = std::map<std::string, std::string>;

const double kDerNaN = std::numeric_limits<double>::quiet_NaN();
const double kDerInf = std::numeric_limits<double>::infinity();

const Segments kTwoSpeakers = {{"A", 0, 5}, {"B", 5, 10}};

TEST(DiarizationDERTest, Cases) {
    struct Case {
        // The name is streamed into each expectation, since the rows share one loop and a failure
        // would not otherwise tell which row it came from.
        const char* name;
        Segments ref, hyp;
        double collar;
        // All in seconds except der, which is (confusion + falseAlarm + miss) / totalRefSpeech. It
        // can pass 1: a reference of 2 s with 2 s missed and 2 s of false alarm gives 2. With no
        // reference speech the rows expect 0, even beside a false alarm of 2 s.
        double der, confusion, falseAlarm, miss, totalRefSpeech;
        Mapping mapping;
    };
    // The collar is a full width, half of it on either side of a reference boundary. With 1.0 and
    // boundaries 0, 5 and 10, reference frames 0, 9, 10 and 19 drop out, so 16 of 20 frames
    // remain, or 8 s; B keeps 8 frames, which are 4 s of confusion. The infinite collar leaves
    // nothing to score, yet X is still mapped to A, because the mapping is made from all frames.
    const Case cases[] = {
        {"perfect", kTwoSpeakers, {{"X", 0, 5}, {"Y", 5, 10}}, 0, 0, 0, 0, 0, 10, {{"X", "A"}, {"Y", "B"}}},
        {"empty hypothesis", kTwoSpeakers, {}, 0, 1, 0, 0, 10, 10, {}},
        {"empty reference", {}, {{"X", 0, 2}}, 0, 0, 0, 2, 0, 0, {}},
        {"both empty", {}, {}, 0, 0, 0, 0, 0, 0, {}},
        {"one hypothesis over two speakers", kTwoSpeakers, {{"X", 0, 10}}, 0, 0.5, 5, 0, 0, 10, {{"X", "A"}}},
        {"the same with a collar", kTwoSpeakers, {{"X", 0, 10}}, 1.0, 0.5, 4, 0, 0, 8, {{"X", "A"}}},
        {"overlapping reference", {{"A", 0, 4}, {"B", 2, 4}}, {{"X", 0, 4}}, 0, 1.0 / 3.0, 0, 0, 2, 6,
         {{"X", "A"}}},
        {"a second hypothesis speaker unmapped", {{"A", 0, 4}}, {{"X", 0, 2}, {"Y", 2, 4}}, 0, 0.5, 2, 0, 0, 4,
         {{"X", "A"}}},
        {"a segment marks the frame of its midpoint", {{"A", 1.2, 1.3}}, {}, 0, 1, 0, 0, 0.5, 0.5, {}},
        {"a segment without a midpoint marks nothing", {{"A", 1.3, 1.4}}, {}, 0, 0, 0, 0, 0, 0, {}},
        // Empty and reversed segments score nothing but still claim their label's place, so B
        // is the first reference label and wins the tie.
        {"labels of empty segments come first", {{"B", 6, 6}, {"A", 0, 2}, {"B", 2, 4}}, {{"X", 0, 4}}, 0, 0.5,
         2, 0, 0, 4, {{"X", "B"}}},
        {"hypothesis order decides a tie", {{"A", 0, 4}}, {{"Y", 0, 4}, {"X", 0, 4}}, 0, 1, 0, 4, 0, 4,
         {{"Y", "A"}}},
        {"parts before 0 are cut off", {{"A", -3, 1}}, {{"X", -1, 1}}, 0, 0, 0, 0, 0, 1, {{"X", "A"}}},
        {"a hypothesis that never meets the reference stays unmapped", {{"A", 0, 2}}, {{"X", 3, 5}}, 0, 2, 0, 2,
         2, 2, {}},
        {"a collar as wide as everything", kTwoSpeakers, {{"X", 0, 10}}, kDerInf, 0, 0, 0, 0, 0, {{"X", "A"}}},
        {"an end that is not a number is passed over", {{"A", 0, kDerNaN}, {"A", 0, 1}}, {}, 0, 1, 0, 0, 1, 1, {}},
    };
    for (const Case& c : cases) {
        const DERResult result = DiarizationDER::compute(c.ref, c.hyp, 0.5, c.collar);
        // Only the ratio needs a tolerance (one row expects 1/3). The other values are whole
        // numbers of 0.5 s frames, which doubles hold exactly.
        EXPECT_DOUBLE_EQ(result.der, c.der) << c.name;
        EXPECT_EQ(result.confusion, c.confusion) << c.name;
        EXPECT_EQ(result.falseAlarm, c.falseAlarm) << c.name;
        EXPECT_EQ(result.miss, c.miss) << c.name;
        EXPECT_EQ(result.totalRefSpeech, c.totalRefSpeech) << c.name;
        EXPECT_EQ(result.mapping, c.mapping) << c.name;
    }
}

TEST(DiarizationDERTest, CollarLeavesOutTheFramesAroundReferenceBoundaries) {
    // Frames 0, 9, 10, 19 and 20 of 21 are not scored: an extra speaker there goes unseen.
    for (int frame = 0; frame < 21; ++frame) {
        const double start = frame * 0.5;
        // Z fills exactly one frame. In frames 0 to 19 it lies over X or Y, so two hypothesis
        // speakers meet one reference speaker and the surplus is a false alarm, not confusion. One
        // shared frame against the ten of X or Y cannot win Z a place in the mapping.
        const Segments hyp = {{"X", 0, 5}, {"Y", 5, 10}, {"Z", start, start + 0.5}};
        const DERResult result = DiarizationDER::compute(kTwoSpeakers, hyp, 0.5, 1.0);
        // The boundary at 5 removes frames from 4.5 up to 5.5, which are 9 and 10. The one at 0
        // reaches only frame 0, and the one at 10 removes 19 and also 20, which lies after the
        // reference has ended.
        const bool unscored = frame == 0 || frame == 9 || frame == 10 || frame == 19 || frame == 20;
        EXPECT_EQ(result.falseAlarm, unscored ? 0.0 : 0.5) << "frame " << frame;
        EXPECT_EQ(result.confusion, 0) << "frame " << frame;
        EXPECT_EQ(result.totalRefSpeech, 8) << "frame " << frame;
        EXPECT_EQ(result.mapping, (Mapping{{"X", "A"}, {"Y", "B"}})) << "frame " << frame;
    }
}

TEST(DiarizationDERTest, RefusesCallerErrors) {
    for (double step : {0.0, -0.5, kDerNaN, kDerInf}) {
        EXPECT_THROW(DiarizationDER::compute(kTwoSpeakers, {}, step, 0), std::invalid_argument) << step;
    }
    // Negative infinity is refused but positive infinity is not: the case table uses it as a
    // collar that covers everything.
    for (double collar : {-0.1, kDerNaN, -kDerInf}) {
        EXPECT_THROW(DiarizationDER::compute(kTwoSpeakers, {}, 0.5, collar), std::invalid_argument) << collar;
    }
    // With a step of 1 the end is also the frame count, so 2^58 is just past the accepted extent.
    // Both sides are tried because either one alone can set the extent.
    for (double end : {kDerInf, 1e300, std::ldexp(1.0, 58)}) {
        EXPECT_THROW(DiarizationDER::compute({{"A", 0, end}}, {}, 1.0, 0), std::invalid_argument) << end;
        EXPECT_THROW(DiarizationDER::compute({}, {{"X", 5, end}}, 1.0, 0), std::invalid_argument) << end;
    }
    // Seventy speakers over 2^57 frames each make more reference frames than 64 bits hold.
    Segments crowd;
    // Each extent is acceptable by itself; only the sum is too large, since 64 * 2^57 is already
    // 2^63, one more than a signed 64-bit integer can hold.
    for (int speaker = 0; speaker < 70; ++speaker) crowd.push_back({std::to_string(speaker), 0, std::ldexp(1.0, 57)});
    EXPECT_THROW(DiarizationDER::compute(crowd, {}, 1.0, 0), std::invalid_argument);
}

// A table with one entry per frame could not be allocated for an extent of this size, so the score
// has to come from the segment bounds. A and B share equally many frames with X, and the tie goes
// to A as the first reference label.
TEST(DiarizationDERTest, ScoresLongExtentsWithoutAFrameGrid) {
    // Doubles just below 2^58 are 32 apart, so this value and its half are both exact.
    const double end = std::ldexp(1.0, 58) - 64;  // the largest accepted extent: 2^58 - 63 frames
    const DERResult result =
        DiarizationDER::compute({{"A", 0, end / 2}, {"B", end / 2, end}}, {{"X", 0, end}}, 1.0, 2.0);
    EXPECT_EQ(result.totalRefSpeech, end - 4);
    EXPECT_EQ(result.confusion, end / 2 - 2);
    EXPECT_EQ(result.mapping, (Mapping{{"X", "A"}}));
}

// The steps written out frame by frame, with the mapping found by trying every permutation.
struct GridReference {
    // Counts of frames, not seconds; the caller multiplies by the step. With overlapping speakers
    // one frame adds more than one to ref.
    std::int64_t miss = 0, falseAlarm = 0, confusion = 0, ref = 0;
    std::int64_t bestCooccurrence = 0;
    // Indexed by hypothesis label, then reference label, in the order of the label lists below.
    // Frames inside the collar are counted too.
    std::vector<std::vector<std::int64_t>> counts;
    std::vector<std::string> refLabels, hypLabels;
};

// Slow on purpose, with time growing as frames times segments and as the factorial of the label
// count, so it suits only small inputs like those the random test draws.
GridReference gridReference(const Segments& ref, const Segments& hyp, double step, double collar) {
    GridReference out;
    auto labelsOf = [](const Segments& segments) {
        std::vector<std::string> labels;
        for (const auto& s : segments) {
            // Labels keep the order of first appearance, and empty or reversed segments are not
            // skipped here, because they claim a place as well.
            if (std::find(labels.begin(), labels.end(), s.speaker) == labels.end()) labels.push_back(s.speaker);
        }
        return labels;
    };
    out.refLabels = labelsOf(ref);
    out.hypLabels = labelsOf(hyp);
    double maxEnd = 0;
    for (const auto* side : {&ref, &hyp}) {
        for (const auto& s : *side) maxEnd = std::max(maxEnd, s.end);
    }
    // The extra frame keeps the grid from being empty when there are no segments and gives room
    // after the last end: an end of 10 at step 0.5 makes 21 frames.
    const auto frames = static_cast<std::int64_t>(std::ceil(maxEnd / step)) + 1;
    auto grid = [&](const Segments& segments, const std::vector<std::string>& labels) {
        std::vector<std::vector<bool>> active(frames, std::vector<bool>(labels.size(), false));
        for (const auto& s : segments) {
            // Written as a negated comparison so that a bound that is not a number is skipped
            // along with empty and reversed spans.
            if (!(s.start < s.end)) continue;
            const auto k = std::find(labels.begin(), labels.end(), s.speaker) - labels.begin();
            for (std::int64_t t = 0; t < frames; ++t) {
                // Frame t has its midpoint at (t + 0.5) * step, and the span is half-open, so the
                // first frame is the smallest t with that midpoint at or after the start. At step
                // 0.5 the span 1.2 to 1.3 gives ceil(1.9) = 2 and ceil(2.1) = 3, so frame 2; the
                // span 1.3 to 1.4 gives 3 and 3, so none.
                const double first = std::max(0.0, std::ceil(s.start / step - 0.5));
                const double last = std::ceil(s.end / step - 0.5);
                // A flag, not a count, so overlapping segments of one speaker hold a frame only
                // once.
                if (t >= first && t < last) active[t][k] = true;
            }
        }
        return active;
    };
    const auto refGrid = grid(ref, out.refLabels);
    const auto hypGrid = grid(hyp, out.hypLabels);
    std::vector<bool> scored(frames, true);
    // The guard matters: with a collar of 0 the test below would still drop the frame around a
    // boundary that falls inside it. A boundary at 1.2 with step 0.5 gives floor(2.4) = 2 and
    // ceil(2.4) = 3, which would remove frame 2.
    if (collar > 0) {
        for (const auto& s : ref) {
            if (!(s.start < s.end)) continue;
            for (double b : {s.start, s.end}) {
                for (std::int64_t t = 0; t < frames; ++t) {
                    if (t >= std::floor((b - collar * 0.5) / step) && t < std::ceil((b + collar * 0.5) / step)) {
                        scored[t] = false;
                    }
                }
            }
        }
    }
    const std::size_t nRefLabels = out.refLabels.size(), nHypLabels = out.hypLabels.size();
    out.counts.assign(nHypLabels, std::vector<std::int64_t>(nRefLabels, 0));
    for (std::int64_t t = 0; t < frames; ++t) {
        for (std::size_t h = 0; h < nHypLabels; ++h) {
            for (std::size_t r = 0; r < nRefLabels; ++r) out.counts[h][r] += hypGrid[t][h] && refGrid[t][r];
        }
    }
    // The shorter side is padded to make the assignment square. A hypothesis label whose partner
    // is nRefLabels or higher has drawn a padding place and stays unmapped.
    const std::size_t n = std::max(nRefLabels, nHypLabels);
    std::vector<std::size_t> permutation(n);
    // next_permutation visits every arrangement only when it starts from the sorted one.
    std::iota(permutation.begin(), permutation.end(), 0);
    std::vector<std::int64_t> bestMapping(nHypLabels, -1);
    // Starting below zero lets the first arrangement win even with a total of 0. With no labels at
    // all the loop body still runs once and leaves 0 here.
    out.bestCooccurrence = -1;
    do {
        std::int64_t total = 0;
        for (std::size_t h = 0; h < nHypLabels; ++h) {
            if (permutation[h] < nRefLabels) total += out.counts[h][permutation[h]];
        }
        // Strictly greater, so of several equally good arrangements the first in lexicographic
        // order is kept.
        if (total > out.bestCooccurrence) {
            out.bestCooccurrence = total;
            for (std::size_t h = 0; h < nHypLabels; ++h) {
                // A pair that shares no frame adds nothing to the total and is not a mapping, so
                // it is recorded as -1.
                const bool real = permutation[h] < nRefLabels && out.counts[h][permutation[h]] > 0;
                bestMapping[h] = real ? static_cast<std::int64_t>(permutation[h]) : -1;
            }
        }
    } while (std::next_permutation(permutation.begin(), permutation.end()));
    for (std::int64_t t = 0; t < frames; ++t) {
        if (!scored[t]) continue;
        std::int64_t nRef = 0, nHyp = 0, nCorrect = 0;
        for (std::size_t r = 0; r < nRefLabels; ++r) nRef += refGrid[t][r];
        for (std::size_t h = 0; h < nHypLabels; ++h) {
            nHyp += hypGrid[t][h];
            nCorrect += hypGrid[t][h] && bestMapping[h] >= 0 && refGrid[t][bestMapping[h]];
        }
        out.miss += std::max<std::int64_t>(0, nRef - nHyp);
        out.falseAlarm += std::max<std::int64_t>(0, nHyp - nRef);
        // As many speakers as both sides have could have been right; those that were not are
        // confused. The mapping is one to one, so nCorrect never exceeds that minimum. Two
        // reference speakers against one correct hypothesis speaker give miss 1, false alarm 0 and
        // confusion 1 - 1 = 0.
        out.confusion += std::min(nRef, nHyp) - nCorrect;
        out.ref += nRef;
    }
    return out;
}

TEST(DiarizationDERTest, AgreesWithAFrameByFrameReferenceOnRandomDiarizations) {
    // The fixed seed repeats the same trials on each run with the same library, so a reported
    // trial number can be looked at again.
    std::mt19937 rng(112);
    std::uniform_int_distribution<int> quarter(-4, 48);
    std::uniform_int_distribution<int> segmentCount(0, 6);
    const std::vector<std::string> refNames = {"A", "B", "C"}, hypNames = {"X", "Y", "Z", "W"};
    auto draw = [&](const std::vector<std::string>& names) {
        Segments segments;
        const int count = segmentCount(rng);
        for (int i = 0; i < count; ++i) {
            // Quarter seconds from -1 to 12 often land exactly on a frame midpoint at step 0.5,
            // which tests the half-open ends, and the negative ones test the cut at 0.
            const double a = quarter(rng) * 0.25, b = quarter(rng) * 0.25;
            // Mostly ordered spans, sometimes reversed or empty ones.
            const bool keepOrder = rng() % 5 != 0;
            segments.push_back({names[rng() % names.size()], keepOrder ? std::min(a, b) : a, keepOrder ? std::max(a, b) : b});
        }
        return segments;
    };
    for (int trial = 0; trial < 300; ++trial) {
        const Segments ref = draw(refNames), hyp = draw(hypNames);
        const double step = (trial % 3 == 0) ? 0.3 : 0.5;
        // The remainder of the trial number picks step and collar together: 0 gives 0.3 and no
        // collar, 1 gives 0.5 and 0.4, 2 gives 0.5 and 1.0.
        const double collar = std::vector<double>{0.0, 0.4, 1.0}[trial % 3 == 1 ? 1 : (trial % 3 == 2 ? 2 : 0)];
        const DERResult result = DiarizationDER::compute(ref, hyp, step, collar);
        const GridReference expected = gridReference(ref, hyp, step, collar);
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Compared exactly, so the result must equal a whole frame count multiplied once by the
        // step; adding up 0.3 frame by frame would round differently.
        EXPECT_EQ(result.miss, static_cast<double>(expected.miss) * step);
        EXPECT_EQ(result.falseAlarm, static_cast<double>(expected.falseAlarm) * step);
        EXPECT_EQ(result.totalRefSpeech, static_cast<double>(expected.ref) * step);
        // Without a collar every optimal mapping leaves the same confusion.
        if (collar == 0) {
            // Confusion is then the sum of the per-frame minimums less the shared total, which is
            // the same for all optimal mappings. With a collar, tied mappings can split that total
            // differently between scored and unscored frames.
            EXPECT_EQ(result.confusion, static_cast<double>(expected.confusion) * step);
        }

        // Tied mappings may differ from the one found here, so the mapping is judged by its
        // properties: one to one, no pair without shared frames, and the best possible total.
        std::int64_t mappedCooccurrence = 0;
        std::unordered_set<std::string> usedRef;
        for (const auto& [hypLabel, refLabel] : result.mapping) {
            EXPECT_TRUE(usedRef.insert(refLabel).second) << refLabel << " mapped twice";
            const auto h = std::find(expected.hypLabels.begin(), expected.hypLabels.end(), hypLabel) -
                           expected.hypLabels.begin();
            const auto r = std::find(expected.refLabels.begin(), expected.refLabels.end(), refLabel) -
                           expected.refLabels.begin();
            // A label that was not found gives an index equal to the size, so this has to stop the
            // test before counts is indexed.
            ASSERT_LT(static_cast<std::size_t>(h), expected.hypLabels.size());
            ASSERT_LT(static_cast<std::size_t>(r), expected.refLabels.size());
            EXPECT_GT(expected.counts[h][r], 0);
            mappedCooccurrence += expected.counts[h][r];
        }
        EXPECT_EQ(mappedCooccurrence, expected.bestCooccurrence);
    }
}

TEST(DERSpeakerSegmentTest, EqualityAndHash) {
    const DERSpeakerSegment a{"A", 0.0, 1.5};
    EXPECT_EQ(a, (DERSpeakerSegment{"A", 0.0, 1.5}));
    EXPECT_NE(a, (DERSpeakerSegment{"B", 0.0, 1.5}));
    EXPECT_NE(a, (DERSpeakerSegment{"A", 0.5, 1.5}));
    EXPECT_NE(a, (DERSpeakerSegment{"A", 0.0, 2.0}));
    const DERSpeakerSegment negativeZero{"A", -0.0, 1.5};
    EXPECT_EQ(a, negativeZero);
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash of the raw bits would break
    // the rule that equal values hash alike.
    EXPECT_EQ(std::hash<DERSpeakerSegment>{}(a), std::hash<DERSpeakerSegment>{}(negativeZero));
    std::unordered_set<DERSpeakerSegment> set = {a, negativeZero, {"A", 1.5, 0.0}};
    // The negative zero merges with the first segment, while the one with start and end swapped
    // remains a separate entry.
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace coravox
