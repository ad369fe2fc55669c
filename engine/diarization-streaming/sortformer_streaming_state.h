#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization-streaming/sortformer_config.h"

namespace coravox {

// The model's memory between chunks: the speaker cache and the FIFO of pre-encoder
// embeddings (preEncoderDims floats per frame) with the predictions kept for their frames
// (numSpeakers floats per frame), and the running mean of the silent frames that left the
// FIFO. The diarizer owns one; the updater changes it, the model reads it.
struct SortformerStreamingState {
    std::vector<float> spkcache;
    std::int64_t spkcacheLength = 0;
    // Absent until the first compression of the cache.
    std::optional<std::vector<float>> spkcachePreds;
    std::vector<float> fifo;
    std::int64_t fifoLength = 0;
    // Absent until the first chunk.
    std::optional<std::vector<float>> fifoPreds;
    std::vector<float> meanSilenceEmbedding;
    std::int64_t silenceFrameCount = 0;

    SortformerStreamingState() = default;
    // Empty cache and FIFO (with room reserved for their largest sizes), a zero mean.
    explicit SortformerStreamingState(const SortformerConfig& config);

    // Lets the buffers go, the mean included (it is not refilled with zeros): only fit to be
    // replaced by a fresh state afterwards.
    void cleanup();

    bool operator==(const SortformerStreamingState&) const = default;
};

// One chunk of the loader: whole mel frames from `leftOffset` frames before the core to the
// end of the look-ahead, `chunkLength` of them valid.
struct SortformerFeatureChunk {
    std::vector<float> chunkFeatures;
    std::int64_t chunkLength = 0;
    std::int64_t leftOffset = 0;
    std::int64_t rightOffset = 0;

    bool operator==(const SortformerFeatureChunk&) const = default;
};

// Cuts a whole recording's log-mel spectrogram into model chunks, each with its complete
// look-ahead; the frames after the last core get no chunk of their own. Used once.
struct SortformerFeatureLoader {
    // `audio` is mono at the configuration's rate. Contexts below zero, a core below one frame
    // or sizes that do not fit 64 bits throw SortformerError::configurationError.
    SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio);

    std::int64_t numChunks = 0;
    // In mel frames.
    std::int64_t lc = 0;
    std::int64_t rc = 0;
    std::int64_t chunkLen = 0;
    std::int64_t melFeatures = 0;
    std::vector<float> featSeq;  // frame-major, melFeatures values per frame
    std::int64_t featLength = 0;
    std::int64_t featSeqLength = 0;
    std::int64_t startFeat = 0;
    std::int64_t endFeat = 0;

    // The next chunk; none once the core or its look-ahead would run past the valid frames,
    // and none ever after.
    std::optional<SortformerFeatureChunk> next();
};

// What one cache update settles: the probabilities of the chunk's core frames, and of its
// look-ahead frames, which the next chunk supersedes. Frame-major, numSpeakers per frame.
class StreamingUpdateResult {
public:
    StreamingUpdateResult(std::vector<float> confirmed, std::vector<float> tentative, std::int64_t numSpeakers);

    const std::vector<float>& confirmed() const { return confirmed_; }
    const std::vector<float>& tentative() const { return tentative_; }
    std::int64_t numSpeakers() const { return numSpeakers_; }
    // Whole frames; 0 without speakers.
    std::int64_t confirmedFrameCount() const;
    std::int64_t tentativeFrameCount() const;

    bool operator==(const StreamingUpdateResult&) const = default;

private:
    std::vector<float> confirmed_;
    std::vector<float> tentative_;
    std::int64_t numSpeakers_;
};

}  // namespace coravox
