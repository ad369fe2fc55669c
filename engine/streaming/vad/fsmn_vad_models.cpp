/*
 * Turns a cache location into a pair of loaded networks. Paths come in two steps, the models root
 * and then the model folder below it: hub transfers take the root, while loading and presence
 * checks take the folder. download ends with files on disk, load starts from files already there,
 * and downloadAndLoad hands load to the hub as the step to run and, if it throws, to repeat.
 */
#include "engine/streaming/vad/fsmn_vad_models.h"

#include <string>
#include <system_error>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

namespace FsmnNames = ModelNames::FsmnVad;

const AppLogger& fsmnVadModelsLogger() {
    static const AppLogger logger("FsmnVadModels");
    return logger;
}

// Starts from the default configuration, so the two networks differ in their compute units and in
// nothing else.
ModelConfiguration fsmnConfigurationOn(ComputeUnits units) {
    ModelConfiguration configuration;
    configuration.computeUnits = units;
    return configuration;
}

}  // namespace

fs::path FsmnVadModels::defaultCacheDirectory(const std::optional<fs::path>& dataFolder) {
    return MLModelConfigurationUtils::modelsDirectoryIn(dataFolder);
}

fs::path FsmnVadModels::modelFolder(const fs::path& root) { return root / std::string(folderName(Repo::fsmnVad)); }

ModelConfiguration FsmnVadModels::preprocessorConfiguration() { return fsmnConfigurationOn(ComputeUnits::cpuOnly); }

ModelConfiguration FsmnVadModels::scorerConfiguration() {
    return fsmnConfigurationOn(ComputeUnits::cpuAndNeuralEngine);
}

FsmnVadModels::ModelHandle FsmnVadModels::loadModel(std::string_view name, const fs::path& in,
                                                    const ModelConfiguration& configuration) {
    // A null handle means that neither form of the bundle was found. A bundle that exists but
    // fails to compile or open throws from inside this call, so its own error reaches the caller
    // instead of "not found".
    if (ModelHandle model = MLModelConfigurationUtils::loadCompiledOrPackage(in, name, configuration)) return model;
    throw ASRError::processingFailed("FSMN-VAD model not found: " + std::string(name));
}

FsmnVadModels FsmnVadModels::load(const fs::path& from) {
    FsmnVadModels models;
    // The preprocessor goes first, so it is the one named when both are missing. A throw from
    // either load discards the partly filled pair, so a returned pair has no null handle.
    models.preprocessor = loadModel(FsmnNames::preprocessor, from, preprocessorConfiguration());
    models.scorer = loadModel(FsmnNames::scorer, from, scorerConfiguration());
    fsmnVadModelsLogger().info("Loaded FSMN-VAD models");
    return models;
}

bool FsmnVadModels::modelsExist(const fs::path& at) noexcept {
    // A bundle cut short by an interrupted download is not there yet.
    return ModelHub::allPresent({std::string(FsmnNames::preprocessorFile), std::string(FsmnNames::scorerFile)}, at);
}

fs::path FsmnVadModels::download(bool force, const ProgressHandler& progressHandler,
                                 const ModelHub::TransferContext& context) {
    // Resolved before anything is removed or fetched: without a user data folder this throws while
    // disk and network are still untouched.
    const fs::path root = defaultCacheDirectory();
    const fs::path folder = modelFolder(root);
    if (force) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder)) {
        fsmnVadModelsLogger().info("FSMN-VAD models already present at: " + folder.string());
        return folder;
    }
    fsmnVadModelsLogger().info("Downloading FSMN-VAD models from HuggingFace...");
    // The hub gets the root and puts the files in the repository's folder below it, which must be
    // the same folder that modelFolder names.
    ModelHub::download(Repo::fsmnVad, root, std::nullopt, {}, DownloadConfig::defaults(), progressHandler, context);
    return folder;
}

FsmnVadModels FsmnVadModels::downloadAndLoad(const ProgressHandler& progressHandler,
                                             const ModelHub::TransferContext& context) {
    const fs::path root = defaultCacheDirectory();
    const fs::path folder = modelFolder(root);
    return ModelHub::loadWithRecovery<FsmnVadModels>(Repo::fsmnVad, root, FsmnNames::requiredModels(), std::nullopt,
                                                     DownloadConfig::defaults(), progressHandler,
                                                     [&] { return load(folder); }, context);
}

}  // namespace coravox
