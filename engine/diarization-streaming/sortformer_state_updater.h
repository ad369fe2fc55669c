#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/diarization-streaming/sortformer_config.h"
#include "engine/diarization-streaming/sortformer_streaming_state.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {

// Keeps the streaming Sortformer's memory between chunks: appends each chunk's core frames to
// the FIFO, moves the oldest into the speaker cache when the FIFO overflows and compresses the
// cache back to spkcacheLen frames, keeping per speaker the frames that speak most clearly for
// it plus slots of the mean silence embedding. Holds nothing but its configuration.
struct SortformerStateUpdater {
    AppLogger logger;
    SortformerConfig config;

    explicit SortformerStateUpdater(SortformerConfig config);

    // `chunk` holds the chunk's embeddings (whole frames, left context first); `preds` the
    // model's probabilities for the cache frames, the FIFO frames and the chunk's frames, in
    // that order. Contexts are in output frames. Returns the core frames' probabilities as
    // confirmed and the right context's as tentative.
    // Throws SortformerError: insufficientChunkLength for a chunk with fewer frames than its
    // contexts or fewer embeddings than its core needs; insufficientPredsLength when `preds`
    // does not reach the FIFO, the core or the look-ahead; invalidState for no embedding width,
    // negative contexts or lengths, counts beyond 64 bits, and for a compression without
    // speakers or with a negative cache size, silence reserve or unusable boost rates. Nothing
    // changes on failure, except that a refreshed FIFO prediction stays when the chunk or its
    // predictions fall short.
    StreamingUpdateResult streamingUpdate(SortformerStreamingState& state, std::span<const float> chunk,
                                          std::span<const float> preds, std::int64_t leftContext,
                                          std::int64_t rightContext) const;

    // Element-wise 1 / (1 + e^-x).
    static std::vector<float> applySigmoid(std::span<const float> values);

    // The steps of the update, open for their own tests. Probabilities and scores are
    // frame-major (numSpeakers per frame); values missing from the arrays count as absent.

    struct CacheQuota {
        std::int64_t perSpeaker = 0;
        std::int64_t strong = 0;
        std::int64_t weak = 0;
        std::int64_t minPositive = 0;
    };
    struct TopK {
        std::vector<std::int64_t> indices;  // frames, 0 where disabled
        std::vector<bool> disabled;
    };

    // Adds the frames whose probabilities sum below silenceThreshold to the running mean.
    void updateSilenceProfile(SortformerStreamingState& state, std::span<const float> poppedEmbeddings,
                              std::span<const float> poppedPreds, std::int64_t popCount) const;
    // Requires numSpeakers ≥ 1, a cache of more than spkcacheLen frames and predictions.
    void compressSpeakerCache(SortformerStreamingState& state) const;
    // Throws SortformerError::invalidState for rates that give no integer count.
    CacheQuota cacheQuota() const;
    std::vector<float> predictionScores(std::span<const float> preds, std::int64_t frameCount) const;
    void disableLowScores(std::span<const float> preds, std::vector<float>& scores, std::int64_t frameCount,
                          std::int64_t minPositive) const;
    void boostTopScores(std::vector<float>& scores, std::int64_t k, std::int64_t frameCount, float addend) const;
    TopK topKIndices(std::span<const float> scores, std::int64_t frameCount, std::int64_t k) const;
};

}  // namespace coravox
