/*
 * Groups points by direction with a seeded k-means whose results depend only on the input and the
 * seed. cluster answers degenerate input early, then normalises the rows, shuffles indices to pick
 * starting centroids, and alternates assignment and averaging until the labels repeat or the
 * iteration limit is reached. One Generator serves both the shuffle and the re-seeding of empty
 * clusters, so the order of its draws is part of the result. bestOf repeats cluster with
 * successive seeds and keeps the tightest run.
 */
#include "engine/diarization/clustering/kmeans_clustering.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/signposter.h"

namespace coravox {
namespace {

constexpr double kKMeansLargestDistance = std::numeric_limits<double>::max();
using KMeansRows = std::vector<std::vector<double>>;

const AppLogger& kmeansLogger() {
    static const AppLogger logger("KMeansClustering");
    return logger;
}

double kmeansSquaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
    // Rows of unequal length count as farthest apart, which also keeps the loop from reading past
    // the shorter one.
    if (a.size() != b.size()) return kKMeansLargestDistance;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double diff = a[i] - b[i];
        sum += diff * diff;
    }
    return sum;
}

// KMeansRows of norm at most 1e-10 stay as they are rather than blowing up.
KMeansRows kmeansNormalised(const KMeansRows& points) {
    KMeansRows out = points;
    for (auto& row : out) {
        double sum = 0;
        for (double v : row) sum += v * v;
        const double norm = std::sqrt(sum);
        if (norm > 1e-10) {
            const double scale = 1.0 / norm;
            for (double& v : row) v *= scale;
        }
    }
    return out;
}

bool kmeansRowsAgree(const KMeansRows& points) {
    for (const auto& row : points) {
        if (row.size() != points.front().size()) return false;
    }
    return true;
}

}  // namespace

std::uint64_t KMeansClustering::Generator::next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state;
}

std::uint64_t KMeansClustering::Generator::uniform(std::uint64_t m) {
    // The high half of the 128-bit product is the result: for m = 10, a draw of 2^63 gives 5 *
    // 2^64, hence 5.
    unsigned __int128 product = static_cast<unsigned __int128>(next()) * m;
    auto low = static_cast<std::uint64_t>(product);
    // The threshold t is below m, so low >= m settles the matter without the costly modulus. For m
    // = 10, t is 6 and products with a low half under 6 are redrawn, which leaves each result
    // equally likely.
    if (low < m) {
        const std::uint64_t t = (0 - m) % m;  // (2^64 - m) mod m
        while (low < t) {
            product = static_cast<unsigned __int128>(next()) * m;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

KMeansClustering::Result KMeansClustering::cluster(const KMeansRows& points, std::int64_t k, std::int64_t maxIterations,
                                                   std::optional<std::uint64_t> seed) {
    ScopedSignpostInterval interval(Signposter::diarization(), "KMeans Clustering");
    const std::size_t n = points.size();
    if (n == 0) return {};
    // The answer for refused or degenerate input. bestOf relies on the empty centroid list to skip
    // such labels.
    const auto allZero = [n] { return Result{std::vector<std::int64_t>(n, 0), {}}; };
    const std::size_t d = points.front().size();
    if (d == 0 || std::min<std::int64_t>(k, static_cast<std::int64_t>(n)) <= 0) return allZero();
    if (!kmeansRowsAgree(points)) {
        kmeansLogger().error("K-Means refused points whose rows differ in length");
        return allZero();
    }
    if (maxIterations < 0) {
        kmeansLogger().error("K-Means refused a negative iteration count " + std::to_string(maxIterations));
        return allZero();
    }
    // k is positive here, so the cast is harmless. Each point becomes its own cluster with its
    // raw, unnormalised row as centroid: 3 points with k = 5 give labels 0, 1, 2 and three
    // centroids.
    if (static_cast<std::uint64_t>(k) >= n) {
        Result result;
        result.labels.resize(n);
        std::iota(result.labels.begin(), result.labels.end(), std::int64_t{0});
        result.centroids = points;
        return result;
    }

    const auto clusterCount = static_cast<std::size_t>(k);
    Generator generator{seed.value_or(0)};
    const KMeansRows x = kmeansNormalised(points);

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A Fisher-Yates shuffle from the front. It runs to the end although only the first k entries
    // are used, and those extra draws decide what later re-seeding picks.
    for (std::size_t i = 0, remaining = n; remaining > 1; ++i, --remaining) {
        const auto r = static_cast<std::size_t>(generator.uniform(remaining));
        std::swap(order[i], order[i + r]);
    }
    KMeansRows centroids(clusterCount);
    for (std::size_t c = 0; c < clusterCount; ++c) centroids[c] = x[order[c]];

    std::vector<std::int64_t> labels(n, 0);
    std::vector<std::int64_t> next(n, 0);
    std::vector<std::size_t> counts(clusterCount);
    for (std::int64_t it = 0; it < maxIterations; ++it) {
        for (std::size_t i = 0; i < n; ++i) {
            double best = kKMeansLargestDistance;
            std::int64_t bestIndex = 0;
            for (std::size_t c = 0; c < clusterCount; ++c) {
                const double distance = kmeansSquaredDistance(x[i], centroids[c]);
                // The strict comparison gives ties to the lowest cluster index and leaves label 0
                // when no distance compares smaller, as with NaN.
                if (distance < best) {
                    best = distance;
                    bestIndex = static_cast<std::int64_t>(c);
                }
            }
            next[i] = bestIndex;
        }
        // Tested before the centroids move, so the returned centroids are the ones these labels
        // were measured against.
        if (next == labels) return {std::move(labels), std::move(centroids)};

        for (std::size_t c = 0; c < clusterCount; ++c) {
            std::vector<double> sum(d, 0.0);
            std::size_t count = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (next[i] != static_cast<std::int64_t>(c)) continue;
                for (std::size_t j = 0; j < d; ++j) sum[j] += x[i][j];
                ++count;
            }
            if (count > 0) {
                const double scale = 1.0 / static_cast<double>(count);
                for (double& v : sum) v *= scale;
                centroids[c] = std::move(sum);
            } else {
                // An empty cluster has no mean, so it restarts at a randomly drawn point. The draw
                // happens in cluster order and advances the generator.
                centroids[c] = x[static_cast<std::size_t>(generator.uniform(n))];
            }
        }
        // `it` counts from 0, so the first warning names iteration 82. A run that settles in that
        // pass has already returned.
        if (it >= 81) kmeansLogger().warning("K-Means slow convergence at iteration " + std::to_string(it + 1));
        labels.swap(next);
    }
    return {std::move(labels), std::move(centroids)};
}

KMeansClustering::Result KMeansClustering::bestOf(const KMeansRows& points, std::int64_t k, std::int64_t maxIterations,
                                                  std::int64_t restarts, std::uint64_t seed) {
    // With k >= n the seed has no influence, so repeated runs would be identical.
    if (restarts < 2 || k >= static_cast<std::int64_t>(points.size())) return cluster(points, k, maxIterations, seed);
    const KMeansRows x = kmeansNormalised(points);
    double bestInertia = kKMeansLargestDistance;
    std::optional<Result> best;
    for (std::int64_t r = 0; r < restarts; ++r) {
        Result run = cluster(points, k, maxIterations, seed + static_cast<std::uint64_t>(r));
        double inertia = 0;
        for (std::size_t i = 0; i < run.labels.size() && i < x.size(); ++i) {
            const std::int64_t label = run.labels[i];
            // A refused run has no centroids, so its labels are skipped and its inertia stays 0.
            if (label < 0 || label >= static_cast<std::int64_t>(run.centroids.size())) continue;
            inertia += kmeansSquaredDistance(x[i], run.centroids[static_cast<std::size_t>(label)]);
        }
        // Being strict, this keeps the earliest of equally good runs.
        if (inertia < bestInertia) {
            bestInertia = inertia;
            best = std::move(run);
        }
    }
    // Reached when no inertia compared below the starting value, for example when NaN coordinates
    // make each sum NaN.
    if (!best) return cluster(points, k, maxIterations, seed);
    return std::move(*best);
}

}  // namespace coravox
