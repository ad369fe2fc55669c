/*
 * Groups embeddings by scaling each to unit length, having coravox_centroid_linkage build a merge
 * tree over them, and cutting that tree at a distance threshold. The cut numbers clusters in the
 * order it walks the tree, so a last pass renumbers them by first appearance. Trivial inputs
 * return before any logging or signpost, and unequal rows or a failed linkage fall back to one
 * cluster per embedding.
 */
#include "engine/diarization/clustering/ahc_clustering.h"

#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>

#include "engine/diarization/clustering/centroid_linkage.h"
#include "engine/foundation/text/number_text.h"

namespace coravox {
namespace {

std::vector<std::int64_t> ahcSingletons(std::size_t n) {
    std::vector<std::int64_t> labels(n);
    std::iota(labels.begin(), labels.end(), std::int64_t{0});
    return labels;
}

// Takes clusters top-down at the first node no higher than the threshold, so an
// inversion below such a node stays inside its cluster.
std::vector<std::int64_t> ahcCutHierarchy(const std::vector<double>& linkage, std::size_t n, double threshold) {
    // Ids below n are points; id n + k is the merge in row k, whose four values start with the two
    // child ids and the height. With n = 3, node 4 reads its children at 4 and 5 and its height at
    // 6. Both lambdas need node >= n, or the unsigned subtraction wraps, hence the leaf checks
    // before each use.
    const auto child = [&](std::size_t node, std::size_t side) {
        return static_cast<std::size_t>(linkage[4 * (node - n) + side]);
    };
    const auto height = [&](std::size_t node) { return linkage[4 * (node - n) + 2]; };

    constexpr std::int64_t unlabelled = -1;
    std::vector<std::int64_t> labels(n, unlabelled);
    std::int64_t nextLabel = 0;
    // The last merge, id 2n - 2, is the root. Explicit stacks avoid recursion, whose depth could
    // reach n - 1 when points join one at a time.
    std::vector<std::size_t> stack{2 * n - 2};
    std::vector<std::size_t> below;
    while (!stack.empty()) {
        const std::size_t node = stack.back();
        stack.pop_back();
        if (node < n) {
            if (labels[node] == unlabelled) labels[node] = nextLabel++;
            continue;
        }
        // The comparison includes equality, so a threshold of 0 still joins exact duplicates,
        // which merge at height 0.
        if (height(node) <= threshold) {
            const std::int64_t label = nextLabel++;
            below.assign(1, node);
            while (!below.empty()) {
                const std::size_t inner = below.back();
                below.pop_back();
                if (inner < n) {
                    labels[inner] = label;
                } else {
                    below.push_back(child(inner, 0));
                    below.push_back(child(inner, 1));
                }
            }
            continue;
        }
        // Above the threshold, or NaN: split, visiting the right child first.
        stack.push_back(child(node, 0));
        stack.push_back(child(node, 1));
    }
    for (auto& label : labels) {
        if (label == unlabelled) label = nextLabel++;
    }
    return labels;
}

}  // namespace

AHCClustering AHCClustering::offline() { return {AppLogger("OfflineAHC"), Signposter::diarization()}; }

std::vector<std::int64_t> AHCClustering::cluster(const std::vector<std::vector<double>>& embeddings,
                                                 double threshold) const {
    const std::size_t n = embeddings.size();
    if (n == 0) return {};
    const std::size_t d = embeddings.front().size();
    // Rows without components cannot be told apart, so they share one cluster. The linkage would
    // reject a dimension of 0 and leave singletons instead.
    if (d == 0) return std::vector<std::int64_t>(n, 0);
    if (n == 1) return {0};
    // The copy below reads d values from every row, so a shorter row would be read past its end.
    for (const auto& row : embeddings) {
        if (row.size() != d) {
            logger.error("Embedding rows differ in length; every embedding keeps its own cluster");
            return ahcSingletons(n);
        }
    }

    ScopedSignpostInterval interval(signposter, "Agglomerative Hierarchical Clustering");
    std::vector<double> flat(n * d);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = embeddings[i];
        double sum = 0;
        for (double v : row) sum += v * v;
        // An all-zero row stays at the origin, at distance 1 from every unit vector. A NaN
        // component makes the sum NaN and the scale 0, but NaN times 0 is still NaN, so the
        // linkage sees it and reports failure.
        const double scale = sum > 0 ? 1.0 / std::sqrt(sum) : 0.0;
        double* target = flat.data() + i * d;
        for (std::size_t j = 0; j < d; ++j) target[j] = row[j] * scale;
    }

    std::vector<double> linkage(4 * (n - 1), 0.0);
    const std::int32_t status = coravox_centroid_linkage(flat.data(), n, d, linkage.data(), linkage.size());
    if (status != 0) {
        logger.error("centroid linkage failed with status " + std::to_string(status));
        return ahcSingletons(n);
    }

    double t = threshold;
    // NaN must be caught first: it fails both range comparisons below, and as a cut height it
    // would split even exact duplicates.
    if (std::isnan(t)) {
        logger.warning("Clustering threshold is NaN; disabling AHC merging");
        t = 0;
    } else if (t < 0 || t > 2) {
        logger.warning("Clustering threshold " + doubleText(t) + " outside [0, 2]; clamping");
        // Unit vectors and their means are at most 2 apart, so a larger threshold asks for nothing
        // more than 2 does.
        t = t < 0 ? 0 : 2;
    }

    const std::vector<std::int64_t> cut = ahcCutHierarchy(linkage, n, t);
    std::unordered_map<std::int64_t, std::int64_t> renumbered;
    std::vector<std::int64_t> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
        // An existing entry is kept, and the size is taken before the insertion, so each new cut
        // label gets the next free number. Two points split at the root are cut as {1, 0}, because
        // the right child is visited first, and leave here as {0, 1}.
        const auto [it, inserted] = renumbered.try_emplace(cut[i], static_cast<std::int64_t>(renumbered.size()));
        labels[i] = it->second;
    }
    return labels;
}

}  // namespace coravox
