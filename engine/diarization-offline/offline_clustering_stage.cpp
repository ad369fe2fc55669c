/*
 * Turns prepared segmentation and timed embeddings into the final speaker segments. cluster()
 * drives the work: it sets aside rows with non-finite embeddings, groups the rest with an
 * agglomerative warm start refined by VBx, reduces the groups to centroids, assigns rows to them
 * by cosine similarity and hands a chunk-by-speaker table to the reconstruction. Two index spaces
 * run through it, positions in the full record list and positions in the filtered list, and the
 * list of valid indices is the bridge between them. A cluster number is a position in the centroid
 * list, so that list must keep its order from assignment to reconstruction.
 */
#include "engine/diarization-offline/offline_clustering_stage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

#include "engine/diarization-offline/embedding_export.h"
#include "engine/diarization-offline/offline_embedding_extractor.h"
#include "engine/diarization-offline/offline_reconstruction.h"
#include "engine/diarization/clustering/ahc_clustering.h"
#include "engine/diarization/clustering/constrained_assignment.h"
#include "engine/diarization/clustering/speaker_count_constraints.h"
#include "engine/diarization/clustering/vbx_clustering.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/foundation/text/number_text.h"

namespace coravox {

namespace {

using StageClock = std::chrono::steady_clock;

// One NaN or infinity disqualifies the row; an empty row counts as finite.
bool stageAllFinite(const std::vector<double>& row) {
    return std::all_of(row.begin(), row.end(), [](double v) { return std::isfinite(v); });
}

// Scaled to unit length; a vector without length is left as it is.
std::vector<double> stageUnitLength(const std::vector<double>& vector) {
    const double squared = std::inner_product(vector.begin(), vector.end(), vector.begin(), 0.0);
    // Written as a negation so that a NaN sum takes this way out too, as no comparison with NaN is
    // true.
    if (!(squared > 0)) return vector;
    const double scale = 1.0 / std::sqrt(squared);
    std::vector<double> scaled(vector.size());
    std::transform(vector.begin(), vector.end(), scaled.begin(), [scale](double v) { return v * scale; });
    return scaled;
}

// Averages the member rows per dimension: (1, 3) and (3, 5) give (2, 4). Rows of another length
// are left out of both the sum and the count, and with no usable row the result is all zeros.
std::vector<double> stageMeanOf(const std::vector<std::vector<double>>& rows, const std::vector<std::size_t>& members,
                           std::size_t dimension) {
    std::vector<double> sum(dimension, 0.0);
    std::size_t count = 0;
    for (const std::size_t i : members) {
        if (rows[i].size() != dimension) continue;
        for (std::size_t d = 0; d < dimension; ++d) sum[d] += rows[i][d];
        ++count;
    }
    if (count > 0) {
        const double scale = 1.0 / static_cast<double>(count);
        for (double& value : sum) value *= scale;
    }
    return sum;
}

std::vector<std::vector<double>> stageLabelCentroids(const std::vector<std::vector<double>>& embeddings,
                                                const std::vector<std::int64_t>& labels, std::size_t dimension) {
    // An empty result makes centroids() fall back to the mean of all embeddings.
    if (labels.size() != embeddings.size()) return {};
    // The ordered map yields centroids in ascending label order, and a centroid's position need
    // not equal its label: labels {5, 2, 5} put label 2 at position 0 and label 5 at position 1.
    std::map<std::int64_t, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < labels.size(); ++i) members[labels[i]].push_back(i);
    std::vector<std::vector<double>> centroids;
    for (const auto& [label, rows] : members) centroids.push_back(stageMeanOf(embeddings, rows, dimension));
    return centroids;
}

// Counts rows per cluster for the debug log. Rows without a cluster are counted under their marker
// value.
std::string stageHistogramText(const std::vector<std::int64_t>& assignments) {
    std::map<std::int64_t, std::int64_t> histogram;
    for (const std::int64_t a : assignments) ++histogram[a];
    return countMapText(histogram);
}

}  // namespace

OfflineClusteringStage::SpanEmbedderFactory OfflineClusteringStage::extractorSpanEmbedder() {
    return [](const OfflineDiarizerModels& models, const PLDATransform& pldaTransform,
              const OfflineDiarizerConfig& config) -> SpanEmbedder {
        // Shared ownership lets copies of the returned embedder use one extractor, which lives as
        // long as the last copy. Building it may throw; cluster() catches that.
        auto extractor = std::make_shared<const OfflineEmbeddingExtractor>(models.fbankModel, models.embeddingModel,
                                                                           pldaTransform, config);
        return [extractor](double startSeconds, double endSeconds, const AudioSampleSource& source) {
            return extractor->embedSpan(startSeconds, endSeconds, source);
        };
    };
}

// Returns indices rather than rows, in ascending order, so results can be mapped back to the
// records: finite, NaN, finite gives {0, 2}.
std::vector<std::size_t> OfflineClusteringStage::finiteRows(const std::vector<std::vector<double>>& rows) {
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (stageAllFinite(rows[i])) valid.push_back(i);
    }
    // When no row is finite, all are kept, so the list is empty only for empty input and
    // clustering still has rows to work on.
    if (valid.empty()) {
        valid.resize(rows.size());
        std::iota(valid.begin(), valid.end(), 0);
    }
    return valid;
}

// Picks the centroids from the first source that applies: those of an adjusted VBx result, means
// weighted by gamma, means of the warm-start labels, and last the mean of all embeddings. The
// result holds at least one centroid, which cluster() relies on.
std::vector<std::vector<double>> OfflineClusteringStage::centroids(
    const VBxOutput& vbx, const std::vector<std::vector<double>>& validEmbeddings,
    const std::vector<std::int64_t>& warmStartLabels, const std::vector<std::vector<double>>& allEmbeddings) {
    const std::size_t dimension = validEmbeddings.empty() ? 0 : validEmbeddings.front().size();
    std::vector<std::vector<double>> result;
    if (vbx.wasAdjusted && !vbx.centroids.empty()) {
        result = vbx.centroids;
    } else {
        // A cluster no row prefers is no speaker: after an early stop thousands of warm-start
        // clusters still hold weight, and a centroid each would cost the reconstruction dearly.
        // Columns of gamma are clusters of pi, through gammaClusters when VBx kept only some.
        const std::size_t width = vbx.gammaClusters.empty() ? vbx.pi.size() : vbx.gammaClusters.size();
        std::vector<bool> wins(width, false);
        for (const auto& row : vbx.gamma) {
            if (row.empty()) continue;
            // On a tie the first column wins, so a row of {0.4, 0.4, 0.2} votes for column 0.
            const auto best = static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
            if (best < wins.size()) wins[best] = true;
        }
        const auto weightOf = [&](std::size_t column) {
            // Translates a gamma column into its entry in pi. With gammaClusters {4, 9}, column 1
            // reads pi[9]. An index outside pi weighs nothing, so its column cannot become active.
            const std::int64_t k = vbx.gammaClusters.empty() ? static_cast<std::int64_t>(column) : vbx.gammaClusters[column];
            return k >= 0 && static_cast<std::size_t>(k) < vbx.pi.size() ? vbx.pi[static_cast<std::size_t>(k)] : 0.0;
        };
        std::vector<std::size_t> activeColumns;
        for (std::size_t column = 0; column < width; ++column) {
            // Both tests are needed: a cluster may hold weight that no row prefers, or be
            // preferred while its weight is negligible.
            if (wins[column] && weightOf(column) > VBxOutput::activeClusterEpsilon) activeColumns.push_back(column);
        }
        if (vbx.gamma.empty() || activeColumns.empty()) {
            result = stageLabelCentroids(validEmbeddings, warmStartLabels, dimension);
        } else {
            // Every row pulls each cluster's centre by its responsibility for it.
            const std::size_t rows = std::min(validEmbeddings.size(), vbx.gamma.size());
            for (const std::size_t k : activeColumns) {
                std::vector<double> sum(dimension, 0.0);
                double weights = 0;
                for (std::size_t i = 0; i < rows; ++i) {
                    const double weight = k < vbx.gamma[i].size() ? vbx.gamma[i][k] : 0.0;
                    // Skips NaN weights as well as zero and negative ones; a single NaN would
                    // spoil the whole sum.
                    if (!(weight > 0) || validEmbeddings[i].size() != dimension) continue;
                    for (std::size_t d = 0; d < dimension; ++d) sum[d] += weight * validEmbeddings[i][d];
                    weights += weight;
                }
                if (weights > 0) {
                    // Dividing by the summed weights makes this a weighted mean: values 1 and 5
                    // with weights 0.9 and 0.1 give 1.4.
                    const double scale = 1.0 / weights;
                    for (double& value : sum) value *= scale;
                } else {
                    // A cluster without a usable row still gets a centroid, a zero vector whose
                    // similarity to a finite embedding of the same length is 0.
                    std::fill(sum.begin(), sum.end(), 0.0);
                }
                result.push_back(std::move(sum));
            }
        }
    }
    // Reached when the warm-start labels gave nothing, for instance because their count differs
    // from that of the embeddings. A single centroid then stands for one speaker.
    if (result.empty()) {
        std::vector<std::size_t> everyRow(allEmbeddings.size());
        std::iota(everyRow.begin(), everyRow.end(), 0);
        // Without valid embeddings the dimension is 0, so the width comes from the full list
        // instead.
        const std::size_t width =
            dimension > 0 ? dimension : (allEmbeddings.empty() ? 0 : allEmbeddings.front().size());
        result.push_back(stageMeanOf(allEmbeddings, everyRow, width));
    }
    return result;
}

// Scales both vectors to unit length, so their dot product is the cosine: (3, 4) and (4, 3) give
// 0.6 * 0.8 + 0.8 * 0.6 = 0.96. Vectors of different length, empty ones and zero vectors score 0,
// while a NaN passes through to the result.
double OfflineClusteringStage::cosineSimilarity(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    const std::vector<double> x = stageUnitLength(a);
    const std::vector<double> y = stageUnitLength(b);
    return std::inner_product(x.begin(), x.end(), y.begin(), 0.0);
}

// Gives one cluster per embedding, in input order. For the within-chunk path, chunkIndices must
// run parallel to the embeddings; the plain path does not read it.
std::vector<std::int64_t> OfflineClusteringStage::assign(const std::vector<std::vector<double>>& embeddings,
                                                         const std::vector<std::vector<double>>& centroids,
                                                         const std::vector<std::int64_t>& chunkIndices,
                                                         bool withinChunks) {
    std::vector<std::vector<double>> similarities(embeddings.size(), std::vector<double>(centroids.size()));
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        for (std::size_t k = 0; k < centroids.size(); ++k) {
            similarities[i][k] = cosineSimilarity(embeddings[i], centroids[k]);
        }
    }
    // With a single centroid there is nothing to choose between, so the plain path handles it.
    if (withinChunks && centroids.size() >= 2) return assignWithinChunks(similarities, chunkIndices);
    // A row whose similarities are all NaN never beats the start value and so keeps cluster 0.
    // This is why cluster() passes in the filtered rows.
    std::vector<std::int64_t> assignments(embeddings.size(), 0);
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        double best = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < centroids.size(); ++k) {
            // The strict comparison gives ties to the lower cluster number.
            if (similarities[i][k] > best) {
                best = similarities[i][k];
                assignments[i] = static_cast<std::int64_t>(k);
            }
        }
    }
    return assignments;
}

// Lays the flat assignments out as table[chunk][speaker], the form the reconstruction reads. Slots
// without a record keep kNoClusterAssigned, and if two records name the same slot the later one
// wins.
std::vector<std::vector<std::int64_t>> OfflineClusteringStage::chunkAssignmentTable(
    const SegmentationOutput& segmentation, const std::vector<TimedEmbedding>& timedEmbeddings,
    const std::vector<std::int64_t>& assignments, std::int64_t clusterCount) {
    // Clamped first, because a negative count cast to size_t would ask for an enormous table.
    const auto chunks = static_cast<std::size_t>(std::max<std::int64_t>(segmentation.numChunks, 0));
    const auto speakers = static_cast<std::size_t>(std::max<std::int64_t>(segmentation.numSpeakers, 0));
    std::vector<std::vector<std::int64_t>> table(chunks, std::vector<std::int64_t>(speakers, kNoClusterAssigned));
    for (std::size_t i = 0; i < timedEmbeddings.size() && i < assignments.size(); ++i) {
        const std::int64_t c = timedEmbeddings[i].chunkIndex;
        const std::int64_t s = timedEmbeddings[i].speakerIndex;
        const std::int64_t a = assignments[i];
        if (c < 0 || c >= segmentation.numChunks || s < 0 || s >= segmentation.numSpeakers) continue;
        // Also drops the marker of rows left out of clustering, so their slots stay unassigned.
        if (a < 0 || a >= clusterCount) continue;
        table[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)] = a;
    }
    return table;
}

DiarizationResult OfflineClusteringStage::cluster(const PreparedDiarization& prepared) const {
    if (!models) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    // A bundle may be built by hand: VBx cannot move on a flat or broken psi.
    OfflineDiarizerModels::requireUsablePldaPsi(models->pldaPsi);
    const StageClock::time_point stageStart = StageClock::now();
    const PLDATransform pldaTransform(models->pldaRhoModel, models->pldaPsi);

    const std::vector<TimedEmbedding>& records = prepared.timedEmbeddings;
    // From here on there is at least one record, and so at least one valid row, which the
    // single-label warm start below depends on.
    if (records.empty()) throw OfflineDiarizationError::noSpeechDetected();

    std::vector<std::vector<double>> embeddings;
    std::vector<std::vector<double>> plda;
    embeddings.reserve(records.size());
    plda.reserve(records.size());
    for (const auto& record : records) {
        // Widens the floats to double for the clustering arithmetic. Both lists keep the record
        // order, so one index serves embeddings, PLDA rows and records.
        embeddings.emplace_back(record.embedding256.begin(), record.embedding256.end());
        plda.push_back(record.rho128);
    }

    const StageClock::time_point clusteringStart = StageClock::now();
    // Position j in the filtered lists is record valid[j]. With valid {0, 2}, the second filtered
    // row belongs to record 2.
    const std::vector<std::size_t> valid = finiteRows(embeddings);
    std::vector<std::vector<double>> validEmbeddings;
    std::vector<std::vector<double>> validPlda;
    for (const std::size_t i : valid) {
        validEmbeddings.push_back(embeddings[i]);
        validPlda.push_back(plda[i]);
    }
    logger.debug("Clustering will use " + std::to_string(valid.size()) + "/" + std::to_string(records.size()) +
                 " embeddings (NaN filtered)");

    const auto& settings = config.clustering;
    // A lone row needs no grouping and takes label 0, which keeps one label per filtered row.
    const std::vector<std::int64_t> warmStart =
        validEmbeddings.size() >= 2 ? AHCClustering::offline().cluster(validEmbeddings, settings.threshold)
                                    : std::vector<std::int64_t>{0};

    // Stays empty when no speaker count is configured. Otherwise the limits are resolved against
    // the number of rows that take part in clustering, not the number of records.
    std::optional<SpeakerCountConstraints> constraints;
    if (settings.numSpeakers || settings.minSpeakers || settings.maxSpeakers) {
        constraints = SpeakerCountConstraints::resolve(static_cast<std::int64_t>(validEmbeddings.size()),
                                                       settings.numSpeakers, settings.minSpeakers,
                                                       settings.maxSpeakers);
    }
    const VBxClustering vbx{config, pldaTransform, AppLogger("OfflineVBx"), Signposter::diarization()};
    // The constraints act on the finished VBx result; the wasAdjusted flag of the output then
    // decides below how centroids are chosen and rows assigned.
    const VBxOutput vbxOutput =
        SpeakerCountConstraints::enforce(vbx.cluster(validPlda, warmStart), validEmbeddings, constraints);

    std::vector<std::int64_t> validChunkIndices;
    validChunkIndices.reserve(valid.size());
    // Built from the valid indices so that it lines up with the filtered embeddings passed to
    // assign().
    for (const std::size_t i : valid) validChunkIndices.push_back(records[i].chunkIndex);

    const std::vector<std::vector<double>> centres = centroids(vbxOutput, validEmbeddings, warmStart, embeddings);
    const auto clusterCount = static_cast<std::int64_t>(centres.size());
    // A row left out of clustering gets no cluster: its NaN similarities would otherwise hand it
    // one, and its window's speaker would vote for it.
    std::vector<std::int64_t> assignments(records.size(), kNoClusterAssigned);
    {
        // The within-chunk path needs both the setting and an unadjusted VBx result; otherwise
        // each row takes its nearest centroid on its own.
        const std::vector<std::int64_t> validAssignments = assign(
            validEmbeddings, centres, validChunkIndices, settings.constrainedAssignment && !vbxOutput.wasAdjusted);
        // Maps results from filtered positions back to record positions.
        for (std::size_t j = 0; j < valid.size(); ++j) assignments[valid[j]] = validAssignments[j];
    }
    const auto table = chunkAssignmentTable(prepared.segmentation, records, assignments, clusterCount);

    // Taken before the reconstruction, so it covers the work from row filtering up to the table.
    const double clusteringSeconds = elapsedSeconds(clusteringStart);
    if (!assignments.empty()) {
        logger.debug("Clustering completed in " + doubleText(clusteringSeconds) + "s with " +
                     std::to_string(clusterCount) + " centroids (assignment histogram: " +
                     stageHistogramText(assignments) + ")");
    } else {
        logger.debug("Clustering completed in " + doubleText(clusteringSeconds) + "s with no assignments");
    }

    OfflineReconstruction::EmbeddingProvider provider;
    if (config.zeroVoteReembed.enabled && clusterCount >= 1 && spanEmbedderFactory) {
        SpanEmbedder embedder;
        // Re-embedding is optional, so a failure to build the embedder is logged and the run goes
        // on.
        try {
            embedder = spanEmbedderFactory(*models, pldaTransform, config);
        } catch (const std::exception& error) {
            // Without an embedder every zero-vote run keeps its tie-break cluster.
            logger.warning(std::string("Zero-vote re-embedding unavailable: ") + error.what());
        }
        // Captured by value in the provider, this pointer keeps the audio source alive for as long
        // as the provider may be called.
        const std::shared_ptr<const AudioSampleSource> source = prepared.audioSource;
        provider = [embedder, source](double start, double end) -> std::optional<std::vector<float>> {
            if (!embedder || !source) return std::nullopt;
            try {
                return embedder(start, end, *source);
            } catch (...) {
                // A span that cannot be embedded counts as having no embedding, so one failure
                // does not abort the reconstruction.
                return std::nullopt;
            }
        };
    }

    const OfflineReconstruction reconstruction(config);
    std::vector<TimedSpeakerSegment> segments =
        reconstruction.reconstruct(prepared.segmentation, table, centres, provider);
    // Built while the segments are still here; they are moved into the result at the end.
    auto speakerDatabase = reconstruction.buildSpeakerDatabase(segments);

    // A failed write is not caught: the exception leaves cluster() and no result is returned.
    if (config.exports.embeddingsPath) exportEmbeddings(records, assignments, *config.exports.embeddingsPath, logger);

    // Absent when the option is off, which differs from present but empty. The assignments hold
    // one entry per record, so the length check in the callee passes.
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    if (config.exposeChunkEmbeddings) chunkEmbeddings = buildPublicChunkEmbeddings(records, assignments, logger);

    const double elapsed = elapsedSeconds(stageStart);
    // What remains of the wall time after the measured stages: 10 s preparing and 3 s here, less 4
    // s segmentation, 5 s embedding and 1 s clustering, leaves 3 s. Stages that ran at the same
    // time can add up to more than the wall time, so a negative rest is reported as 0.
    const double postProcessing = prepared.prepareWallSeconds + elapsed - prepared.segmentationSeconds -
                                  prepared.embeddingExtractionSeconds - clusteringSeconds;
    const PipelineTimings timings(models->compilationDuration, prepared.audioLoadingSeconds,
                                  prepared.segmentationSeconds, prepared.embeddingExtractionSeconds, clusteringSeconds,
                                  std::isnan(postProcessing) ? 0.0 : std::max(0.0, postProcessing));
    return DiarizationResult(std::move(segments), std::move(speakerDatabase), std::move(chunkEmbeddings), timings);
}

}  // namespace coravox
