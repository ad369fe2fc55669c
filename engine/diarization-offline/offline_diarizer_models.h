#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The offline diarizer's models and PLDA parameters, as one bundle. Copies share the models.
struct OfflineDiarizerModels {
    std::shared_ptr<platform::ml::Model> segmentationModel;
    std::shared_ptr<platform::ml::Model> fbankModel;
    std::shared_ptr<platform::ml::Model> embeddingModel;
    std::shared_ptr<platform::ml::Model> pldaRhoModel;
    // One value per PLDA dimension, from "plda-parameters.json".
    std::vector<double> pldaPsi;
    // Seconds from the first hub call to the bundle's return, downloads included.
    double compilationDuration = 0.0;

    // The engine's models root ("Coravox/Models" in the per-user data folder); creates nothing.
    // MLModelConfigurationUtils::ModelsDirectoryError without a per-user data folder: models
    // never go to a folder other users can write.
    static std::filesystem::path defaultModelsDirectory();

    // Fetches what is missing of the diarizer's offline files below `directory` (the models
    // root; none: defaultModelsDirectory()), loads segmentation, embedding and PLDA projection
    // with the configuration's compute units (none: all units) and FBANK on the CPU only, and
    // reads psi. The hub's errors pass on unchanged; a model the hub did not hand back is
    // OfflineDiarizationError::modelNotLoaded, a missing or malformed parameter file or a psi
    // that requireUsablePldaPsi refuses OfflineDiarizationError::processingFailed.
    static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                      const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                                      const ProgressHandler& progressHandler = {},
                                      const ModelHub::TransferContext& context = {});

    // The first existing "plda-parameters.json" of the models root, of its "speaker-diarization",
    // "speaker-diarization-coreml" and "speaker-diarization-offline" folders, in that order.
    static std::optional<std::filesystem::path> pldaParametersPath(const std::filesystem::path& directory);
    // psi of the parameter file in `directory` (see pldaParametersPath); read and parse errors of
    // the file pass on unchanged.
    static std::vector<double> loadPldaPsi(const std::filesystem::path& directory);
    // psi from the file's text: "tensors" → "psi" → "data_base64", standard Base64 (characters
    // outside the alphabet skipped) of little-endian float32 values; 1 to 3 trailing bytes are
    // dropped. A parse error of the text passes on.
    static std::vector<double> decodePldaPsi(const std::string& json);
    // OfflineDiarizationError::processingFailed, naming the fault, unless psi holds exactly
    // kPldaPsiDimension values, each finite and above 0.
    static void requireUsablePldaPsi(const std::vector<double>& psi);

    static constexpr std::size_t kPldaPsiDimension = 128;
};

// ".cpuOnly", ".cpuAndGPU", ".all", ".cpuAndNeuralEngine"; ".unknown" for any other value.
std::string computeUnitsName(platform::ml::ComputeUnits units);

}  // namespace coravox
