#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace coravox {

// Whether the embedding stage may reuse an embedding for a speaker mask much
// like one it has already embedded.
struct EmbeddingSkipStrategy {
    enum class Kind { maskSimilarity, none };

    // A mask whose similarity to an embedded one reaches the threshold reuses its embedding.
    static EmbeddingSkipStrategy maskSimilarity(float threshold) { return {Kind::maskSimilarity, threshold}; }
    // Every mask is embedded.
    static EmbeddingSkipStrategy none() { return {Kind::none, 0}; }

    Kind kind = Kind::none;
    // Read only for maskSimilarity.
    float threshold = 0;

    friend bool operator==(const EmbeddingSkipStrategy& a, const EmbeddingSkipStrategy& b) {
        return a.kind == b.kind && (a.kind == Kind::none || a.threshold == b.threshold);
    }
};

// Everything the offline diarizer can be tuned with. A default-made value, and
// each default-made group, holds the preset values.
struct OfflineDiarizerConfig {
    // Window geometry and speech thresholds of the segmentation stage.
    struct Segmentation {
        double windowDurationSeconds = 10.0;
        std::int64_t sampleRate = 16000;
        double minDurationOn = 0.0;
        double minDurationOff = 0.0;
        double stepRatio = 0.2;
        float speechOnsetThreshold = 0.5f;
        // Never above the onset threshold.
        float speechOffsetThreshold = 0.5f;

        static Segmentation community();
        friend bool operator==(const Segmentation&, const Segmentation&) = default;
    };

    // Batching and masking of the embedding stage.
    struct Embedding {
        // 1 to 32.
        std::int64_t batchSize = 32;
        bool excludeOverlap = true;
        // Seconds; also the shortest final segment.
        double minSegmentDurationSeconds = 1.0;
        EmbeddingSkipStrategy skipStrategy = EmbeddingSkipStrategy::none();

        static Embedding community();
        friend bool operator==(const Embedding&, const Embedding&) = default;
    };

    // Agglomerative warm start, VBx's Fa and Fb, speaker-count constraints and the assignment mode.
    struct Clustering {
        // Within (0, 2].
        double threshold = 0.6;
        double warmStartFa = 0.07;
        double warmStartFb = 0.8;
        std::optional<std::int64_t> minSpeakers;
        std::optional<std::int64_t> maxSpeakers;
        std::optional<std::int64_t> numSpeakers;
        bool constrainedAssignment = true;

        static Clustering community();
        friend bool operator==(const Clustering&, const Clustering&) = default;
    };

    struct VBx {
        std::int64_t maxIterations = 20;
        double convergenceTolerance = 0.0001;

        static VBx community();
        friend bool operator==(const VBx&, const VBx&) = default;
    };

    struct PostProcessing {
        // Seconds; shorter gaps between two segments of one speaker are closed.
        double minGapDurationSeconds = 0.1;
        // No two speakers overlap in the final segments.
        bool exclusiveSegments = true;

        static PostProcessing community();
        friend bool operator==(const PostProcessing&, const PostProcessing&) = default;
    };

    // Re-embedding of frames that no window voted for.
    struct ZeroVoteReembed {
        bool enabled = false;
        double minDurationSeconds = 0.4;

        static ZeroVoteReembed disabled();
        friend bool operator==(const ZeroVoteReembed&, const ZeroVoteReembed&) = default;
    };

    struct Export {
        // When present, the clustering stage writes the per-window embeddings here.
        std::optional<std::string> embeddingsPath;

        static Export none();
        friend bool operator==(const Export&, const Export&) = default;
    };

    Segmentation segmentation;
    Embedding embedding;
    Clustering clustering;
    VBx vbx;
    PostProcessing postProcessing;
    ZeroVoteReembed zeroVoteReembed;
    // "export" is a keyword.
    Export exports;
    bool exposeChunkEmbeddings = false;

    // The presets of every group, chunk embeddings not exposed.
    OfflineDiarizerConfig() = default;
    OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering, VBx vbx,
                          PostProcessing postProcessing, ZeroVoteReembed zeroVoteReembed, Export exports,
                          bool exposeChunkEmbeddings);
    // The flat form: no speaker counts, constrained assignment, zero-vote
    // re-embedding off (0.4 s), chunk embeddings not exposed.
    OfflineDiarizerConfig(double clusteringThreshold, double Fa, double Fb, double windowDuration,
                          std::int64_t sampleRate, double segmentationStepRatio, std::int64_t embeddingBatchSize,
                          bool embeddingExcludeOverlap, EmbeddingSkipStrategy embeddingSkipStrategy,
                          double minSegmentDuration, double minGapDuration, bool exclusiveSegments,
                          float speechOnsetThreshold, float speechOffsetThreshold, double segmentationMinDurationOn,
                          double segmentationMinDurationOff, std::int64_t maxVBxIterations,
                          double convergenceTolerance, std::optional<std::string> embeddingExportPath);

    // "default" is a keyword.
    static OfflineDiarizerConfig defaults();

    // Throws OfflineDiarizationError at the first check that fails; NaN fails
    // every check of its field, and a window whose sample count is not a finite
    // 64-bit number is refused too.
    void validate() const;

    // A copy with these bounds and no exact count; the counts are not checked here.
    OfflineDiarizerConfig withSpeakers(std::optional<std::int64_t> min, std::optional<std::int64_t> max) const;
    // A copy with this exact count and no bounds.
    OfflineDiarizerConfig withSpeakers(std::int64_t exactly) const;

    // sampleRate × windowDurationSeconds, truncated toward zero. On a value that
    // did not validate it saturates: NaN gives 0, beyond the 64-bit range the
    // nearest end of it.
    std::int64_t samplesPerWindow() const;
    // samplesPerWindow × stepRatio, truncated toward zero and at least 1; saturating the same way.
    std::int64_t samplesPerStep() const;

    // Read-write shortcuts to the fields tuned most often.
    double& windowDuration() { return segmentation.windowDurationSeconds; }
    double windowDuration() const { return segmentation.windowDurationSeconds; }
    std::int64_t& sampleRate() { return segmentation.sampleRate; }
    std::int64_t sampleRate() const { return segmentation.sampleRate; }
    double& segmentationMinDurationOn() { return segmentation.minDurationOn; }
    double segmentationMinDurationOn() const { return segmentation.minDurationOn; }
    double& segmentationMinDurationOff() { return segmentation.minDurationOff; }
    double segmentationMinDurationOff() const { return segmentation.minDurationOff; }
    double& segmentationStepRatio() { return segmentation.stepRatio; }
    double segmentationStepRatio() const { return segmentation.stepRatio; }
    float& speechOnsetThreshold() { return segmentation.speechOnsetThreshold; }
    float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
    float& speechOffsetThreshold() { return segmentation.speechOffsetThreshold; }
    float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
    std::int64_t& embeddingBatchSize() { return embedding.batchSize; }
    std::int64_t embeddingBatchSize() const { return embedding.batchSize; }
    bool& embeddingExcludeOverlap() { return embedding.excludeOverlap; }
    bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
    double& minSegmentDuration() { return embedding.minSegmentDurationSeconds; }
    double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
    EmbeddingSkipStrategy& embeddingSkipStrategy() { return embedding.skipStrategy; }
    const EmbeddingSkipStrategy& embeddingSkipStrategy() const { return embedding.skipStrategy; }
    double& clusteringThreshold() { return clustering.threshold; }
    double clusteringThreshold() const { return clustering.threshold; }
    double& Fa() { return clustering.warmStartFa; }
    double Fa() const { return clustering.warmStartFa; }
    double& Fb() { return clustering.warmStartFb; }
    double Fb() const { return clustering.warmStartFb; }
    std::int64_t& maxVBxIterations() { return vbx.maxIterations; }
    std::int64_t maxVBxIterations() const { return vbx.maxIterations; }
    double& convergenceTolerance() { return vbx.convergenceTolerance; }
    double convergenceTolerance() const { return vbx.convergenceTolerance; }
    double& minGapDuration() { return postProcessing.minGapDurationSeconds; }
    double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
    bool& exclusiveSegments() { return postProcessing.exclusiveSegments; }
    bool exclusiveSegments() const { return postProcessing.exclusiveSegments; }
    std::optional<std::string>& embeddingExportPath() { return exports.embeddingsPath; }
    const std::optional<std::string>& embeddingExportPath() const { return exports.embeddingsPath; }

    friend bool operator==(const OfflineDiarizerConfig&, const OfflineDiarizerConfig&) = default;
};

}  // namespace coravox
