/*
 * Loads, downloads and looks for a speech model set whose files, repository and blank id come from
 * a ParakeetLanguageModelDescription. load asks the hub for the named models, sorts the returned
 * map into a set and then adds the vocabulary from the folder. download settles the folder,
 * returns early when modelsExist finds it complete, and otherwise has the hub fetch the files. The
 * functions keep no state between calls, and the description decides whether there is a joint and
 * which encoder file is used.
 */
#include "engine/asr/manager/parakeet_language_models.h"

#include <system_error>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/models/model_loading.h"
#include "platform/files/file_access.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// Made anew for each line, under the configuration's own category.
AppLogger logger(const ParakeetLanguageModelDescription& description) { return AppLogger(description.logCategory); }

// Looks the name up with find, as indexing would insert a null entry for a missing model. The map
// keeps its own reference, and the caller decides whether null is an error.
std::shared_ptr<platform::ml::Model> taken(ModelHub::LoadedModels& models, const std::string& name) {
    const auto found = models.find(name);
    return found == models.end() ? nullptr : found->second;
}

}  // namespace

// Without an int8 variant the flag has no effect. Otherwise int8 takes encoderFile, and fp32 takes
// its own file if the description names one, or else encoderFile again. The label ends up in the
// log line of load.
ParakeetLanguageModelDescription::EncoderChoice ParakeetLanguageModelDescription::encoder(bool useInt8Encoder) const {
    if (!hasInt8Encoder) return {encoderFile, "default"};
    if (useInt8Encoder) return {encoderFile, "int8"};
    return {fp32EncoderFile.value_or(encoderFile), "fp32"};
}

namespace ParakeetLanguageModelLoading {

TokenVocabulary loadVocabulary(const ParakeetLanguageModelDescription& description, const fs::path& folder) {
    const fs::path location = folder / description.vocabularyFile;
    // The name reported is the conventional one, whatever the configuration calls the file.
    if (!platform::fileExists(location)) throw AsrModelsError::modelNotFound("vocab.json", location);
    // Reading stays outside the try block, so a read error reaches the caller as it is and is not
    // reported as a parse failure.
    const std::string text = platform::readFile(location);
    std::optional<TokenVocabulary> vocabulary;
    // A parser that throws and one that returns nothing are brought to the same state, so both end
    // in the single error below.
    try {
        vocabulary = parseVocabulary(text);
    } catch (const std::exception&) {
        vocabulary.reset();
    }
    if (!vocabulary) {
        throw AsrModelsError::loadingFailed("Failed to parse vocab.json - expected array or dictionary format");
    }
    logger(description).info("Loaded " + description.displayName + " vocabulary with " + std::to_string(vocabulary->size()) +
                      " tokens from " + location.string());
    // The explicit move is needed because the returned expression is the content of an optional,
    // not a local variable, and would otherwise be copied.
    return std::move(*vocabulary);
}

ParakeetLanguageModelSet load(const ParakeetLanguageModelDescription& description, const fs::path& folder, bool useInt8Encoder,
                              const std::optional<platform::ml::ModelConfiguration>& configuration,
                              const ProgressHandler& progressHandler, const ModelHub::TransferContext& context) {
    logger(description).info("Loading " + description.displayName + " models from: " + folder.string());
    const platform::ml::ModelConfiguration config = configuration.value_or(AsrModels::defaultConfiguration());
    const ParakeetLanguageModelDescription::EncoderChoice encoder = description.encoder(useInt8Encoder);
    std::vector<std::string> names{description.preprocessorFile, encoder.file, description.decoderFile};
    // The joint is requested only when the description names one, and the same condition guards
    // the check for it further down.
    if (description.jointFile) names.push_back(*description.jointFile);

    ModelHub::LoadedModels models = ModelHub::loadModels(description.repo, names, hubFolderOf(folder), config.computeUnits,
                                                         std::nullopt, AsrModels::downloadConfig(), progressHandler,
                                                         context);
    ParakeetLanguageModelSet set;
    set.preprocessor = taken(models, description.preprocessorFile);
    set.encoder = taken(models, encoder.file);
    set.decoder = taken(models, description.decoderFile);
    // The hub's map is not taken to be complete. These three are required, so a null among them
    // ends the load before a partly filled set can reach the caller.
    if (!set.preprocessor || !set.encoder || !set.decoder) {
        throw AsrModelsError::loadingFailed("Failed to load " + description.displayName +
                                            " models (preprocessor, encoder, or decoder missing)");
    }
    if (description.jointFile) {
        set.joint = taken(models, *description.jointFile);
        if (!set.joint) throw AsrModelsError::loadingFailed("Failed to load " + description.displayName + " joint model");
    }
    logger(description).info("Loaded preprocessor, encoder (" + encoder.label + "), decoder" +
                      (set.joint ? ", and joint" : ""));

    // The vocabulary is read straight from the folder, not from the hub's result. If it is missing
    // or cannot be parsed, the exception ends the load and the set gives up its models.
    set.vocabulary = loadVocabulary(description, folder);
    set.configuration = config;
    set.blankId = description.blankId;
    logger(description).info("Successfully loaded " + description.displayName + " models with " +
                      std::to_string(set.vocabulary.size()) + " tokens");
    return set;
}

fs::path download(const ParakeetLanguageModelDescription& description, const std::optional<fs::path>& folder, bool useInt8Encoder,
                  bool downloadBothEncoders, bool force, const ProgressHandler& progressHandler,
                  const ModelHub::TransferContext& context) {
    const fs::path where = folder.value_or(defaultCacheDirectory(description));
    logger(description).info("Preparing " + description.displayName + " models at: " + where.string());
    // force skips the presence check altogether, so even a complete folder is fetched again.
    if (!force && modelsExist(description, where)) {
        logger(description).info(description.displayName + " models already present at: " + where.string());
        return where;
    }
    if (force) {
        std::error_code error;
        // symlink_status does not follow links, so a dangling link also counts as existing and is
        // removed, and remove_all deletes a link without touching its target. If the status cannot
        // be read nothing is removed, while a failed removal throws.
        if (fs::exists(fs::symlink_status(where, error))) fs::remove_all(where);
    }

    const std::string chosen = description.encoder(useInt8Encoder).file;
    std::vector<std::string> names{description.preprocessorFile, description.decoderFile, chosen};
    if (downloadBothEncoders && description.hasInt8Encoder && description.fp32EncoderFile) {
        // Adds whichever encoder was not chosen: if the fp32 file was chosen this is encoderFile,
        // otherwise the fp32 file. A description with one encoder never gets here, so no name is
        // listed twice on its account.
        names.push_back(chosen == *description.fp32EncoderFile ? description.encoderFile : *description.fp32EncoderFile);
    }
    if (description.jointFile) names.push_back(*description.jointFile);

    // The returned models are dropped at once, because the call is made for the files it leaves in
    // the folder.
    ModelHub::loadModels(description.repo, names, hubFolderOf(where), platform::ml::ComputeUnits::cpuAndNeuralEngine,
                         std::nullopt, AsrModels::downloadConfig(), progressHandler, context);
    logger(description).info("Successfully downloaded " + description.displayName + " models");
    return where;
}

// Looks at names only and opens nothing, so a damaged bundle still counts as present.
bool modelsExist(const ParakeetLanguageModelDescription& description, const fs::path& folder) {
    const auto has = [&](const std::string& name) { return platform::fileExists(folder / name); };
    if (!has(description.preprocessorFile) || !has(description.decoderFile)) return false;
    // Where both precisions exist, either encoder file is enough. The answer does not say which of
    // them was found.
    const bool encoderPresent = description.hasInt8Encoder && description.fp32EncoderFile
                                    ? has(*description.fp32EncoderFile) || has(description.encoderFile)
                                    : has(description.encoderFile);
    if (!encoderPresent) return false;
    if (description.jointFile && !has(*description.jointFile)) return false;
    // A folder with all its models but no vocabulary counts as incomplete, so download goes on to
    // the hub.
    return has(description.vocabularyFile);
}

fs::path defaultCacheDirectory(const ParakeetLanguageModelDescription& description) {
    return MLModelConfigurationUtils::defaultModelsDirectory(description.repo);
}

}  // namespace ParakeetLanguageModelLoading

}  // namespace coravox
