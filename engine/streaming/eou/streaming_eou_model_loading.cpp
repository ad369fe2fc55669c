// Model loading and the debug feature file of the end-of-utterance engine.

#include <nlohmann/json.hpp>

#include "engine/foundation/text/json_number.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "engine/streaming/eou/streaming_eou_asr_manager.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {
// Both the path that is probed and the warning use this name, so the log names the file that was
// looked for.
constexpr const char* kFusedModelFile = "decoder_joint_decision_fused.mlmodelc";
}  // namespace

fs::path StreamingEouAsrManager::defaultCacheDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory() / "parakeet-eou-streaming";
}

void StreamingEouAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, ProgressHandler{}); }

// The overload that goes through the hub ends here too, through its callback, so it must not hold
// mutex_ when it starts the download.
void StreamingEouAsrManager::loadModels(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    loadModelsLocked(folder);
}

void StreamingEouAsrManager::loadModels(const std::optional<fs::path>& directory,
                                        const std::optional<platform::ml::ModelConfiguration>& configuration,
                                        const ProgressHandler& progressHandler,
                                        const ModelHub::TransferContext& context) {
    // Stored before the load because loadModelsLocked reads configuration_ for every model. The
    // block ends the lock ahead of the download, and without a value the earlier configuration
    // stays.
    if (configuration) {
        std::lock_guard lock(mutex_);
        configuration_ = *configuration;
    }
    const fs::path base = directory.value_or(defaultCacheDirectory());
    const Repo repository = repo(chunkSize_);
    // With the default base the repository's own "parakeet-eou-streaming" follows it a second time.
    const fs::path folder = base / fs::path(std::string(folderName(repository)));
    // The download runs without the lock; only the load step takes it.
    ModelHub::loadWithRecoveryErased(
        repository, base, ModelNames::ParakeetEOU::requiredModels(), std::nullopt, DownloadConfig::defaults(),
        progressHandler, [&] { loadModels(folder); }, context);
}

// The caller holds mutex_. A load that throws leaves before rnntDecoder_ is replaced and before
// the success line is logged.
void StreamingEouAsrManager::loadModelsLocked(const fs::path& folder) {
    logger_.info("Loading CoreML models from " + folder.string() + "...");
    streamingEncoder_ = platform::ml::loadModel(folder / std::string(ModelNames::ParakeetEOU::encoderFile), configuration_);
    decoder_ = platform::ml::loadModel(folder / std::string(ModelNames::ParakeetEOU::decoderFile), configuration_);
    joint_ = platform::ml::loadModel(folder / std::string(ModelNames::ParakeetEOU::jointFile), configuration_);
    tokenizer_ = std::make_shared<const Tokenizer>(folder / std::string(ModelNames::ParakeetEOU::vocab));

    // Only the exact text 1 switches the fused model on; an unset variable, "true" and "01" all
    // leave it off.
    const bool fusedSwitch = environment_(kFusedSwitch) == std::optional<std::string>("1");
    std::shared_ptr<platform::ml::Model> fused;
    if (fusedSwitch) {
        const fs::path fusedLocation = folder / kFusedModelFile;
        // An absent file only costs a warning, while one that is present but fails to load throws
        // out of the whole call.
        if (platform::fileExists(fusedLocation)) {
            fused = platform::ml::loadModel(fusedLocation, configuration_);
            logger_.info("VANTREL_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)");
        } else {
            logger_.warning(std::string("VANTREL_EOU_FUSED=1 set but ") + kFusedModelFile + " not found in " +
                            folder.string() + "; using reference decoder+joint path");
        }
    }
    // The separate decoder and joint are handed over in either case; fused is null unless it was
    // switched on and found.
    rnntDecoder_ = std::make_unique<RnntDecoder>(decoder_, joint_, std::move(fused));

    // Encoder caches and samples left from the previous models must not feed the new ones. Tokens
    // already decoded are not touched here.
    resetEncoderCachesLocked();
    audioBuffer_.clear();
    logger_.info("Models loaded successfully.");
}

void StreamingEouAsrManager::saveDebugFeatures(const fs::path& url) const {
    std::lock_guard lock(mutex_);
    nlohmann::json features = nlohmann::json::array();
    for (const float value : debugFeatureBuffer_) features.push_back(floatToJson(value));
    // The count comes from the buffer and not from the moved array. Pairs that each start with a
    // string make nlohmann build an object.
    const nlohmann::json object{{"mel_features", std::move(features)}, {"count", debugFeatureBuffer_.size()}};
    // A failed write throws, so the line below is logged only once the file is in place.
    platform::writeFileAtomically(url, object.dump(2));
    logger_.info("Dumped " + std::to_string(debugFeatureBuffer_.size()) + " features to " + url.string());
}

}  // namespace coravox
