#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/diarization-offline/offline_diarizer_models.h"
#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/diarization/clustering/plda_transform.h"
#include "engine/diarization/online/diarization_result.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {

// The last phase of offline diarization: clusters a prepared recording's embeddings
// (agglomerative warm start, VBx under the speaker-count limits), assigns every window's local
// speakers to a cluster, reconstructs the speaker segments and assembles the result with its
// timings. Reads the configuration and models only, keeps nothing between calls, so one
// prepared record can be clustered again.
struct OfflineClusteringStage {
    // The raw (unprojected) embedding of a span of the source, seconds; throws on failure.
    using SpanEmbedder =
        std::function<std::vector<float>(double startSeconds, double endSeconds, const AudioSampleSource& source)>;
    // Builds the span embedder of one call, for zero-vote re-embedding.
    using SpanEmbedderFactory = std::function<SpanEmbedder(const OfflineDiarizerModels& models,
                                                           const PLDATransform& pldaTransform,
                                                           const OfflineDiarizerConfig& config)>;

    OfflineDiarizerConfig config;
    std::optional<OfflineDiarizerModels> models;
    AppLogger logger{"OfflineDiarizer"};
    // The offline embedding extractor's embedSpan unless replaced.
    SpanEmbedderFactory spanEmbedderFactory = extractorSpanEmbedder();

    OfflineClusteringStage(OfflineDiarizerConfig config, std::optional<OfflineDiarizerModels> models,
                           AppLogger logger = AppLogger("OfflineDiarizer"))
        : config(std::move(config)), models(std::move(models)), logger(std::move(logger)) {}

    // OfflineDiarizationError::modelNotLoaded("offline-diarizer") without models, processingFailed
    // for a psi that OfflineDiarizerModels::requireUsablePldaPsi refuses, noSpeechDetected
    // without timed embeddings; the export's write errors pass on unchanged. The clustering steps
    // themselves fall back rather than fail. Rows left out of clustering as non-finite are
    // assigned no cluster (-2), so they cast no vote.
    DiarizationResult cluster(const PreparedDiarization& prepared) const;

    // An extractor over the bundle's FBANK and embedding models.
    static SpanEmbedderFactory extractorSpanEmbedder();

    // The pieces of cluster(), exposed for tests.

    // Rows whose values are all finite, ascending; every row when none is.
    static std::vector<std::size_t> finiteRows(const std::vector<std::vector<double>>& rows);
    // One centroid per speaker in the raw embedding space: the adjusted centroids, else the
    // gamma-weighted means of the active clusters that are the best of at least one row, else the
    // per-label means of the warm start, else the mean of `allEmbeddings`.
    static std::vector<std::vector<double>> centroids(const VBxOutput& vbx,
                                                      const std::vector<std::vector<double>>& validEmbeddings,
                                                      const std::vector<std::int64_t>& warmStartLabels,
                                                      const std::vector<std::vector<double>>& allEmbeddings);
    // Cosine of the two vectors; 0 for different or zero lengths.
    static double cosineSimilarity(const std::vector<double>& a, const std::vector<double>& b);
    // Each row to the most similar centroid (lowest index on ties; 0 without centroids), or,
    // when `withinChunks` and there are two centroids or more, one distinct centroid per row of
    // a chunk (-2 for rows left over).
    static std::vector<std::int64_t> assign(const std::vector<std::vector<double>>& embeddings,
                                            const std::vector<std::vector<double>>& centroids,
                                            const std::vector<std::int64_t>& chunkIndices, bool withinChunks);
    // numChunks × numSpeakers, -2 where a local speaker has no cluster in 0 … clusterCount - 1;
    // later records overwrite earlier ones.
    static std::vector<std::vector<std::int64_t>> chunkAssignmentTable(
        const SegmentationOutput& segmentation, const std::vector<TimedEmbedding>& timedEmbeddings,
        const std::vector<std::int64_t>& assignments, std::int64_t clusterCount);
};

}  // namespace coravox
