/*
 * Checks how limits are resolved and when a VBx result is re-clustered, by comparing both the
 * returned values and the captured log lines. The fixtures are built to disagree: the embeddings
 * point in four directions, while the VBx result groups them into three clusters. Limits around
 * three must therefore change nothing, and limits that exclude three must trigger K-means. The log
 * texts are compared word for word in places, so rewording a message breaks these tests.
 */
#include "engine/diarization/clustering/speaker_count_constraints.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/diarization/clustering/kmeans_clustering.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {
namespace {

using ::testing::ElementsAre;
using ConstraintTestRows = std::vector<std::vector<double>>;

TEST(SpeakerCountConstraintsTest, Resolve) {
    struct Case {
        const char* name;
        std::int64_t n;
        std::optional<std::int64_t> num, min, max;
        SpeakerCountConstraints expected;
        std::vector<std::string> warnings;
        std::string debug;
    };
    // Each row gives the embedding count, then the exact, minimum and maximum wishes. In "exact
    // count above n", 8 is capped to 5 on both sides; in "minimum above maximum", 4 drops to 2,
    // and because the limits now meet, numSpeakers becomes 2 as well.
    const Case cases[] = {
        {"nothing set", 5, {}, {}, {}, {std::nullopt, 1, 5}, {}, "Resolved constraints: numSpeakers=nil, min=1, max=5"},
        {"exact count above n", 5, 8, {}, {}, {5, 5, 5}, {}, "Resolved constraints: numSpeakers=5, min=5, max=5"},
        {"exact count overrides limits", 5, 3, 1, 4, {3, 3, 3}, {}, "Resolved constraints: numSpeakers=3, min=3, max=3"},
        {"minimum above maximum", 5, {}, 4, 2, {2, 2, 2},
         {"minSpeakers (4) > maxSpeakers (2); clamping minSpeakers to 2"},
         "Resolved constraints: numSpeakers=2, min=2, max=2"},
        {"minimum 0", 5, {}, 0, {}, {std::nullopt, 1, 5}, {}, "Resolved constraints: numSpeakers=nil, min=1, max=5"},
        {"limits within n", 6, {}, 2, 4, {std::nullopt, 2, 4}, {}, "Resolved constraints: numSpeakers=nil, min=2, max=4"},
        {"no embeddings", 0, {}, {}, {}, {1, 1, 1}, {}, "Resolved constraints: numSpeakers=1, min=1, max=1"},
    };
    for (const Case& c : cases) {
        // Created inside the loop so that each case has its own tap and its messages are compared
        // on their own.
        ScopedAppLogTap tap{"SpeakerCountConstraints"};
        EXPECT_EQ(SpeakerCountConstraints::resolve(c.n, c.num, c.min, c.max), c.expected) << c.name;
        // An empty list here asserts that no warning was logged.
        EXPECT_EQ(tap.messages(AppLogger::Level::warning), c.warnings) << c.name;
        EXPECT_THAT(tap.messages(AppLogger::Level::debug), ElementsAre(c.debug)) << c.name;
    }
}

// Eight embeddings around four directions, and a VBx result that puts them into three clusters.
ConstraintTestRows constraintEmbeddings() {
    return {{1, 0, 0, 0.1}, {0.9, 0.1, 0, 0}, {0, 1, 0.1, 0}, {0.1, 0.9, 0, 0},
            {0, 0, 1, 0.1}, {0, 0.1, 0.9, 0}, {0.1, 0, 0, 1}, {0, 0, 0.1, 0.9}};
}

// Rows 6 and 7, which share the fourth direction, are split between clusters 0 and 1, so K-means
// at four has something to correct. The weights are a parameter so that a test can change the
// active count without touching the assignments.
VBxOutput threeClusterVBxOutput(std::vector<double> pi = {0.4, 0.3, 0.3}) {
    VBxOutput output;
    const std::int64_t labels[] = {0, 0, 1, 1, 2, 2, 0, 1};
    for (std::int64_t label : labels) {
        std::vector<double> row(3, 0.05);
        // Each row adds up to 1, with 0.9 in its own column and 0.05 in the other two, so the
        // largest value agrees with hardClusters below.
        row[static_cast<std::size_t>(label)] = 0.9;
        output.gamma.push_back(row);
    }
    output.pi = std::move(pi);
    output.hardClusters = {{0, 0, 1, 1, 2, 2, 0, 1}};
    output.numClusters = 3;
    output.elbos = {-10, -9.5};
    return output;
}

TEST(SpeakerCountConstraintsTest, CountsWithinLimitsLeaveTheOutputAlone) {
    ScopedAppLogTap tap{"OfflineVBx"};
    const VBxOutput output = threeClusterVBxOutput();
    // Both counts must be 3 for the limits 2 to 4 to exercise the path that returns early.
    ASSERT_EQ(output.assignedClusterCount(), 3);
    ASSERT_EQ(output.activeClusterCount(), 3);
    EXPECT_EQ(SpeakerCountConstraints::enforce(output, constraintEmbeddings(), std::nullopt), output);
    const VBxOutput kept = SpeakerCountConstraints::enforce(output, constraintEmbeddings(), SpeakerCountConstraints{{}, 2, 4});
    EXPECT_EQ(kept, output);
    EXPECT_FALSE(kept.wasAdjusted);
    EXPECT_TRUE(tap.lines().empty());
}

TEST(SpeakerCountConstraintsTest, TooFewSpeakersAreReclusteredToTheMinimum) {
    ScopedAppLogTap tap{"OfflineVBx"};
    const ConstraintTestRows embeddings = constraintEmbeddings();
    const VBxOutput output = threeClusterVBxOutput();
    const VBxOutput adjusted = SpeakerCountConstraints::enforce(output, embeddings, SpeakerCountConstraints{{}, 4, 6});
    EXPECT_THAT(tap.messages(AppLogger::Level::info),
                ElementsAre("Speaker count 3 outside bounds [4, 6]; re-clustering to 4"));
    EXPECT_TRUE(adjusted.wasAdjusted);
    EXPECT_EQ(adjusted.originalClusterCount, 3);
    EXPECT_EQ(adjusted.numClusters, 4);
    // The responsibilities, weights and ELBO history are carried over from VBx, so gamma keeps its
    // three columns although numClusters is now 4.
    EXPECT_EQ(adjusted.gamma, output.gamma);
    EXPECT_EQ(adjusted.pi, output.pi);
    EXPECT_EQ(adjusted.elbos, output.elbos);
    // Repeats the arguments that enforce() passes, and relies on K-means giving the same answer
    // for the same input. Change both places together.
    const auto kmeans = KMeansClustering::bestOf(embeddings, 4, 100, 10, 0);
    EXPECT_EQ(adjusted.hardClusters, std::vector<std::vector<std::int64_t>>{kmeans.labels});
    EXPECT_EQ(adjusted.centroids, kmeans.centroids);
    // The four directions come apart.
    EXPECT_EQ(std::set<std::int64_t>(kmeans.labels.begin(), kmeans.labels.end()).size(), 4u);
    // Neighbouring rows share a direction. Cluster numbers are arbitrary, so only equality within
    // a pair is checked; with four distinct labels in total, each pair must have a label of its
    // own.
    for (std::size_t i = 0; i < 8; i += 2) EXPECT_EQ(kmeans.labels[i], kmeans.labels[i + 1]) << i;
}

// Covers both ways of leaving the range: through the assigned count, and through the active count
// when the assigned one fits.
TEST(SpeakerCountConstraintsTest, DetectedCountPrefersAssignedOnlyWhenItBreaksTheLimits) {
    struct Case {
        const char* name;
        VBxOutput output;
        SpeakerCountConstraints limits;
        std::int64_t detected;
        std::int64_t target;
    };
    VBxOutput twoAssigned = threeClusterVBxOutput();
    // Column 2 is folded into column 0, so a row {0.05, 0.05, 0.9} becomes {0.95, 0.05, 0}. The
    // weights stay as they were, which leaves three clusters active but only two assigned.
    for (auto& row : twoAssigned.gamma) row = {row[0] + row[2], row[1], 0};  // cluster 2 never wins
    const Case cases[] = {
        {"too many", threeClusterVBxOutput(), {{}, 1, 2}, 3, 2},
        {"assigned 2 below the minimum though 3 are active", twoAssigned, {{}, 3, 5}, 2, 3},
        {"assigned within limits, active above them", threeClusterVBxOutput({0.2, 0.2, 0.2, 0.2, 0.2}), {{}, 1, 4}, 5, 4},
    };
    for (const Case& c : cases) {
        ScopedAppLogTap tap{"OfflineVBx"};
        const VBxOutput adjusted = SpeakerCountConstraints::enforce(c.output, constraintEmbeddings(), c.limits);
        // The recorded count is the one that broke the limits: 2 assigned in the second case, 5
        // active in the third.
        EXPECT_EQ(adjusted.originalClusterCount, c.detected) << c.name;
        EXPECT_EQ(adjusted.numClusters, c.target) << c.name;
        EXPECT_EQ(tap.messages(AppLogger::Level::info).size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace coravox
