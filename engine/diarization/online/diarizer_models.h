#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/diarization/online/diarizer_config.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The locations of a segmentation and an embedding bundle.
struct ModelPaths {
    std::filesystem::path segmentationPath;
    std::filesystem::path embeddingPath;
};

// A name only: it has no members and no operations.
struct CoreMLDiarizer {};

// The online diarizer's loaded model pair: the pyannote segmentation model (input "audio"
// [1, 1, 160000] → "segments" [1, 589, 7]) and the WeSpeaker embedding model ("waveform"
// [3, 160000] and "mask" [3, F] → "embedding", 256 values a row). Either both are loaded or the
// loader throws.
struct DiarizerModels {
    std::shared_ptr<platform::ml::Model> segmentationModel;
    std::shared_ptr<platform::ml::Model> embeddingModel;
    // Seconds that obtaining the pair took (download when needed, compile, load).
    double compilationDuration = 0.0;

    // "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc", as the registry lists them.
    static const std::set<std::string>& requiredModelNames();

    // Fetches the pair into `directory` (the diarizer's repository folder; none: the default
    // one) when it is missing and loads it with `configuration` (none: defaultConfiguration()).
    // Errors of the hub pass on unchanged; a result lacking either model is
    // DiarizerError::modelDownloadFailed; without a per-user data folder and no directory
    // MLModelConfigurationUtils::ModelsDirectoryError.
    static DiarizerModels download(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                   const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                                   const ProgressHandler& progressHandler = {},
                                   const ModelHub::TransferContext& context = {});
    // download() with an absent directory replaced by defaultModelsDirectory().
    static DiarizerModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                               const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                               const ProgressHandler& progressHandler = {},
                               const ModelHub::TransferContext& context = {});
    // The same as download().
    static DiarizerModels downloadIfNeeded(
        const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {});

    // The diarizer's repository folder in the engine's models directory;
    // MLModelConfigurationUtils::ModelsDirectoryError without a per-user data folder.
    static std::filesystem::path defaultModelsDirectory();

    // Loads two compiled bundles from these locations, never touching the network; the loader's
    // error for a missing or unreadable bundle passes on.
    static DiarizerModels load(const std::filesystem::path& localSegmentationModel,
                               const std::filesystem::path& localEmbeddingModel,
                               const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt);

    // Low-precision GPU accumulation allowed; CPU and Neural Engine when "CI" is set (even
    // empty), else all compute units.
    static platform::ml::ModelConfiguration defaultConfiguration(const Environment& environment = processEnvironment());
};

}  // namespace coravox
