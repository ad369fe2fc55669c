/*
 * Pins down k-means to exact, repeatable behaviour: generator draws, starting centroids,
 * degenerate input, log lines, signposts and the choice among restarts. The generator and shuffle
 * are compared with numbers from a reference.json, while other expectations are rebuilt here with
 * small helpers for unit rows, one-hot rows and inertia. Log and signpost taps are scoped objects,
 * created before the calls they observe. Several tests use zero iterations to expose the starting
 * centroids before any averaging.
 */
#include "engine/diarization/clustering/kmeans_clustering.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/signposter.h"

namespace coravox {
namespace {

using ::testing::ElementsAre;
using KMeansTestRows = std::vector<std::vector<double>>;

nlohmann::json kmeansGeneratorReference() {
    std::ifstream in(std::string(VELMAR_CLUSTERING_TESTDATA) + "/reference.json");
    EXPECT_TRUE(in) << "reference.json missing";
    return nlohmann::json::parse(in).at("generator");
}

// The row must not be all zeros, as there is no guard on the norm here.
std::vector<double> kmeansUnit(std::vector<double> row) {
    double sum = 0;
    for (double v : row) sum += v * v;
    const double scale = 1.0 / std::sqrt(sum);
    for (double& v : row) v *= scale;
    return row;
}

std::vector<double> kmeansOneHot(std::size_t size, std::size_t at) {
    std::vector<double> row(size, 0.0);
    row[at] = 1;
    return row;
}

TEST(KMeansClusteringTest, GeneratorMatchesIntegerReferenceForSeedZero) {
    const nlohmann::json reference = kmeansGeneratorReference();
    KMeansClustering::Generator draws{0};
    // The expected draws are kept as strings and parsed with stoull, so all 64 bits survive
    // whatever a JSON number would hold.
    for (const auto& expected : reference.at("firstDraws")) {
        EXPECT_EQ(draws.next(), std::stoull(expected.get<std::string>()));
    }
    // A fresh generator, because the draws above have moved the other one on. The steps must run
    // in file order: each starts from the state the previous one left, including any redraws.
    KMeansClustering::Generator uniforms{0};
    for (const auto& step : reference.at("uniformsInSequence")) {
        const std::uint64_t m = std::stoull(step.at("m").get<std::string>());
        EXPECT_EQ(uniforms.uniform(m), std::stoull(step.at("value").get<std::string>())) << "m=" << m;
    }
}

TEST(KMeansClusteringTest, NoIterationsGiveTheFirstShuffledPointsAsCentroids) {
    const nlohmann::json reference = kmeansGeneratorReference();
    const auto order = reference.at("shuffleOfTen").get<std::vector<std::size_t>>();
    // One-hot rows make each centroid name the point it came from, so the first three shuffle
    // positions can be read straight off the result.
    KMeansTestRows points;
    for (std::size_t i = 0; i < 10; ++i) {
        std::vector<double> row = kmeansOneHot(10, i);
        row[i] = 3;  // normalised back to a one-hot row
        points.push_back(row);
    }
    const auto result = KMeansClustering::cluster(points, 3, 0, 0);
    EXPECT_EQ(result.labels, std::vector<std::int64_t>(10, 0));
    EXPECT_THAT(result.centroids, ElementsAre(kmeansOneHot(10, order[0]), kmeansOneHot(10, order[1]), kmeansOneHot(10, order[2])));
}

TEST(KMeansClusteringTest, DegenerateInputs) {
    const KMeansTestRows three = {{3, 0}, {0, 2}, {1, 1}};
    struct Case {
        const char* name;
        KMeansTestRows points;
        std::int64_t k;
        std::int64_t maxIterations;
        KMeansClustering::Result expected;
    };
    // The last two cases expect {3, 0} and {0, 2} back unchanged, which shows that the shortcut
    // for k >= n returns before normalisation.
    const Case cases[] = {
        {"no points", {}, 2, 10, {}},
        {"k = 0", three, 0, 10, {{0, 0, 0}, {}}},
        {"negative k", three, -1, 10, {{0, 0, 0}, {}}},
        {"empty rows", {{}, {}}, 1, 10, {{0, 0}, {}}},
        {"k equal to n keeps the raw points", three, 3, 10, {{0, 1, 2}, three}},
        {"k above n", three, 5, 10, {{0, 1, 2}, three}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KMeansClustering::cluster(c.points, c.k, c.maxIterations), c.expected) << c.name;
    }
}

TEST(KMeansClusteringTest, CallerErrorsAreRefusedWithALogLine) {
    ScopedAppLogTap tap{"KMeansClustering"};
    const auto ragged = KMeansClustering::cluster({{1, 0}, {0, 1, 0}, {1, 1}}, 2, 10);
    EXPECT_EQ(ragged, (KMeansClustering::Result{{0, 0, 0}, {}}));
    const auto negative = KMeansClustering::cluster({{1, 0}, {0, 1}, {1, 1}}, 2, -3);
    EXPECT_EQ(negative, (KMeansClustering::Result{{0, 0, 0}, {}}));
    EXPECT_THAT(tap.messages(AppLogger::Level::error),
                ElementsAre("K-Means refused points whose rows differ in length",
                            "K-Means refused a negative iteration count -3"));
    // bestOf over ragged rows must not crash either.
    EXPECT_EQ(KMeansClustering::bestOf({{1, 0}, {0, 1, 0}, {1, 1}}, 2, 10, 3), ragged);
}

// Even positions lie near the first axis and odd positions near the second, so a point's expected
// group is its index modulo 2.
KMeansTestRows kmeansTwoGroups() {
    return {{1, 0.1}, {0.05, 1}, {0.9, 0}, {0, 0.8}, {1, -0.05}, {-0.1, 1}};
}

TEST(KMeansClusteringTest, SeparatedGroupsConvergeToTheirNormalisedMeans) {
    ScopedAppLogTap tap{"KMeansClustering"};
    ScopedSignpostTap signposts;
    const KMeansTestRows points = kmeansTwoGroups();
    const auto result = KMeansClustering::cluster(points, 2, 100, 0);
    ASSERT_EQ(result.labels.size(), 6u);
    // Which group gets label 0 depends on the shuffle, so the test compares labels with each other
    // instead of with fixed numbers.
    EXPECT_NE(result.labels[0], result.labels[1]);
    for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(result.labels[i], result.labels[i % 2]) << i;
    ASSERT_EQ(result.centroids.size(), 2u);
    for (std::size_t group = 0; group < 2; ++group) {
        std::vector<double> mean(2, 0.0);
        for (std::size_t i = group; i < 6; i += 2) {
            const auto u = kmeansUnit(points[i]);
            // Three points per group, averaged after normalisation. The rounding differs from the
            // sum-then-scale in cluster, hence the tolerance of 1e-12 below.
            mean[0] += u[0] / 3;
            mean[1] += u[1] / 3;
        }
        const auto& centroid = result.centroids[static_cast<std::size_t>(result.labels[group])];
        EXPECT_NEAR(centroid[0], mean[0], 1e-12);
        EXPECT_NEAR(centroid[1], mean[1], 1e-12);
    }
    // A second run must be equal bit for bit. It also accounts for the second begin/end pair in
    // the trace below.
    EXPECT_EQ(KMeansClustering::cluster(points, 2, 100, 0), result);
    EXPECT_TRUE(tap.lines().empty());
    EXPECT_THAT(signposts.trace(), ElementsAre("begin KMeans Clustering", "end KMeans Clustering",
                                               "begin KMeans Clustering", "end KMeans Clustering"));
}

TEST(KMeansClusteringTest, ShortCutsEndTheirSignpostToo) {
    ScopedSignpostTap signposts;
    // The first call returns for lack of points and the second for k = 0, both after the interval
    // has opened. Events 0 and 1 belong to the first call, 2 and 3 to the second.
    KMeansClustering::cluster({}, 2, 10);
    KMeansClustering::cluster({{1, 0}}, 0, 10);
    const auto events = signposts.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].subsystem, "com.coravox.diarization");
    EXPECT_EQ(events[0].category, "PointsOfInterest");
    EXPECT_EQ(events[0].id, events[1].id);
    EXPECT_NE(events[0].id, events[2].id);
}

TEST(KMeansClusteringTest, ZeroAndTinyRowsAreClusteredAsTheyAre) {
    const KMeansTestRows points = {{0, 0}, {1e-11, 0}, {5, 0}, {0, 5}};
    // k stays below the four points to avoid the raw-point shortcut. Three centroids from four
    // points must include at least one of the two tiny rows, so dividing by their norm would show
    // up as an unknown centroid.
    const auto result = KMeansClustering::cluster(points, 3, 0, 0);
    for (const auto& centroid : result.centroids) {
        const bool known = centroid == std::vector<double>{0, 0} || centroid == std::vector<double>{1e-11, 0} ||
                           centroid == std::vector<double>{1, 0} || centroid == std::vector<double>{0, 1};
        EXPECT_TRUE(known) << centroid[0] << ", " << centroid[1];
    }
}

// Five copies each of two directions whose mean of copies is not exactly the direction, with
// three clusters for seed 0 (first centroids: points 0, 1 and 6): one cluster is always empty and
// re-seeded with an exact copy, which pulls its group over, so the labels change every iteration.
KMeansTestRows kmeansNeverSettling() {
    KMeansTestRows points;
    for (int i = 0; i < 10; ++i) points.push_back(i % 2 == 0 ? std::vector<double>{1, 2} : std::vector<double>{2, 1});
    return points;
}

TEST(KMeansClusteringTest, SlowConvergenceWarnsFromTheEightySecondIteration) {
    // Repeats the averaging of cluster, five additions and then a multiplication by 1.0 / 5. If
    // the mean came out exact, the labels could settle early and the warning counts below would
    // mean nothing.
    for (const auto& direction : {kmeansUnit({1, 2}), kmeansUnit({2, 1})}) {
        std::vector<double> sum(2, 0.0);
        for (int i = 0; i < 5; ++i) {
            sum[0] += direction[0];
            sum[1] += direction[1];
        }
        ASSERT_NE((std::vector<double>{sum[0] * (1.0 / 5), sum[1] * (1.0 / 5)}), direction)
            << "the construction needs an inexact mean";
    }
    struct Case {
        std::int64_t maxIterations;
        std::vector<std::string> warnings;
    };
    std::vector<std::string> hundred;
    // Passes 82 to 100 each warn once, 19 lines in all.
    for (int it = 82; it <= 100; ++it) hundred.push_back("K-Means slow convergence at iteration " + std::to_string(it));
    // A limit of 81 runs the indices 0 to 80 and stays silent; 83 adds indices 81 and 82, logged
    // as iterations 82 and 83.
    const Case cases[] = {
        {81, {}},
        {83, {"K-Means slow convergence at iteration 82", "K-Means slow convergence at iteration 83"}},
        {100, hundred},
    };
    for (const Case& c : cases) {
        // A new tap for each case keeps earlier warnings out of the comparison.
        ScopedAppLogTap tap{"KMeansClustering"};
        const auto result = KMeansClustering::cluster(kmeansNeverSettling(), 3, c.maxIterations, 0);
        EXPECT_EQ(tap.messages(AppLogger::Level::warning), c.warnings) << c.maxIterations;
        EXPECT_EQ(result.centroids.size(), 3u);
    }
}

// Computed from the raw points and the result alone, so bestOf is checked against a separate sum.
// Each label must index an existing centroid.
double kmeansInertia(const KMeansTestRows& points, const KMeansClustering::Result& result) {
    double total = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto u = kmeansUnit(points[i]);
        const auto& c = result.centroids[static_cast<std::size_t>(result.labels[i])];
        for (std::size_t j = 0; j < u.size(); ++j) total += (u[j] - c[j]) * (u[j] - c[j]);
    }
    return total;
}

TEST(KMeansClusteringTest, BestOfKeepsTheEarliestRunOfSmallestInertia) {
    KMeansTestRows points;
    // The first two coordinates lie on the unit circle and the third cycles through 0, 0.1 and
    // 0.2, so the lengths differ and normalisation matters. There are no clear groups to make the
    // choice of seed irrelevant.
    for (int i = 0; i < 12; ++i) points.push_back({std::cos(0.5 * i), std::sin(0.5 * i), 0.1 * (i % 3)});
    const std::uint64_t seed = 7;
    std::optional<KMeansClustering::Result> expected;
    double best = std::numeric_limits<double>::max();
    for (std::uint64_t r = 0; r < 5; ++r) {
        auto run = KMeansClustering::cluster(points, 3, 100, seed + r);
        // Strictly smaller, as in bestOf, so that the earliest of tied runs is expected.
        if (const double value = kmeansInertia(points, run); value < best) {
            best = value;
            expected = run;
        }
    }
    EXPECT_EQ(KMeansClustering::bestOf(points, 3, 100, 5, seed), *expected);
    // A single restart has nothing to compare and must equal the plain run.
    EXPECT_EQ(KMeansClustering::bestOf(points, 3, 100, 1, seed), KMeansClustering::cluster(points, 3, 100, seed));
    // Seeds wrap at 2^64.
    EXPECT_EQ(KMeansClustering::bestOf(points, 3, 100, 2, ~std::uint64_t{0}).labels.size(), points.size());
    // Twelve clusters for twelve points takes the k >= n path, where restarts are skipped.
    EXPECT_EQ(KMeansClustering::bestOf(points, 12, 100, 5, seed), KMeansClustering::cluster(points, 12, 100, seed));
}

}  // namespace
}  // namespace coravox
