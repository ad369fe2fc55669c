/*
 * Turns a caller's speaker-count wishes into a consistent range and makes a VBx result obey it.
 * resolve() fits the limits to the number of embeddings and yields the range that enforce() later
 * reads. enforce() either hands the result back untouched or replaces its labels and centroids
 * with a K-means run at the nearer bound. The two log under different tags, which the tests listen
 * to separately.
 */
#include "engine/diarization/clustering/speaker_count_constraints.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/diarization/clustering/kmeans_clustering.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {
namespace {

const AppLogger& constraintsLogger() {
    static const AppLogger logger("SpeakerCountConstraints");
    return logger;
}

const AppLogger& enforcementLogger() {
    static const AppLogger logger("OfflineVBx");
    return logger;
}

}  // namespace

SpeakerCountConstraints SpeakerCountConstraints::resolve(std::int64_t embeddingCount,
                                                         std::optional<std::int64_t> numSpeakers,
                                                         std::optional<std::int64_t> minSpeakers,
                                                         std::optional<std::int64_t> maxSpeakers) {
    std::int64_t low = minSpeakers.value_or(1);
    std::int64_t high = maxSpeakers.value_or(embeddingCount);
    if (numSpeakers) low = high = *numSpeakers;
    // Capping comes before the comparison, so a minimum of 4 with 3 embeddings gives 3 and 3
    // without a warning. The floor of 1 is applied last, so zero embeddings still give 1 and 1.
    low = std::max<std::int64_t>(std::min(low, embeddingCount), 1);
    high = std::max<std::int64_t>(std::min(high, embeddingCount), 1);
    if (low > high) {
        constraintsLogger().warning("minSpeakers (" + std::to_string(low) + ") > maxSpeakers (" +
                                    std::to_string(high) + "); clamping minSpeakers to " + std::to_string(high));
        low = high;
    }
    // Limits that meet become an exact count even if the caller gave none. When they differ,
    // numSpeakers is empty, since a given count sets both bounds.
    const std::optional<std::int64_t> resolved = low == high ? std::optional<std::int64_t>(low) : numSpeakers;
    constraintsLogger().debug("Resolved constraints: numSpeakers=" + (resolved ? std::to_string(*resolved) : "nil") +
                              ", min=" + std::to_string(low) + ", max=" + std::to_string(high));
    return {resolved, low, high};
}

VBxOutput SpeakerCountConstraints::enforce(VBxOutput output, const std::vector<std::vector<double>>& embeddings,
                                           const std::optional<SpeakerCountConstraints>& constraints) {
    if (!constraints) return output;
    const std::int64_t low = constraints->minSpeakers;
    const std::int64_t high = constraints->maxSpeakers;
    const std::int64_t assigned = output.assignedClusterCount();
    // The assigned count wins only when it breaks the limits; otherwise the active count decides.
    // With limits 1 to 4, 3 assigned and 5 active give 5, hence target 4.
    const std::int64_t detected = (assigned < low || assigned > high) ? assigned : output.activeClusterCount();
    std::int64_t target = 0;
    if (detected < low) {
        target = low;
    } else if (detected > high) {
        target = high;
    } else {
        return output;
    }
    enforcementLogger().info("Speaker count " + std::to_string(detected) + " outside bounds [" + std::to_string(low) +
                             ", " + std::to_string(high) + "]; re-clustering to " + std::to_string(target));
    KMeansClustering::Result kmeans = KMeansClustering::bestOf(embeddings, target, 100, 10, 0);

    VBxOutput adjusted;
    // These fields still describe the VBx run, so the columns of gamma need not match the new
    // labels or numClusters.
    adjusted.gamma = std::move(output.gamma);
    adjusted.gammaClusters = std::move(output.gammaClusters);
    adjusted.pi = std::move(output.pi);
    adjusted.hardClusters = {std::move(kmeans.labels)};
    adjusted.centroids = std::move(kmeans.centroids);
    adjusted.numClusters = target;
    adjusted.elbos = std::move(output.elbos);
    adjusted.wasAdjusted = true;
    adjusted.originalClusterCount = detected;
    return adjusted;
}

}  // namespace coravox
