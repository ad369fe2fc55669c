/*
 * Produces a ready pair of diarizer models, either through the model hub or from two bundles
 * already on disk. The hub route gathers the required names, a target folder and transfer limits,
 * then picks both models out of the returned map by name. The local route hands each path straight
 * to the platform loader. Both routes fall back to the same default configuration, time their
 * work, and throw before returning if a model is absent, so a returned pair is complete. No state
 * is kept between calls apart from the set of required names.
 */
#include "engine/diarization/online/diarizer_models.h"

#include <chrono>
#include <string>
#include <vector>

#include "engine/foundation/core/diarizer_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDiarizerModelsCategory = "DiarizerModels";

// A name the hub did not hand a model back for counts as not downloaded.
std::shared_ptr<platform::ml::Model> takeLoadedDiarizerModel(const ModelHub::LoadedModels& models,
                                                             std::string_view name) {
    const auto found = models.find(std::string(name));
    if (found == models.end() || !found->second) throw DiarizerError::modelDownloadFailed();
    return found->second;
}

}  // namespace

// The set is built on the first call and lives until the program ends, so the returned reference
// stays valid. C++ guarantees that concurrent first calls initialise it once.
const std::set<std::string>& DiarizerModels::requiredModelNames() {
    static const std::set<std::string> names = ModelNames::Diarizer::requiredModels();
    return names;
}

DiarizerModels DiarizerModels::download(const std::optional<fs::path>& directory,
                                        const std::optional<platform::ml::ModelConfiguration>& configuration,
                                        const ProgressHandler& progressHandler,
                                        const ModelHub::TransferContext& context) {
    const AppLogger logger(kDiarizerModelsCategory);
    logger.info("Checking for diarizer models...");
    // The steady clock cannot jump when the system time is changed. Starting it here makes the
    // duration cover the hub's transfer as well as loading.
    const auto start = std::chrono::steady_clock::now();

    const fs::path repositoryFolder = directory ? *directory : defaultModelsDirectory();
    const platform::ml::ModelConfiguration used = configuration ? *configuration : defaultConfiguration();
    const std::set<std::string>& required = requiredModelNames();
    const std::vector<std::string> names(required.begin(), required.end());

    // The hub appends the repository folder itself.
    DownloadConfig downloadConfig;
    // These limits are set here, not passed in, so load() and downloadIfNeeded(), which both end
    // up in this function, share them.
    downloadConfig.timeout = 1800.0;
    downloadConfig.minStallBytes = 1048576;
    downloadConfig.stallWindow = 120.0;
    downloadConfig.maxConcurrentFiles = 4;
    // The parent is passed because of that appending: for a directory of /data/models/abc the hub
    // receives /data/models, and the last component, abc, is dropped.
    const ModelHub::LoadedModels models =
        ModelHub::loadModels(Repo::diarizer, names, repositoryFolder.parent_path(), used.computeUnits, std::nullopt,
                             downloadConfig, progressHandler, context);

    DiarizerModels pair;
    // If either lookup throws, the local pair is destroyed and its shared pointers release
    // whatever was already taken.
    pair.segmentationModel = takeLoadedDiarizerModel(models, ModelNames::Diarizer::segmentationFile);
    pair.embeddingModel = takeLoadedDiarizerModel(models, ModelNames::Diarizer::embeddingFile);
    pair.compilationDuration = elapsedSeconds(start);
    return pair;
}

// A call with a single path resolves to this overload, since the local one needs two.
DiarizerModels DiarizerModels::load(const std::optional<fs::path>& directory,
                                    const std::optional<platform::ml::ModelConfiguration>& configuration,
                                    const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    return download(directory ? *directory : defaultModelsDirectory(), configuration, progressHandler, context);
}

// Makes no check of its own for existing files; that is left to the hub call inside download().
DiarizerModels DiarizerModels::downloadIfNeeded(const std::optional<fs::path>& directory,
                                                const std::optional<platform::ml::ModelConfiguration>& configuration,
                                                const ProgressHandler& progressHandler,
                                                const ModelHub::TransferContext& context) {
    return download(directory, configuration, progressHandler, context);
}

fs::path DiarizerModels::defaultModelsDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer);
}

DiarizerModels DiarizerModels::load(const fs::path& localSegmentationModel, const fs::path& localEmbeddingModel,
                                    const std::optional<platform::ml::ModelConfiguration>& configuration) {
    const AppLogger logger(kDiarizerModelsCategory);
    logger.info("Loading predownloaded models");
    const platform::ml::ModelConfiguration used = configuration ? *configuration : defaultConfiguration();
    const auto start = std::chrono::steady_clock::now();
    DiarizerModels pair;
    // Both loads run before the null check, so an empty first result does not stop the second
    // attempt. An exception from either leaves at once.
    pair.segmentationModel = platform::ml::loadModel(localSegmentationModel, used);
    pair.embeddingModel = platform::ml::loadModel(localEmbeddingModel, used);
    // A backend that answers with nothing has not loaded the bundle either; no half pair leaves.
    if (!pair.segmentationModel || !pair.embeddingModel) throw DiarizerError::modelCompilationFailed();
    pair.compilationDuration = elapsedSeconds(start);
    return pair;
}

platform::ml::ModelConfiguration DiarizerModels::defaultConfiguration(const Environment& environment) {
    platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    // Only the variable's presence counts, not its value: CI=false still selects
    // cpuAndNeuralEngine. The lookup goes through the parameter, so a caller can supply a
    // different environment.
    configuration.computeUnits = environment("CI").has_value() ? platform::ml::ComputeUnits::cpuAndNeuralEngine
                                                               : platform::ml::ComputeUnits::all;
    return configuration;
}

}  // namespace coravox
