#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization-streaming/offline_sortformer_config.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The loaded offline Sortformer model and its two input arrays ("mel" [1, 128, 3072] feature-major,
// "mel_length" [1]), allocated once and reused for every window. A copy shares the model and the
// arrays, which are scratch storage: one window runs at a time.
struct OfflineSortformerModels {
    // Allocates the input arrays; throws SortformerError::modelLoadFailed without a model.
    OfflineSortformerModels(const OfflineSortformerConfig& config, std::shared_ptr<platform::ml::Model> main,
                            double compilationDuration);

    // A compiled bundle (".mlmodelc") is opened as it is; anything else is compiled first.
    static OfflineSortformerModels load(const OfflineSortformerConfig& config, const std::filesystem::path& modelPath,
                                        platform::ml::ComputeUnits computeUnits);
    // The precision's bundle of the Sortformer repository below `cacheDirectory` (none: the
    // engine's models folder), fetched when missing; one recovery pass as every hub load.
    static OfflineSortformerModels loadFromHuggingFace(const OfflineSortformerConfig& config,
                                                       const std::optional<std::filesystem::path>& cacheDirectory,
                                                       platform::ml::ComputeUnits computeUnits,
                                                       const ProgressHandler& progressHandler = {},
                                                       const ModelHub::TransferContext& context = {});

    // One window: the first min(validMelFrames, 3072) frames of `melTimeMajor` (128 values per
    // frame) transposed into "mel", the rest zero. Answers every value of "speaker_preds", at
    // least windowOutputFrames × numSpeakers of them (fewer: SortformerError::inferenceFailed).
    std::vector<float> runOffline(std::span<const float> melTimeMajor, std::int64_t validMelFrames);

    // The logger of loading and inference ("OfflineSortformerModels").
    static const AppLogger& logger();

    std::shared_ptr<platform::ml::Model> mainModel;
    double compilationDuration = 0;  // seconds, download or compilation included
    OfflineSortformerConfig config;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    platform::ml::MultiArray melArray;        // float32 [1, melFeatures, windowMelFrames]
    platform::ml::MultiArray melLengthArray;  // int32 [1]
};

}  // namespace coravox
