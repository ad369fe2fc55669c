/*
 * Pins the labels that AHCClustering returns along with the log messages and signposts it emits on
 * the way. Most cases are small hand-checkable vectors whose distances fall clearly on one side of
 * the threshold. Log and signpost taps are created before the calls they observe, and several
 * tests rely on a tap staying empty.
 */
#include "engine/diarization/clustering/ahc_clustering.h"

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace coravox {
namespace {

using ::testing::ElementsAre;
using AhcLabels = std::vector<std::int64_t>;
using AhcTestRows = std::vector<std::vector<double>>;

// Must match the interval name used in cluster(), since the tests compare it with the recorded
// events.
constexpr const char* kAhcInterval = "Agglomerative Hierarchical Clustering";

AHCClustering offlineAhc() { return AHCClustering::offline(); }

TEST(AHCClusteringTest, TrivialInputsNeitherLogNorSignpost) {
    ScopedAppLogTap tap{"OfflineAHC"};
    ScopedSignpostTap signposts;
    EXPECT_EQ(offlineAhc().cluster({}, 0.6), AhcLabels{});
    // Three empty rows share cluster 0; they are not treated as a failure, which would give 0, 1,
    // 2.
    EXPECT_EQ(offlineAhc().cluster({{}, {}, {}}, 0.6), (AhcLabels{0, 0, 0}));
    EXPECT_EQ(offlineAhc().cluster({{0.3, 0.4}}, 0.6), AhcLabels{0});
    EXPECT_TRUE(tap.lines().empty());
    EXPECT_TRUE(signposts.events().empty());
}

TEST(AHCClusteringTest, CutsAtTheThreshold) {
    struct Case {
        const char* name;
        AhcTestRows embeddings;
        double threshold;
        AhcLabels labels;
    };
    // Orthogonal unit vectors are sqrt 2 ~ 1.414 apart, so 1.4 separates them and 1.5 joins them.
    // In the first-appearance case {1, 0.01, 0} lies about 0.01 from {1, 0, 0}, well under 0.1.
    // For the three axes, the first merge has its centroid at (0.5, 0.5, 0), whose squared
    // distance to the third axis is 0.25 + 0.25 + 1 = 1.5.
    const Case cases[] = {
        {"identical at t = 0", {{0.2, 0.5}, {0.2, 0.5}}, 0, {0, 0}},
        {"orthogonal below root two", {{1, 0}, {0, 1}}, 1.4, {0, 1}},
        {"orthogonal above root two", {{1, 0}, {0, 1}}, 1.5, {0, 0}},
        // Scale does not matter: rows are normalised first; an all-zero row stays at the origin.
        {"scaled copies", {{3, 0}, {0, 2}, {0.5, 0}}, 0.1, {0, 1, 0}},
        {"zero row", {{0, 0}, {1, 0}, {0, 0}}, 0.5, {0, 1, 0}},
        // AhcLabels follow first appearance, whatever the cut numbered first.
        {"first appearance", {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0.01, 0}}, 0.1, {0, 1, 0, 2, 1}},
        // The root of the three axes lies at sqrt(1.5) ~ 1.22, below its child at sqrt 2 (an
        // inversion): a cut between the two keeps the child inside the root's cluster.
        {"inversion inside its ancestor", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.3, {0, 0, 0}},
        {"below the inverted root", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.2, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(offlineAhc().cluster(c.embeddings, c.threshold), c.labels) << c.name;
    }
}

TEST(AHCClusteringTest, OutOfRangeThresholdsAreClampedWithAWarning) {
    // These are distinct unit vectors, so the two clamped ends give clearly different answers. The
    // closest pair, {0, 1} and {0.6, 0.8}, is sqrt 0.4 ~ 0.63 apart, so a cut at 0 leaves four
    // clusters; the last merge is near 1.65, so a cut at 2 leaves one.
    const AhcTestRows spread = {{1, 0}, {-1, 0}, {0, 1}, {0.6, 0.8}};
    struct Case {
        double threshold;
        std::string warning;
        AhcLabels labels;
    };
    const Case cases[] = {
        {3, "Clustering threshold 3.0 outside [0, 2]; clamping", {0, 0, 0, 0}},
        {2.5, "Clustering threshold 2.5 outside [0, 2]; clamping", {0, 0, 0, 0}},
        {std::numeric_limits<double>::infinity(), "Clustering threshold inf outside [0, 2]; clamping", {0, 0, 0, 0}},
        {-1, "Clustering threshold -1.0 outside [0, 2]; clamping", {0, 1, 2, 3}},
        {std::numeric_limits<double>::quiet_NaN(), "Clustering threshold is NaN; disabling AHC merging", {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        // A fresh tap per case, so that the exact match below sees just this call's warning.
        ScopedAppLogTap tap{"OfflineAHC"};
        EXPECT_EQ(offlineAhc().cluster(spread, c.threshold), c.labels) << c.warning;
        EXPECT_THAT(tap.messages(AppLogger::Level::warning), ElementsAre(c.warning));
    }
    // Both ends of the range are valid thresholds and must pass without a message.
    ScopedAppLogTap quiet{"OfflineAHC"};
    offlineAhc().cluster(spread, 2);
    offlineAhc().cluster(spread, 0);
    EXPECT_TRUE(quiet.lines().empty());
}

// {2, 0} normalises to {1, 0}, giving a merge at height 0. NaN is replaced by 0, which still
// accepts that merge.
TEST(AHCClusteringTest, NaNThresholdStillMergesExactDuplicates) {
    EXPECT_EQ(offlineAhc().cluster({{1, 0}, {0, 1}, {2, 0}}, std::numeric_limits<double>::quiet_NaN()),
              (AhcLabels{0, 1, 0}));
}

TEST(AHCClusteringTest, FailedLinkageLeavesSingletons) {
    ScopedAppLogTap tap{"OfflineAHC"};
    ScopedSignpostTap signposts;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first two rows are identical, yet they stay apart: one NaN distance fails the whole
    // linkage and no partial tree is used.
    EXPECT_EQ(offlineAhc().cluster({{1, 0}, {1, 0}, {nan, 1}}, 0.6), (AhcLabels{0, 1, 2}));
    EXPECT_THAT(tap.messages(AppLogger::Level::error), ElementsAre("centroid linkage failed with status 5"));
    // The interval must also end on the early return after a failure.
    EXPECT_THAT(signposts.trace(), ElementsAre(std::string("begin ") + kAhcInterval, std::string("end ") + kAhcInterval));
}

TEST(AHCClusteringTest, RowsOfUnequalLengthAreRefused) {
    ScopedAppLogTap tap{"OfflineAHC"};
    // Rows 0 and 2 are equal but keep separate labels, because the length check refuses the input
    // before any linkage.
    EXPECT_EQ(offlineAhc().cluster({{1, 0}, {1, 0, 0}, {1, 0}}, 0.6), (AhcLabels{0, 1, 2}));
    EXPECT_THAT(tap.messages(AppLogger::Level::error),
                ElementsAre("Embedding rows differ in length; every embedding keeps its own cluster"));
}

TEST(AHCClusteringTest, UsesItsOwnLoggerAndSignposter) {
    const AHCClustering custom{AppLogger("com.example", "CustomAHC"), Signposter("com.example", "custom")};
    ScopedAppLogTap tap{"CustomAHC"};
    ScopedSignpostTap signposts;
    // A threshold of 5 is used to provoke the clamping warning, which must reach the custom
    // category. Clamped to 2, it still exceeds sqrt 2, so the two points join.
    EXPECT_EQ(custom.cluster({{1, 0}, {0, 1}}, 5), (AhcLabels{0, 0}));
    EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), 1u);
    const auto events = signposts.events();
    // Fatal on mismatch, because the lines below index both events: the begin, then the end.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].subsystem, "com.example");
    EXPECT_EQ(events[0].category, "custom");
    EXPECT_EQ(events[0].name, kAhcInterval);
    EXPECT_FALSE(events[1].begin);
    EXPECT_EQ(offlineAhc().logger.category(), "OfflineAHC");
    EXPECT_EQ(offlineAhc().signposter.subsystem(), "com.coravox.diarization");
}

}  // namespace
}  // namespace coravox
