#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/model.h"

namespace coravox {

// Turns one 10-second window of 16 kHz audio and per-speaker frame masks into one WeSpeaker
// embedding per mask. No lock: its owner calls it from one thread at a time.
class EmbeddingExtractor {
public:
    static constexpr std::int64_t windowSamples = 160000;
    static constexpr std::int64_t batchRows = 3;
    static constexpr std::size_t embeddingDimension = 256;

    // Logs "EmbeddingExtractor ready with ANE memory optimizer".
    explicit EmbeddingExtractor(std::shared_ptr<platform::ml::Model> embeddingModel);
    EmbeddingExtractor(const EmbeddingExtractor&) = delete;
    EmbeddingExtractor& operator=(const EmbeddingExtractor&) = delete;

    // One embedding per mask, in mask order, unnormalised. A mask summing below the threshold
    // gets 256 zeros without a model run, and so does a prediction without a multi-array
    // "embedding" of at least 256 values. Audio shorter than the window is repeated to fill it,
    // and each mask's frames that the real audio covers are repeated in step. Every mask must
    // have as many frames as the first (DiarizerError::processingFailed otherwise); buffer
    // failures (DiarizerError::memoryAllocationFailed) and the model's errors pass on.
    std::vector<std::vector<float>> getEmbeddings(std::span<const float> audio,
                                                  const std::vector<std::vector<float>>& masks,
                                                  float minActivityThreshold) const;

    const std::shared_ptr<platform::ml::Model>& wespeakerModel() const { return wespeakerModel_; }
    const AppLogger& logger() const { return logger_; }
    const ANEMemoryOptimizer& memoryOptimizer() const { return memoryOptimizer_; }

    // Mask frames that `sampleCount` real samples cover out of `frames`, rounded to the nearest
    // frame (halves up); all of them from a full window on.
    static std::size_t effectiveMaskLength(std::size_t sampleCount, std::size_t frames);

private:
    std::vector<float> readEmbedding(const platform::ml::FeatureProvider& output) const;

    std::shared_ptr<platform::ml::Model> wespeakerModel_;
    AppLogger logger_;
    ANEMemoryOptimizer memoryOptimizer_;
};

}  // namespace coravox
