#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/files/data_directory.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The two networks of the FSMN voice-activity detector: the preprocessor (16 kHz waveform to
// 400-value feature frames, 100 a second) and the scorer (feature frames to class scores, class 0
// being silence). Copies share the models. The static operations keep nothing between calls.
struct FsmnVadModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;

    ModelHandle preprocessor;
    ModelHandle scorer;

    // Both models from the engine's model cache, fetching what is missing; a load that fails
    // makes the hub clear the folder and try once more. Errors of the hub, of loading and
    // ModelsDirectoryError (no per-user data folder) pass on.
    static FsmnVadModels downloadAndLoad(const ProgressHandler& progressHandler = {},
                                         const ModelHub::TransferContext& context = {});
    // Makes both compiled models present in the cache's "fsmn-vad" folder and returns that
    // folder; `force` removes the folder first (a failed removal is ignored).
    static std::filesystem::path download(bool force, const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});
    // Loads both models from a folder that already holds them; no network, nothing changed.
    static FsmnVadModels load(const std::filesystem::path& from);
    // Whether both compiled bundles are in the folder, complete (none of them needs a download).
    static bool modelsExist(const std::filesystem::path& at) noexcept;

    // The models root: the data folder, then "Coravox" and "Models". Without a per-user data
    // folder MLModelConfigurationUtils::ModelsDirectoryError: the shared temporary folder is never
    // used, since another user could plant models there.
    static std::filesystem::path defaultCacheDirectory(
        const std::optional<std::filesystem::path>& dataFolder = platform::applicationSupportDirectory());
    // root / "fsmn-vad".
    static std::filesystem::path modelFolder(const std::filesystem::path& root);
    // The preprocessor runs on the CPU only, the scorer on the CPU and the Neural Engine.
    static platform::ml::ModelConfiguration preprocessorConfiguration();
    static platform::ml::ModelConfiguration scorerConfiguration();
    // The bundle `name` (no extension) of the folder: the compiled ".mlmodelc" when it exists,
    // else the ".mlpackage" compiled first; ASRError::processingFailed("FSMN-VAD model not
    // found: " + name) when neither exists. Compile and load errors pass on.
    static ModelHandle loadModel(std::string_view name, const std::filesystem::path& in,
                                 const platform::ml::ModelConfiguration& configuration);
};

}  // namespace coravox
