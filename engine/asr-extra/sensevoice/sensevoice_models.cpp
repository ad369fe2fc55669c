/*
 * Maps an encoder precision to its bundle name, compute units and file list, and uses these to
 * fetch and load the model set. Control ends in load, which opens the preprocessor, then the
 * encoder, then the token table; the first step that throws ends it. The cache paths come from
 * defaultCacheDirectory followed by repositoryFolder, both for download, which only fills the
 * folder, and for downloadAndLoad, which hands load to the hub as a callback. The file list, the
 * bundle name and the names load opens must agree, or a folder could count as complete and still
 * fail to load.
 */
#include "engine/asr-extra/sensevoice/sensevoice_models.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/text/tokenizer.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_loader.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

namespace Names = ModelNames::SenseVoice;

const AppLogger& senseVoiceModelsLogger() {
    // Built on the first call; the language makes this initialisation happen once even when
    // threads race.
    static const AppLogger logger("SenseVoiceModels");
    return logger;
}

// Being noreturn, it lets loadVocabulary use the parsed document and the optional after each check
// without an else branch.
[[noreturn]] void refuseSenseVoiceVocabulary() {
    throw ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)");
}


}  // namespace

std::string_view encoderBundleName(SenseVoiceEncoderPrecision precision) {
    switch (precision) {
        case SenseVoiceEncoderPrecision::fp16: return Names::encoder;
        case SenseVoiceEncoderPrecision::int8: return Names::encoderInt8;
        case SenseVoiceEncoderPrecision::fp32: return Names::encoderFp32;
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer; it then
    // gets the fp16 bundle.
    return Names::encoder;
}

ComputeUnits encoderComputeUnits(SenseVoiceEncoderPrecision precision) {
    return precision == SenseVoiceEncoderPrecision::fp32 ? ComputeUnits::all : ComputeUnits::cpuAndNeuralEngine;
}

fs::path SenseVoiceModels::defaultCacheDirectory(const std::optional<fs::path>& dataFolder) {
    return MLModelConfigurationUtils::modelsDirectoryIn(dataFolder);
}

fs::path SenseVoiceModels::repositoryFolder(const fs::path& root) {
    return root / std::string(folderName(Repo::senseVoiceSmall));
}

std::set<std::string> SenseVoiceModels::requiredFiles(SenseVoiceEncoderPrecision precision) {
    // Lists compiled bundles only, although loadModel also accepts a package. The encoder name
    // carries no extension because loadModel wants it bare, so it is added here: int8 gives
    // "SenseVoiceSmall_int8.mlmodelc".
    return {std::string(Names::preprocessorFile), std::string(encoderBundleName(precision)) + ".mlmodelc",
            std::string(Names::vocabularyFile)};
}

ModelConfiguration SenseVoiceModels::preprocessorConfiguration() {
    ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuOnly;
    return configuration;
}

ModelConfiguration SenseVoiceModels::encoderConfiguration(SenseVoiceEncoderPrecision precision) {
    ModelConfiguration configuration;
    configuration.computeUnits = encoderComputeUnits(precision);
    return configuration;
}

SenseVoiceModels::ModelHandle SenseVoiceModels::loadModel(std::string_view name, const fs::path& in,
                                                          const ModelConfiguration& configuration) {
    // A null handle means neither form of the bundle was found; failures to compile or open leave
    // as exceptions and skip the message below.
    if (ModelHandle model = MLModelConfigurationUtils::loadCompiledOrPackage(in, name, configuration)) return model;
    throw ASRError::processingFailed("SenseVoice model not found: " + std::string(name));
}

SenseVoiceModels::Vocabulary SenseVoiceModels::loadVocabulary(const fs::path& from) {
    const std::string text = platform::readFile(from / std::string(Names::vocabularyFile));
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value and gets the same error as a wrong document type.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) refuseSenseVoiceVocabulary();
    std::optional<Vocabulary> vocabulary = Tokenizer::piecesOf(document);
    if (!vocabulary) refuseSenseVoiceVocabulary();
    // The move takes the table out of the optional; returning the dereferenced value alone would
    // copy it.
    return std::move(*vocabulary);
}

SenseVoiceModels SenseVoiceModels::load(const fs::path& from, SenseVoiceEncoderPrecision precision) {
    SenseVoiceModels models;
    models.preprocessor = loadModel(Names::preprocessor, from, preprocessorConfiguration());
    models.encoder = loadModel(encoderBundleName(precision), from, encoderConfiguration(precision));
    models.vocabulary = loadVocabulary(from);
    // Logged after all three parts are in, so this line marks a complete set.
    senseVoiceModelsLogger().info("Loaded SenseVoice (encoder: " + std::string(rawValue(precision)) +
                                  ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

bool SenseVoiceModels::modelsExist(const fs::path& at, SenseVoiceEncoderPrecision precision) noexcept {
    return ModelHub::allPresent(requiredFiles(precision), at);
}

fs::path SenseVoiceModels::download(SenseVoiceEncoderPrecision precision, bool force,
                                    const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    // Comes before the removal and the transfer on purpose: without a data folder it throws while
    // nothing has been touched.
    const fs::path root = defaultCacheDirectory();
    const fs::path folder = repositoryFolder(root);
    if (force) {
        std::error_code ignored;
        // The precisions share this folder, so a forced download of one also drops the encoders of
        // the others. A folder that does not exist is no error here.
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder, precision)) {
        senseVoiceModelsLogger().info("SenseVoice models already present at: " + folder.string());
        return folder;
    }
    senseVoiceModelsLogger().info("Downloading SenseVoice models from HuggingFace...");
    // The hub gets the root and adds the repository's folder itself; the path returned below is
    // right only while that matches repositoryFolder.
    ModelHub::download(Repo::senseVoiceSmall, root, std::string(rawValue(precision)), {}, DownloadConfig::defaults(),
                       progressHandler, context);
    senseVoiceModelsLogger().info("Successfully downloaded SenseVoice models");
    return folder;
}

SenseVoiceModels SenseVoiceModels::downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                                   const ProgressHandler& progressHandler,
                                                   const ModelHub::TransferContext& context) {
    const fs::path root = defaultCacheDirectory();
    const fs::path folder = repositoryFolder(root);
    // The callback can run a second time after the hub has refilled the folder, so it builds a new
    // set on each run and keeps nothing from a failed one.
    return ModelHub::loadWithRecovery<SenseVoiceModels>(
        Repo::senseVoiceSmall, root, requiredFiles(precision), std::string(rawValue(precision)),
        DownloadConfig::defaults(), progressHandler, [&] { return load(folder, precision); }, context);
}

}  // namespace coravox
