/*
 * Checks the two cluster counts of VBxOutput through tables of named rows, and the copy behaviour
 * of PreparedDiarization. Each table row fills a fresh VBxOutput with only the fields its count
 * reads, so the fallbacks between gamma, pi and numClusters can be told apart.
 */
#include "engine/diarization/clustering/offline_diarizer_records.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(VBxOutputTest, ActiveClustersAreWeightsAboveTheEpsilon) {
    struct Row {
        std::string name;
        std::vector<double> pi;
        std::int64_t numClusters;
        std::int64_t active;
    };
    // The comparison is strict: a weight of exactly 1e-7 stays out, while the next double above it
    // counts. Negative and NaN weights fail the same comparison.
    const std::vector<Row> rows{
        {"epsilon itself is inactive", {0.5, 1e-7, 0.3}, 3, 2},
        {"just above the epsilon", {std::nextafter(1e-7, 1.0), 0.0}, 2, 1},
        {"no weights: the cluster count", {}, 4, 4},
        {"every weight inactive", {0.0, -1.0, 1e-8}, 3, 0},
        {"NaN is not above", {std::numeric_limits<double>::quiet_NaN(), 0.9}, 2, 1},
        {"count ignores numClusters", {0.4, 0.6}, 7, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VBxOutput output;
        output.pi = row.pi;
        output.numClusters = row.numClusters;
        EXPECT_EQ(output.activeClusterCount(), row.active);
    }
}

TEST(VBxOutputTest, AssignedClustersAreTheDistinctBestColumns) {
    struct Row {
        std::string name;
        std::vector<std::vector<double>> gamma;
        std::vector<double> pi;
        std::int64_t numClusters;
        std::int64_t assigned;
    };
    // In the first row the best columns are 1, 0 and 0, which makes two distinct ones. Where a
    // fallback is under test, numClusters differs from the active count (9 against 2 or 3), so
    // falling through to the wrong source would show.
    const std::vector<Row> rows{
        {"tie picks the lowest column", {{0.2, 0.8}, {0.5, 0.5}, {0.9, 0.1}}, {0.5, 0.5}, 2, 2},
        {"all rows on one column", {{0.6, 0.4}, {0.5, 0.5}, {0.7, 0.3}}, {0.5, 0.5}, 2, 1},
        {"three columns", {{0.1, 0.2, 0.7}, {0.8, 0.1, 0.1}, {0.2, 0.5, 0.3}}, {}, 3, 3},
        {"one value per row is column 0", {{0.3}, {1.0}}, {}, 5, 1},
        {"empty rows are skipped", {{}, {0.1, 0.9}, {}}, {}, 5, 1},
        {"no gamma: active clusters", {}, {0.5, 0.0, 0.5}, 9, 2},
        {"no gamma, no weights: the cluster count", {}, {}, 4, 4},
        {"only empty rows: active clusters", {{}, {}}, {0.2, 0.3, 0.5}, 9, 3},
        {"later equal value does not replace", {{0.4, 0.1, 0.4}, {0.1, 0.4, 0.4}}, {}, 3, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VBxOutput output;
        output.gamma = row.gamma;
        output.pi = row.pi;
        output.numClusters = row.numClusters;
        EXPECT_EQ(output.assignedClusterCount(), row.assigned);
    }
    EXPECT_EQ(VBxOutput::activeClusterEpsilon, 1e-7);
}

TEST(PreparedDiarizationTest, CountsItsEmbeddingsAndCopiesShareTheAudio) {
    PreparedDiarization prepared;
    EXPECT_EQ(prepared.embeddingCount(), 0);
    prepared.audioSource = std::make_shared<ArrayAudioSampleSource>(std::vector<float>{0.1f, 0.2f});
    prepared.timedEmbeddings.resize(3);
    prepared.timedEmbeddings[1].chunkIndex = 4;
    const PreparedDiarization copy = prepared;
    // Shrinking the original after the copy shows that the embeddings are held separately: the
    // copy keeps 3 while the original drops to 2.
    prepared.timedEmbeddings.pop_back();
    EXPECT_EQ(copy.embeddingCount(), 3);
    EXPECT_EQ(prepared.embeddingCount(), 2);
    // This compares pointers, so it holds only if both objects refer to the same audio source, not
    // to equal samples.
    EXPECT_EQ(copy.audioSource, prepared.audioSource);
    EXPECT_EQ(copy.audioSource->sampleCount(), 2);
    EXPECT_EQ(copy.timedEmbeddings[1].chunkIndex, 4);
}

}  // namespace
}  // namespace coravox
