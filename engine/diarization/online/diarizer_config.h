#pragma once

#include <cstdint>

namespace coravox {

// The online diarizer's settings.
struct DiarizerConfig {
    // Cosine-distance base threshold: the speaker database gets 1.2 × it as its speaker threshold
    // and 0.8 × it as its embedding threshold.
    float clusteringThreshold = 0.7f;
    // Seconds; the speaker database's minimum and the shortest segment emitted.
    float minSpeechDuration = 1.0f;
    // Seconds; handed to the speaker database.
    float minEmbeddingUpdateDuration = 2.0f;
    // Seconds; carried, not read by the online pipeline.
    float minSilenceGap = 0.5f;
    // Carried, not read by the online pipeline.
    std::int64_t numClusters = -1;
    // Frames of activity a mask or a local speaker needs before an embedding is taken.
    float minActiveFramesCount = 10.0f;
    // The result then carries the speaker database's embeddings and the timings.
    bool debugMode = false;
    // Seconds, rounded to the nearest whole second (halves away from zero) before use; 1 to 10
    // s once rounded. A chunk under 10 s is zero-padded to the segmentation window.
    float chunkDuration = 10.0f;
    // Seconds, rounded like chunkDuration; the hop is duration minus overlap and must be positive.
    float chunkOverlap = 0.0f;

    static DiarizerConfig defaults() { return {}; }

    friend bool operator==(const DiarizerConfig&, const DiarizerConfig&) = default;
};

}  // namespace coravox
