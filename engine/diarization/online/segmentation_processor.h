#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"

namespace coravox {

// What one segmentation pass gives: per frame, 1.0 for each of the three local speakers that
// is active (one batch entry), and the model's own output.
struct SegmentationResult {
    std::vector<std::vector<std::vector<float>>> segments;
    std::shared_ptr<platform::ml::FeatureProvider> featureProvider;
};

// The online diarizer's segmentation step: one prediction of the powerset segmentation model
// per chunk, its best class per frame turned into the activity of three local speakers.
// Keeps no state between calls; copies share the memory optimizer, which guards itself, so one
// processor may serve several threads.
class SegmentationProcessor {
public:
    static constexpr std::int64_t speakerCount = 3;
    static constexpr std::int64_t classCount = 7;

    // Logger category "Segmentation" and a new memory optimizer.
    SegmentationProcessor();
    explicit SegmentationProcessor(std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer);

    AppLogger logger;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;

    // Which local speakers each class stands for: none, 0, 1, 2, 0+1, 0+2, 1+2.
    static const std::array<std::array<bool, speakerCount>, classCount>& powersetTable();

    // Runs `segmentationModel` on the first `chunkSize` samples of `audioChunk` (zero-padded
    // when shorter) as "audio" [1, 1, chunkSize] and reads its "segments" [1, frames, classes]
    // through their strides (batch 0 only). The model's error passes on; a missing "segments",
    // one of fewer than three dimensions, an empty batch, no class or more than seven, or a
    // dimension past the third other than 1 is DiarizerError::processingFailed, and so is a
    // chunkSize below 1.
    SegmentationResult getSegments(std::span<const float> audioChunk, const platform::ml::Model& segmentationModel,
                                   std::int64_t chunkSize) const;
    SegmentationResult getSegments(std::span<const float> audioChunk,
                                   const std::shared_ptr<platform::ml::Model>& segmentationModel,
                                   std::int64_t chunkSize) const;
};

}  // namespace coravox
