/*
 * Finds, fetches and loads the files of one precision of the model set. The precision picks the
 * encoder and decoder names and the list of required files, while the folder is the same for every
 * precision. A plain download returns early when that list is complete. The combined path instead
 * hands the hub a callback that loads the folder, so the hub decides when to fetch and when to
 * load again. Both ways of loading end in the same function, which fills the handles one by one
 * and throws at the first piece it cannot get.
 */
#include "engine/asr-extra/canary/canary_models.h"

#include <optional>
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
#include "platform/ml/model_loader.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

const AppLogger& canaryModelsLogger() {
    static const AppLogger logger("CanaryModels");
    return logger;
}

ModelConfiguration canaryUnits(ComputeUnits units) {
    ModelConfiguration configuration;
    configuration.computeUnits = units;
    return configuration;
}

std::string canaryVariant(CanaryPrecision precision) { return std::string(rawValue(precision)); }

}  // namespace

fs::path CanaryModels::defaultCacheDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

fs::path CanaryModels::modelDirectory() {
    return defaultCacheDirectory() / std::string(folderName(Repo::canary1bV2));
}

std::string_view CanaryModels::encoderName(CanaryPrecision precision) {
    switch (precision) {
        case CanaryPrecision::int4: return ModelNames::Canary::encoderInt4;
        case CanaryPrecision::fp16: return ModelNames::Canary::encoder;
        case CanaryPrecision::int8: return ModelNames::Canary::encoderInt8;
    }
    // Reached only for a value outside the three enumerators, which then gets the int4 name. With
    // no default label, a compiler that checks enum switches can point at an enumerator that was
    // added but not handled.
    return ModelNames::Canary::encoderInt4;
}

std::string_view CanaryModels::decoderName(CanaryPrecision precision) {
    switch (precision) {
        case CanaryPrecision::int4: return ModelNames::Canary::decoderInt4;
        case CanaryPrecision::fp16: return ModelNames::Canary::decoder;
        case CanaryPrecision::int8: return ModelNames::Canary::decoderInt8;
    }
    return ModelNames::Canary::decoderInt4;
}

bool CanaryModels::modelsExist(const fs::path& directory, CanaryPrecision precision) {
    return ModelHub::allPresent(ModelNames::Canary::requiredModels(precision), directory);
}

fs::path CanaryModels::download(CanaryPrecision precision, bool force, const ProgressHandler& progressHandler,
                                const ModelHub::TransferContext& context) {
    // The hub is given the root and places the repository's folder under it, so `directory` must
    // be built from the same folder name for the returned path to match.
    const fs::path root = defaultCacheDirectory();
    const fs::path directory = root / std::string(folderName(Repo::canary1bV2));
    if (force) {
        std::error_code ignored;
        // All precisions share this folder, so forcing int4 also deletes an int8 set stored there.
        // The error_code overload reports a failed removal without throwing, and the download
        // below still runs.
        fs::remove_all(directory, ignored);
    } else if (modelsExist(directory, precision)) {
        canaryModelsLogger().info("Canary models already present at: " + directory.string());
        return directory;
    }
    canaryModelsLogger().info("Downloading Canary models (" + canaryVariant(precision) + ") from HuggingFace...");
    ModelHub::download(Repo::canary1bV2, root, canaryVariant(precision), {}, DownloadConfig::defaults(),
                       progressHandler, context);
    canaryModelsLogger().info("Successfully downloaded Canary models");
    return directory;
}

CanaryModels CanaryModels::downloadAndLoad(CanaryPrecision precision, const ProgressHandler& progressHandler,
                                           const ModelHub::TransferContext& context) {
    const fs::path root = defaultCacheDirectory();
    const fs::path directory = root / std::string(folderName(Repo::canary1bV2));
    // The callback has no way to return the set, so it leaves it here. emplace runs after load has
    // returned, so a first attempt that throws leaves the optional empty for the second one.
    std::optional<CanaryModels> loaded;
    ModelHub::loadWithRecoveryErased(Repo::canary1bV2, root, ModelNames::Canary::requiredModels(precision),
                                     canaryVariant(precision), DownloadConfig::defaults(), progressHandler,
                                     [&] { loaded.emplace(load(directory, precision)); }, context);
    // The dereference relies on the hub returning normally only once the callback has succeeded; a
    // failure has to leave as an exception.
    return std::move(*loaded);
}

CanaryModels CanaryModels::load(const fs::path& directory, CanaryPrecision precision) {
    const ModelConfiguration preprocessorConfiguration = canaryUnits(ComputeUnits::cpuOnly);
    // Encoder and decoder follow the precision: int8 runs on the CPU only, int4 and fp16 on the
    // CPU and the neural engine. The other two models keep fixed units.
    const ModelConfiguration networkConfiguration = canaryUnits(computeUnits(precision));
    const ModelConfiguration projectionConfiguration = canaryUnits(ComputeUnits::cpuAndNeuralEngine);

    CanaryModels models;
    models.preprocessor = loadModel(ModelNames::Canary::preprocessor, directory, preprocessorConfiguration);
    models.encoder = loadModel(encoderName(precision), directory, networkConfiguration);
    models.decoder = loadModel(decoderName(precision), directory, networkConfiguration);
    models.projection = loadModel(ModelNames::Canary::projection, directory, projectionConfiguration);
    // Read last, so a missing network is reported before a missing token table.
    models.tokenizer = std::make_shared<const Tokenizer>(directory / std::string(ModelNames::Canary::vocabularyFile));
    canaryModelsLogger().info("Loaded Canary (encoder/decoder: " + canaryVariant(precision) + ")");
    return models;
}

CanaryModels::ModelHandle CanaryModels::loadModel(std::string_view baseName, const fs::path& directory,
                                                  const ModelConfiguration& configuration) {
    // A null handle means the folder holds neither form of the model; it becomes an exception
    // here, so callers never have to test the handle.
    if (ModelHandle model = MLModelConfigurationUtils::loadCompiledOrPackage(directory, baseName, configuration)) return model;
    throw ASRError::processingFailed("Canary model not found: " + std::string(baseName));
}

}  // namespace coravox
