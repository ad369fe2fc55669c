#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/diarization/online/diarization_result.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {

// Turns the windows' local speakers and their clusters into speaker segments on one global
// frame grid: every window votes for the clusters of its active speakers, the votes decide who
// talks in each frame, runs of frames become segments, and a post-processing pass merges,
// filters and (optionally) de-overlaps them.
struct OfflineReconstruction {
    // The raw embedding of a stretch of the recording, seconds from its start; none when it
    // cannot be computed.
    using EmbeddingProvider = std::function<std::optional<std::vector<float>>(double startSeconds, double endSeconds)>;

    OfflineDiarizerConfig config;
    AppLogger logger{"OfflineReconstruction"};

    explicit OfflineReconstruction(OfflineDiarizerConfig config) : config(std::move(config)) {}

    // `chunkAssignments`: per chunk, the cluster of each local speaker (-2: none). `centroids`:
    // one per cluster, index = cluster. The provider is asked only for zero-vote runs, when
    // re-embedding is enabled. Degenerate segmentations give no segments. Never throws.
    std::vector<TimedSpeakerSegment> reconstruct(const SegmentationOutput& segmentation,
                                                 const std::vector<std::vector<std::int64_t>>& chunkAssignments,
                                                 const std::vector<std::vector<double>>& centroids,
                                                 const EmbeddingProvider& embeddingProvider = {}) const;

    // The mean embedding of each speaker's segments.
    std::map<std::string, std::vector<float>> buildSpeakerDatabase(
        const std::vector<TimedSpeakerSegment>& segments) const;

    // Exposed for tests: the frames' speaker counts (activity over coverage, halves to even,
    // within 0 … cap; 0 without coverage).
    static std::vector<std::int64_t> speakerCounts(const std::vector<double>& activitySums,
                                                   const std::vector<double>& coverage, std::int64_t cap);
    // Exposed for tests: the first min(count, clusters) clusters by score sum, highest first,
    // equal sums in ascending cluster order.
    static std::vector<std::int64_t> rankClusters(const std::vector<double>& scoreSums, std::int64_t count);
};

}  // namespace coravox
