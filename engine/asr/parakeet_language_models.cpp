/*
 * Downloads and loads the preprocessor, encoder, decoder, optional joint and vocabulary that a
 * ParakeetLanguageModelSpec describes. Loading asks the hub for the models by file name, picks
 * them out of the returned map, refuses an incomplete set and then reads the vocabulary from the
 * folder. Downloading makes the same hub call but drops the models, and skips it when the files
 * are already there and no fresh copy is forced. Both paths pick the encoder through the spec, so
 * the same flag leads to the same file.
 */
#include "engine/asr/parakeet_language_models.h"

#include <system_error>
#include <utility>
#include <vector>

#include "engine/foundation/app_logger.h"
#include "engine/foundation/ml_model_configuration_utils.h"
#include "engine/hub/model_loading.h"
#include "platform/files/file_access.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// Made anew for each line, under the configuration's own category.
AppLogger logger(const ParakeetLanguageModelSpec& spec) { return AppLogger(spec.logCategory); }

// Gives null for a name the hub did not return, which leaves it to the caller to decide whether
// that is an error.
std::shared_ptr<platform::ml::Model> taken(ModelHub::LoadedModels& models, const std::string& name) {
    const auto found = models.find(name);
    return found == models.end() ? nullptr : found->second;
}

}  // namespace

// Without an int8 variant the flag has no effect. With one, `encoderFile` is the int8 file, and it
// also serves the fp32 choice when the spec names no separate fp32 file.
ParakeetLanguageModelSpec::EncoderChoice ParakeetLanguageModelSpec::encoder(bool useInt8Encoder) const {
    if (!hasInt8Encoder) return {encoderFile, "default"};
    if (useInt8Encoder) return {encoderFile, "int8"};
    return {fp32EncoderFile.value_or(encoderFile), "fp32"};
}

namespace ParakeetLanguageModelLoading {

TokenVocabulary loadVocabulary(const ParakeetLanguageModelSpec& spec, const fs::path& folder) {
    const fs::path location = folder / spec.vocabularyFile;
    // The name reported is the conventional one, whatever the configuration calls the file.
    if (!platform::fileExists(location)) throw AsrModelsError::modelNotFound("vocab.json", location);
    const std::string text = platform::readFile(location);
    // A standard exception from the parser and an empty result both end in the same loadingFailed
    // error, so callers handle one kind of failure for bad contents.
    std::optional<TokenVocabulary> vocabulary;
    try {
        vocabulary = parseVocabulary(text);
    } catch (const std::exception&) {
        vocabulary.reset();
    }
    if (!vocabulary) {
        throw AsrModelsError::loadingFailed("Failed to parse vocab.json - expected array or dictionary format");
    }
    logger(spec).info("Loaded " + spec.displayName + " vocabulary with " + std::to_string(vocabulary->size()) +
                      " tokens from " + location.string());
    return std::move(*vocabulary);
}

ParakeetLanguageModelSet load(const ParakeetLanguageModelSpec& spec, const fs::path& folder, bool useInt8Encoder,
                              const std::optional<platform::ml::ModelConfiguration>& configuration,
                              const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    logger(spec).info("Loading " + spec.displayName + " models from: " + folder.string());
    // The hub call receives only the compute units of this configuration. The whole of it is
    // stored in the returned set.
    const platform::ml::ModelConfiguration config = configuration.value_or(AsrModels::defaultConfiguration());
    const ParakeetLanguageModelSpec::EncoderChoice encoder = spec.encoder(useInt8Encoder);
    std::vector<std::string> names{spec.preprocessorFile, encoder.file, spec.decoderFile};
    if (spec.jointFile) names.push_back(*spec.jointFile);

    ModelHub::LoadedModels models = ModelHub::loadModels(spec.repo, names, hubFolderOf(folder), config.computeUnits,
                                                         std::nullopt, AsrModels::downloadConfig(), progressHandler,
                                                         context);
    ParakeetLanguageModelSet set;
    set.preprocessor = taken(models, spec.preprocessorFile);
    set.encoder = taken(models, encoder.file);
    set.decoder = taken(models, spec.decoderFile);
    // These three are required in every set, and the shared message does not tell which one is
    // absent.
    if (!set.preprocessor || !set.encoder || !set.decoder) {
        throw AsrModelsError::loadingFailed("Failed to load " + spec.displayName +
                                            " models (preprocessor, encoder, or decoder missing)");
    }
    // A spec without a joint file leaves `set.joint` null, which is a valid result. A named joint
    // that did not load is an error.
    if (spec.jointFile) {
        set.joint = taken(models, *spec.jointFile);
        if (!set.joint) throw AsrModelsError::loadingFailed("Failed to load " + spec.displayName + " joint model");
    }
    logger(spec).info("Loaded preprocessor, encoder (" + encoder.label + "), decoder" +
                      (set.joint ? ", and joint" : ""));

    set.vocabulary = loadVocabulary(spec, folder);
    set.configuration = config;
    set.blankId = spec.blankId;
    logger(spec).info("Successfully loaded " + spec.displayName + " models with " +
                      std::to_string(set.vocabulary.size()) + " tokens");
    return set;
}

fs::path download(const ParakeetLanguageModelSpec& spec, const std::optional<fs::path>& folder, bool useInt8Encoder,
                  bool downloadBothEncoders, bool force, const ProgressHandler& progressHandler,
                  const ModelHub::TransferContext& context) {
    const fs::path where = folder.value_or(defaultCacheDirectory(spec));
    logger(spec).info("Preparing " + spec.displayName + " models at: " + where.string());
    // Returns without calling the hub when the files are present, so repeated calls are cheap.
    if (!force && modelsExist(spec, where)) {
        logger(spec).info(spec.displayName + " models already present at: " + where.string());
        return where;
    }
    if (force) {
        std::error_code error;
        // The status of the link itself is tested, so a dangling symbolic link also counts as
        // existing and is removed. A failed removal throws, and no download is started over the
        // old files.
        if (fs::exists(fs::symlink_status(where, error))) fs::remove_all(where);
    }

    const std::string chosen = spec.encoder(useInt8Encoder).file;
    std::vector<std::string> names{spec.preprocessorFile, spec.decoderFile, chosen};
    if (downloadBothEncoders && spec.hasInt8Encoder && spec.fp32EncoderFile) {
        // Adds whichever encoder was not chosen: if the fp32 file was chosen this is
        // `encoderFile`, otherwise it is the fp32 file.
        names.push_back(chosen == *spec.fp32EncoderFile ? spec.encoderFile : *spec.fp32EncoderFile);
    }
    if (spec.jointFile) names.push_back(*spec.jointFile);

    // The returned models are discarded, as the call is made for the files it leaves in the
    // folder.
    ModelHub::loadModels(spec.repo, names, hubFolderOf(where), platform::ml::ComputeUnits::cpuAndNeuralEngine,
                         std::nullopt, AsrModels::downloadConfig(), progressHandler, context);
    logger(spec).info("Successfully downloaded " + spec.displayName + " models");
    return where;
}

// Tests only that the files exist, not what they contain.
bool modelsExist(const ParakeetLanguageModelSpec& spec, const fs::path& folder) {
    const auto has = [&](const std::string& name) { return platform::fileExists(folder / name); };
    if (!has(spec.preprocessorFile) || !has(spec.decoderFile)) return false;
    // When the spec names two encoders, either one is enough.
    const bool encoderPresent = spec.hasInt8Encoder && spec.fp32EncoderFile
                                    ? has(*spec.fp32EncoderFile) || has(spec.encoderFile)
                                    : has(spec.encoderFile);
    if (!encoderPresent) return false;
    if (spec.jointFile && !has(*spec.jointFile)) return false;
    // The vocabulary is looked for under its configured name, the same one loadVocabulary opens.
    return has(spec.vocabularyFile);
}

fs::path defaultCacheDirectory(const ParakeetLanguageModelSpec& spec) {
    return MLModelConfigurationUtils::defaultModelsDirectory(spec.repo);
}

}  // namespace ParakeetLanguageModelLoading

}  // namespace coravox
