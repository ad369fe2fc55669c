/*
 * Checks VBxClustering on two levels: cluster(), which takes feature rows with warm-start labels,
 * and the static runVB(), which takes flat row-major buffers and an explicit starting gamma.
 * makeVBx supplies the configured object, and the fixture lowers the log threshold so that
 * messages can be checked beside the numbers. Zero iterations expose the starting state alone, and
 * a tolerance of 0 makes a run reach its cap, because no absolute change is below 0. Several
 * expectations are exact equalities, so even reordered floating-point operations can break them.
 * The log level and the wide-product switch are shared state and are set again after use.
 */
#include "engine/diarization/clustering/vbx_clustering.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_error.h"

namespace coravox {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Level = AppLogger::Level;
using Rows = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

// The warm start is a softmax of 7 times a one-hot row, so the labelled cluster weighs e^7 against
// e^0 = 1 for each other one. With two clusters that gives e^7 / (e^7 + 1) and 1 / (e^7 + 1).
const double kVbxE7 = std::exp(7.0);

// The transform gets a null first argument because these tests need nothing from it but psi, the
// per-dimension variances. The length of psi should match the feature width unless the fallback
// for a mismatch is what is being tested.
VBxClustering makeVBx(std::vector<double> psi, double fa = 0.07, double fb = 0.8, std::int64_t maxIterations = 20,
                      double tolerance = 1e-4) {
    OfflineDiarizerConfig config;
    config.clustering.warmStartFa = fa;
    config.clustering.warmStartFb = fb;
    config.vbx.maxIterations = maxIterations;
    config.vbx.convergenceTolerance = tolerance;
    return VBxClustering{config, PLDATransform(nullptr, std::move(psi))};
}

// Two points per side of the origin in two dimensions.
const Rows kVbxFourPoints = {{3.0, 1.0}, {2.5, 1.5}, {-3.0, -1.0}, {-2.0, -1.5}};

// An ASSERT failure returns from this helper but not from the test that called it, so the checks
// after the call still run. A tolerance of 0 demands exact equality, and a NaN fails at any
// tolerance.
void expectVbxRowsNear(const Rows& actual, const Rows& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << "row " << i;
        for (std::size_t j = 0; j < actual[i].size(); ++j) EXPECT_NEAR(actual[i][j], expected[i][j], tolerance);
    }
}

// gamma at the width of every warm-start cluster, a column VBx did not keep at 0.
Rows widenedGamma(const VBxOutput& out) {
    // An empty gammaClusters means that gamma already has its full width. Otherwise column c of
    // gamma belongs to cluster gammaClusters[c]: with gammaClusters {0, 3} and four clusters, the
    // row {0.6, 0.4} widens to {0.6, 0, 0, 0.4}.
    if (out.gammaClusters.empty()) return out.gamma;
    Rows wide(out.gamma.size(), std::vector<double>(static_cast<std::size_t>(out.numClusters), 0.0));
    for (std::size_t i = 0; i < out.gamma.size(); ++i)
        for (std::size_t c = 0; c < out.gammaClusters.size(); ++c)
            wide[i][static_cast<std::size_t>(out.gammaClusters[c])] = out.gamma[i][c];
    return wide;
}

// Gives each test a fresh tap on the "OfflineVBx" log lines and a debug threshold, without which
// the expected debug messages could be filtered out. The tap collects over the whole test, so a
// test that makes several runs clears it or indexes into it.
class VBxClusteringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The threshold is process-wide, so it is read before it is changed and TearDown puts it
        // back for the tests that follow.
        saved_ = AppLogger::minimumLevel();
        AppLogger::setMinimumLevel(Level::debug);
    }
    void TearDown() override { AppLogger::setMinimumLevel(saved_); }

    ScopedAppLogTap tap_{"OfflineVBx"};

private:
    Level saved_ = Level::debug;
};

// Compares whole results with stored reference values, case by case: responsibilities, weights,
// the bound of each iteration and the hard labels. The sizes are asserted first because the loops
// index both sides by one counter.
TEST_F(VBxClusteringTest, MatchesIndependentReferenceOnTwoGaussianClouds) {
    std::ifstream in(std::string(VELMAR_CLUSTERING_TESTDATA) + "/vbx_reference.json");
    ASSERT_TRUE(in) << "missing vbx_reference.json";
    const auto reference = nlohmann::json::parse(in);
    // Clusters whose weight falls to the epsilon leave the run and answer 0, and gamma keeps only
    // the clusters that are some row's best; the reference keeps the rest at weights below 1e-11,
    // so every value agrees within 1e-9.
    ASSERT_EQ(reference["cases"].size(), 4u);
    for (const auto& c : reference["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const auto vbx = makeVBx(c["psi"].get<std::vector<double>>(), c["fa"].get<double>(), c["fb"].get<double>(),
                                 c["maxIterations"].get<std::int64_t>(), c["tolerance"].get<double>());
        const auto out = vbx.cluster(c["features"].get<Rows>(), c["labels"].get<Labels>());
        // The reference holds a column for every cluster, so the output is widened to the same
        // shape before the comparison.
        expectVbxRowsNear(widenedGamma(out), c["gamma"].get<Rows>(), 1e-9);
        const auto pi = c["pi"].get<std::vector<double>>();
        ASSERT_EQ(out.pi.size(), pi.size());
        for (std::size_t k = 0; k < pi.size(); ++k) EXPECT_NEAR(out.pi[k], pi[k], 1e-9);
        // Nine weights must be exactly 0 here. The 1e-9 tolerance above could not tell a dropped
        // cluster from one that merely has a tiny weight.
        if (c["name"] == "every row its own cluster") {
            EXPECT_EQ(std::count(out.pi.begin(), out.pi.end(), 0.0), 9);
        }
        const auto elbos = c["elbos"].get<std::vector<double>>();
        ASSERT_EQ(out.elbos.size(), elbos.size());
        for (std::size_t i = 0; i < elbos.size(); ++i) EXPECT_NEAR(out.elbos[i], elbos[i], 1e-9) << "iteration " << i;
        // hardClusters is a list of label lists, and VBx fills one of them, hence the extra level
        // of braces.
        EXPECT_EQ(out.hardClusters, (std::vector<Labels>{c["hardClusters"].get<Labels>()}));
        // numClusters counts the warm-start clusters, dropped ones included, so it equals the
        // length of pi and not the width of gamma.
        EXPECT_EQ(out.numClusters, static_cast<std::int64_t>(pi.size()));
        EXPECT_TRUE(out.centroids.empty());
        EXPECT_FALSE(out.wasAdjusted);
        EXPECT_EQ(out.originalClusterCount, std::nullopt);
    }
}

// Checks the narrowed gamma of cluster() against the full matrix from runVB() after 1, 2 and 20
// iterations, so that a narrowing done too early or with shifted columns shows up.
TEST_F(VBxClusteringTest, AnEarlyStopKeepsResponsibilitiesOnlyForClustersThatWinARow) {
    // Forty noisy rows of two directions, each its own warm-start cluster: after one iteration
    // every cluster still has weight, but only a few are any row's best.
    std::mt19937_64 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    Rows features;
    Labels labels;
    for (int i = 0; i < 40; ++i) {
        std::vector<double> row(16);
        // Even rows have mean 3 in the even dimensions and odd rows in the odd ones, with unit
        // noise on top, which gives two true directions. The fixed seed repeats the same draws on
        // each run with a given standard library.
        for (std::size_t d = 0; d < row.size(); ++d) row[d] = (d % 2 == static_cast<std::size_t>(i % 2) ? 3.0 : 0.0) + noise(rng);
        features.push_back(row);
        labels.push_back(i);
    }
    const std::vector<double> psi(16, 4.0);
    for (const std::int64_t iterations : {1, 2, 20}) {
        SCOPED_TRACE(iterations);
        // The tolerance of 0 keeps convergence from ending the run before the requested number of
        // iterations.
        const auto out = makeVBx(psi, 0.07, 0.8, iterations, 0).cluster(features, labels);
        EXPECT_EQ(out.numClusters, 40);
        ASSERT_EQ(out.pi.size(), 40u);
        ASSERT_FALSE(out.gammaClusters.empty());
        // Fails if no column was left out, since the comparison below would then say nothing about
        // narrowing.
        ASSERT_LT(out.gammaClusters.size(), 40u);
        EXPECT_TRUE(std::is_sorted(out.gammaClusters.begin(), out.gammaClusters.end()));
        // Each kept column is some row's best, and each row's best is kept.
        std::set<std::int64_t> best(out.hardClusters[0].begin(), out.hardClusters[0].end());
        EXPECT_EQ(best, std::set<std::int64_t>(out.gammaClusters.begin(), out.gammaClusters.end()));
        EXPECT_EQ(out.assignedClusterCount(), static_cast<std::int64_t>(best.size()));

        // The kept columns are those of the whole responsibilities, as a dense run gives them.
        std::vector<double> x, start(40 * 40, 0.0);
        // Rebuilds by hand the input that cluster() derives from labels 0 to 39: the rows laid end
        // to end, and an identity matrix as the start, because row i belongs to cluster i alone.
        for (std::size_t i = 0; i < 40; ++i) {
            x.insert(x.end(), features[i].begin(), features[i].end());
            start[i * 40 + i] = 1.0;
        }
        // The arguments are x, row count, dimension, psi, starting gamma, cluster count, Fa, Fb,
        // smoothing factor, iteration cap and tolerance. The 7.0 has to equal the smoothing that
        // cluster() applies, or the two runs part at the first iteration.
        const auto dense = VBxClustering::runVB(x, 40, 16, psi, start, 40, 0.07, 0.8, 7.0, iterations, 0);
        for (std::size_t k = 0; k < 40; ++k) EXPECT_NEAR(out.pi[k], dense.pi[k], 1e-12) << k;
        for (std::size_t i = 0; i < 40; ++i) {
            ASSERT_EQ(out.gamma[i].size(), out.gammaClusters.size());
            for (std::size_t c = 0; c < out.gammaClusters.size(); ++c)
                EXPECT_NEAR(out.gamma[i][c], dense.gamma[i * 40 + static_cast<std::size_t>(out.gammaClusters[c])], 1e-12);
        }
    }
}

// With a cap of 0 the result is the smoothed start itself. This pins the smoothing, the initial
// weights and the two debug messages without any update mixed in.
TEST_F(VBxClusteringTest, SmoothedWarmStartWithoutIterations) {
    const auto out = makeVBx({1.0, 1.0}, 0.07, 0.8, 0).cluster({{1.0, 0.0}, {0.9, 0.1}, {-1.0, 0.0}}, {0, 0, 1});
    const double high = kVbxE7 / (kVbxE7 + 1), low = 1 / (kVbxE7 + 1);
    // Ties the formula to a literal value, so a mistake in kVbxE7 cannot cancel itself out in the
    // row comparison that follows.
    EXPECT_NEAR(high, 0.99909, 1e-5);
    expectVbxRowsNear(out.gamma, {{high, low}, {high, low}, {low, high}}, 1e-15);
    // The weights start at 1/K and not at the label shares, which would be 2/3 and 1/3 for these
    // three rows.
    EXPECT_THAT(out.pi, ElementsAre(0.5, 0.5));
    EXPECT_THAT(out.elbos, IsEmpty());
    EXPECT_EQ(out.hardClusters, (std::vector<Labels>{{0, 0, 1}}));
    EXPECT_THAT(tap_.messages(Level::debug),
                ElementsAre("VBx warm start clusters: 2 histogram: [0: 2, 1: 1]",
                            "VBx mixture weights – min: 0.5, max: 0.5, count: 2"));
    EXPECT_THAT(tap_.messages(Level::warning), IsEmpty());
}

// The number of clusters is the count of distinct labels, not the largest label plus one, and each
// label is then clamped to [0, K - 1]. For {0, 5, 0, 5} K is 2, so 5 becomes 1; for {-1, 5, 5, 5}
// the -1 becomes 0.
TEST_F(VBxClusteringTest, LabelsAreCountedAndClampedIntoTheClusters) {
    const double high = kVbxE7 / (kVbxE7 + 1), low = 1 / (kVbxE7 + 1);
    struct Case {
        const char* name;
        Labels labels;
        Rows expectedGamma;
        Labels expectedHard;
    };
    const Case cases[] = {
        // Two distinct labels make K = 2 and label 5 lands in the last cluster; -1 in the first.
        {"5 clamped", {0, 5, 0, 5}, {{high, low}, {low, high}, {high, low}, {low, high}}, {0, 1, 0, 1}},
        {"-1 clamped", {-1, 5, 5, 5}, {{high, low}, {low, high}, {low, high}, {low, high}}, {0, 1, 1, 1}},
        // Rows past the end of a short label list start uniform.
        {"short list", {1, 0}, {{low, high}, {high, low}, {0.5, 0.5}, {0.5, 0.5}}, {1, 0, 0, 0}},
        // Without any label there is one cluster.
        {"no labels", {}, {{1}, {1}, {1}, {1}}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = makeVBx({1.0, 1.0}, 0.07, 0.8, 0).cluster(kVbxFourPoints, c.labels);
        expectVbxRowsNear(out.gamma, c.expectedGamma, 1e-15);
        // A uniform row is a tie and goes to the lowest cluster, which is why the unlabelled rows
        // of the short list expect 0.
        EXPECT_EQ(out.hardClusters, (std::vector<Labels>{c.expectedHard}));
        EXPECT_EQ(out.numClusters, static_cast<std::int64_t>(c.expectedGamma[0].size()));
    }
    // Each run logs two debug messages, the histogram and then the weights. The three earlier
    // cases fill indices 0 to 5, so index 6 is the histogram of the case without labels.
    // Reordering the cases or adding a debug message shifts this index.
    EXPECT_EQ(tap_.messages(Level::debug)[6], "VBx warm start clusters: 1 histogram: [:]");
}

// Four equal labels make K = 1, and label 3 is clamped to 0. With a single cluster each row must
// have responsibility exactly 1, so the tolerance is 0.
TEST_F(VBxClusteringTest, OneLabelGivesOneCertainCluster) {
    const auto out = makeVBx({1.0, 1.0}).cluster(kVbxFourPoints, {3, 3, 3, 3});
    expectVbxRowsNear(out.gamma, {{1}, {1}, {1}, {1}}, 0);
    EXPECT_THAT(out.pi, ElementsAre(1.0));
    EXPECT_EQ(out.hardClusters, (std::vector<Labels>{{0, 0, 0, 0}}));
    // One cluster cannot move: the second bound equals the first and the run stops there.
    ASSERT_EQ(out.elbos.size(), 2u);
    // Exact equality is intended: the second iteration repeats the same arithmetic on the same
    // state. The change of 0 is below the default tolerance of 1e-4 and ends the run well before
    // the cap of 20.
    EXPECT_EQ(out.elbos[0], out.elbos[1]);
    EXPECT_EQ(tap_.messages(Level::debug).back(), "VBx mixture weights – min: 1.0, max: 1.0, count: 1");
}

// Checks both ways a run can end. The bounds list gets one entry per iteration, so its length
// tells how many were made.
TEST_F(VBxClusteringTest, StopsOnConvergenceOrAtTheCap) {
    const Labels labels = {0, 1, 1, 1};  // the second point starts on the wrong side
    const auto converged = makeVBx({2.0, 0.5}, 0.3, 0.8, 50, 1e-4).cluster(kVbxFourPoints, labels);
    ASSERT_GE(converged.elbos.size(), 2u);
    ASSERT_LT(converged.elbos.size(), 50u);
    const auto& e = converged.elbos;
    // The last step is below the tolerance and, by the loop after it, no earlier step is. Together
    // they show that the run stopped at the first small change, neither one iteration late nor
    // early.
    EXPECT_LT(std::fabs(e[e.size() - 1] - e[e.size() - 2]), 1e-4);
    for (std::size_t i = 1; i + 1 < e.size(); ++i) EXPECT_GE(std::fabs(e[i] - e[i - 1]), 1e-4) << i;
    // The second point has left its starting cluster 1 and joined the first point.
    EXPECT_EQ(converged.hardClusters, (std::vector<Labels>{{0, 0, 1, 1}}));

    struct Case {
        std::int64_t cap;
        double tolerance;
        std::size_t iterations;
    };
    // A tolerance of 0 uses the whole cap of 50. One iteration has no earlier bound to compare
    // with, so even a tolerance of 1e9 gives exactly one. A cap of -2 behaves like 0.
    for (const Case c : {Case{50, 0.0, 50}, Case{3, 1e-4, 3}, Case{1, 1e9, 1}, Case{0, 1e-4, 0}, Case{-2, 1e-4, 0}}) {
        SCOPED_TRACE(c.cap);
        const auto out = makeVBx({2.0, 0.5}, 0.3, 0.8, c.cap, c.tolerance).cluster(kVbxFourPoints, labels);
        EXPECT_EQ(out.elbos.size(), c.iterations);
        // Every run takes the same path: its bounds are a prefix of the longest run's.
        for (std::size_t i = 0; i < std::min(out.elbos.size(), converged.elbos.size()); ++i)
            EXPECT_EQ(out.elbos[i], converged.elbos[i]);
    }
}

// A psi of 100 values cannot be applied to 128 dimensions. The run must warn and then equal, field
// by field, a run whose psi is 128 ones.
TEST_F(VBxClusteringTest, PsiOfAnotherLengthFallsBackToUnitVariances) {
    Rows features(6, std::vector<double>(128));
    for (std::size_t i = 0; i < features.size(); ++i)
        for (std::size_t d = 0; d < 128; ++d)
            features[i][d] = (i < 3 ? 1.0 : -1.0) * std::sin(0.1 * static_cast<double>(d + 1)) + 0.01 * i;
    // Rows 0 to 2 lie on one side and rows 3 to 5 on the other, so rows 2 and 5 start with the
    // wrong label and the iterations have something to correct.
    const Labels labels = {0, 0, 1, 1, 1, 0};
    const auto fallback = makeVBx(std::vector<double>(100, 4.0)).cluster(features, labels);
    EXPECT_THAT(tap_.messages(Level::warning),
                ElementsAre("PLDA psi dimension (100) mismatches rho dimension (128); falling back to identity"));
    // Without this the warning of the first run would still be in the tap and fail the next
    // expectation.
    tap_.clear();
    const auto ones = makeVBx(std::vector<double>(128, 1.0)).cluster(features, labels);
    EXPECT_THAT(tap_.messages(Level::warning), IsEmpty());
    EXPECT_EQ(fallback, ones);
    // Shows that iterations did take place, so the equality above is not one of two empty results.
    EXPECT_FALSE(fallback.elbos.empty());
}

// Separates two empty inputs with the same result: no rows at all is silent, while rows of width
// zero log an error. The leftover labels change neither.
TEST_F(VBxClusteringTest, EmptyInputAndEmptyRowsGiveTheEmptyResult) {
    const auto vbx = makeVBx({1.0});
    EXPECT_EQ(vbx.cluster({}, {0, 1}), VBxOutput());
    EXPECT_THAT(tap_.lines(), IsEmpty());
    EXPECT_EQ(vbx.cluster({{}, {}}, {0, 1}), VBxOutput());
    EXPECT_THAT(tap_.lines(), ElementsAre(ScopedAppLogTap::Line{Level::error, "VBx received empty feature vectors"}));
}

// Malformed input does not throw from cluster(): it logs one error and answers with the warm
// start. Row numbers in the messages count from 0, so "row 1" is the second row.
TEST_F(VBxClusteringTest, CallerErrorsFallBackToTheWarmStart) {
    struct Case {
        const char* name;
        Rows features;
        Labels labels;
        const char* error;
    };
    const Case cases[] = {
        {"long label list", {{1, 0}, {0, 1}}, {0, 1, 1}, "VBx received 3 initial labels for 2 feature rows"},
        {"short row", {{1, 0}, {0}}, {0, 1}, "VBx feature row 1 has 1 values; expected 2"},
        {"long row", {{1, 0}, {0, 1, 2}}, {0, 1}, "VBx feature row 1 has 3 values; expected 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap_.clear();
        const auto out = makeVBx({1.0, 1.0}).cluster(c.features, c.labels);
        EXPECT_THAT(tap_.messages(Level::error), ElementsAre(c.error));
        // These rows are plain one-hot values compared at tolerance 0. The fallback therefore
        // skips the smoothing, unlike a run with zero iterations, which would give about 0.99909
        // and 0.00091.
        expectVbxRowsNear(out.gamma, {{1, 0}, {0, 1}}, 0);
        EXPECT_THAT(out.pi, ElementsAre(0.5, 0.5));
        EXPECT_THAT(out.elbos, IsEmpty());
        EXPECT_EQ(out.hardClusters, (std::vector<Labels>{{0, 1}}));
        EXPECT_EQ(out.numClusters, 2);
    }
}

// One unusable feature must not spread: the other rows and the weights have to stay finite through
// three iterations. 1e200 is itself finite, but its square is beyond the range of a double and
// becomes infinite.
TEST_F(VBxClusteringTest, DegenerateScoresBecomeUniformRows) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf, 1e200}) {
        SCOPED_TRACE(bad);
        Rows features = kVbxFourPoints;
        features[1][0] = bad;
        // The cap of 3 with tolerance 0 lets the bad row feed into the weights and come back
        // through later iterations, where a NaN would spread.
        const auto out = makeVBx({1.0, 1.0}, 0.07, 0.8, 3, 0).cluster(features, {0, 0, 1, 1});
        ASSERT_EQ(out.gamma.size(), 4u);
        for (const auto& row : out.gamma)
            for (double v : row) EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= 1);
        // The poisoned row scores NaN or ±∞ against every cluster.
        // (Its uniform row is kept over the clusters that are some row's best.)
        EXPECT_THAT(out.gamma[1], ::testing::Each(0.5));
        for (double w : out.pi) EXPECT_TRUE(std::isfinite(w));
    }
}

// Each bad first variance must give the same bits as 1e-12. Vector equality is false when any
// element is NaN, so these checks also prove that no NaN reached gamma or the bounds.
TEST(VBxRunVB, NaNOrTinyVariancesAreFloored) {
    const std::vector<double> x = {1, 2, 0, 1, -1, 3}, gamma = {1, 0, 1, 0, 0, 1};
    const auto floored = VBxClustering::runVB(x, 3, 2, std::vector<double>{1e-12, 2}, gamma, 2, 0.3, 0.8, 7, 5, 0);
    for (const double psi : {std::nan(""), 0.0, -3.0}) {
        SCOPED_TRACE(psi);
        const auto run = VBxClustering::runVB(x, 3, 2, std::vector<double>{psi, 2}, gamma, 2, 0.3, 0.8, 7, 5, 0);
        EXPECT_EQ(run.gamma, floored.gamma);
        EXPECT_EQ(run.elbos, floored.elbos);
    }
    EXPECT_EQ(floored.elbos.size(), 5u);
}

// An interval opens once the input has rows of nonzero width. The two empty calls leave no events,
// while the call with a short row, which takes the error fallback, must still close the interval
// it opened.
TEST_F(VBxClusteringTest, MarksOneSignpostIntervalPerClusteredInput) {
    ScopedSignpostTap signposts;
    const auto vbx = makeVBx({1.0, 1.0});
    vbx.cluster({}, {});
    vbx.cluster({{}}, {0});
    EXPECT_THAT(signposts.events(), IsEmpty());
    vbx.cluster(kVbxFourPoints, {0, 0, 1, 1});
    vbx.cluster({{1, 0}, {0}}, {0, 1});
    EXPECT_THAT(signposts.trace(), ElementsAre("begin VBx Clustering Algorithm", "end VBx Clustering Algorithm",
                                               "begin VBx Clustering Algorithm", "end VBx Clustering Algorithm"));
    const auto events = signposts.events();
    EXPECT_EQ(events[0].subsystem, "com.coravox.diarization");
    EXPECT_EQ(events[0].category, "PointsOfInterest");
    // Begin and end of one call share an id, and the next call gets another. Events 0 and 1 are
    // the first pair, and event 2 opens the second.
    EXPECT_EQ(events[0].id, events[1].id);
    EXPECT_NE(events[0].id, events[2].id);
}

// 2^31 is one more than the largest signed 32-bit value, 2147483647. The ranges must be checked
// before the buffer sizes, since the one-element buffers here would otherwise report a mismatch
// for the oversized cases too.
TEST(VBxRunVB, ArgumentsBeyondThirtyTwoBitsThrow) {
    const std::int64_t tooBig = std::int64_t{1} << 31;
    struct Case {
        // The order here is n, k, d, while runVB takes n, d and, later, k. A case written in the
        // order of the call would test the wrong limit.
        std::int64_t n, k, d;
        const char* message;
    };
    const Case cases[] = {
        {tooBig, 1, 1, "ASR processing failed: VBx frame count exceeds supported range"},
        {1, tooBig, 1, "ASR processing failed: VBx speaker count exceeds supported range"},
        {1, 1, tooBig, "ASR processing failed: VBx feature dimension exceeds supported range"},
        // The frame count is checked first.
        {tooBig, tooBig, tooBig, "ASR processing failed: VBx frame count exceeds supported range"},
        {-1, 1, 1, "ASR processing failed: VBx frame count exceeds supported range"},
        {1, 2, 1, "ASR processing failed: VBx buffers do not match their dimensions"},
    };
    const std::vector<double> one = {1.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            VBxClustering::runVB(one, c.n, c.d, one, one, c.k, 0.07, 0.8, 7.0, 20, 1e-4);
            // Reached when runVB returns normally. Without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The same one-element buffers are accepted once the dimensions fit, so the errors above come
    // from the dimensions and not from the data.
    EXPECT_EQ(VBxClustering::runVB(one, 1, 1, one, one, 1, 0.07, 0.8, 7.0, 1, 0).elbos.size(), 1u);
}

// Looks at how runVB prepares the given gamma before the first iteration. A factor of 0 or more
// multiplies the entries and takes a softmax per row; a negative or NaN factor just divides each
// row by its sum. So {3, 1} becomes {0.75, 0.25} and a row of zeros becomes uniform. A NaN entry
// makes its own row uniform and leaves the others alone.
TEST(VBxRunVB, SmoothingAndNormalisationOfTheStart) {
    const std::vector<double> x = {1, 0, 0, 1, -1, 0};
    const std::vector<double> psi = {1, 1};
    const double high = kVbxE7 / (kVbxE7 + 1), low = 1 / (kVbxE7 + 1);
    struct Case {
        const char* name;
        std::vector<double> gamma;
        double smoothing;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"smoothed", {1, 0, 1, 0, 0, 1}, 7.0, {high, low, high, low, low, high}},
        {"negative factor leaves it as given", {3, 1, 0, 0, 0, 2}, -1.0, {0.75, 0.25, 0.5, 0.5, 0, 1}},
        {"NaN factor leaves it as given", {1, 0, 0, 0, 0, 2}, std::nan(""), {1, 0, 0.5, 0.5, 0, 1}},
        {"factor 0 is uniform", {1, 0, 1, 0, 0, 1}, 0.0, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
        {"NaN entry", {1, std::nan(""), 1, 0, 0, 1}, 7.0, {0.5, 0.5, high, low, low, high}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cap of 0 returns the prepared start untouched. x and psi have to fit the dimensions
        // but do not affect the expected values.
        const auto run = VBxClustering::runVB(x, 3, 2, psi, c.gamma, 2, 0.07, 0.8, c.smoothing, 0, 1e-4);
        ASSERT_EQ(run.gamma.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(run.gamma[i], c.expected[i], 1e-15) << i;
        EXPECT_THAT(run.pi, ElementsAre(0.5, 0.5));
        EXPECT_THAT(run.elbos, IsEmpty());
    }
}

// Runs the same input with wide products on and off and demands identical bits, both from runVB
// with a dense random gamma and from cluster() with labels. A near match is not enough, because
// small differences could grow over the iterations.
TEST(VBxRunVB, WideAndNarrowProductsGiveTheSameBits) {
    // Shapes with odd components, odd cluster counts and row counts off every tile edge.
    struct Shape {
        std::int64_t n, d, k;
    };
    for (const Shape shape : {Shape{37, 13, 9}, Shape{70, 128, 12}, Shape{9, 4, 3}, Shape{21, 7, 1}}) {
        SCOPED_TRACE(::testing::Message() << shape.n << " x " << shape.d << ", K " << shape.k);
        // The seed depends on the shape, 37009 for the first one, so each shape has its own
        // repeatable data. All of it is drawn before either run, which gives both the same input.
        std::mt19937_64 rng(static_cast<std::uint64_t>(shape.n * 1000 + shape.k));
        std::normal_distribution<double> normal(0.0, 2.0);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> x(static_cast<std::size_t>(shape.n * shape.d));
        for (double& v : x) v = normal(rng);
        std::vector<double> psi(static_cast<std::size_t>(shape.d));
        for (double& v : psi) v = 0.5 + 10.0 * unit(rng);
        std::vector<double> gamma(static_cast<std::size_t>(shape.n * shape.k));
        for (double& v : gamma) v = unit(rng);
        Rows rows;
        Labels labels;
        for (std::int64_t i = 0; i < shape.n; ++i) {
            rows.emplace_back(x.begin() + i * shape.d, x.begin() + (i + 1) * shape.d);
            // Cycling through the labels uses all K of them, since each shape has at least K rows.
            labels.push_back(i % shape.k);
        }
        const auto run = [&](bool wide) {
            vbxtesting::useWideProducts(wide);
            auto dense = VBxClustering::runVB(x, shape.n, shape.d, psi, gamma, shape.k, 0.3, 0.8, 7.0, 6, 0.0);
            auto warm = makeVBx(psi, 0.3, 0.8, 6, 0.0).cluster(rows, labels);
            // The switch outlives this call, so wide products are turned on again for whatever
            // runs next.
            vbxtesting::useWideProducts(true);
            return std::pair{std::move(dense), std::move(warm)};
        };
        const auto wide = run(true);
        const auto narrow = run(false);
        EXPECT_EQ(wide.first.gamma, narrow.first.gamma);
        EXPECT_EQ(wide.first.pi, narrow.first.pi);
        EXPECT_EQ(wide.first.elbos, narrow.first.elbos);
        EXPECT_EQ(wide.second.gamma, narrow.second.gamma);
        EXPECT_EQ(wide.second.gammaClusters, narrow.second.gammaClusters);
        EXPECT_EQ(wide.second.pi, narrow.second.pi);
        EXPECT_EQ(wide.second.elbos, narrow.second.elbos);
        // Six bounds confirm that the full cap was used, so the equalities above compare iterated
        // results, even for the shape with K = 1 whose bound soon stops changing.
        EXPECT_EQ(wide.first.elbos.size(), 6u);
    }
}

}  // namespace
}  // namespace coravox
