/*
 * Runs the whole reconstruction on small hand-drawn segmentations and compares the segments'
 * speakers and times with values worked out by hand. A test draws speaker weights with reconBlock,
 * wraps them with reconSegmentation, picks a config, calls reconstruct and reduces the result with
 * segmentSpans. Weights and cluster assignments are given separately, so a speaker can be active
 * without voting, which is how the zero-vote cases arise. Where the route taken matters as much as
 * the segments, the tests also count calls to the embedding provider or read the log through a
 * tap. The two static helpers and the speaker database are tested directly.
 */
#include "engine/diarization-offline/offline_reconstruction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"

namespace coravox {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;

// One chunk per entry of `chunks` (frames × local speakers), all at `offsets`.
SegmentationOutput reconSegmentation(std::vector<std::vector<std::vector<float>>> chunks, std::vector<double> offsets,
                                  double frameDuration) {
    SegmentationOutput output;
    output.numChunks = static_cast<std::int64_t>(chunks.size());
    // Frame and speaker counts come from the first block alone, so all blocks of one segmentation
    // must have the same shape.
    output.numFrames = chunks.empty() ? 0 : static_cast<std::int64_t>(chunks.front().size());
    // Both emptiness checks must come before front().front(), which is undefined on an empty
    // vector.
    output.numSpeakers = chunks.empty() || chunks.front().empty() ? 0 : static_cast<std::int64_t>(chunks.front().front().size());
    output.speakerWeights.assign(chunks.begin(), chunks.end());
    // Passed on without a length check, so a test can give fewer offsets than chunks.
    output.chunkOffsets = std::move(offsets);
    output.frameDuration = frameDuration;
    return output;
}

// frames × speakers, speaker s holding `weight` in frames [from, to).
std::vector<std::vector<float>> reconBlock(std::size_t frames, std::size_t speakers,
                                      std::vector<std::tuple<std::size_t, std::size_t, std::size_t, float>> runs) {
    std::vector<std::vector<float>> weights(frames, std::vector<float>(speakers, 0.0f));
    for (const auto& [speaker, from, to, weight] : runs) {
        // Runs are written in order, so a later one overwrites an earlier one of the same speaker
        // where they overlap. Nothing checks the bounds: `to` must not exceed `frames`.
        for (std::size_t f = from; f < to; ++f) weights[f][speaker] = weight;
    }
    return weights;
}

// Sets only the shortest segment kept and the exclusive switch. Everything else keeps its default,
// so a test that depends on the merge gap or on re-embedding sets those itself.
OfflineDiarizerConfig reconConfig(double minSegment, bool exclusive = true) {
    OfflineDiarizerConfig config;
    config.embedding.minSegmentDurationSeconds = minSegment;
    config.postProcessing.exclusiveSegments = exclusive;
    return config;
}

// What most expectations compare. Times are compared exactly, as floats, so frame durations and
// expected values must agree after rounding to float. The stream operator makes a failed match
// print as text such as "S1 [0, 2.5]".
struct SegmentSpan {
    std::string speaker;
    float start;
    float end;
    friend bool operator==(const SegmentSpan&, const SegmentSpan&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SegmentSpan& span) {
        return out << span.speaker << " [" << span.start << ", " << span.end << "]";
    }
};

// Drops the embedding, quality score and id; tests that care about those read them from the
// segment itself.
std::vector<SegmentSpan> segmentSpans(const std::vector<TimedSpeakerSegment>& segments) {
    std::vector<SegmentSpan> result;
    for (const auto& segment : segments) result.push_back({segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds});
    return result;
}

// Six entries, so that cluster 5 is a valid index. Cluster 2 is {0, 0, 1}, the embedding the tie
// test expects back.
const std::vector<std::vector<double>> kReconSixCentroids = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};

// In each frame the activity is 1 + 1 over a coverage of 2, so one speaker is active while
// clusters 2 and 5 both hold the same sum. The lower index wins, and cluster 2 is named S3 because
// names count from 1.
TEST(OfflineReconstructionTest, EqualScoreSumsActivateTheLowerCluster) {
    // Two windows over the same frames, one voting for cluster 5 first, the other for cluster 2.
    const auto segmentation = reconSegmentation({reconBlock(4, 1, {{0, 0, 4, 1.0f}}), reconBlock(4, 1, {{0, 0, 4, 1.0f}})},
                                             {0.0, 0.0}, 0.5);
    const OfflineReconstruction reconstruction(reconConfig(0.5));
    const auto segments = reconstruction.reconstruct(segmentation, {{5}, {2}}, kReconSixCentroids);
    EXPECT_THAT(segmentSpans(segments), ElementsAre(SegmentSpan{"S3", 0.0f, 2.0f}));
    EXPECT_THAT(segments[0].embedding, ElementsAre(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(segments[0].qualityScore, 1.0f);
}

TEST(OfflineReconstructionTest, SpeakerCountRoundsHalvesToEven) {
    struct Case {
        double activity;
        double coverage;
        std::int64_t cap;
        std::int64_t expected;
    };
    // The cap applies after rounding: 3.5 rounds to 4, which a cap of 3 lowers to 3 and a cap of 4
    // leaves alone. 5.0 over 2 is 2.5 and rounds to 2, and zero coverage gives 0 whatever the
    // activity.
    const std::vector<Case> cases = {
        {1.5, 1, 3, 2}, {2.5, 1, 3, 2}, {0.5, 1, 3, 0}, {3.5, 1, 3, 3}, {3.5, 1, 4, 4},
        {1.4, 1, 3, 1}, {5.0, 2, 3, 2}, {2.0, 0, 3, 0}, {2.0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.activity) + " over " + std::to_string(c.coverage));
        EXPECT_THAT(OfflineReconstruction::speakerCounts({c.activity}, {c.coverage}, c.cap), ElementsAre(c.expected));
    }
}

TEST(OfflineReconstructionTest, ActivityOfTwoAndAHalfActivatesTwoSpeakers) {
    // Three local speakers of weights 1, 1 and 0.5 over one window: 2.5 speakers → 2, the two strongest.
    const auto segmentation =
        reconSegmentation({reconBlock(4, 3, {{0, 0, 4, 0.5f}, {1, 0, 4, 1.0f}, {2, 0, 4, 1.0f}})}, {0.0}, 0.5);
    // Exclusive segments are off because both winners cover the same 2 s, and trimming would not
    // leave both whole.
    const OfflineReconstruction reconstruction(reconConfig(0.5, false));
    const auto segments = reconstruction.reconstruct(segmentation, {{0, 1, 2}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    // The half-weight speaker belongs to cluster 0, so choosing by index instead of by score would
    // put S1 in the result.
    EXPECT_THAT(segmentSpans(segments), ElementsAre(SegmentSpan{"S2", 0.0f, 2.0f}, SegmentSpan{"S3", 0.0f, 2.0f}));
}

TEST(OfflineReconstructionTest, ExclusiveSegmentsTrimTheLaterOne) {
    // S1 covers 0–2.5 s, S2 1.0–3.0 s at weight 0.8.
    const auto segmentation =
        reconSegmentation({reconBlock(6, 2, {{0, 0, 5, 1.0f}, {1, 2, 6, 0.8f}})}, {0.0}, 0.5);
    const std::vector<std::vector<std::int64_t>> assignments = {{0, 1}};
    const std::vector<std::vector<double>> centroids = {{1, 0}, {0, 1}};

    const auto overlapping = OfflineReconstruction(reconConfig(0.5, false)).reconstruct(segmentation, assignments, centroids);
    ASSERT_THAT(segmentSpans(overlapping), ElementsAre(SegmentSpan{"S1", 0.0f, 2.5f}, SegmentSpan{"S2", 1.0f, 3.0f}));
    EXPECT_FLOAT_EQ(overlapping[1].qualityScore, 0.8f);

    // Trimming leaves S2 with 2.5–3.0 s. That is exactly the 0.5 s minimum, so the limit itself
    // still passes.
    const auto trimmed = OfflineReconstruction(reconConfig(0.5)).reconstruct(segmentation, assignments, centroids);
    ASSERT_THAT(segmentSpans(trimmed), ElementsAre(SegmentSpan{"S1", 0.0f, 2.5f}, SegmentSpan{"S2", 2.5f, 3.0f}));
    // A quarter of the segment is left, 0.5 of 2.0 s, and the score shrinks with it: 0.8 × 0.25 =
    // 0.2.
    EXPECT_FLOAT_EQ(trimmed[1].qualityScore, 0.2f);
    EXPECT_NE(trimmed[1].id, overlapping[1].id);

    // 0.5 s left is shorter than the shortest segment kept.
    const auto dropped = OfflineReconstruction(reconConfig(1.0)).reconstruct(segmentation, assignments, centroids);
    EXPECT_THAT(segmentSpans(dropped), ElementsAre(SegmentSpan{"S1", 0.0f, 2.5f}));
}

TEST(OfflineReconstructionTest, StretchesOfOneSpeakerMergeAcrossASmallGap) {
    // Cluster 0 in frames 10–19 and from 21 on, frames of 0.125 s; the gap is one frame.
    const auto segmentation = reconSegmentation({reconBlock(30, 1, {{0, 10, 20, 1.0f}, {0, 21, 30, 1.0f}})}, {0.0}, 0.125);
    struct Case {
        double minGap;
        std::vector<SegmentSpan> expected;
    };
    // Frames of 0.125 s are exact in binary, so the gap equals the first limit without rounding
    // error and shows that an equal gap still merges. A limit of 0.1 is below the gap and keeps
    // the two stretches apart.
    const std::vector<Case> cases = {
        {0.125, {{"S1", 1.25f, 3.75f}}},
        {0.1, {{"S1", 1.25f, 2.5f}, {"S1", 2.625f, 3.75f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minGap);
        auto config = reconConfig(0.5, false);
        config.postProcessing.minGapDurationSeconds = c.minGap;
        EXPECT_THAT(segmentSpans(OfflineReconstruction(config).reconstruct(segmentation, {{0}}, {{1.0}})),
                    ::testing::ElementsAreArray(c.expected));
    }
}

TEST(OfflineReconstructionTest, AnotherSpeakerStartingInBetweenKeepsStretchesApart) {
    // S1 in frames 0–3 and 5–8, S2 in frame 4 alone: sorted by start, S2 sits between them.
    const auto segmentation =
        reconSegmentation({reconBlock(9, 2, {{0, 0, 4, 1.0f}, {0, 5, 9, 1.0f}, {1, 4, 5, 1.0f}})}, {0.0}, 0.5);
    auto config = reconConfig(0.5, false);
    // The gap between the two S1 stretches is 0.5 s, well within this limit, so only the S2
    // segment between them can prevent the merge.
    config.postProcessing.minGapDurationSeconds = 1.0;
    EXPECT_THAT(segmentSpans(OfflineReconstruction(config).reconstruct(segmentation, {{0, 1}}, {{1, 0}, {0, 1}})),
                ElementsAre(SegmentSpan{"S1", 0.0f, 2.0f}, SegmentSpan{"S2", 2.0f, 2.5f}, SegmentSpan{"S1", 2.5f, 4.5f}));
}

// Frames 10 and 11 have an active speaker but no votes, because -2 gives it no cluster. That makes
// a zero-vote run from 2.0 to 2.4 s, which the tests either re-embed or leave to the tie-break.
struct OfflineReconstructionZeroVoteRun : ::testing::Test {
    // Speaker 0 (cluster 0) for 2 s, then speaker 1 without a cluster for 0.4 s.
    SegmentationOutput segmentation =
        reconSegmentation({reconBlock(12, 2, {{0, 0, 10, 1.0f}, {1, 10, 12, 1.0f}})}, {0.0}, 0.2);
    std::vector<std::vector<std::int64_t>> assignments = {{0, -2}};
    // Cluster 1 has a centroid although no speaker is assigned to it, so S2 can appear only
    // through re-embedding.
    std::vector<std::vector<double>> centroids = {{1, 0}, {0, 1}};

    OfflineDiarizerConfig config(double minDuration) const {
        // The shortest segment is 0.2 s, so a re-embedded run of 0.4 s is not filtered out
        // afterwards.
        auto config = reconConfig(0.2);
        config.zeroVoteReembed.enabled = true;
        config.zeroVoteReembed.minDurationSeconds = minDuration;
        return config;
    }
};

TEST_F(OfflineReconstructionZeroVoteRun, IsReembeddedWhenLongEnough) {
    std::vector<std::pair<double, double>> asked;
    const auto provider = [&](double start, double end) -> std::optional<std::vector<float>> {
        asked.emplace_back(start, end);
        // Length √0.82 ≈ 0.906, so the cosines with the two centroids are 0.1 / 0.906 ≈ 0.110 and
        // 0.9 / 0.906 ≈ 0.994, the values in the expected log line.
        return std::vector<float>{0.1f, 0.9f};
    };
    ScopedAppLogTap tap("OfflineReconstruction");
    const auto segments = OfflineReconstruction(config(0.4)).reconstruct(segmentation, assignments, centroids, provider);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_DOUBLE_EQ(asked[0].first, 2.0);
    // Twelve times 0.2 is not exactly 2.4 in double, hence the tolerance.
    EXPECT_NEAR(asked[0].second, 2.4, 1e-12);
    EXPECT_THAT(segmentSpans(segments), ElementsAre(SegmentSpan{"S1", 0.0f, 2.0f}, SegmentSpan{"S2", 2.0f, 2.4f}));
    EXPECT_THAT(tap.messages(AppLogger::Level::info),
                ElementsAre("Zero-vote re-embed [2.00s\u20132.40s]: assigned S2 (cosines [0.110, 0.994])"));
}

TEST_F(OfflineReconstructionZeroVoteRun, ShorterThanTheMinimumKeepsTheTieBreak) {
    int calls = 0;
    const auto provider = [&](double, double) -> std::optional<std::vector<float>> {
        ++calls;
        return std::vector<float>{0, 1};
    };
    // The run lasts 0.4 s, just under 0.41, so the provider is not asked. With all sums at zero
    // the lowest cluster wins and S1 runs on to 2.4 s.
    const auto segments = OfflineReconstruction(config(0.41)).reconstruct(segmentation, assignments, centroids, provider);
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(segmentSpans(segments), ElementsAre(SegmentSpan{"S1", 0.0f, 2.4f}));
}

TEST_F(OfflineReconstructionZeroVoteRun, AFailedMatchKeepsTheTieBreakAndWarns) {
    // Four ways to fail: no embedding, an empty one, one with a NaN, and one of three values
    // against centroids of two.
    const std::vector<std::optional<std::vector<float>>> answers = {
        std::nullopt, std::vector<float>{}, std::vector<float>{std::nanf(""), 1}, std::vector<float>{1, 0, 0}};
    for (const auto& answer : answers) {
        ScopedAppLogTap tap("OfflineReconstruction");
        const auto segments = OfflineReconstruction(config(0.4)).reconstruct(
            segmentation, assignments, centroids, [&](double, double) { return answer; });
        EXPECT_THAT(segmentSpans(segments), ElementsAre(SegmentSpan{"S1", 0.0f, 2.4f}));
        EXPECT_THAT(tap.messages(AppLogger::Level::warning),
                    ElementsAre("Zero-vote re-embed [2.00s\u20132.40s]: embedding failed; keeping tie-break assignment"));
    }
}

TEST(OfflineReconstructionTest, WithoutCentroidsSegmentsHaveNoEmbeddingAndNothingIsReembedded) {
    const auto segmentation = reconSegmentation({reconBlock(4, 1, {{0, 0, 4, 1.0f}})}, {0.0}, 0.5);
    auto config = reconConfig(0.5);
    config.zeroVoteReembed.enabled = true;
    // With no minimum duration, the missing centroids are the only thing left that keeps the
    // provider from being called.
    config.zeroVoteReembed.minDurationSeconds = 0;
    int calls = 0;
    const auto segments = OfflineReconstruction(config).reconstruct(
        segmentation, {{-2}}, {}, [&](double, double) -> std::optional<std::vector<float>> {
            ++calls;
            return std::vector<float>{1};
        });
    EXPECT_EQ(calls, 0);
    ASSERT_THAT(segmentSpans(segments), ElementsAre(SegmentSpan{"S1", 0.0f, 2.0f}));
    EXPECT_THAT(segments[0].embedding, IsEmpty());
    EXPECT_FLOAT_EQ(segments[0].qualityScore, 0.0f);
}

TEST(OfflineReconstructionTest, DegenerateSegmentationsGiveNothing) {
    const auto normal = reconSegmentation({reconBlock(4, 1, {{0, 0, 4, 1.0f}})}, {0.0}, 0.5);
    // Each copy zeroes one field and keeps its weights, so the empty result has to come from that
    // field and not from missing data.
    auto noChunks = normal;
    noChunks.numChunks = 0;
    auto noFrames = normal;
    noFrames.numFrames = 0;
    auto noDuration = normal;
    noDuration.frameDuration = 0;
    const OfflineReconstruction reconstruction(reconConfig(0.5));
    for (const auto& segmentation : {noChunks, noFrames, noDuration}) {
        EXPECT_THAT(reconstruction.reconstruct(segmentation, {{0}}, {{1.0}}), IsEmpty());
    }
    // The unchanged input gives a segment, which shows that the empty results above are due to the
    // zeroed fields.
    EXPECT_EQ(reconstruction.reconstruct(normal, {{0}}, {{1.0}}).size(), 1u);
}

TEST(OfflineReconstructionTest, MissingOffsetsAndAssignmentRowsFallBack) {
    // The second chunk has no offset (10 s by the window) and no assignment row: it adds
    // coverage but no votes, so its frames fall to the tie-break cluster 0.
    const auto segmentation =
        reconSegmentation({reconBlock(4, 1, {{0, 0, 4, 1.0f}}), reconBlock(4, 1, {{0, 0, 4, 1.0f}})}, {0.0}, 0.5);
    const auto segments = OfflineReconstruction(reconConfig(0.5, false)).reconstruct(segmentation, {{1}}, {{1, 0}, {0, 1}});
    EXPECT_THAT(segmentSpans(segments), ElementsAre(SegmentSpan{"S2", 0.0f, 2.0f}, SegmentSpan{"S1", 10.0f, 12.0f}));
}

TEST(OfflineReconstructionTest, LogsTheSpeakerCountHistogram) {
    const auto segmentation = reconSegmentation({reconBlock(6, 2, {{0, 0, 4, 1.0f}, {1, 2, 4, 1.0f}})}, {0.0}, 0.5);
    ScopedAppLogTap tap("OfflineReconstruction");
    OfflineReconstruction(reconConfig(0.5)).reconstruct(segmentation, {{0, 1}}, {{1, 0}, {0, 1}});
    // Frames 0–1 have one speaker, 2–3 have two and 4–5 none, so each count occurs twice.
    EXPECT_THAT(tap.messages(AppLogger::Level::debug), ElementsAre("Speaker-count histogram 0:2, 1:2, 2:2"));
}

TEST(OfflineReconstructionTest, SpeakerDatabaseAveragesEachSpeaker) {
    const std::vector<TimedSpeakerSegment> segments = {
        {"S1", {1, 2}, 0, 1, 1}, {"S2", {4, 4}, 1, 2, 1}, {"S1", {3, 4}, 2, 3, 1}, {"S1", {2, 6}, 3, 4, 1}};
    const auto database = OfflineReconstruction(OfflineDiarizerConfig()).buildSpeakerDatabase(segments);
    ASSERT_EQ(database.size(), 2u);
    // A plain mean per dimension over the three S1 segments: (1 + 3 + 2) / 3 = 2 and (2 + 4 + 6) /
    // 3 = 4.
    EXPECT_THAT(database.at("S1"), ElementsAre(FloatEq(2.0f), FloatEq(4.0f)));
    EXPECT_THAT(database.at("S2"), ElementsAre(FloatEq(4.0f), FloatEq(4.0f)));
}

TEST(OfflineReconstructionTest, RanksClustersByScoreSumThenIndex) {
    EXPECT_THAT(OfflineReconstruction::rankClusters({0, 2, 0, 3, 2}, 3), ElementsAre(3, 1, 4));
    // All sums at zero give cluster 0, the tie-break that zero-vote frames fall back to.
    EXPECT_THAT(OfflineReconstruction::rankClusters({0, 0, 0}, 1), ElementsAre(0));
    EXPECT_THAT(OfflineReconstruction::rankClusters({1, 1}, 5), ElementsAre(0, 1));
}

}  // namespace
}  // namespace coravox
