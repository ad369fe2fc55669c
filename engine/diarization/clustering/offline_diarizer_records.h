#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/diarization/clustering/frame_matrix.h"

#include "engine/foundation/audio/audio_sample_source.h"

namespace coravox {

// The segmentation of a whole recording.
struct SegmentationOutput {
    // chunks × frames × classes: normalised log-probabilities of the segmentation classes.
    std::vector<FrameMatrix> logProbs;
    // chunks × frames × speakers: each local speaker's activity (0 or 1).
    std::vector<FrameMatrix> speakerWeights;
    std::int64_t numChunks = 0;
    std::int64_t numFrames = 0;
    std::int64_t numSpeakers = 0;
    // Start of each chunk's window, seconds.
    std::vector<double> chunkOffsets;
    // Seconds per frame.
    double frameDuration = 0;

    friend bool operator==(const SegmentationOutput&, const SegmentationOutput&) = default;
};

// One chunk of that segmentation, streamed while it runs.
struct SegmentationChunk {
    // Running from 0.
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    // frames × classes.
    FrameMatrix logProbs;
    // frames × speakers.
    FrameMatrix speakerWeights;

    friend bool operator==(const SegmentationChunk&, const SegmentationChunk&) = default;
};

// The embedding of one local speaker of one chunk.
struct TimedEmbedding {
    std::int64_t chunkIndex = 0;
    // The column of speakerWeights within the chunk.
    std::int64_t speakerIndex = 0;
    // First and last (inclusive) frame where the speaker is active.
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    // One weight per frame of the chunk, as used for the embedding.
    std::vector<float> frameWeights;
    // Seconds: chunk offset + startFrame × frame duration, and + (endFrame + 1) × frame duration.
    double startTime = 0;
    double endTime = 0;
    // The raw embedding (256 values) and its PLDA projection (128).
    std::vector<float> embedding256;
    std::vector<double> rho128;

    friend bool operator==(const TimedEmbedding&, const TimedEmbedding&) = default;
};

// What the model stages made of a recording, ready to be clustered. Copies
// share the audio source.
struct PreparedDiarization {
    std::shared_ptr<const AudioSampleSource> audioSource;
    SegmentationOutput segmentation;
    std::vector<TimedEmbedding> timedEmbeddings;
    double audioLoadingSeconds = 0;
    double segmentationSeconds = 0;
    double embeddingExtractionSeconds = 0;
    double prepareWallSeconds = 0;

    std::int64_t embeddingCount() const { return static_cast<std::int64_t>(timedEmbeddings.size()); }
};

// The result of VBx clustering.
struct VBxOutput {
    // A cluster whose weight is not above this counts as inactive.
    static constexpr double activeClusterEpsilon = 1e-7;

    // Responsibilities: one row per clustered embedding, one column per cluster, or per cluster
    // of gammaClusters when that is given.
    std::vector<std::vector<double>> gamma;
    // The cluster (index into pi) of each column of gamma, ascending, when gamma keeps only some
    // clusters (VBx keeps those that are some row's best); empty when its columns are all of them.
    std::vector<std::int64_t> gammaClusters;
    // Mixture weight of each cluster.
    std::vector<double> pi;
    // One row holding the label of each clustered embedding.
    std::vector<std::vector<std::int64_t>> hardClusters;
    // In the raw embedding space, when the speaker-count adjustment gives them.
    std::vector<std::vector<double>> centroids;
    std::int64_t numClusters = 0;
    // Evidence lower bound after each iteration.
    std::vector<double> elbos;
    // True when the speaker-count constraints changed the clustering.
    bool wasAdjusted = false;
    std::optional<std::int64_t> originalClusterCount;

    // Clusters whose weight is above the epsilon; numClusters when there are no weights.
    std::int64_t activeClusterCount() const;
    // Distinct best columns over the rows of gamma (ties to the lowest column,
    // empty rows skipped); activeClusterCount when no row gives one.
    std::int64_t assignedClusterCount() const;

    friend bool operator==(const VBxOutput&, const VBxOutput&) = default;
};

}  // namespace coravox
