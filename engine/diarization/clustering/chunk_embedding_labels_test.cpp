/*
 * Checks that records are copied field by field, that labels are right up to the limits of 64
 * bits, and that the result of a constrained assignment can be passed straight on to labelling.
 * The inputs come from timedEmbeddingOf, whose marker makes the vectors of different records
 * distinguishable.
 */
#include "engine/diarization/clustering/chunk_embedding_labels.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization/clustering/constrained_assignment.h"

namespace coravox {
namespace {

TimedEmbedding timedEmbeddingOf(std::int64_t chunk, std::int64_t speaker, double start, float marker) {
    TimedEmbedding timed;
    timed.chunkIndex = chunk;
    timed.speakerIndex = speaker;
    // The frame range and the weights are filled in as well, although chunkEmbeddings does not
    // carry them over.
    timed.startFrame = 3;
    timed.endFrame = 9;
    timed.frameWeights = {0.5f, 1.0f};
    timed.startTime = start;
    timed.endTime = start + 1.25;
    timed.embedding256 = std::vector<float>(256, marker);
    // The doubled marker keeps the two vectors apart, so a mix-up of their contents would show.
    timed.rho128 = std::vector<double>(128, marker * 2.0);
    return timed;
}

TEST(ChunkEmbeddingLabelsTest, CopiesTheRecordsAndLabelsTheClusters) {
    const std::vector<TimedEmbedding> timed = {timedEmbeddingOf(0, 1, 0.5, 0.25f),
                                               timedEmbeddingOf(2, 0, 10.0, -1.0f),
                                               timedEmbeddingOf(2, 2, 10.0, 3.0f)};
    const auto chunks = chunkEmbeddings(timed, {0, 4, kNoClusterAssigned});
    // Stops the test before the loop could index labels beyond its three entries.
    ASSERT_EQ(chunks.size(), 3u);
    const char* labels[] = {"S1", "S5", "S-1"};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].speakerId, labels[i]);
        EXPECT_EQ(chunks[i].chunkIndex, timed[i].chunkIndex);
        EXPECT_EQ(chunks[i].speakerIndex, timed[i].speakerIndex);
        EXPECT_EQ(chunks[i].startTimeSeconds, timed[i].startTime);
        EXPECT_EQ(chunks[i].endTimeSeconds, timed[i].endTime);
        EXPECT_EQ(chunks[i].embedding256, timed[i].embedding256);
        EXPECT_EQ(chunks[i].rho128, timed[i].rho128);
    }
}

TEST(ChunkEmbeddingLabelsTest, StopsAtTheShorterListAndLabelsEveryIndex) {
    // The two records are identical, since only the count and the labels matter here.
    const std::vector<TimedEmbedding> timed(2, timedEmbeddingOf(0, 0, 0, 1.0f));
    EXPECT_EQ(chunkEmbeddings(timed, {7}).size(), 1u);
    EXPECT_EQ(chunkEmbeddings(timed, {1, 2, 3}).size(), 2u);
    EXPECT_TRUE(chunkEmbeddings({}, {1}).empty());

    // The largest index takes the unsigned branch, while the smallest goes through the ordinary
    // signed sum.
    const std::vector<std::int64_t> extremes = {std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::int64_t>::min()};
    const auto chunks = chunkEmbeddings(timed, extremes);
    EXPECT_EQ(chunks[0].speakerId, "S9223372036854775808");
    EXPECT_EQ(chunks[1].speakerId, "S-9223372036854775807");
}

// What the offline pipeline does, under its own names: the constrained assignment's indices
// become labels.
TEST(ChunkEmbeddingLabelsTest, LabelsAConstrainedAssignment) {
    const std::vector<TimedEmbedding> timed(3, timedEmbeddingOf(5, 0, 0, 1.0f));
    // All three rows belong to chunk 5 and compete for two clusters. Row 0 on cluster 1 and row 1
    // on cluster 0 total 0.8 + 0.85 = 1.65, more than any other choice, so row 0 gives up its own
    // best score and row 2 gets no cluster.
    const auto assignments = assignWithinChunks({{0.9, 0.8}, {0.85, 0.1}, {0.7, 0.6}}, {5, 5, 5});
    EXPECT_EQ(assignments, constrainedAssign({{0.9, 0.8}, {0.85, 0.1}, {0.7, 0.6}}, {5, 5, 5}));
    const auto chunks = buildChunkEmbeddings(timed, assignments);
    EXPECT_EQ(chunks, chunkEmbeddings(timed, assignments));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].speakerId, "S2");
    EXPECT_EQ(chunks[1].speakerId, "S1");
    EXPECT_EQ(chunks[2].speakerId, "S-1");
}

}  // namespace
}  // namespace coravox
