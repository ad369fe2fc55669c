#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/signposter.h"

namespace coravox {

// The warm start of offline clustering: centroid-linkage agglomerative
// clustering of L2-normalised embeddings, cut at a distance threshold.
struct AHCClustering {
    AppLogger logger;
    Signposter signposter;

    // The offline pipeline's: category "OfflineAHC", the diarization signposter.
    static AHCClustering offline();

    // Labels numbered by first appearance. Never fails: a failed linkage, or
    // rows of unequal length, leave every embedding its own cluster. The
    // threshold is the cut distance on unit vectors, within [0, 2].
    std::vector<std::int64_t> cluster(const std::vector<std::vector<double>>& embeddings, double threshold) const;
};

}  // namespace coravox
