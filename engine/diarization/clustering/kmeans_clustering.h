#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace coravox {

// Lloyd's k-means on L2-normalised rows, fully determined by its seed: the
// re-clustering step when the speakers found break the caller's count limits.
struct KMeansClustering {
    struct Result {
        std::vector<std::int64_t> labels;             // one per point, in [0, k)
        std::vector<std::vector<double>> centroids;   // k rows, in the normalised space
        friend bool operator==(const Result&, const Result&) = default;
    };

    // The seeded generator: a 64-bit linear congruential step.
    struct Generator {
        std::uint64_t state = 0;
        std::uint64_t next();
        // Uniform in [0, m) (m >= 1) by the multiply-high method with rejection.
        std::uint64_t uniform(std::uint64_t m);
    };

    // Absent seed means 0. Rows of unequal length and a negative maxIterations
    // are refused with an error log line: every label 0, no centroids.
    static Result cluster(const std::vector<std::vector<double>>& points, std::int64_t k, std::int64_t maxIterations,
                          std::optional<std::uint64_t> seed = std::nullopt);

    // The run with the smallest inertia among `restarts` runs seeded seed, seed + 1, …
    static Result bestOf(const std::vector<std::vector<double>>& points, std::int64_t k, std::int64_t maxIterations,
                         std::int64_t restarts, std::uint64_t seed = 0);
};

}  // namespace coravox
