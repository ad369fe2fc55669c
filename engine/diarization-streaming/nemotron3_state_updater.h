#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/diarization-streaming/nemotron3_config.h"

namespace coravox {

// Writes the natural logarithm of every input value into the output (same length).
void elementwiseLog(std::span<const float> input, std::span<float> output);

// The two memories the model sees besides the chunk: a speaker cache of older
// frames that keeps every speaker represented, and a FIFO of the newest
// frames, with the latest predictions of their frames. The lists keep their
// full sizes for the life of the state; only the leading frames are valid.
struct Nemotron3StreamingState {
    std::vector<float> spkcache;       // spkcacheLen x preEncoderDims
    std::int64_t spkcacheLength = 0;
    std::vector<float> spkcachePreds;  // spkcacheLen x numSpeakers
    bool spkcacheCompressed = false;
    std::vector<float> fifo;           // fifoLen x preEncoderDims, oldest first
    std::int64_t fifoLength = 0;
    std::vector<float> fifoPreds;      // fifoLen x numSpeakers

    Nemotron3StreamingState() = default;
    // The empty state: everything zero.
    explicit Nemotron3StreamingState(const Nemotron3Config& config);

    bool operator==(const Nemotron3StreamingState&) const = default;
};

// Advances the streaming state after each model run: appends the chunk's core
// frames to the FIFO, moves the oldest into the speaker cache on overflow and
// compresses the cache back to its capacity, keeping per speaker the frames
// that speak most clearly for it plus silence placeholders.
struct Nemotron3StateUpdater {
    Nemotron3Config config;
    std::vector<float> silenceEmbedding;  // preEncoderDims values

    Nemotron3StateUpdater() = default;
    Nemotron3StateUpdater(Nemotron3Config config, std::vector<float> silenceEmbedding);

    // The inputs are the model's outputs for this very state: predictions for the
    // cache, the FIFO and the chunk without gaps (numSpeakers per encoder frame),
    // the same at upsampleFactor output frames per encoder frame, and the chunk's
    // embeddings with its left context first. Returns the chunk's core output
    // frames. Inputs shorter than the state and the counts require, negative
    // contexts, a state whose sizes or lengths do not fit the configuration and,
    // when the cache must be compressed, a silence embedding shorter than
    // preEncoderDims or boost rates that give no finite count throw
    // Nemotron3Error::invalidState and leave the state untouched.
    Nemotron3ChunkResult update(Nemotron3StreamingState& state, std::span<const float> chunkEmbeddings,
                                std::int64_t chunkEncLength, std::span<const float> predictions,
                                std::span<const float> highResPredictions, std::int64_t lc, std::int64_t rc) const;

private:
    struct Compressed {
        std::vector<float> embeddings;
        std::vector<float> predictions;
    };
    struct CacheQuota {
        std::int64_t strongK;
        std::int64_t weakK;
        std::int64_t minPositive;
    };
    struct TopK {
        std::vector<std::int64_t> frames;
        std::vector<bool> silent;
    };

    // Throws Nemotron3Error::invalidState for rates that give no finite count.
    CacheQuota cacheQuota() const;
    Compressed compressSpeakerCache(const std::vector<float>& embeddings, const std::vector<float>& predictions,
                                    std::int64_t frameCount) const;
    std::vector<float> logPredScores(const std::vector<float>& predictions, std::int64_t frameCount) const;
    void disableLowScores(const std::vector<float>& predictions, std::vector<float>& scores,
                          std::int64_t frameCount, std::int64_t minPositive) const;
    void boostTopkScores(std::vector<float>& scores, std::int64_t frameCount, std::int64_t k, float factor) const;
    TopK topkIndices(const std::vector<float>& scores, std::int64_t frameCount, std::int64_t k) const;
};

}  // namespace coravox
