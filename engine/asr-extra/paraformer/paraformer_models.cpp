/*
 * Locates, downloads and loads the models and token table for one precision. The precision decides
 * just the encoder and decoder names; those names flow into requiredModelFiles, which drives the
 * presence test and both download paths, and into load, so what is fetched matches what is opened.
 * load works on a local folder, while download and downloadAndLoad first derive that folder from
 * the cache root. Failures leave as exceptions, except that modelsExist answers with a bool.
 */
#include "engine/asr-extra/paraformer/paraformer_models.h"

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
namespace paraformer_models_detail {

namespace fs = std::filesystem;
namespace Names = ModelNames::ParaformerZh;

const AppLogger& paraformerModelsLogger() {
    static const AppLogger logger("ParaformerModels");
    return logger;
}

[[noreturn]] void refuseParaformerVocabulary() {
    throw ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)");
}


}  // namespace paraformer_models_detail

using namespace paraformer_models_detail;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// The bare name without extension, since loadModel takes it that way and requiredModelFiles
// appends ".mlmodelc" itself. A precision other than int8 falls to the unsuffixed name, so a new
// enum value needs its own case here and in paraformerDecoderName.
std::string_view paraformerEncoderName(ParaformerPrecision precision) {
    return precision == ParaformerPrecision::int8 ? Names::encoderInt8 : Names::encoder;
}

std::string_view paraformerDecoderName(ParaformerPrecision precision) {
    return precision == ParaformerPrecision::int8 ? Names::decoderInt8 : Names::decoder;
}

fs::path ParaformerModels::defaultCacheDirectory(const std::optional<fs::path>& dataFolder) {
    return MLModelConfigurationUtils::modelsDirectoryIn(dataFolder);
}

fs::path ParaformerModels::repositoryFolder(const fs::path& root) {
    return root / std::string(folderName(Repo::paraformerLargeZh));
}

// The preprocessor and alphas constants already carry ".mlmodelc"; the encoder and decoder names
// get it here, so int8 gives "ParaformerEncoder_int8.mlmodelc". Packages are not listed: a folder
// holding an ".mlpackage" instead can load and still fail modelsExist.
std::set<std::string> ParaformerModels::requiredModelFiles(ParaformerPrecision precision) {
    return {std::string(Names::preprocessorFile), std::string(paraformerEncoderName(precision)) + ".mlmodelc",
            std::string(Names::cifAlphasFile), std::string(paraformerDecoderName(precision)) + ".mlmodelc",
            std::string(Names::vocabularyFile)};
}

ModelConfiguration ParaformerModels::preprocessorConfiguration() {
    ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuOnly;
    return configuration;
}

ModelConfiguration ParaformerModels::networkConfiguration() {
    ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

ParaformerModels::ModelHandle ParaformerModels::loadModel(std::string_view name, const fs::path& in,
                                                          const ModelConfiguration& configuration) {
    // A null handle means that neither form was found; errors thrown while opening a model that is
    // there pass through unchanged.
    if (ModelHandle model = MLModelConfigurationUtils::loadCompiledOrPackage(in, name, configuration)) return model;
    throw ASRError::processingFailed("Paraformer model not found: " + std::string(name));
}

ParaformerModels::Vocabulary ParaformerModels::loadVocabulary(const fs::path& from) {
    const std::string text = platform::readFile(from / std::string(Names::vocabularyFile));
    // A document that is not JSON is the parser's own error.
    const nlohmann::json document = nlohmann::json::parse(text);
    // Valid JSON of the wrong shape, such as a bare 7, gets this far and comes back empty.
    std::optional<Vocabulary> vocabulary = Tokenizer::piecesOf(document);
    if (!vocabulary) refuseParaformerVocabulary();
    // The move matters: returning *vocabulary would copy the whole table, because the optional's
    // content is not moved implicitly.
    return std::move(*vocabulary);
}

ParaformerModels ParaformerModels::load(const fs::path& from, ParaformerPrecision precision) {
    const ModelConfiguration cpuOnly = preprocessorConfiguration();
    const ModelConfiguration network = networkConfiguration();
    // Filled as a local, so a throw at any step releases the handles loaded so far and the caller
    // gets no partial set. The vocabulary comes last, so a missing model is reported before a bad
    // token table.
    ParaformerModels models;
    models.preprocessor = loadModel(Names::preprocessor, from, cpuOnly);
    models.encoder = loadModel(paraformerEncoderName(precision), from, network);
    models.cifAlphas = loadModel(Names::cifAlphas, from, network);
    models.decoder = loadModel(paraformerDecoderName(precision), from, network);
    models.vocabulary = loadVocabulary(from);
    paraformerModelsLogger().info("Loaded Paraformer (encoder/decoder: " + std::string(rawValue(precision)) +
                                  ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

bool ParaformerModels::modelsExist(const fs::path& at, ParaformerPrecision precision) noexcept {
    return ModelHub::allPresent(requiredModelFiles(precision), at);
}

fs::path ParaformerModels::download(ParaformerPrecision precision, bool force, const ProgressHandler& progressHandler,
                                    const ModelHub::TransferContext& context) {
    const fs::path root = defaultCacheDirectory();
    const fs::path folder = repositoryFolder(root);
    if (force) {
        // The error_code overload keeps a failed removal from throwing. The whole folder goes,
        // including the other precision's bundles.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder, precision)) {
        paraformerModelsLogger().info("Paraformer models already present at: " + folder.string());
        return folder;
    }
    paraformerModelsLogger().info("Downloading Paraformer models from HuggingFace...");
    // The vocabulary is not in the repository's own set: name the precision's files, so that a
    // finished download passes modelsExist.
    const std::set<std::string> names = requiredModelFiles(precision);
    // The hub gets the root, not the folder, and places the files under the repository's folder
    // itself. A failed transfer throws past the success line and the return.
    ModelHub::download(Repo::paraformerLargeZh, root, std::nullopt, {names.begin(), names.end()},
                       DownloadConfig::defaults(), progressHandler, context);
    paraformerModelsLogger().info("Successfully downloaded Paraformer models");
    return folder;
}

ParaformerModels ParaformerModels::downloadAndLoad(ParaformerPrecision precision, const ProgressHandler& progressHandler,
                                                   const ModelHub::TransferContext& context) {
    const fs::path root = defaultCacheDirectory();
    const fs::path folder = repositoryFolder(root);
    // The loader may run twice, which works because load keeps nothing between calls. Capturing by
    // reference is enough, as the result is returned by value before these locals end.
    return ModelHub::loadWithRecovery<ParaformerModels>(
        Repo::paraformerLargeZh, root, requiredModelFiles(precision), std::nullopt, DownloadConfig::defaults(),
        progressHandler, [&] { return load(folder, precision); }, context);
}

}  // namespace coravox
