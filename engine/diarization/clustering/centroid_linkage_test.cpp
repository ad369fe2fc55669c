/*
 * Tests the exported linkage through its C signature, and the helper threads, status mapping and
 * overflow-checked product through the internal linkage namespace. Most runs go through
 * linkPoints, which fills the output with a sentinel before the call, so that linkageUntouched can
 * tell after a failure whether anything was written. Hierarchies are judged in three ways: against
 * rows worked out by hand, against a JSON reference, and by replaying the returned merges against
 * a full rescan of all active pairs. Expected statuses are written as plain numbers and correspond
 * to the header's enum.
 */
#include "engine/diarization/clustering/centroid_linkage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/diarization/clustering/linkage_boundary.h"

namespace coravox {
namespace {

// Ids, distances and sizes in a valid row are never negative, so no real output can be mistaken
// for this value.
constexpr double kLinkageSentinel = -12345.5;
const double kLinkageInfinity = std::numeric_limits<double>::infinity();
const double kLinkageNaN = std::numeric_limits<double>::quiet_NaN();

struct LinkageRun {
    // The header defines no status of -1, so a run whose status was never set cannot pass for a
    // success.
    std::int32_t status = -1;
    std::vector<double> rows;
};

// One-dimensional or flat points; the buffer is sized exactly unless `outCount` says otherwise.
LinkageRun linkPoints(const std::vector<double>& flat, std::size_t dim, std::optional<std::size_t> outCount = std::nullopt) {
    // A dim of 0 must not reach the division. Values that do not fill a whole point are ignored:
    // five values at dim 2 count as two points.
    const std::size_t n = dim == 0 ? 0 : flat.size() / dim;
    // With n = 0 the unsigned n - 1 would wrap to a huge number, hence the guard. Five points need
    // 4 * 4 = 16 values.
    const std::size_t needed = n > 0 ? 4 * (n - 1) : 0;
    LinkageRun result;
    // The spare row keeps data() non-null when needed is 0. An empty vector may return a null
    // pointer, which the linkage refuses as an invalid argument.
    result.rows.assign(needed + 4, kLinkageSentinel);
    result.status = coravox_centroid_linkage(flat.data(), n, dim, result.rows.data(), outCount.value_or(needed));
    // Cuts the spare row off, so callers can compare against exactly n - 1 rows.
    result.rows.resize(needed);
    return result;
}

// Exact comparison is right here because the sentinel is stored and never computed. An empty list
// counts as untouched, which is what a run over one point returns.
bool linkageUntouched(const std::vector<double>& rows) {
    for (double v : rows) {
        if (v != kLinkageSentinel) return false;
    }
    return true;
}

TEST(CentroidLinkageTest, ArgumentChecksRunInTheirOrderAndTouchNothing) {
    // Only two doubles stand behind the pointer, so the cases with billions of points depend on
    // being refused before any coordinate is read.
    const double point[2] = {0, 0};
    struct Case {
        const char* name;
        bool nullData;
        bool nullOut;
        std::size_t n;
        std::size_t dim;
        std::size_t outCount;
        std::int32_t status;
    };
    // This is 2^31 - 1, the header's limit for n, dim and (n - 1) * dim. The shifts by 33 below
    // need a 64-bit size_t.
    const std::size_t int32Max = 2147483647;
    // Each case sits next to a limit. Three points of 2^30 values give 2 * 2^30 = 2^31, one too
    // many, while two points of 2^31 - 1 values land exactly on the limit and fail only because 3
    // < 4 output values. A product of 2^33 and 2^33 is 2^66, which wraps to 0 in 64 bits and would
    // look harmless if multiplied unchecked. The null cases use n = 0, so the pointer check has to
    // come before any early return for an empty input.
    const Case cases[] = {
        {"null data even for no points", true, false, 0, 1, 0, 1},
        {"null out even for no points", false, true, 0, 1, 0, 1},
        {"no points, no dimension, no room", false, false, 0, 0, 0, 0},
        {"zero dimension", false, false, 3, 0, 100, 1},
        {"n beyond 32 bits", false, false, int32Max + 1, 1, 0, 2},
        {"dim beyond 32 bits", false, false, 2, int32Max + 1, 0, 2},
        {"n beyond 2^30", false, false, (std::size_t{1} << 30) + 1, 1, 0, 2},
        {"n at 2^30 passes to the room check", false, false, std::size_t{1} << 30, 1, 0, 3},
        {"centroid table beyond 32 bits", false, false, 3, std::size_t{1} << 30, 0, 2},
        {"centroid table at the limit passes to the room check", false, false, 2, int32Max, 3, 3},
        {"huge n and dim whose product wraps", false, false, std::size_t{1} << 33, std::size_t{1} << 33, 0, 2},
        {"room one short", false, false, 5, 1, 15, 3},
        {"one point, no room", false, false, 1, 7, 0, 0},
    };
    for (const Case& c : cases) {
        // Eight values suffice although some cases claim far more points, because no case is
        // expected to write: the successful ones have fewer than two points and so no merges.
        std::vector<double> out(8, kLinkageSentinel);
        const std::int32_t status = coravox_centroid_linkage(c.nullData ? nullptr : point, c.n, c.dim,
                                                             c.nullOut ? nullptr : out.data(), c.outCount);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_TRUE(linkageUntouched(out)) << c.name;
    }
}

TEST(CentroidLinkageTest, RoomOfExactlyFourRowsPerMergeIsEnough) {
    const std::vector<double> points = {0, 1, 10, 30, 31};
    EXPECT_EQ(linkPoints(points, 1, 16).status, 0);
    // The buffer itself still has full size; only the announced outCount drops to 15. The refusal
    // must therefore come from comparing the argument with 16.
    const LinkageRun short_ = linkPoints(points, 1, 15);
    EXPECT_EQ(short_.status, 3);
    EXPECT_TRUE(linkageUntouched(short_.rows));
}

TEST(CentroidLinkageTest, SmallHierarchies) {
    struct Case {
        const char* name;
        std::vector<double> flat;
        std::size_t dim;
        std::vector<double> rows;
    };
    // Rows read as low id, high id, distance, size. For 0, 1, 10 the first merge creates id 3 at
    // centroid 0.5, and 10 - 0.5 gives 9.5. For the two flat points the differences 3 and 4 give
    // 5. For the evenly spaced line the pairs have centroids 0.5 and 2.5, so the last distance is
    // 2.
    const Case cases[] = {
        {"two points", {1, 2, 4, 6}, 2, {0, 1, 5, 2}},
        {"line at 0, 1, 10", {0, 1, 10}, 1, {0, 1, 1, 2, 2, 3, 9.5, 3}},
        // Identical points first at 0; the tie between 0 and 1 as 2's neighbour keeps the lower id.
        {"duplicates", {0, 0, 5}, 1, {0, 1, 0, 2, 2, 3, 5, 3}},
        // All neighbours at 1: the heap takes 1 (towards 0) first, then 3 (towards 2), then the pair.
        {"evenly spaced", {0, 1, 2, 3}, 1, {0, 1, 1, 2, 2, 3, 1, 2, 4, 5, 2, 4}},
        // An infinite coordinate is merged last, at an infinite distance.
        {"infinity among finite points", {0, 0, 1, 0, kLinkageInfinity, 0}, 2, {0, 1, 1, 2, 2, 3, kLinkageInfinity, 3}},
    };
    for (const Case& c : cases) {
        const LinkageRun linked = linkPoints(c.flat, c.dim);
        ASSERT_EQ(linked.status, 0) << c.name;
        // Exact equality holds because these distances have exact double values. Infinity equals
        // itself, so the infinite row passes too, whereas a NaN would fail the comparison.
        EXPECT_EQ(linked.rows, c.rows) << c.name;
    }
}

TEST(CentroidLinkageTest, NaNDistanceAnywhereFailsWithFiveAndLeavesOutputAlone) {
    const std::vector<double> base = {0, 0, 1, 0, 0, 2, 5, 5};
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::vector<double> flat = base;
        // One coordinate at a time is spoiled, so the NaN visits both components of the first, the
        // middle and the last points.
        flat[i] = kLinkageNaN;
        const LinkageRun linked = linkPoints(flat, 2);
        EXPECT_EQ(linked.status, 5) << "NaN at " << i;
        EXPECT_TRUE(linkageUntouched(linked.rows)) << "NaN at " << i;
    }
    // Infinity minus infinity in one component.
    const LinkageRun infinities = linkPoints({kLinkageInfinity, 0, kLinkageInfinity, 1, 0, 0}, 2);
    EXPECT_EQ(infinities.status, 5);
    EXPECT_TRUE(linkageUntouched(infinities.rows));
}

TEST(CentroidLinkageTest, MatchesBruteForceReferenceOnTieFreePoints) {
    std::ifstream in(std::string(VELMAR_CLUSTERING_TESTDATA) + "/linkage_kmeans_reference.json");
    ASSERT_TRUE(in) << "linkage_kmeans_reference.json missing";
    const nlohmann::json reference = nlohmann::json::parse(in);
    // An empty list would let the test pass without having compared anything.
    ASSERT_FALSE(reference.at("linkage").empty());
    for (const auto& c : reference.at("linkage")) {
        const std::size_t dim = c.at("dim").get<std::size_t>();
        std::vector<double> flat;
        for (const auto& point : c.at("points")) {
            for (double v : point) flat.push_back(v);
        }
        const LinkageRun linked = linkPoints(flat, dim);
        ASSERT_EQ(linked.status, 0);
        const auto& rows = c.at("rows");
        // Has to hold before the loop, which indexes linked.rows by the reference's row count.
        ASSERT_EQ(linked.rows.size(), 4 * rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::string where = "n=" + std::to_string(flat.size() / dim) + " merge " + std::to_string(k);
            EXPECT_EQ(linked.rows[4 * k], rows[k][0].get<double>()) << where;
            EXPECT_EQ(linked.rows[4 * k + 1], rows[k][1].get<double>()) << where;
            // Ids and sizes are whole numbers and must match exactly; only the distance gets room
            // for rounding.
            EXPECT_NEAR(linked.rows[4 * k + 2], rows[k][2].get<double>(), 1e-12) << where;
            EXPECT_EQ(linked.rows[4 * k + 3], rows[k][3].get<double>()) << where;
        }
    }
}

TEST(CentroidLinkageTest, ThreadsSharingTheScansGiveTheSameHierarchy) {
    // Points on a coarse grid, many of them equal: ties everywhere, which only the order of the
    // single-threaded pass decides. 240 points share only the first pass; 2,400 also share the
    // merges' scans over a thousand ids and more.
    for (const std::size_t n : {std::size_t{240}, std::size_t{2400}}) {
        SCOPED_TRACE(n);
        std::mt19937_64 rng(117);
        // Components of 0, 1 or 2 make each squared distance a whole number of at most 12 * 4 =
        // 48. With 240 points there are 28,680 pairs, so a great many of them tie.
        std::uniform_int_distribution<int> cell(0, 2);
        const std::size_t dim = 12;
        std::vector<double> flat(n * dim);
        for (double& v : flat) v = cell(rng);
        // Takes the number of helper threads as a parameter, which the exported function does not
        // offer. The output has exactly 4 * (n - 1) values and starts out as sentinels, so failed
        // runs can be checked as well.
        const auto run = [&](const std::vector<double>& points, std::optional<std::size_t> helpers) {
            std::vector<double> rows(4 * (n - 1), kLinkageSentinel);
            const std::int32_t status =
                linkage::linkCentroidsSharing(points.data(), n, dim, rows.data(), rows.size(), helpers);
            return std::pair{status, rows};
        };
        // The run without helpers is the baseline for all the others.
        const auto alone = run(flat, 0);
        ASSERT_EQ(alone.first, 0);
        for (const std::size_t helpers : {1, 2, 3, 7}) {
            SCOPED_TRACE(helpers);
            const auto shared = run(flat, helpers);
            EXPECT_EQ(shared.first, 0);
            // The vectors are compared exactly, so threads may change neither the choice among
            // ties nor the last bit of a distance.
            EXPECT_EQ(shared.second, alone.second);
        }
        EXPECT_EQ(run(flat, std::nullopt).second, alone.second);

        // A NaN met by any thread fails the run and leaves the output alone.
        for (const std::size_t at : {std::size_t{5}, n * dim / 2 + 3, n * dim - 1}) {
            // The three positions lie in the first point, in the point halfway through, and in the
            // last component of the last point, so the NaN turns up at different stages of the
            // scan.
            std::vector<double> spoiled = flat;
            spoiled[at] = kLinkageNaN;
            const auto failed = run(spoiled, 3);
            EXPECT_EQ(failed.first, 5) << at;
            EXPECT_TRUE(linkageUntouched(failed.second)) << at;
        }
        // Two pairs of equal points near the largest double merge first, each into a centroid
        // that overflows to infinity; the second one's scan meets the first (∞ − ∞) while a
        // thousand ids and more are active.
        std::vector<double> overflowing = flat;
        // Fills the first four points. The sum 1e308 + 1e308 exceeds the largest double, about
        // 1.8e308, so a merged centroid becomes infinite. Distances from these points to the grid
        // overflow to infinity, which is not NaN, so the failure only arises once two such
        // centroids meet.
        std::fill(overflowing.begin(), overflowing.begin() + static_cast<std::ptrdiff_t>(4 * dim), 1e308);
        const auto failed = run(overflowing, 3);
        EXPECT_EQ(failed.first, 5);
        EXPECT_TRUE(linkageUntouched(failed.second));
    }
}

// Replays a hierarchy against a full rescan: before every merge the squared distances of all
// active pairs (each summed over the components in index order, as the linkage sums them) are
// searched for the smallest. The merged pair must reach it exactly, and where no other pair ties
// with it, it must be that pair. Centroids are rebuilt as the linkage builds them, the newer id's
// coordinates first.
void expectEveryMergeIsTheNearestPair(const std::vector<double>& flat, std::size_t dim, const std::vector<double>& rows,
                                      const std::string& name) {
    const std::size_t n = flat.size() / dim;
    // The n points and the n - 1 merges together use ids 0 to 2n - 2. At least one point is
    // required, since the size would wrap for n = 0.
    std::vector<std::vector<double>> coords(2 * n - 1);
    std::vector<double> members(2 * n - 1, 1.0);
    for (std::size_t i = 0; i < n; ++i) coords[i].assign(flat.begin() + i * dim, flat.begin() + (i + 1) * dim);
    const auto squared = [&](std::size_t a, std::size_t b) {
        double sum = 0;
        for (std::size_t k = 0; k < dim; ++k) {
            const double diff = coords[a][k] - coords[b][k];
            sum += diff * diff;
        }
        return sum;
    };
    // Indexed by id in both directions and kept symmetric, so a merge only has to add the new
    // cluster's distances. Entries of pairs that were never active together stay 0 and are not
    // read.
    std::vector<std::vector<double>> distance(2 * n - 1, std::vector<double>(2 * n - 1, 0.0));
    std::vector<std::size_t> active(n);
    for (std::size_t i = 0; i < n; ++i) {
        active[i] = i;
        for (std::size_t j = 0; j < i; ++j) distance[i][j] = distance[j][i] = squared(i, j);
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const std::string where = name + ", merge " + std::to_string(k);
        double best = kLinkageInfinity;
        std::size_t ties = 0, bestLow = 0, bestHigh = 0;
        // Taking y below x visits each unordered pair once, so ties counts pairs and not
        // orderings.
        for (std::size_t x = 0; x < active.size(); ++x) {
            for (std::size_t y = 0; y < x; ++y) {
                const double d = distance[active[x]][active[y]];
                if (d < best) {
                    best = d;
                    // A nearer pair restarts the count, so ties ends as the number of pairs at the
                    // final minimum.
                    ties = 1;
                    bestLow = std::min(active[x], active[y]);
                    bestHigh = std::max(active[x], active[y]);
                } else if (d == best) {
                    ++ties;
                }
            }
        }
        const auto low = static_cast<std::size_t>(rows[4 * k]);
        const auto high = static_cast<std::size_t>(rows[4 * k + 1]);
        const auto lowAt = std::find(active.begin(), active.end(), low);
        const auto highAt = std::find(active.begin(), active.end(), high);
        // Both ids must still be active and differ before they serve as indices below. A failed
        // ASSERT returns from this function, so a bad id never reaches the tables.
        ASSERT_TRUE(low < high && lowAt != active.end() && highAt != active.end()) << where;
        ASSERT_EQ(rows[4 * k + 2], std::sqrt(distance[low][high])) << where;
        ASSERT_EQ(distance[low][high], best) << where << ": a nearer pair was passed over";
        // With several pairs at the minimum any of them is acceptable here, so the ids are
        // compared only when the minimum is unique.
        if (ties == 1) {
            ASSERT_EQ(std::pair(low, high), std::pair(bestLow, bestHigh)) << where;
        }
        ASSERT_EQ(rows[4 * k + 3], members[low] + members[high]) << where;

        // Follows the header's numbering: with five points, merge 0 creates id 5.
        const std::size_t merged = n + k;
        coords[merged].resize(dim);
        for (std::size_t c = 0; c < dim; ++c)
            coords[merged][c] =
                (coords[high][c] * members[high] + coords[low][c] * members[low]) / (members[high] + members[low]);
        members[merged] = members[low] + members[high];
        // Each erase searches afresh, because erasing invalidates iterators at and behind the
        // removed element.
        active.erase(std::find(active.begin(), active.end(), high));
        active.erase(std::find(active.begin(), active.end(), low));
        // The new id joins the active list only after this loop, so no distance from the cluster
        // to itself is computed.
        for (const std::size_t other : active) distance[merged][other] = distance[other][merged] = squared(merged, other);
        active.push_back(merged);
    }
}

TEST(CentroidLinkageTest, EveryMergeJoinsTheNearestPairAFullRescanFinds) {
    struct Case {
        std::string name;
        std::size_t n, dim;
        int kind;  // 0 Gaussian, 1 unit-length noisy voices, 2 coarse grid (ties everywhere)
    };
    const std::vector<Case> cases = {
        {"Gaussian 150 x 40", 150, 40, 0},
        {"Gaussian 90 x 37 (no whole block of components)", 90, 37, 0},
        {"noisy voices 160 x 256", 160, 256, 1},
        {"grid 160 x 12", 160, 12, 2},
        {"grid 120 x 48", 120, 48, 2},
    };
    for (const Case& c : cases) {
        // The seed is fixed for each case, so a failing case can be repeated.
        std::mt19937_64 rng(1170 + c.n + c.dim);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::uniform_int_distribution<int> cell(0, 2);
        std::vector<double> flat(c.n * c.dim);
        if (c.kind == 1) {
            std::vector<std::vector<double>> voices(5, std::vector<double>(c.dim));
            for (auto& v : voices)
                for (double& x : v) x = normal(rng);
            for (std::size_t i = 0; i < c.n; ++i) {
                double norm = 0;
                for (std::size_t k = 0; k < c.dim; ++k) {
                    // Seven consecutive points share a voice, and the five voices repeat: points 0
                    // to 6 use voice 0, points 7 to 13 voice 1, and point 35 starts again at voice
                    // 0.
                    flat[i * c.dim + k] = voices[(i / 7) % voices.size()][k] + 1.4 * normal(rng);
                    norm += flat[i * c.dim + k] * flat[i * c.dim + k];
                }
                // Dividing by the root of the summed squares gives each point length 1.
                for (std::size_t k = 0; k < c.dim; ++k) flat[i * c.dim + k] /= std::sqrt(norm);
            }
        } else {
            for (double& v : flat) v = c.kind == 0 ? normal(rng) : cell(rng);
        }
        const LinkageRun linked = linkPoints(flat, c.dim);
        ASSERT_EQ(linked.status, 0) << c.name;
        expectEveryMergeIsTheNearestPair(flat, c.dim, linked.rows, c.name);
    }
}

TEST(CentroidLinkageTest, InfinityMinusInfinityBehindDistancesAlreadyTooLargeStillFails) {
    // Point 16 is infinitely far from every other from its first component on, so each of its
    // distances is past any bound long before component 20, where it meets point 10's infinity.
    std::mt19937_64 rng(24);
    std::normal_distribution<double> normal(0.0, 1.0);
    const std::size_t n = 24, dim = 32;
    std::vector<double> flat(n * dim);
    for (double& v : flat) v = normal(rng);
    flat[16 * dim] = kLinkageInfinity;
    // For points 10 and 16 the running sum is already infinite at component 0 and turns into NaN
    // at component 20. A scan that gave up at its bound without looking further would miss this
    // and report success.
    flat[16 * dim + 20] = kLinkageInfinity;
    flat[10 * dim + 20] = kLinkageInfinity;
    const LinkageRun linked = linkPoints(flat, dim);
    EXPECT_EQ(linked.status, 5);
    EXPECT_TRUE(linkageUntouched(linked.rows));
}

TEST(CentroidLinkageTest, BoundaryTurnsEveryThrowIntoAStatus) {
    using linkage::statusOfRun;
    // A value that is returned normally passes through unchanged, even one that is no status code.
    EXPECT_EQ(statusOfRun([] { return 7; }), 7);
    EXPECT_EQ(statusOfRun([]() -> std::int32_t { throw std::bad_alloc(); }), 4);
    // This type derives from std::bad_alloc, so it counts as out of memory as well.
    EXPECT_EQ(statusOfRun([]() -> std::int32_t { throw std::bad_array_new_length(); }), 4);
    // A length_error is a standard exception but no bad_alloc, so it shares status 5 with the NaN
    // distance.
    EXPECT_EQ(statusOfRun([]() -> std::int32_t { throw std::length_error("vector"); }), 5);
    EXPECT_EQ(statusOfRun([]() -> std::int32_t { throw std::runtime_error("other"); }), 5);
    // An int is not derived from std::exception, so only a handler for everything else can catch
    // it.
    EXPECT_EQ(statusOfRun([]() -> std::int32_t { throw 42; }), 255);
}

TEST(CentroidLinkageTest, CheckedProductReportsOverflow) {
    std::size_t product = 0;
    // 2^31 * 2^31 = 2^62 still fits into 64 bits, while 2^32 * 2^32 = 2^64 is the first power of
    // two that does not and would wrap to 0.
    EXPECT_TRUE(linkage::checkedProduct(std::size_t{1} << 31, std::size_t{1} << 31, product));
    EXPECT_EQ(product, std::size_t{1} << 62);
    EXPECT_FALSE(linkage::checkedProduct(std::size_t{1} << 32, std::size_t{1} << 32, product));
}

}  // namespace
}  // namespace coravox
